#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "orb/orb.h"
#include "threads/locks.h"
#include "tnlib/date_time.h"
#include "tnlib/export.h"
#include "tnlib/ref_count.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// The servants that a server has made for one owner, to be disconnected together. It is its own lock. Safe from any
/// thread, and from the destructor of a servant that it lets go of.
class KEP_API ServantObMgr : public JTCMutex, public TNLib400::CRefCount {
public:
    ServantObMgr(CORBA_ORB_var orb, TNLib400::SWCharString handle);

    void add_service(CORBA_Object_var service);
    /// Removes the first entry of this very object, which stays connected. False when there is none.
    bool remove_service(CORBA_Object* service);

    /// The time of the last activity, which is that of construction until the owner sets it.
    void update_ts(const TNLib400::SDateTime& time);
    TNLib400::SDateTime get_last_ts() const;
    TNLib400::SWCharString get_Handle() const { return m_handle; }

protected:
    /// Destroys the services.
    ~ServantObMgr() override;

public:
    /// Disconnects and removes every entry. The caller holds the lock.
    virtual void destroy_services();

private:
    std::unique_lock<const JTCMutex> lockUnlessDestroying() const;
    void destroyFirstService();

    const CORBA_ORB_var m_orb;
    const TNLib400::SWCharString m_handle;
    TNLib400::SDateTime m_lastTs = TNLib400::SDateTime::GetCurrentDateTime();
    std::deque<CORBA_Object_var> m_services;
    /// The thread inside destroy_services(), which has the lock already.
    std::atomic<std::thread::id> m_destroyer;
};

}  // namespace Keplibhelper400
