#include "tnlib/locks.h"

#include <thread>

#include "tnlib/system.h"

namespace TNLib400 {
namespace {

void pauseProcessor() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

void SSpinLock::spinOrYield() const noexcept {
    for (int spins = SSystem::NumberOfCPUs() > 1 ? 100 : 1; spins > 0; --spins) {
        if (m_word.load(std::memory_order_relaxed) == 0) return;
        pauseProcessor();
    }
    std::this_thread::yield();
}

}  // namespace TNLib400
