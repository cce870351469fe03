#pragma once

namespace OB {

/// Has the engine end when this process ends: after the program's static destructors, and before the engine's own,
/// which destroy what its threads lock.
void endEngineAtExit();

/// From the start of that end on. The engine has then let go of every servant by itself.
bool engineHasEnded();

}  // namespace OB
