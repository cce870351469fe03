#include "fault_injection.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>

#include "tnlib/immortal.h"

namespace Keplibhelper400 {
namespace {

struct Generator {
    std::mutex lock;
    std::mt19937_64 engine{static_cast<std::uint64_t>(::getpid()) ^
                           static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    std::uniform_real_distribution<double> uniform{0.0, 1.0};
};

Generator& generator() {
    static const TNLib400::Immortal<Generator> shared;
    return *shared;
}

}  // namespace

double faultDraw() {
    Generator& shared = generator();
    const std::lock_guard<std::mutex> guard(shared.lock);
    return shared.uniform(shared.engine);
}

}  // namespace Keplibhelper400
