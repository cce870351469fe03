#include "threads/thread_storage.h"

#include <system_error>

namespace {

void check(int error) {
    if (error != 0) throw std::system_error(error, std::generic_category(), "thread-specific storage");
}

}  // namespace

JTCTSS::Key JTCTSS::allocate(void (*cleanup)(void*)) {
    Key key{};
    check(pthread_key_create(&key, cleanup));
    return key;
}

void JTCTSS::release(Key key) {
    pthread_key_delete(key);
}

void* JTCTSS::get(Key key) {
    return pthread_getspecific(key);
}

void JTCTSS::set(Key key, const void* value) {
    check(pthread_setspecific(key, value));
}
