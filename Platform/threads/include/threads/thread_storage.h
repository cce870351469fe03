#pragma once

#include <pthread.h>

#include "tnlib/export.h"

/// Slots that hold one pointer for each thread. Unlike a thread_local, a slot can belong to an object, and is still
/// there when static destructors run.
class KEP_API JTCTSS {
public:
    using Key = pthread_key_t;

    /// A new slot, null on every thread. A thread that ends gives its value, unless null, to `cleanup`. Throws
    /// std::system_error when the process has no slot left.
    static Key allocate(void (*cleanup)(void*) = nullptr);
    /// Cleans up no value.
    static void release(Key key);

    static void* get(Key key);
    static void set(Key key, const void* value);
};
