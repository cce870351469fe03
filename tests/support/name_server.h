#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/ports.h"
#include "support/process.h"
#include "support/scratch.h"
#include "tnlib/format.h"

namespace test {

/// omniNames on a loopback port. It keeps its port and its names from one start to the next.
class NameServer {
public:
    NameServer() { start(); }

    void start() {
        const std::string port = std::to_string(m_port.number);
        m_process.emplace(std::vector<std::string>{"sh", "-c", "exec omniNames \"$@\" 2>&1", "sh", "-start", port,
                                                   "-always", "-ignoreport", "-datadir", m_data.path(), "-ORBendPoint",
                                                   "giop:tcp:127.0.0.1:" + port});
        while (m_process->readLine().find("Checkpointing completed") == std::string::npos) continue;
    }
    void kill() { m_process.reset(); }

    TNLib400::SWCharString uri() const { return TNLib400::formatText("127.0.0.1:%1", m_port.number); }

    /// The output of omniORB's own client.
    std::string nameclt(std::vector<std::string> arguments) const {
        const std::string root = "NameService=corbaloc::" + TNLib400::readableAnsi(uri()) + "/NameService";
        arguments.insert(arguments.begin(), {"nameclt", "-ORBInitRef", root, "-advanced"});
        return Process(arguments).readAll();
    }

private:
    Port m_port;
    ScratchDir m_data;
    std::optional<Process> m_process;
};

}  // namespace test
