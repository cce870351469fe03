/*
 * Keeps references to a server's CORBA objects, and disconnects them from the ORB when the manager
 * goes. The other methods share the list and the time stamp under the object's own mutex. While
 * destroy_services() runs, m_destroyer names its thread, so that calls coming back on that thread
 * skip the lock, while other threads wait for it.
 */
#include "keplibhelper/servantobmgr.h"

#include <algorithm>
#include <utility>

#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

const char* idOf(const CORBA_Object* object) {
    return object ? object->_OB_typeId() : "";
}

std::uint32_t countOf(const CORBA_Object* object) {
    return object ? object->_OB_getRef() : 0;
}

/// Names this thread in `mark` for the length of a scope.
class ThreadMark {
public:
    // The previous mark is kept and put back at the end, so that an inner scope on the same thread
    // does not clear the mark of an outer one.
    explicit ThreadMark(std::atomic<std::thread::id>& mark)
        : m_mark(mark), m_outer(mark.exchange(std::this_thread::get_id())) {}
    ThreadMark(const ThreadMark&) = delete;
    ThreadMark& operator=(const ThreadMark&) = delete;
    ~ThreadMark() { m_mark = m_outer; }

private:
    std::atomic<std::thread::id>& m_mark;
    std::thread::id m_outer;
};

}  // namespace

ServantObMgr::ServantObMgr(CORBA_ORB_var orb, SWCharString handle)
    : m_orb(std::move(orb)), m_handle(std::move(handle)) {}

ServantObMgr::~ServantObMgr() {
    const JTCLockGuard guard(*this);
    // Named with its class, as a destructor does not reach a subclass's override anyway. The lock
    // is already held here; destroy_services() takes none itself.
    ServantObMgr::destroy_services();
    TN_TRACE("*** Destroying ServantObMgr(%s)\n", m_handle);
}

void ServantObMgr::add_service(CORBA_Object_var service) {
    const auto guard = lockUnlessDestroying();
    TN_ASSERT(service);
    const CORBA_Object* const added = m_services.emplace_back(std::move(service));
    TN_TRACE("ServantObMgr::add_service(%s): service(0x%x) of (%s) added to the list. refcount of %d\n", m_handle,
             added, idOf(added), countOf(added));
}

bool ServantObMgr::remove_service(CORBA_Object* service) {
    // Outlives the trace and the lock, because it may be the last reference.
    CORBA_Object_var removed;
    const auto guard = lockUnlessDestroying();
    TN_TRACE("ServantObMgr::remove_service(%s) before: service(0x%x) of (%s) has refcount of %d\n", m_handle, service,
             idOf(service), countOf(service));
    // Compares addresses and takes the first match, so an object that was added twice needs two
    // calls.
    const auto entry = std::ranges::find(m_services, service, &CORBA_Object_var::in);
    const bool isListed = entry != m_services.end();
    if (isListed) {
        removed = std::move(*entry);
        m_services.erase(entry);
    }
    // `removed` still holds the list's reference, so one is taken off: a count of 3 is traced as
    // 2, which is what remains after the return.
    TN_TRACE("ServantObMgr::remove_service(%s) after: service(0x%x) of (%s) has refcount of %d. cleanup succeeded=%d\n",
             m_handle, service, idOf(service), countOf(service) - (removed ? 1 : 0), isListed);
    return isListed;
}

void ServantObMgr::update_ts(const SDateTime& time) {
    const auto guard = lockUnlessDestroying();
    m_lastTs = time;
}

SDateTime ServantObMgr::get_last_ts() const {
    const auto guard = lockUnlessDestroying();
    return m_lastTs;
}

void ServantObMgr::destroy_services() {
    const ThreadMark mark(m_destroyer);
    while (!m_services.empty()) destroyFirstService();
}

std::unique_lock<const JTCMutex> ServantObMgr::lockUnlessDestroying() const {
    // An empty lock owns nothing and releases nothing. Without it, a call back from disconnect()
    // would lock a mutex that its own thread already holds.
    if (m_destroyer == std::this_thread::get_id()) return {};
    return std::unique_lock<const JTCMutex>(*this);
}

void ServantObMgr::destroyFirstService() {
    // A reference of its own keeps the object alive through disconnect() and the removal from the
    // list, so that the last trace can still read it.
    const CORBA_Object_var tmpObj = m_services.front();
    if (!tmpObj) {
        TN_FAIL("!CORBA_is_nil( tmpObj )");
        // The nil entry has to go too, or the loop in destroy_services() would never end.
        return m_services.pop_front();
    }
    TN_TRACE("ServantObMgr::destroy_services(%s): tmpObj (0x%x) of (%s) has refcount of %d\n", m_handle, tmpObj.in(),
             idOf(tmpObj), countOf(tmpObj));
    m_orb->disconnect(tmpObj);
    m_services.pop_front();
    TN_TRACE("ServantObMgr::destroy_services(%s): tmpObj (0x%x) of (%s) has refcount of %d.. should be 1...\n",
             m_handle, tmpObj.in(), idOf(tmpObj), countOf(tmpObj));
}

}  // namespace Keplibhelper400
