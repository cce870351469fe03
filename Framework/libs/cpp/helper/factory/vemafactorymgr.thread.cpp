#include <algorithm>
#include <limits>

#include "discovery_options.h"
#include "keplibhelper/vemafactorymgr.h"
#include "tnlib/clock.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

constexpr std::int32_t kStartUpMilliseconds = 5000;
constexpr int kStartUpWaits = 12;
/// Stands in for an interval of zero or less.
constexpr std::int32_t kSubstituteMilliseconds = 1000;

std::int32_t configuredInterval() {
    const std::int64_t seconds = secondsOption<std::int32_t>(u"PingServerInterval", 60);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(seconds * 1000, 0, std::numeric_limits<int>::max()));
}

}  // namespace

VEMASimpleFactoryMgrThread::VEMASimpleFactoryMgrThread(VEMASimpleFactoryMgr& mgr)
    : TerminatingThread("VEMASimpleFactoryMgrThread"), m_sleepingInterval(configuredInterval()), m_mgr(mgr) {}

void VEMASimpleFactoryMgrThread::set_sleeping_interval(std::int32_t milliseconds) {
    const JTCLockGuard guard(m_monitor);
    m_sleepingInterval = milliseconds;
    m_monitor.notify();
}

void VEMASimpleFactoryMgrThread::doWorkNow() {
    const JTCLockGuard guard(m_monitor);
    m_workIsDue = true;
    m_monitor.notify();
}

void VEMASimpleFactoryMgrThread::stop() {
    const JTCLockGuard guard(m_monitor);
    TerminatingThread::stop();
    m_monitor.notify();
}

void VEMASimpleFactoryMgrThread::run() {
    while (!isStopped()) {
        try {
            runCycle();
        } catch (...) {
            TN_TRACE("VEMASimpleFactoryMgrThread::run Name(%1): unknown exception!", m_mgr.GetName());
        }
        waitForNextCycle();
    }
    TN_TRACE("VEMASimpleFactoryMgrThread Name(%1) exited ..", m_mgr.GetName());
}

void VEMASimpleFactoryMgrThread::runCycle() {
    TN_TRACE("VEMASimpleFactoryMgrThread::run: LocateNamingService");
    m_mgr.LocateNamingService();
    if (isStopped()) return;
    TN_TRACE("VEMASimpleFactoryMgrThread::run: SendPingToNewServers");
    m_mgr.SendPingToNewServers(false);
    if (isStopped()) return;
    TN_TRACE("VEMASimpleFactoryMgrThread::run: SendPingToAllServers");
    m_mgr.SendPingToAllServers(false);
    if (isStopped() || !m_isStartingUp) return;
    m_isStartingUp = m_startUpCycles++ < kStartUpWaits && m_mgr.GetNumKnownServers() == 0;
}

void VEMASimpleFactoryMgrThread::waitForNextCycle() {
    const JTCLockGuard guard(m_monitor);
    const MonotonicClock::time_point begin = MonotonicClock::now();
    m_workIsDue = false;
    while (!isStopped() && !m_workIsDue) {
        const std::int64_t left = currentInterval() - (MonotonicClock::now() - begin).count();
        if (left <= 0) return;
        m_monitor.wait(static_cast<std::int32_t>(left));
    }
}

std::int32_t VEMASimpleFactoryMgrThread::currentInterval() const {
    if (m_isStartingUp) return kStartUpMilliseconds;
    return m_sleepingInterval > 0 ? m_sleepingInterval : kSubstituteMilliseconds;
}

}  // namespace Keplibhelper400
