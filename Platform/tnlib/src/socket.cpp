#include "tnlib/socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <future>
#include <span>
#include <system_error>

#include "socket_support.h"
#include "tnlib/containers.h"

namespace TNLib400 {
namespace {

using Clock = std::chrono::steady_clock;
using Addresses = std::vector<std::uint32_t>;

thread_local int t_lastError = 0;

template <class Result>
Result checked(Result result) {
    return result < 0 ? socketFailure(errno) : result;
}

Clock::time_point after(std::int32_t seconds) {
    return Clock::now() + std::chrono::seconds(seconds);
}

int millisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
}

/// The count of sockets that are ready, which is 0 at the deadline.
int pollUntil(std::span<pollfd> watches, Clock::time_point deadline) {
    for (;;) {
        const int ready = ::poll(watches.data(), watches.size(), millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready != 0 || Clock::now() >= deadline) return checked(ready);
    }
}

int waitFor(int socket, short event, Clock::time_point deadline) {
    pollfd watch{socket, event, 0};
    const int ready = socket < 0 ? socketFailure(EBADF) : pollUntil({&watch, 1}, deadline);
    return watch.revents & POLLNVAL ? socketFailure(EBADF) : ready;
}

/// The socket turns writable when the attempt has ended, and blocks again from here on.
int beginConnect(int socket, const SocketAddress& peer) {
    const int flags = checked(::fcntl(socket, F_GETFL));
    if (flags < 0 || checked(::fcntl(socket, F_SETFL, flags | O_NONBLOCK)) < 0) return -1;
    const bool begun = ::connect(socket, peer.get(), peer.size()) == 0 || errno == EINPROGRESS || errno == EINTR;
    const int result = begun ? 0 : socketFailure(errno);
    ::fcntl(socket, F_SETFL, flags);
    return result;
}

int endConnect(int socket) {
    int error = 0;
    socklen_t size = sizeof error;
    if (checked(::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size)) < 0) return -1;
    return error == 0 ? 0 : socketFailure(error);
}

int connectBy(int socket, const SocketAddress& peer, Clock::time_point deadline) {
    if (beginConnect(socket, peer) < 0) return -1;
    const int ready = waitFor(socket, POLLOUT, deadline);
    if (ready == 0) return socketFailure(ETIMEDOUT);
    return ready < 0 ? -1 : endConnect(socket);
}

/// Puts a new socket under the same number, because one whose connect has failed cannot try another.
bool renew(int socket) {
    const ScopedSocket fresh(CSISocket::socket());
    return fresh && checked(TEMP_FAILURE_RETRY(::dup3(fresh.get(), socket, O_CLOEXEC))) >= 0;
}

std::shared_future<Addresses> beginLookUp(const SWCharString& host) {
    const auto policy =
        CSISocket::isValidIPAddrString(host) ? std::launch::deferred : std::launch::async | std::launch::deferred;
    return std::async(policy, [host] {
        Addresses addresses;
        CSISocket::gethostbyname(host, addresses);
        return addresses;
    });
}

/// One address of a server to ping.
struct Probe {
    CSISocket::ServerToPing* server;
    std::uint32_t address;
};

std::vector<Probe> probesOf(const std::vector<CSISocket::ServerToPing*>& servers) {
    SIMap<SWCharString, std::shared_future<Addresses>> lookUps;
    for (const auto* server : servers) {
        if (!lookUps.contains(server->host)) lookUps.emplace(server->host, beginLookUp(server->host));
    }
    std::vector<Probe> probes;
    for (auto* server : servers) {
        for (const std::uint32_t address : lookUps[server->host].get()) probes.push_back({server, address});
    }
    return probes;
}

/// Probes that are under way together.
class PingBatch {
public:
    /// False when the process has no socket left.
    bool add(const Probe& probe) {
        ScopedSocket socket(CSISocket::socket());
        if (!socket) return false;
        if (beginConnect(socket.get(), {probe.address, probe.server->port}) == 0) {
            m_attempts.push_back({probe.server, std::move(socket)});
        }
        return true;
    }

    void finish(Clock::time_point deadline) {
        while (!m_attempts.empty() && takeAnswers(deadline)) {
            std::erase_if(m_attempts, [](const Attempt& attempt) { return !attempt.socket || attempt.server->alive; });
        }
        m_attempts.clear();
    }

private:
    struct Attempt {
        CSISocket::ServerToPing* server;
        ScopedSocket socket;

        void end() {
            server->alive |= endConnect(socket.get()) == 0;
            socket = ScopedSocket();
        }
    };

    /// False when none came in time.
    bool takeAnswers(Clock::time_point deadline) {
        std::vector<pollfd> watches;
        watches.reserve(m_attempts.size());
        for (const Attempt& attempt : m_attempts) watches.push_back({attempt.socket.get(), POLLOUT, 0});
        if (pollUntil(watches, deadline) <= 0) return false;
        for (std::size_t i = 0; i < watches.size(); ++i) {
            if (watches[i].revents != 0) m_attempts[i].end();
        }
        return true;
    }

    std::vector<Attempt> m_attempts;
};

}  // namespace

int socketFailure(int error) {
    t_lastError = error;
    return -1;
}

int CSISocket::getLastError() {
    switch (t_lastError) {
    case EINTR: return kInterrupted;
    case EWOULDBLOCK: return kWouldBlock;
    case EINPROGRESS: return kInProgress;
    case ETIMEDOUT: return kTimedOut;
    case ECONNREFUSED: return kRefused;
    default: return t_lastError;
    }
}

SWCharString CSISocket::getLastErrorStr() {
    switch (t_lastError) {
    case kHostNotFound: return u"Host not found";
    case kTryAgain: return u"Host not found for now: the name server did not answer";
    case ENOTCONN: return u"The connection is closed";
    default: return readableWide(std::generic_category().message(t_lastError));
    }
}

int CSISocket::socket() {
    return checked(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

int CSISocket::close(int socket) {
    // An interrupted close has still freed the descriptor.
    return ::close(socket) == 0 || errno == EINTR ? 0 : socketFailure(errno);
}

int CSISocket::shutdown(int socket, Direction direction) {
    static_assert(int(Direction::Receive) == SHUT_RD && int(Direction::Send) == SHUT_WR &&
                  int(Direction::Both) == SHUT_RDWR);
    return checked(::shutdown(socket, static_cast<int>(direction)));
}

int CSISocket::bind(int socket, std::uint32_t address, std::uint16_t port) {
    const int on = 1;
    if (checked(::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on)) < 0) return -1;
    const SocketAddress local(address, port);
    return checked(::bind(socket, local.get(), local.size()));
}

int CSISocket::listen(int socket, int backlog) {
    return checked(::listen(socket, backlog));
}

int CSISocket::accept(int socket) {
    return static_cast<int>(checked(TEMP_FAILURE_RETRY(::accept4(socket, nullptr, nullptr, SOCK_CLOEXEC))));
}

bool CSISocket::is_port_in_use(std::uint16_t port, std::uint32_t address) {
    const ScopedSocket trial(socket());
    return trial && bind(trial.get(), address, port) < 0 && t_lastError == EADDRINUSE;
}

int CSISocket::connectEx(int socket, std::u16string_view host, std::uint16_t port, std::int32_t seconds) {
    Addresses addresses;
    if (!gethostbyname(host, addresses)) return -1;
    const Clock::time_point deadline = after(seconds);
    auto left = std::ssize(addresses);
    for (const std::uint32_t address : addresses) {
        const Clock::duration share = (deadline - Clock::now()) / left;
        if (connectBy(socket, {address, port}, Clock::now() + share) == 0) return 0;
        if (--left == 0 || !renew(socket)) break;
    }
    return -1;
}

std::ptrdiff_t CSISocket::send(int socket, const void* bytes, std::size_t length) {
    for (std::string_view rest(static_cast<const char*>(bytes), length); !rest.empty();) {
        const auto count = checked(TEMP_FAILURE_RETRY(::send(socket, rest.data(), rest.size(), MSG_NOSIGNAL)));
        if (count < 0) return -1;
        rest.remove_prefix(count);
    }
    return static_cast<std::ptrdiff_t>(length);
}

std::ptrdiff_t CSISocket::sendSome(int socket, const void* bytes, std::size_t length) {
    return checked(TEMP_FAILURE_RETRY(::send(socket, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT)));
}

std::ptrdiff_t CSISocket::recv(int socket, void* buffer, std::size_t length) {
    if (length == 0) return 0;
    const auto count = checked(TEMP_FAILURE_RETRY(::recv(socket, buffer, length, 0)));
    if (count == 0) t_lastError = ENOTCONN;
    return count;
}

int CSISocket::isReadable(int socket, std::int32_t seconds) {
    return waitFor(socket, POLLIN, after(seconds));
}

int CSISocket::isReadable(int socket, MonotonicClock::time_point deadline) {
    if (socket < 0) return socketFailure(EBADF);
    Watch watch{socket};
    return waitForAny({&watch, 1}, deadline);
}

int CSISocket::waitForAny(std::span<Watch> watches, MonotonicClock::time_point deadline) {
    std::vector<pollfd> polled;
    polled.reserve(watches.size());
    for (const Watch& watch : watches)
        polled.push_back({watch.socket, static_cast<short>(watch.toWrite ? POLLOUT : POLLIN), 0});
    for (;;) {
        const Clock::duration left = std::max<Clock::duration>(deadline - MonotonicClock::now(), {});
        const Clock::duration slice = std::min<Clock::duration>(left, std::chrono::seconds(1));
        const int ready = pollUntil(polled, Clock::now() + slice);
        if (ready == 0 && slice != left) continue;
        for (std::size_t i = 0; i < watches.size(); ++i) watches[i].ready = ready > 0 && polled[i].revents != 0;
        const bool isClosed = std::ranges::any_of(polled, [](const pollfd& watch) { return watch.revents & POLLNVAL; });
        return isClosed ? socketFailure(EBADF) : ready;
    }
}

void CSISocket::pingAll(const std::vector<ServerToPing*>& servers, std::int32_t seconds) {
    for (ServerToPing* server : servers) server->alive = false;
    PingBatch batch;
    for (const Probe& probe : probesOf(servers)) {
        if (batch.add(probe)) continue;
        // A server is not down because this process ran out of sockets: it waits for those in use.
        batch.finish(after(seconds));
        batch.add(probe);
    }
    batch.finish(after(seconds));
}

}  // namespace TNLib400
