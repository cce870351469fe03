// A delaying TCP relay of the test's own, and a detour that leads this process's connections through one.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace test {

/// Listens on a loopback port of the system's choice and forwards each connection to 127.0.0.1:`target`. Each chunk
/// that it reads from one side reaches the other side `delay` after it arrived, as over a far network. With `idleDrop`
/// it closes both sides of a connection that has carried nothing for that long, as a firewall may. It stops, and
/// closes every connection, when it is destroyed.
class DelayingRelay {
public:
    using Milliseconds = std::chrono::milliseconds;

    DelayingRelay(std::uint16_t target, Milliseconds delay, std::optional<Milliseconds> idleDrop = std::nullopt)
        : m_target(target), m_delay(delay), m_idleDrop(idleDrop) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopback(0);
        socklen_t size = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(m_listener, 64) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            ::close(m_listener);
            throw std::runtime_error("the relay cannot listen");
        }
        port = ntohs(address.sin_port);
        start([this] { acceptAll(); });
    }
    DelayingRelay(const DelayingRelay&) = delete;
    DelayingRelay& operator=(const DelayingRelay&) = delete;
    ~DelayingRelay() {
        m_stopping = true;
        std::unique_lock<std::mutex> guard(m_threadsLock);
        m_threadEnded.wait(guard, [this] { return m_threads == 0; });
        ::close(m_listener);
    }

    /// The connections that it closed for being idle.
    int dropped() const { return m_dropped; }

    std::uint16_t port = 0;

private:
    using Clock = std::chrono::steady_clock;

    /// One direction of a connection: what was read, each chunk with the time at which it is due on the other side.
    struct Direction {
        int from = -1, to = -1;
        std::mutex lock;
        std::condition_variable changed;
        std::deque<std::pair<Clock::time_point, std::vector<char>>> chunks;
        bool ended = false;
    };
    struct Link {
        Direction up, down;
        std::atomic<Clock::rep> lastUse{Clock::now().time_since_epoch().count()};
        std::atomic<bool> closed{false};
        ~Link() {
            ::close(up.from);
            ::close(down.from);
        }
    };

    static sockaddr_in loopback(std::uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return address;
    }

    static bool readable(int socket) {
        pollfd wanted{socket, POLLIN, 0};
        return ::poll(&wanted, 1, 20) > 0;
    }

    /// Each thread ends by itself once its connection has, so that a long-lived relay holds no more of them.
    void start(std::function<void()> body) {
        {
            const std::lock_guard<std::mutex> guard(m_threadsLock);
            ++m_threads;
        }
        std::thread([this, body = std::move(body)] {
            body();
            const std::lock_guard<std::mutex> guard(m_threadsLock);
            --m_threads;
            m_threadEnded.notify_all();
        }).detach();
    }

    void acceptAll() {
        while (!m_stopping) {
            if (!readable(m_listener)) continue;
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0) continue;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            const sockaddr_in address = loopback(m_target);
            // Past the system's connect(), which a Detour may lead back here.
            if (::syscall(SYS_connect, server, &address, sizeof address) != 0) {
                ::close(client), ::close(server);
                continue;
            }
            const auto link = std::make_shared<Link>();
            link->up.from = link->down.to = client;
            link->down.from = link->up.to = server;
            for (Direction* direction : {&link->up, &link->down}) {
                start([this, link, direction] { read(*link, *direction); });
                start([this, link, direction] { write(*link, *direction); });
            }
        }
    }

    bool isIdle(const Link& link) const {
        const Clock::time_point last{Clock::duration(link.lastUse.load())};
        return m_idleDrop && Clock::now() - last > *m_idleDrop;
    }

    void drop(Link& link) {
        if (link.closed.exchange(true)) return;
        ++m_dropped;
        ::shutdown(link.up.from, SHUT_RDWR);
        ::shutdown(link.down.from, SHUT_RDWR);
    }

    void read(Link& link, Direction& direction) {
        char buffer[65536];
        while (!m_stopping) {
            if (isIdle(link)) drop(link);
            if (!readable(direction.from)) continue;
            const ssize_t count = ::recv(direction.from, buffer, sizeof buffer, 0);
            const std::lock_guard<std::mutex> guard(direction.lock);
            if (count <= 0) {
                direction.ended = true;
                direction.changed.notify_all();
                return;
            }
            link.lastUse = Clock::now().time_since_epoch().count();
            direction.chunks.emplace_back(Clock::now() + m_delay, std::vector<char>(buffer, buffer + count));
            direction.changed.notify_all();
        }
    }

    void write(Link& link, Direction& direction) {
        std::unique_lock<std::mutex> guard(direction.lock);
        while (!m_stopping) {
            if (direction.chunks.empty()) {
                if (direction.ended) break;
                direction.changed.wait_for(guard, Milliseconds(20));
                continue;
            }
            const auto due = direction.chunks.front().first;
            if (Clock::now() < due) {
                direction.changed.wait_until(guard, due);
                continue;
            }
            const std::vector<char> chunk = std::move(direction.chunks.front().second);
            direction.chunks.pop_front();
            guard.unlock();
            link.lastUse = Clock::now().time_since_epoch().count();
            for (std::size_t sent = 0; sent < chunk.size();) {
                const ssize_t count = ::send(direction.to, chunk.data() + sent, chunk.size() - sent, MSG_NOSIGNAL);
                if (count <= 0) break;
                sent += static_cast<std::size_t>(count);
            }
            guard.lock();
        }
        ::shutdown(direction.to, SHUT_WR);
    }

    std::uint16_t m_target;
    Milliseconds m_delay;
    std::optional<Milliseconds> m_idleDrop;
    int m_listener = -1;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_dropped{0};
    std::mutex m_threadsLock;
    std::condition_variable m_threadEnded;
    int m_threads = 0;
};

/// While it lives, the connections that this process opens to 127.0.0.1:`from` go to 127.0.0.1:`to` instead, as
/// though the route to that peer led through a relay. Only a test program that links detour.cpp, and exports its
/// connect(), may make one.
class Detour {
public:
    Detour(std::uint16_t from, std::uint16_t to);
    Detour(const Detour&) = delete;
    Detour& operator=(const Detour&) = delete;
    ~Detour();

private:
    std::uint16_t m_from;
};

}  // namespace test
