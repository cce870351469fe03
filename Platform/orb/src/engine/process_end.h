#pragma once

namespace OB {

/// Has the engine stop serving when this process ends: after the program's static destructors, and before the engine's
/// own, which free what its threads read for every new connection.
void stopServingAtExit();

}  // namespace OB
