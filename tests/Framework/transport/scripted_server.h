#pragma once

#include <poll.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "keplibhelper/get_ior.h"
#include "support/ports.h"
#include "tnlib/clock.h"

namespace test {

/// The server's end of a connection.
class Conversation {
public:
    explicit Conversation(int socket) : m_socket(socket) {}

    void say(std::string_view bytes) const { TNLib400::CSISocket::send(m_socket.get(), bytes.data(), bytes.size()); }

    /// Reads on to the end, since unread bytes would reset the connection.
    void sayLast(std::string_view bytes) const {
        say(bytes);
        TNLib400::CSISocket::shutdown(m_socket.get(), TNLib400::CSISocket::Direction::Send);
        for (char byte = 0; TNLib400::CSISocket::recv(m_socket.get(), &byte, 1) == 1;) continue;
    }

    void expect(std::string_view bytes) const {
        std::string heard(bytes.size(), '?');
        ::recv(m_socket.get(), heard.data(), heard.size(), MSG_WAITALL);
        EXPECT_EQ(heard, bytes);
    }

    /// Makes time fly until the client gives up, and meanwhile sends `drip` once every few of its seconds.
    void stall(std::string_view drip = {}) const {
        for (pollfd watch{m_socket.get(), POLLIN, 0}; ::poll(&watch, 1, 20) == 0; say(drip)) {
            TNLib400::MonotonicClock::advance(std::chrono::seconds(4));
        }
    }

private:
    TNLib400::ScopedSocket m_socket;
};

/// Plays a script to the first client, and then closes.
class ScriptedServer : public Listener {
public:
    explicit ScriptedServer(const std::function<void(const Conversation&)>& script)
        : m_thread([this, script] {
              ASSERT_EQ(TNLib400::CSISocket::isReadable(socket.get(), 30), 1);
              script(Conversation(TNLib400::CSISocket::accept(socket.get())));
          }) {}

private:
    std::jthread m_thread;
};

/// A text after its length, as the IOR exchange has it.
inline std::string field(const std::string& text) {
    const std::uint32_t length = htonl(static_cast<std::uint32_t>(text.size()));
    return std::string(reinterpret_cast<const char*>(&length), sizeof length) + text;
}

/// One call of GetIOR for the kind "kind", with buffers of exactly the given capacities.
struct Fetch {
    Fetch(const std::string& host, std::uint16_t port, unsigned iorCapacity = 64, unsigned nameCapacity = 64)
        : ior(iorCapacity, '#'), name(nameCapacity, '#'), iorSize(iorCapacity), nameSize(nameCapacity) {
        result = GetIOR(host.c_str(), port, "kind", ior.data(), &iorSize, name.data(), &nameSize);
        ior.resize(iorSize);
        name.resize(nameSize);
    }

    std::string ior;
    std::string name;
    unsigned iorSize;
    unsigned nameSize;
    int result;
};

}  // namespace test
