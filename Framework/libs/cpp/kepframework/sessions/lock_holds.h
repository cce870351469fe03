// Taking and giving up the framework's locks, as the service manager, the registry and the sessions do.
#pragma once

#include "kepframework/framework_exception.h"
#include "kepframework/mrwlock.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

/// Takes `lock` by `take`. Running out of memory is the framework's failure. Any other failure is a misuse: it is
/// reported by `misuse`, whose %1 is the lock's message, and passed on, since the caller must not go on as if it held
/// the lock. A missing lock is reported and taken for a failed allocation.
template <class Take>
void takeLock(MRWLock* lock, const char* misuse, Take take) {
    if (!lock) {
        TN_FAIL("p != NULL");
        throwFrameworkOutOfMemory();
    }
    try {
        take(*lock);
    } catch (const SynchronizationException& failure) {
        if (failure.getCode() == SynchronizationException::OUT_OF_MEMORY) throwFrameworkOutOfMemory();
        TN_FAIL("false", misuse, failure.getMessage());
        throw;
    }
}

/// Releases one hold of the calling thread. Scope guards release from their destructors, so a release of nothing held
/// is only reported, by `misuse`.
inline void releaseHold(MRWLock* lock, const char* misuse) {
    if (!lock) {
        TN_FAIL("p != NULL");
        return;
    }
    try {
        lock->unlock();
    } catch (const SynchronizationException& failure) {
        TN_FAIL("false", misuse, failure.getMessage());
    }
}

}  // namespace Keplibhelper400
