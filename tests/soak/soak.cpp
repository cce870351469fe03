// A soak of the managed services: sixteen client threads call info stores through their proxies while a cluster of
// three central servers and twelve ordinary servers, all real processes, is killed, restarted and frozen at random.
// At the end the ordinary servers are killed one after another, with no restart, until none is left.
//
// As the chaos begins, and every two minutes after, the soak watches the neighbours of a frozen process: with every
// process well, it freezes a server that a central server has marked failed and then a central server, sets going what
// waits on them, as a client would, and times meanwhile what needs neither: look-ups and clears of other kinds, at that
// central server and at another, and calls of a session at a healthy central server, before some of which the
// heartbeat, which pings the frozen one, is due. Those rounds, some fifteen seconds each, come on top of the chaos.
//
// Every five seconds of the chaos the soak also moves the library's clock on by a heartbeat period, and counts at each
// central server the pings of a session that it keeps there, and of two at a quiet central server of its own that no
// client calls and that is reached through a relay which closes connections idle for two seconds.
//
// usage: soak SECONDS [--seed N]
//
// The clients name the central servers in turn as they list themselves, by another name of their host, and by the
// cluster's name.
//
// It prints its seed first, then a line every five seconds, and a report at the end. It exits with 1 when it saw a
// wrong answer, a process that ended by itself, a call that took longer than its attempts may, a call that failed while
// a server and a central server stayed well all through it (unless the proxy's own limits explain it: those are counted
// apart), a call that failed before the last server was gone (with the same proviso), a call through an expired
// session that did not fail, a failed assertion, a client that grew after its warm-up, or an operation of
// the neighbours' watch that took longer than its bound, or a session that stayed valid through a heartbeat period and
// got no ping in it at a central server that was well; with 2 on a wrong command line.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kepframework/framework_exception.h"
#include "kepframework/managed_service.h"
#include "kepframework/server_controller.h"
#include "kepframework/server_spec.h"
#include "kepframework/service_mgr.h"
#include "keplibhelper/kep_i_proxy.h"
#include "keplibhelper/parse_ior.h"
#include "keplibhelper/property_ids.h"
#include "keplibhelper/wireob.h"
#include "publication.h"
#include "support/managed_client.h"
#include "support/ports.h"
#include "support/process.h"
#include "support/relay.h"
#include "support/scratch.h"
#include "tnlib/clock.h"
#include "tnlib/log.h"
#include "tnlib/registry.h"
#include "tnlib/strings.h"

namespace soak {
namespace {

using namespace std::chrono_literals;
using Keplibhelper400::IManagedService;
using Keplibhelper400::KEPFrameworkException;
using Keplibhelper400::ManagedService;
using Keplibhelper400::ServerKinds;
using Keplibhelper400::ServerSpec;
using Keplibhelper400::ServerSpecPtr;
using Keplibhelper400::ServiceMgrFactory;
using test::kServerQuery;
using test::kServiceQuery;
using test::nameFound;
using TNLib400::SWCharString;
using Clock = std::chrono::steady_clock;
using ServicePtr = TNLib400::CSmartRefCountPtr<IManagedService>;

constexpr int kServers = 12;
constexpr int kCentrals = 3;
constexpr int kClients = 16;
/// At most this many of each kind are down or frozen at once; at least one of each stays well.
constexpr int kServersUnwell = 6;
constexpr int kCentralsUnwell = 2;
constexpr int kFrozenAtOnce = 2;
/// The client's default ConnectionPool: the connections that it may hold to one process.
constexpr int kConnectionsPerPeer = 5;

/// The client's ConnectionTimeout, the lowest that it takes. A call to a frozen process waits this long.
constexpr auto kTimeout = 30s;
constexpr int kAttempts = ManagedService::INVOKE_LOOP_INSANITY + 1;
/// Each attempt of a proxied call may wait out one time-out in its call and one in validating the service again.
constexpr auto kCallLimit = kAttempts * 2 * kTimeout + 5s;

/// The sanitizers keep freed memory back and grow their own tables, so the client's size says nothing of leaks under
/// them; the address sanitizer's leak check reports those at the exit instead. Threads and descriptors are judged
/// under every build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kJudgeMemory = false;
#else
constexpr bool kJudgeMemory = true;
#endif

constexpr const char* kPassword = "soak-password";
constexpr const char16_t* kKind = u"pageserver";
constexpr const char16_t* kService = u"InfoStore";

std::string narrow(const SWCharString& text) {
    return TNLib400::readableAnsi(text);
}

SWCharString wide(const std::string& text) {
    return TNLib400::SWCharStringFromAnsi(text);
}

double secondsSince(Clock::time_point start, Clock::time_point at = Clock::now()) {
    return std::chrono::duration<double>(at - start).count();
}

/// Everything that the soak counts as wrong, printed as it happens and once more at the end.
class Faults {
public:
    void add(const std::string& fault) {
        const std::lock_guard lock(m_mutex);
        std::cout << "FAULT " << fault << std::endl;
        if (m_faults.size() < 40) m_faults.push_back(fault);
        ++m_count;
    }
    int count() const {
        const std::lock_guard lock(m_mutex);
        return m_count;
    }
    std::vector<std::string> first() const {
        const std::lock_guard lock(m_mutex);
        return m_faults;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_faults;
    int m_count = 0;
};

/// When each process was unwell: from the moment before it was killed or frozen to the moment it was ready again.
class Health {
public:
    explicit Health(int processes) : m_spells(static_cast<std::size_t>(processes)) {}

    void down(int process) {
        const std::lock_guard lock(m_mutex);
        auto& spells = m_spells.at(static_cast<std::size_t>(process));
        if (spells.empty() || spells.back().second) spells.push_back({Clock::now(), std::nullopt});
    }
    void up(int process) {
        const std::lock_guard lock(m_mutex);
        auto& spells = m_spells.at(static_cast<std::size_t>(process));
        if (!spells.empty() && !spells.back().second) spells.back().second = Clock::now();
    }

    /// The processes in [first, last) that were unwell at some moment of [from, to].
    int unwellDuring(int first, int last, Clock::time_point from, Clock::time_point to) const {
        const std::lock_guard lock(m_mutex);
        int count = 0;
        for (int process = first; process < last; ++process) {
            const auto& spells = m_spells[static_cast<std::size_t>(process)];
            const auto overlaps = [&](const Spell& spell) {
                return spell.first <= to && (!spell.second || *spell.second >= from);
            };
            if (std::any_of(spells.begin(), spells.end(), overlaps)) ++count;
        }
        return count;
    }

private:
    using Spell = std::pair<Clock::time_point, std::optional<Clock::time_point>>;
    mutable std::mutex m_mutex;
    std::vector<std::vector<Spell>> m_spells;
};

/// True while the process runs, or is stopped; false once it has ended, though not yet been waited for.
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return false;
    const char state = line.at(line.rfind(')') + 2);
    return state != 'Z' && state != 'X';
}

/// What a central server answers to "pings ID": the pings of that session so far.
std::int64_t pingsOf(test::Process& central, const std::string& id) {
    central.writeLine("pings " + id);
    std::istringstream words(central.readLine());
    std::string word;
    std::int64_t count = -1;
    words >> word >> count;
    return count;
}

/// One process of the cluster, as the farm keeps it.
struct Member {
    enum State { Well, Dead, Frozen };

    std::string name;
    bool central = false;
    /// Set while the member is not dead.
    std::unique_ptr<test::Process> process;
    /// Held while the farm lives, so that the member starts again on it and no other socket takes it meanwhile.
    test::Port held;
    /// The port, once the member has started.
    std::uint16_t port = 0;
    std::string address, ior;
    State state = Dead;
    /// When a dead member starts again, or a frozen one goes on.
    Clock::time_point until;
};

/// The cluster's processes, driven from one thread: the one that made them, which they cannot outlive.
class Farm {
public:
    Farm(std::mt19937_64& random, Health& health, Faults& faults, int lifetime)
        : m_random(random),
          m_health(health),
          m_faults(faults),
          m_lifetime(lifetime),
          m_cluster("soak" + std::to_string(::getpid())) {
        m_members.resize(kServers + kCentrals);
        for (int i = 0; i < kServers; ++i) member(i).name = serverName(i);
        for (int i = 0; i < kCentrals; ++i) member(kServers + i).name = "cms" + std::to_string(i);
        for (int i = 0; i < kCentrals; ++i) member(kServers + i).central = true;
        for (int i = 0; i < kCentrals; ++i) start(kServers + i);
        for (int i = 0; i < kServers; ++i) start(i);
    }

    static std::string serverName(int i) { return "srv" + std::to_string(100 + i).substr(1); }

    /// The central servers as a client that names them so calls them: "127.0.0.1:PORT" as they list themselves,
    /// "localhost:PORT", or the cluster's name, whose members the client remembers.
    std::vector<SWCharString> centralNames(test::Naming naming) const {
        std::vector<SWCharString> names;
        std::vector<std::string> addresses;
        for (int i = kServers; i < kServers + kCentrals; ++i) {
            names.push_back(test::clientNameOf(naming, member(i).address, m_cluster));
            addresses.push_back(member(i).address);
        }
        if (naming == test::Naming::ByCluster) test::rememberMembers(m_cluster, addresses);
        return names;
    }

    /// One step of the chaos: what is due comes back, and maybe one more process is killed or frozen.
    void step() {
        bringBackDue();
        if (std::uniform_int_distribution(0, 1)(m_random) == 0) return;
        const int victim = std::uniform_int_distribution(0, static_cast<int>(m_members.size()) - 1)(m_random);
        if (!mayTakeDown(victim)) return;
        if (std::uniform_int_distribution(0, 9)(m_random) < 7 || frozen() >= kFrozenAtOnce) {
            kill(victim, std::chrono::milliseconds(std::uniform_int_distribution(500, 15000)(m_random)));
        } else {
            freeze(victim, std::chrono::milliseconds(std::uniform_int_distribution(1000, 45000)(m_random)));
        }
    }

    /// Every process well again.
    void heal() {
        for (int i = 0; i < static_cast<int>(m_members.size()); ++i) {
            if (member(i).state != Member::Well) bringBack(i);
        }
    }

    /// Kills the server for good.
    void killServer(int i) { kill(i, std::chrono::hours(24)); }

    /// Freezes a member that is well, for that long, whatever the limits of the chaos.
    void freezeFor(int i, Clock::duration length) {
        if (member(i).state == Member::Well) freeze(i, length);
    }

    /// Lets the members go on, or starts them again, whose time is due.
    void bringBackDue() {
        const Clock::time_point now = Clock::now();
        for (int i = 0; i < static_cast<int>(m_members.size()); ++i) {
            if (member(i).state != Member::Well && member(i).until <= now) bringBack(i);
        }
        checkRunning();
    }

    const std::string& nameOf(int i) const { return member(i).name; }
    /// "127.0.0.1:PORT", as a central server lists itself.
    const std::string& addressOf(int i) const { return member(i).address; }
    /// "cms0 (127.0.0.1:PORT)".
    std::string labelOf(int i) const { return nameOf(i) + " (" + addressOf(i) + ")"; }

    /// Processes that ended by themselves are faults.
    void checkRunning() {
        for (int i = 0; i < static_cast<int>(m_members.size()); ++i) {
            Member& one = member(i);
            if (one.state == Member::Dead || running(one.process->pid())) continue;
            m_faults.add(one.name + " ended by itself: " + tail(one));
            m_health.down(i);
            one.process.reset();
            one.state = Member::Dead;
            one.until = Clock::now() + 1s;
        }
    }

    /// The pings that the central server `i` has had from the session `id`; nothing unless it is well.
    std::optional<std::int64_t> pingsAt(int i, const std::string& id) {
        Member& one = member(i);
        if (one.state != Member::Well) return std::nullopt;
        return pingsOf(*one.process, id);
    }

    std::string downAndFrozen() const {
        int dead = 0;
        for (const Member& one : m_members) dead += one.state == Member::Dead ? 1 : 0;
        return "down=" + std::to_string(dead) + " frozen=" + std::to_string(frozen());
    }

    int kills = 0, freezes = 0, restarts = 0;

private:
    Member& member(int i) { return m_members.at(static_cast<std::size_t>(i)); }
    const Member& member(int i) const { return m_members.at(static_cast<std::size_t>(i)); }

    int frozen() const {
        return static_cast<int>(std::count_if(m_members.begin(), m_members.end(),
                                              [](const Member& one) { return one.state == Member::Frozen; }));
    }

    int unwellOfKind(bool central) const {
        return static_cast<int>(std::count_if(m_members.begin(), m_members.end(), [&](const Member& one) {
            return one.central == central && one.state != Member::Well;
        }));
    }

    bool mayTakeDown(int i) const {
        const Member& one = member(i);
        return one.state == Member::Well &&
               unwellOfKind(one.central) < (one.central ? kCentralsUnwell : kServersUnwell);
    }

    void kill(int i, Clock::duration downFor) {
        Member& one = member(i);
        m_health.down(i);
        one.process.reset();
        one.state = Member::Dead;
        one.until = Clock::now() + downFor;
        ++kills;
    }

    void freeze(int i, Clock::duration frozenFor) {
        Member& one = member(i);
        m_health.down(i);
        ::kill(one.process->pid(), SIGSTOP);
        one.state = Member::Frozen;
        one.until = Clock::now() + frozenFor;
        ++freezes;
    }

    void bringBack(int i) {
        Member& one = member(i);
        if (one.state == Member::Frozen) {
            ::kill(one.process->pid(), SIGCONT);
            one.state = Member::Well;
            if (one.central) republishTo(one);
            m_health.up(i);
            return;
        }
        ++restarts;
        start(i);
    }

    /// Starts a member on its port, and marks it well once it is known.
    void start(int i) {
        Member& one = member(i);
        try {
            one.process = std::make_unique<test::Process>(commandOf(one), environment());
            readReady(one);
        } catch (const std::exception& failure) {
            m_faults.add(one.name + " did not start: " + failure.what());
            one.process.reset();
            one.until = Clock::now() + 1s;
            return;
        }
        one.state = Member::Well;
        if (one.central) republishTo(one);
        m_health.up(i);
    }

    std::vector<std::string> commandOf(const Member& one) const {
        std::vector<std::string> command = {one.central ? CENTRAL_SERVER : ORDINARY_SERVER, "--time-limit",
                                            std::to_string(m_lifetime), "--name", one.name};
        command.insert(command.end(), {"--port", std::to_string(one.held.number)});
        if (one.central) {
            command.insert(command.end(), {"--cluster", m_cluster, "--service", "c1=Reports"});
        } else {
            command.insert(command.end(), {"--kind", narrow(kKind), "--service", narrow(kService)});
        }
        for (const Member& other : m_members) {
            if (other.central && other.state == Member::Well && other.port != 0) {
                command.insert(command.end(), {one.central ? "--peer" : "--cms", other.address});
            }
        }
        return command;
    }

    static std::vector<std::string> environment() {
        return {std::string("CENTRAL_SERVER_PASSWORD=") + kPassword, "CENTRAL_SERVER_CLUSTER_KEY=soak-cluster"};
    }

    /// "ready KIND NAME HOST:PORT IOR".
    void readReady(Member& one) {
        std::istringstream words(one.process->readLine());
        std::string ready, kind, name;
        words >> ready >> kind >> name >> one.address >> one.ior;
        if (ready != "ready") throw std::runtime_error("no ready line");
        one.port = static_cast<std::uint16_t>(std::stoi(one.address.substr(one.address.find(':') + 1)));
    }

    /// A central server that starts again knows no servers, and a frozen one missed those that started meanwhile.
    /// Servers tell central servers of themselves only as they start, so the farm tells it of the living ones.
    void republishTo(const Member& central) {
        const CORBA_ORB_var orb = ServiceMgrFactory::getServiceMgr()->getORB();
        for (const Member& server : m_members) {
            if (server.central || server.state != Member::Well) continue;
            try {
                cluster::publish(orb, central.address, serverObject(server));
            } catch (const std::exception& failure) {
                m_faults.add("cannot tell " + central.name + " of " + server.name + ": " + failure.what());
            }
        }
    }

    static cluster::InfoObject serverObject(const Member& server) {
        cluster::InfoObject object(cluster::kServersFolder, wide(server.name));
        using namespace Keplibhelper400;
        object.properties.SetPropString(WP_SI_SERVER_KIND_N, kKind);
        object.properties.SetPropString(WP_SI_SERVER_NAME_N, wide(server.address));
        object.properties.SetPropString(WP_SI_SERVER_IOR_N, wide(server.ior));
        object.properties.SetPropLong(WP_SI_SERVER_IS_ALIVE_N, 1);
        object.properties.SetPropBoolean(WP_SI_DISABLED_N, false);
        object.properties.SetPropDateTime(WP_SI_TIMESTAMP_N, TNLib400::SDateTime::GetCurrentDateTime());
        return object;
    }

    /// What the process printed last, and how it ended.
    static std::string tail(Member& one) {
        std::string output;
        try {
            output = one.process->readAll(1s);
            return output + "exit status " + std::to_string(one.process->finish(1s));
        } catch (const std::exception& failure) {
            return output + failure.what();
        }
    }

    std::mt19937_64& m_random;
    Health& m_health;
    Faults& m_faults;
    const int m_lifetime;
    const std::string m_cluster;
    std::vector<Member> m_members;
};

using InfoStoreHelpers = test::HelperFactory<KEP_KEPi_InfoStoreEx4>;

/// What all the clients add up, and the rules by which a call is judged.
struct Tally {
    std::atomic<std::int64_t> calls{0}, failed{0}, excused{0}, afterLast{0};
    std::atomic<std::int64_t> serverMoves{0}, centralMoves{0}, logons{0}, failedLogons{0};
    std::atomic<std::int64_t> slowestMs{0};
    std::atomic<std::int64_t> serialCalls{0};
    std::mutex mutex;
    std::map<int, std::int64_t> failedByCode, excusedByCode;

    void countFailure(int code, bool isExcused) {
        const std::lock_guard lock(mutex);
        ++(isExcused ? excusedByCode : failedByCode)[code];
    }
    void slowest(std::int64_t ms) {
        for (std::int64_t seen = slowestMs; ms > seen && !slowestMs.compare_exchange_weak(seen, ms);) continue;
    }
};

/// How far the soak has come, as the clients see it.
struct Phase {
    /// From here on no server comes back, and every call must succeed until the last server is gone.
    std::atomic<bool> serial{false};
    std::atomic<bool> lastGone{false};
    std::atomic<bool> stop{false};
    Clock::time_point lastGoneAt;
};

/// A user's logon session at one central server, and the two services that the client keeps in it.
struct Session {
    SWCharString cms, uri, token;
    ServicePtr pages, central;
    KEP_KEPi_InfoStoreEx4_var pageStore, centralStore;
};

/// The two services of the session that the logon's answer gives.
Session sessionFrom(const SWCharString& cms, const char* answer) {
    const test::LoggedOn loggedOn = test::sessionOf(cms, answer);
    Session session;
    session.cms = cms;
    session.uri = loggedOn.uri;
    session.token = loggedOn.token;
    const auto manager = ServiceMgrFactory::getServiceMgr();
    ServerSpecPtr pages = new ServerSpec(u"", kKind, cms);
    ServerSpecPtr central = new ServerSpec(cms, ServerKinds::CMS, cms);
    session.pages =
        manager->getManagedService(u"pages", kService, pages, session.uri, session.token, InfoStoreHelpers());
    session.central =
        manager->getManagedService(u"central", kService, central, session.uri, session.token, InfoStoreHelpers());
    session.pageStore = new KEP_KEPi_InfoStoreEx4Proxy(session.pages);
    session.centralStore = new KEP_KEPi_InfoStoreEx4Proxy(session.central);
    return session;
}

/// What `make` makes of the answer to a user's logon at `cms`; nothing when the logon, or `make`, failed.
template <class Make>
auto afterLogOnAt(const SWCharString& cms, Make make) -> std::optional<decltype(make(cms, ""))> {
    try {
        ServerSpecPtr spec = new ServerSpec(cms, ServerKinds::CMS, cms);
        const auto manager = ServiceMgrFactory::getServiceMgr();
        const KEP_KEPs_LogonEx3_var logon =
            KEP_KEPs_LogonEx3::_narrow(CORBA_Object_var(manager->getUnmanagedService(u"Logon", spec, u"")));
        if (!logon) return std::nullopt;
        CORBA_String_var answer;
        if (!test::logOnWith(*logon, "soak:" + std::string(kPassword), answer)) return std::nullopt;
        return make(cms, answer.in());
    } catch (const KEPFrameworkException&) {
        return std::nullopt;
    } catch (const CORBA_Exception&) {
        return std::nullopt;
    }
}

/// The session of a user's logon at `cms`, with its two services; nothing when the logon failed.
std::optional<Session> logOnAt(const SWCharString& cms) {
    return afterLogOnAt(cms, sessionFrom);
}

/// One client thread: it logs on, calls both services in turn, and now and then logs off and on again.
class Client {
public:
    Client(int index, std::uint64_t seed, const std::vector<SWCharString>& centrals, Health& health, Faults& faults,
           Tally& tally, Phase& phase)
        : m_index(index),
          m_random(seed),
          m_centrals(centrals),
          m_health(health),
          m_faults(faults),
          m_tally(tally),
          m_phase(phase) {}

    void run() {
        while (!m_phase.stop) {
            if (!m_session) logOn();
            if (!m_session) continue;
            callPages();
            callCentral();
            if (--m_callsLeft <= 0) logOff();
        }
        if (m_session) logOff();
    }

    /// The calls that this client began, which lets the farm wait until each has made some.
    std::atomic<std::int64_t> begun{0};

private:
    void logOn() {
        std::vector<SWCharString> order = m_centrals;
        std::shuffle(order.begin(), order.end(), m_random);
        const Clock::time_point start = Clock::now();
        for (const SWCharString& cms : order) {
            if (m_phase.stop) return;
            if (auto session = logOnAt(cms)) {
                m_session = std::move(session);
                m_callsLeft = std::uniform_int_distribution(20, 120)(m_random);
                m_lastUri = m_session->uri;
                ++m_tally.logons;
                return;
            }
        }
        ++m_tally.failedLogons;
        const Clock::time_point end = Clock::now();
        if (m_phase.lastGone && m_phase.lastGoneAt <= end) return;
        if (m_health.unwellDuring(0, kServers, start, end) < kServers &&
            m_health.unwellDuring(kServers, kServers + kCentrals, start, end) < kCentrals) {
            m_faults.add("client " + std::to_string(m_index) + " could not log on and get its services, though " +
                         "a server and a central server were well all along");
        }
    }

    /// Ends the session where it is now, after any failover. The manager knows it by its central server, which a
    /// service that was suspended as the session moved names only after its next validation; so each one that the two
    /// services name is given. A call through the session must then fail with code 1.
    void logOff() {
        const SWCharString uri = m_session->pages->getURI();
        for (const SWCharString& cms : {m_session->central->getCMS(), m_session->pages->getCMS()}) {
            ServerSpecPtr spec = new ServerSpec(cms, ServerKinds::CMS, cms);
            ServiceMgrFactory::getServiceMgr()->expireSession(uri, spec);
        }
        if (codeAfterExpiry() != KEPFrameworkException::SESSION_EXPIRED) {
            m_faults.add("client " + std::to_string(m_index) + ": a call through an expired session did not fail");
        }
        m_session.reset();
    }

    int codeAfterExpiry() {
        try {
            nameFound(m_session->pageStore, kServerQuery);
        } catch (const KEPFrameworkException& failure) {
            return failure.errCode();
        } catch (const CORBA_Exception&) {
            return -1;
        }
        return -1;
    }

    void callPages() {
        const std::string before = narrow(m_session->pages->getSvr()->getName());
        call("pages", [&] {
            const std::string answer = nameFound(m_session->pageStore, kServerQuery);
            const std::string now = narrow(m_session->pages->getSvr()->getName());
            if (now != before && !before.empty()) ++m_tally.serverMoves;
            return answer.starts_with("srv") && answer == now ? std::string() : answer + " from " + now;
        });
    }

    void callCentral() {
        call("central", [&] {
            const std::string answer = nameFound(m_session->centralStore, kServiceQuery);
            return answer == "Reports" ? std::string() : answer;
        });
    }

    /// Makes one call, which gives the empty text for a right answer, and judges it.
    template <class Call>
    void call(const char* what, Call&& makeCall) {
        ++begun;
        const bool serial = m_phase.serial;
        const Clock::time_point start = Clock::now();
        std::optional<int> code;
        std::string wrong;
        try {
            wrong = makeCall();
        } catch (const KEPFrameworkException& failure) {
            code = failure.errCode();
        } catch (const CORBA_Exception& failure) {
            wrong = std::string("the call threw ") + failure.what();
        }
        const Clock::time_point end = Clock::now();
        judge(what, start, end, code, wrong, serial);
        noteFailover();
    }

    void noteFailover() {
        if (!m_session) return;
        const SWCharString uri = m_session->pages->getURI();
        if (uri != m_lastUri) ++m_tally.centralMoves;
        m_lastUri = uri;
    }

    void judge(const char* what, Clock::time_point start, Clock::time_point end, std::optional<int> code,
               const std::string& wrong, bool serial) {
        ++m_tally.calls;
        if (serial) ++m_tally.serialCalls;
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(end - start);
        m_tally.slowest(took.count());
        const std::string who = "client " + std::to_string(m_index) + ", " + what + " call: ";
        if (took > kCallLimit) m_faults.add(who + "took " + std::to_string(took.count()) + " ms");
        if (!wrong.empty()) m_faults.add(who + "wrong answer: " + wrong);
        if (!code) return;
        if (m_phase.lastGone && m_phase.lastGoneAt <= end) {
            ++m_tally.afterLast;
            return;
        }
        ++m_tally.failed;
        judgeFailure(who, start, end, *code, serial);
    }

    /// A failure is right while no server, or no central server, stayed well all through the call. It is also right
    /// where the proxy's limits were met: code 15 after each of its attempts may have met another unwell process; code
    /// 16 when validating again, which moves the service once and its session once, may have moved either to a process
    /// that was unwell too: a server is not known to be dead until a call finds it so. That holds while the servers die
    /// in turn as well.
    void judgeFailure(const std::string& who, Clock::time_point start, Clock::time_point end, int code, bool serial) {
        const int servers = m_health.unwellDuring(0, kServers, start, end);
        const int centrals = m_health.unwellDuring(kServers, kServers + kCentrals, start, end);
        const std::string detail = "code " + std::to_string(code) + " with " + std::to_string(servers) +
                                   " servers and " + std::to_string(centrals) + " central servers unwell";
        const bool noneWell = servers == kServers || centrals == kCentrals;
        const bool retriesSpent =
            (code == 15 && servers + centrals >= kAttempts) || (code == 16 && (centrals >= 2 || servers >= 2));
        const bool excused = retriesSpent || (noneWell && !serial);
        m_tally.countFailure(code, excused);
        if (excused) {
            ++m_tally.excused;
        } else {
            m_faults.add(who + (serial ? "failed before the last server was gone, " : "failed, ") + detail);
        }
    }

    const int m_index;
    std::mt19937_64 m_random;
    const std::vector<SWCharString> m_centrals;
    Health& m_health;
    Faults& m_faults;
    Tally& m_tally;
    Phase& m_phase;
    std::optional<Session> m_session;
    SWCharString m_lastUri;
    int m_callsLeft = 0;
};

/// The longest that an operation may take while a process that it does not need is frozen. It is well under kTimeout,
/// which an operation held up behind one that waits on the frozen process may wait out.
constexpr auto kStallBound = 2s;
/// How long each round of the neighbours' watch keeps its process frozen: long enough past kStallBound that what is
/// held up until the process goes on shows.
constexpr auto kServerRound = 5s;
constexpr auto kCentralRound = 8s;
/// The watch runs as the chaos begins, and again after so long.
constexpr auto kWatchEvery = 120s;
/// The heartbeat pings the central servers of the sessions once in this period of the library's clock.
constexpr auto kHeartbeatPeriod = 60s;
/// The times that a round makes the heartbeat due, a second apart, each just before a call of the watched session.
constexpr int kHeartbeats = 3;

std::int64_t millisecondsOf(Clock::duration length) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(length).count();
}

/// How an operation of the manager ended, for a message.
template <class Operation>
std::string outcomeOf(Operation&& operation) {
    try {
        operation();
        return "succeeded";
    } catch (const KEPFrameworkException& failure) {
        return "failed with code " + std::to_string(failure.errCode());
    } catch (const CORBA_Exception& failure) {
        return std::string("threw ") + failure.what();
    }
}

void clearAt(const SWCharString& kind, const SWCharString& cms) {
    ServerSpecPtr spec = new ServerSpec(u"", kind, cms);
    ServiceMgrFactory::getServiceMgr()->clearServerInfo(spec);
}

void lookUpAt(const SWCharString& kind, const SWCharString& cms) {
    ServerSpecPtr spec = new ServerSpec(u"", kind, cms);
    ServiceMgrFactory::getServiceMgr()->getVEMAFactoryIOR(spec, cluster::kDiscoveryUri);
}

/// The engine closes an idle incoming connection only after a minute, so the quiet central server is reached through a
/// relay that closes idle connections after this long, as a peer or a firewall between may.
constexpr auto kRelayIdleClose = 2s;
/// The ping watch moves the library's clock on by a heartbeat period this often, so that a period passes in a short
/// run, and each is longer than the relay's idle close.
constexpr auto kPingRoundEvery = 5s;
/// A ping of one period that waits on a frozen central server may last this long, each of its two requests 20 s, and
/// leave the next one unsent.
constexpr auto kPingBound = 41s;

/// A session whose pings the watch counts where they arrive.
struct Watched {
    /// The farm's member, or -1 for the quiet central server.
    int member = -1;
    std::string id;
    ServicePtr service;
    Clock::time_point since;
    std::int64_t pings = 0;
};

/// The session id of a logon's answer, with a service of the session that keeps it among those that are pinged.
std::optional<Watched> watchedAt(const SWCharString& cms) {
    return afterLogOnAt(cms, [](const SWCharString& at, const char* answer) {
        const test::LoggedOn loggedOn = test::sessionOf(at, answer);
        ServerSpecPtr spec = new ServerSpec(at, ServerKinds::CMS, at);
        Watched watched;
        watched.id = narrow(loggedOn.id);
        watched.service = ServiceMgrFactory::getServiceMgr()->getManagedService(
            u"watched", kService, spec, loggedOn.uri, loggedOn.token, InfoStoreHelpers());
        watched.since = Clock::now();
        return watched;
    });
}

/// Counts the heartbeat's pings of each watched session at each central server: one session at each member of the
/// cluster, and two at a quiet central server of its own, which no client calls, so that the connection to it goes
/// idle between two periods and the relay closes it. Each round, run by the chaos thread, ends a period and begins the
/// next: it moves the library's clock on by a period and runs the heartbeat. A session that stayed valid through a
/// whole period, at a central server that was well all through it and for a ping's bound before, must have had a ping
/// in it; one that had none is a fault that names the session, the central server and the period. A session at a
/// member that was unwell is logged on again.
class PingWatch {
public:
    PingWatch(Farm& farm, Health& health, Faults& faults, int lifetime)
        : m_farm(farm),
          m_health(health),
          m_faults(faults),
          m_quiet({CENTRAL_SERVER, "--time-limit", std::to_string(lifetime), "--name", "quiet", "--cluster",
                   "quiet" + std::to_string(::getpid())},
                  {std::string("CENTRAL_SERVER_PASSWORD=") + kPassword}) {
        std::istringstream words(m_quiet.readLine());
        std::string ready, kind, name, ior;
        words >> ready >> kind >> name >> m_quietAddress >> ior;
        TNLib400::SAnsiString host;
        int port = 0;
        Keplibhelper400::ParseIOR(ior.c_str(), host, port);
        m_relay = std::make_unique<test::DelayingRelay>(static_cast<std::uint16_t>(port), 0ms, kRelayIdleClose);
        m_detour = std::make_unique<test::Detour>(static_cast<std::uint16_t>(port), m_relay->port);
    }

    void roundWhenDue() {
        if (Clock::now() < m_nextRound) return;
        judgePeriod();
        watchSessions();
        ++periods;
        m_periodStart = Clock::now();
        TNLib400::MonotonicClock::advance(kHeartbeatPeriod + 1ms);
        for (const Watched& watched : m_watched) dynamic_cast<ManagedService&>(*watched.service).pulse();
        m_nextRound = Clock::now() + kPingRoundEvery;
    }

    int periods = 0, judged = 0;

private:
    std::string labelOf(const Watched& watched) const {
        return watched.member < 0 ? "quiet (" + m_quietAddress + ")" : m_farm.labelOf(watched.member);
    }

    std::optional<std::int64_t> pingsOf(const Watched& watched) {
        if (watched.member < 0) return soak::pingsOf(m_quiet, watched.id);
        return m_farm.pingsAt(watched.member, watched.id);
    }

    bool wasWellThrough(const Watched& watched, Clock::time_point from) const {
        return watched.member < 0 || m_health.unwellDuring(watched.member, watched.member + 1, from, Clock::now()) == 0;
    }

    void judgePeriod() {
        for (Watched& watched : m_watched) {
            const std::optional<std::int64_t> pings = pingsOf(watched);
            if (!pings) continue;
            const bool whole =
                periods > 0 && watched.since < m_periodStart && wasWellThrough(watched, m_periodStart - kPingBound);
            if (whole) ++judged;
            if (whole && *pings <= watched.pings) {
                m_faults.add("the session " + watched.id + " got no ping at " + labelOf(watched) + " in period " +
                             std::to_string(periods) + " of the ping watch");
            }
            watched.pings = *pings;
        }
    }

    /// A session at each member that has been well since it logged on, and the two at the quiet one.
    void watchSessions() {
        std::erase_if(m_watched, [&](const Watched& watched) { return !wasWellThrough(watched, watched.since); });
        for (int member = -1; member < kCentrals; ++member) {
            const int index = member < 0 ? -1 : kServers + member;
            const auto count = std::count_if(m_watched.begin(), m_watched.end(),
                                             [&](const Watched& watched) { return watched.member == index; });
            for (int i = static_cast<int>(count); i < (index < 0 ? 2 : 1); ++i) {
                const std::string address = index < 0 ? m_quietAddress : m_farm.addressOf(index);
                std::optional<Watched> watched = watchedAt(wide(address));
                if (!watched) break;
                watched->member = index;
                m_watched.push_back(std::move(*watched));
            }
        }
    }

    Farm& m_farm;
    Health& m_health;
    Faults& m_faults;
    test::Process m_quiet;
    std::string m_quietAddress;
    std::unique_ptr<test::DelayingRelay> m_relay;
    std::unique_ptr<test::Detour> m_detour;
    std::vector<Watched> m_watched;
    Clock::time_point m_nextRound = Clock::now();
    Clock::time_point m_periodStart = Clock::now();
};

/// Watches what must go on while one process is frozen, in rounds that the chaos thread runs with every other process
/// well: look-ups of other kinds and at other central servers, and calls of a session at a healthy central server.
/// Each round first sets going what does wait on the frozen process, as clients would; then it times the others, each
/// on a thread of its own, and counts one that takes longer than kStallBound as a fault that names what waited, and
/// for what.
class Neighbours {
public:
    /// `meanwhile` is called on the thread of the rounds while they wait, over and over: the farm's members whose
    /// time is due must come back in it.
    Neighbours(Farm& farm, Faults& faults, std::function<void()> meanwhile)
        : m_farm(farm), m_faults(faults), m_meanwhile(std::move(meanwhile)) {}

    /// Freezes the server, which the central server `at` has marked failed, while a validation of it at `at` waits on
    /// it. Meanwhile look-ups and clears of other kinds, at `at` and at `other`, are timed.
    void whileServerFrozen(int server, int at, int other) {
        const std::string name = m_farm.nameOf(server);
        ServerSpecPtr named = new ServerSpec(wide(name), kKind, wide(m_farm.addressOf(at)), false);
        const std::string found =
            outcomeOf([&] { ServiceMgrFactory::getServiceMgr()->getVEMAFactoryIOR(named, cluster::kDiscoveryUri); });
        if (found != "succeeded") {
            m_faults.add("the watch could not look " + name + " up at " + m_farm.labelOf(at) + ": it " + found);
        }
        Round round(*this, name + " was frozen", {{at, m_farm.labelOf(at)}, {other, m_farm.labelOf(other)}});
        m_farm.freezeFor(server, kServerRound);
        auto* const controller = Keplibhelper400::ServerController::of(ServiceMgrFactory::getServiceMgr().get());
        controller->invalidate(named);
        round.waiting("a validation of " + name + " at " + m_farm.labelOf(at),
                      [controller, named] { controller->validateServer(named, cluster::kDiscoveryUri); });
        round.timeOtherKinds(wide(m_farm.addressOf(at)), wide(m_farm.addressOf(other)));
        round.waitForAll();
    }

    /// Freezes the central server `at` while look-ups and calls of a session wait on it there, and times look-ups at
    /// `other` and the calls of a session there, before each of some of which the heartbeat, which pings `at`, is due.
    void whileCentralFrozen(int at, int other) {
        const SWCharString here = wide(m_farm.addressOf(at)), there = wide(m_farm.addressOf(other));
        const std::optional<Session> frozenSession = logOnAt(here), healthySession = logOnAt(there);
        if (!frozenSession || !healthySession) {
            m_faults.add("the watch could not log on at " + m_farm.labelOf(frozenSession ? other : at));
            return;
        }
        const std::string ready = outcomeOf([&] {
            nameFound(healthySession->centralStore, kServiceQuery);
            readClusterAgain(there);
        });
        if (ready != "succeeded") {
            m_faults.add("the watch could not get ready at " + m_farm.labelOf(other) + ": it " + ready);
        }
        Round round(*this, m_farm.nameOf(at) + " was frozen",
                    {{at, m_farm.labelOf(at)}, {other, m_farm.labelOf(other)}});
        m_farm.freezeFor(at, kCentralRound);
        KEP_KEPi_InfoStoreEx4* const store = healthySession->centralStore;
        KEP_KEPi_InfoStoreEx4* const stuck = frozenSession->centralStore;
        round.waiting("a call of a session at " + round.label(here), [stuck] { nameFound(stuck, kServiceQuery); });
        for (const char16_t* kind : {kKind, ServerKinds::VUZ}) {
            round.waiting("a look-up of " + narrow(kind) + " at " + round.label(here) + " after a clear", [kind, here] {
                clearAt(kind, here);
                lookUpAt(kind, here);
            });
        }
        round.timeOtherKinds(there, there, {kKind, ServerKinds::VUZ});
        round.timeCalls("a call of a session at " + round.label(there), store, Clock::now() + kCentralRound);
        round.waitForAll();
        logOff(*frozenSession);
        logOff(*healthySession);
    }

    int rounds = 0;
    std::atomic<int> timed{0};
    std::atomic<std::int64_t> slowestMs{0};

private:
    /// The threads of one round, and what they found.
    class Round {
    public:
        /// `labels` names the central servers of the round by their index in the farm.
        Round(Neighbours& watch, std::string frozen, const std::map<int, std::string>& labels)
            : m_watch(watch), m_frozen(std::move(frozen)) {
            ++m_watch.rounds;
            for (const auto& [index, label] : labels) m_labels[wide(watch.m_farm.addressOf(index))] = label;
        }
        Round(const Round&) = delete;
        Round& operator=(const Round&) = delete;
        ~Round() {
            for (std::thread& thread : m_threads) thread.join();
        }

        /// Sets going an operation that needs the frozen process, and gives it a moment to begin waiting on it.
        template <class Operation>
        void waiting(std::string what, Operation operation) {
            m_waiters.push_back(std::move(what));
            start([operation] { outcomeOf(operation); });
            std::this_thread::sleep_for(300ms);
        }

        /// Times, on a thread each, what another kind asks of the handler at `here`, which waits on the frozen process
        /// through no fault of those, and the same at `there`: a look-up after a clear, the first look-up of a kind,
        /// a bare clear, and a look-up after a clear of each of `alsoThere`.
        void timeOtherKinds(const SWCharString& here, const SWCharString& there,
                            const std::vector<const char16_t*>& alsoThere = {}) {
            const SWCharString round = wide(std::to_string(m_watch.rounds));
            std::vector<SWCharString> centrals{here};
            if (there != here) centrals.push_back(there);
            for (std::size_t i = 0; i < centrals.size(); ++i) {
                const SWCharString cms = centrals[i], kind = u"eventserver" + round + (i == 0 ? u"a" : u"b");
                timeLookUpAfterClear(u"fileserver", cms);
                time("the first look-up of " + narrow(kind) + " at " + label(cms),
                     [kind, cms] { lookUpAt(kind, cms); });
            }
            const SWCharString cleared = u"jobserver" + round;
            time("a clear of " + narrow(cleared) + " at " + label(there),
                 [cleared, there] { clearAt(cleared, there); });
            for (const char16_t* kind : alsoThere) timeLookUpAfterClear(kind, there);
        }

        /// Times calls through `store` until `until`, one a tenth of a second. The heartbeat is made due before some,
        /// a second apart, from when the other operations timed so far have ended, or have taken their bound: moving
        /// the clock ages the caches, and a look-up that must then read its central server's cluster again waits on
        /// every member, the frozen one too.
        void timeCalls(const std::string& what, KEP_KEPi_InfoStoreEx4* store, Clock::time_point until) {
            start([this, what, store, until] {
                const Clock::time_point othersEnded = Clock::now() + kStallBound;
                Clock::time_point nextHeartbeat = Clock::now();
                for (int heartbeats = 0; Clock::now() < until;) {
                    const bool due = heartbeats < kHeartbeats && Clock::now() >= nextHeartbeat &&
                                     (m_timing == 0 || Clock::now() >= othersEnded);
                    if (due) {
                        TNLib400::MonotonicClock::advance(kHeartbeatPeriod + 1ms);
                        ++heartbeats;
                        nextHeartbeat = Clock::now() + 1s;
                    }
                    const Clock::time_point start = Clock::now();
                    const std::string outcome = outcomeOf([&] { nameFound(store, kServiceQuery); });
                    judge(what + (due ? ", the heartbeat due," : ""), start, outcome);
                    std::this_thread::sleep_for(100ms);
                }
            });
        }

        /// The central server "127.0.0.1:PORT" as the messages name it.
        std::string label(const SWCharString& cms) const {
            const auto found = m_labels.find(cms);
            return found == m_labels.end() ? narrow(cms) : found->second;
        }

        /// Until every thread of the round is done.
        void waitForAll() {
            while (m_done < static_cast<int>(m_threads.size())) {
                m_watch.m_meanwhile();
                std::this_thread::sleep_for(50ms);
            }
        }

    private:
        void timeLookUpAfterClear(const SWCharString& kind, const SWCharString& cms) {
            time("a look-up of " + narrow(kind) + " at " + label(cms) + " after a clear", [kind, cms] {
                clearAt(kind, cms);
                lookUpAt(kind, cms);
            });
        }

        template <class Operation>
        void time(std::string what, Operation operation) {
            ++m_timing;
            start([this, what = std::move(what), operation] {
                const Clock::time_point start = Clock::now();
                judge(what, start, outcomeOf(operation));
                --m_timing;
            });
        }

        void judge(const std::string& what, Clock::time_point start, const std::string& outcome) {
            const std::int64_t took = millisecondsOf(Clock::now() - start);
            ++m_watch.timed;
            for (std::int64_t seen = m_watch.slowestMs; took > seen;) {
                if (m_watch.slowestMs.compare_exchange_weak(seen, took)) break;
            }
            if (took <= millisecondsOf(kStallBound)) return;
            m_watch.m_faults.add("stall: " + what + " took " + std::to_string(took) + " ms (bound " +
                                 std::to_string(millisecondsOf(kStallBound)) + " ms) and " + outcome + ", while " +
                                 m_frozen + " and " + waitersText() + " waited on it");
        }

        std::string waitersText() const {
            std::string text;
            for (const std::string& waiter : m_waiters) text += (text.empty() ? "" : ", ") + waiter;
            return text;
        }

        template <class Body>
        void start(Body body) {
            m_threads.emplace_back([this, body] {
                body();
                ++m_done;
            });
        }

        Neighbours& m_watch;
        const std::string m_frozen;
        std::map<SWCharString, std::string> m_labels;
        std::vector<std::string> m_waiters;
        std::vector<std::thread> m_threads;
        std::atomic<int> m_done{0};
        /// The operations of time() that have not ended.
        std::atomic<int> m_timing{0};
    };

    /// Has what is known of the central server's cluster read again now, so that no look-up at it needs to read it
    /// while a member is frozen: what was read a while ago may age meanwhile.
    static void readClusterAgain(const SWCharString& cms) {
        clearAt(ServerKinds::CMS, cms);
        ServerSpecPtr spec = new ServerSpec(cms, ServerKinds::CMS, cms);
        ServiceMgrFactory::getServiceMgr()->getVEMAFactoryIOR(spec, cluster::kDiscoveryUri);
    }

    /// Ends the session, as the clients do.
    static void logOff(const Session& session) {
        ServerSpecPtr spec = new ServerSpec(session.cms, ServerKinds::CMS, session.cms);
        ServiceMgrFactory::getServiceMgr()->expireSession(session.uri, spec);
    }

    Farm& m_farm;
    Faults& m_faults;
    const std::function<void()> m_meanwhile;
};

/// The client process's size, as the system counts it.
struct Sample {
    double at;
    std::int64_t rssKb, threads, sockets, otherDescriptors;
    /// Taken while the neighbours' watch ran its rounds, whose threads and connections the soak's own are.
    bool watching = false;
};

Sample sampleAt(double at) {
    Sample sample{at, 0, 0, 0, 0};
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        if (name == "VmRSS:") words >> sample.rssKb;
        if (name == "Threads:") words >> sample.threads;
    }
    DIR* const fds = ::opendir("/proc/self/fd");
    for (const dirent* entry = ::readdir(fds); entry; entry = ::readdir(fds)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == ::dirfd(fds)) continue;
        char target[64] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const bool isSocket =
            ::readlink(link.c_str(), target, sizeof target - 1) > 0 && std::string_view(target).starts_with("socket:");
        ++(isSocket ? sample.sockets : sample.otherDescriptors);
    }
    ::closedir(fds);
    return sample;
}

/// The peaks of the samples in [from, to] that were not taken during the watch; nothing when there are none.
std::optional<Sample> peakOf(const std::vector<Sample>& samples, double from, double to) {
    std::optional<Sample> peak;
    for (const Sample& sample : samples) {
        if (sample.at < from || sample.at > to || sample.watching) continue;
        if (!peak) peak = Sample{to, 0, 0, 0, 0};
        peak->rssKb = std::max(peak->rssKb, sample.rssKb);
        peak->threads = std::max(peak->threads, sample.threads);
        peak->sockets = std::max(peak->sockets, sample.sockets);
        peak->otherDescriptors = std::max(peak->otherDescriptors, sample.otherDescriptors);
    }
    return peak;
}

/// After the warm-up, the peaks of the second half of the chaos may not exceed those of the first by more than what
/// connections that come and go explain. How many are open at a moment depends on which processes are well and on how
/// many calls wait for each, up to the pool of every process.
void checkGrowth(const std::vector<Sample>& samples, double warmUp, double end, Faults& faults) {
    const double middle = (warmUp + end) / 2;
    const std::optional<Sample> earlyPeak = peakOf(samples, warmUp, middle), latePeak = peakOf(samples, middle, end);
    if (!earlyPeak || !latePeak) return;
    const Sample &early = *earlyPeak, &late = *latePeak;
    const auto grew = [&](const char* what, std::int64_t before, std::int64_t after, std::int64_t allowed) {
        if (after > before + allowed) {
            faults.add(std::string("the client's ") + what + " grew after the warm-up, from " + std::to_string(before) +
                       " to " + std::to_string(after));
        }
    };
    if (kJudgeMemory) grew("memory (kB)", early.rssKb, late.rssKb, std::max<std::int64_t>(16384, early.rssKb / 5));
    grew("threads", early.threads, late.threads, 8);
    grew("sockets", early.sockets, late.sockets, (kServers + kCentrals) * kConnectionsPerPeer);
    grew("other descriptors", early.otherDescriptors, late.otherDescriptors, 4);
}

/// Makes each failed assertion of the library a fault; traces and the log stay off.
class Assertions {
public:
    explicit Assertions(Faults& faults)
        : m_previous(TNLib400::SLogger::setSink([&faults](const TNLib400::Report& report) {
              if (report.kind == TNLib400::ReportKind::Assertion)
                  faults.add("assertion: " + std::string(report.text.c_str()));
          })) {}
    Assertions(const Assertions&) = delete;
    Assertions& operator=(const Assertions&) = delete;
    ~Assertions() { TNLib400::SLogger::setSink(std::move(m_previous)); }

private:
    TNLib400::ReportSink m_previous;
};

struct Arguments {
    int seconds = 0;
    std::uint64_t seed = 0;
};

std::optional<Arguments> argumentsOf(int argc, char** argv) {
    Arguments arguments;
    arguments.seed = std::random_device()();
    try {
        if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--seed")) return std::nullopt;
        arguments.seconds = std::stoi(argv[1]);
        if (argc == 4) arguments.seed = std::stoull(argv[3]);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (arguments.seconds < 1) return std::nullopt;
    return arguments;
}

/// The whole soak, in the order of its phases.
class Soak {
public:
    explicit Soak(const Arguments& arguments)
        : m_arguments(arguments),
          m_random(arguments.seed),
          m_health(kServers + kCentrals),
          m_assertions(m_faults),
          m_farm(m_random, m_health, m_faults, arguments.seconds + 600),
          m_pings(m_farm, m_health, m_faults, arguments.seconds + 600),
          m_neighbours(m_farm, m_faults, [this] {
              m_farm.bringBackDue();
              sampleWhenDue();
          }) {}

    int run() {
        startClients();
        chaos();
        std::cout << "healing, then killing the servers one after another" << std::endl;
        m_farm.heal();
        settle(3s);
        killOneAfterAnother();
        stopClients();
        report();
        return m_faults.count() == 0 ? 0 : 1;
    }

private:
    /// The clients take turns in how they name the central servers.
    static test::Naming namingOf(int client) {
        constexpr test::Naming kNamings[] = {test::Naming::AsListed, test::Naming::ByHostName, test::Naming::ByCluster};
        return kNamings[client % 3];
    }

    void startClients() {
        for (int i = 0; i < kClients; ++i) {
            m_clients.push_back(std::make_unique<Client>(i, m_arguments.seed + 1 + static_cast<std::uint64_t>(i),
                                                         m_farm.centralNames(namingOf(i)), m_health, m_faults, m_tally,
                                                         m_phase));
        }
        for (auto& client : m_clients) m_threads.emplace_back([&client = *client] { client.run(); });
    }

    /// The random chaos lasts as long as the command line says; the rounds of the watch come on top.
    void chaos() {
        auto end = m_start + std::chrono::seconds(m_arguments.seconds);
        auto nextWatch = m_start;
        while (Clock::now() < end) {
            if (Clock::now() >= nextWatch) {
                const Clock::time_point began = Clock::now();
                watchNeighbours();
                end += Clock::now() - began;
                nextWatch = Clock::now() + kWatchEvery;
            }
            m_farm.step();
            m_pings.roundWhenDue();
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution(300, 1500)(m_random)));
            sampleWhenDue();
        }
        m_chaosEnd = secondsSince(m_start);
    }

    /// With every process well again, a server and then a central server are frozen while what does not need them is
    /// timed. The central servers take turns, and the server is any.
    void watchNeighbours() {
        m_watching = true;
        m_farm.heal();
        const int round = m_neighbours.rounds / 2;
        const int at = kServers + round % kCentrals, other = kServers + (round + 1) % kCentrals;
        m_neighbours.whileServerFrozen(std::uniform_int_distribution(0, kServers - 1)(m_random), at, other);
        m_neighbours.whileCentralFrozen(at, other);
        m_watching = false;
    }

    void settle(Clock::duration length) {
        const auto end = Clock::now() + length;
        while (Clock::now() < end) {
            m_farm.checkRunning();
            std::this_thread::sleep_for(100ms);
        }
    }

    /// With every central server well, each server dies in turn; the clients must notice no failure until the last.
    void killOneAfterAnother() {
        m_phase.serial = true;
        std::vector<int> order(kServers);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), m_random);
        for (int i = 0; i < kServers; ++i) {
            if (i == kServers - 1) m_phase.lastGoneAt = Clock::now(), m_phase.lastGone = true;
            m_farm.killServer(order[static_cast<std::size_t>(i)]);
            if (i < kServers - 1) waitForCalls();
        }
        sampleAndPrint();
    }

    /// Until each client has begun ten calls since now.
    void waitForCalls() {
        std::vector<std::int64_t> marks;
        for (const auto& client : m_clients) marks.push_back(client->begun + 10);
        const auto deadline = Clock::now() + kCallLimit;
        for (std::size_t i = 0; i < m_clients.size(); ++i) {
            while (m_clients[i]->begun < marks[i]) {
                if (Clock::now() > deadline) {
                    m_faults.add("client " + std::to_string(i) + " made no calls after a server was killed");
                    break;
                }
                m_farm.checkRunning();
                std::this_thread::sleep_for(20ms);
            }
        }
    }

    void stopClients() {
        m_phase.stop = true;
        for (std::thread& thread : m_threads) thread.join();
    }

    /// A line every five seconds of the chaos.
    void sampleWhenDue() {
        if (Clock::now() < m_nextLine) return;
        sampleAndPrint();
        m_nextLine += 5s;
    }

    void sampleAndPrint() {
        Sample sample = sampleAt(secondsSince(m_start));
        sample.watching = m_watching;
        m_samples.push_back(sample);
        std::cout << "at " << static_cast<int>(sample.at) << "s: calls=" << m_tally.calls
                  << " failed=" << m_tally.failed << " excused=" << m_tally.excused
                  << " server-moves=" << m_tally.serverMoves << " failovers=" << m_tally.centralMoves
                  << " logons=" << m_tally.logons << " slowest=" << m_tally.slowestMs << "ms " << m_farm.downAndFrozen()
                  << " rss=" << sample.rssKb << "kB threads=" << sample.threads << " sockets=" << sample.sockets
                  << " other-fds=" << sample.otherDescriptors << std::endl;
    }

    void report() {
        const double warmUp = std::max(10.0, m_chaosEnd / 4);
        if (m_chaosEnd >= warmUp + 10) checkGrowth(m_samples, warmUp, m_chaosEnd, m_faults);
        std::cout << "\nreport, seed " << m_arguments.seed << ", " << m_arguments.seconds << "s of chaos\n"
                  << "  processes: " << kServers << " servers, " << kCentrals << " central servers, " << kClients
                  << " client threads; kills=" << m_farm.kills << " freezes=" << m_farm.freezes
                  << " restarts=" << m_farm.restarts << "\n"
                  << "  calls: " << m_tally.calls << ", of which failed " << m_tally.failed << " (excused "
                  << m_tally.excused << "), after the last server " << m_tally.afterLast
                  << ", while the servers died in"
                  << " turn " << m_tally.serialCalls << "\n"
                  << "  failovers: " << m_tally.centralMoves << " to another central server, " << m_tally.serverMoves
                  << " to another server\n"
                  << "  logons: " << m_tally.logons << " (" << m_tally.failedLogons << " found no central server)\n"
                  << "  growth of the client's memory " << (kJudgeMemory ? "judged" : "not judged under a sanitizer")
                  << "\n"
                  << "  slowest call: " << m_tally.slowestMs << " ms (limit "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(kCallLimit).count() << " ms)\n"
                  << "  the neighbours' watch: " << m_neighbours.rounds << " rounds, " << m_neighbours.timed
                  << " operations timed, the slowest " << m_neighbours.slowestMs << " ms (bound "
                  << millisecondsOf(kStallBound) << " ms)\n"
                  << "  the ping watch: " << m_pings.periods << " heartbeat periods, " << m_pings.judged
                  << " times that a session stayed valid through one at a central server that was well\n";
        printCodes();
        printSamples();
        const std::vector<std::string> faults = m_faults.first();
        std::cout << "  faults: " << m_faults.count() << "\n";
        for (const std::string& fault : faults) std::cout << "    " << fault << "\n";
        std::cout << (m_faults.count() == 0 ? "PASSED" : "FAILED") << std::endl;
    }

    void printCodes() {
        const std::lock_guard lock(m_tally.mutex);
        for (const auto& [label, codes] :
             {std::pair{"failures", &m_tally.failedByCode}, std::pair{"excused failures", &m_tally.excusedByCode}}) {
            std::cout << "  " << label << " by code:";
            for (const auto& [code, count] : *codes) std::cout << " " << code << "=" << count;
            std::cout << "\n";
        }
    }

    /// The client's size over time, at most a dozen rows.
    void printSamples() const {
        std::cout << "  client over time (s, rss kB, threads, sockets, other descriptors):";
        const std::size_t stride = std::max<std::size_t>(1, m_samples.size() / 12);
        for (std::size_t i = 0; i < m_samples.size(); i += stride) {
            const Sample& s = m_samples[i];
            std::cout << " [" << static_cast<int>(s.at) << " " << s.rssKb << " " << s.threads << " " << s.sockets << " "
                      << s.otherDescriptors << "]";
        }
        std::cout << "\n";
    }

    const Arguments m_arguments;
    const Clock::time_point m_start = Clock::now();
    Clock::time_point m_nextLine = m_start + 5s;
    std::mt19937_64 m_random;
    Faults m_faults;
    Health m_health;
    Assertions m_assertions;
    Farm m_farm;
    PingWatch m_pings;
    Neighbours m_neighbours;
    Tally m_tally;
    Phase m_phase;
    std::vector<std::unique_ptr<Client>> m_clients;
    std::vector<std::thread> m_threads;
    std::vector<Sample> m_samples;
    /// Set while the neighbours' watch runs its rounds.
    bool m_watching = false;
    double m_chaosEnd = 0;
};

/// The client's ORB, on loopback, with the lowest time-out that it takes, in a registry of its own.
void setUpClient() {
    const TNLib400::CompanyRegistry tav(u"TAV");
    tav.WriteValue(u"ConnectionTimeout", wide(std::to_string(std::chrono::milliseconds(kTimeout).count())));
    OBProperties::instance()->setProperty("ooc.boa.host", "127.0.0.1");
}

}  // namespace
}  // namespace soak

int main(int argc, char** argv) {
    const std::optional<soak::Arguments> arguments = soak::argumentsOf(argc, argv);
    if (!arguments) {
        std::cerr << "usage: soak SECONDS [--seed N]\n";
        return 2;
    }
    std::cout << "seed " << arguments->seed << std::endl;
    const test::ScratchRegistry registry;
    soak::setUpClient();
    const Keplibhelper400::ServiceMgrFactoryInit manager;
    return soak::Soak(*arguments).run();
}
