// Random faults for trying out the retries of the client framework.
#pragma once

namespace Keplibhelper400 {

/// A uniform draw in [0, 1) from the framework's own generator, which is seeded once from the process id and the
/// clock; the process's generator is neither used nor reseeded. Safe from any thread.
double faultDraw();

}  // namespace Keplibhelper400
