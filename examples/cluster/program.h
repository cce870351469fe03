// What the example programs share: their command line, their ORB, and how long they run.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "keplibhelper/idl.h"
#include "keplibhelper/vemafactory.h"
#include "tnlib/strings.h"

namespace cluster {

/// "--name value" pairs, of which a name may come more than once, and "--flag" alone.
class Options {
public:
    /// `flags` are the names that take no value. Throws std::invalid_argument for a word that is not an option.
    Options(int argc, char** argv, const std::vector<std::string>& flags);

    bool has(const std::string& name) const { return m_values.contains(name); }
    /// The last value given, or `otherwise`.
    std::string text(const std::string& name, const std::string& otherwise = "") const;
    TNLib400::SWCharString wide(const std::string& name, const std::string& otherwise = "") const;
    /// Throws std::invalid_argument for a value that is not a number from `low` to `high`.
    std::int64_t number(const std::string& name, std::int64_t otherwise, std::int64_t low, std::int64_t high) const;
    /// Every value, in the order given.
    std::vector<std::string> all(const std::string& name) const;

private:
    std::map<std::string, std::vector<std::string>> m_values;
};

/// The process's ORB, which listens on `host` only, with the transports that the arguments in the environment variable
/// HUV_CMDLINE choose (plain IIOP without them). Throws std::runtime_error when SSL cannot be set up.
CORBA_ORB_var startOrb(const std::string& host);

/// A port of `host` that nobody listens on now.
std::uint16_t unusedPort(const std::string& host);

/// Makes a factory with `make(address)` and starts it, where the address is "HOST:PORT", or "-" when it is not to
/// listen. Without `port` it takes one from the system, and another while the one it took proves to be taken
/// meanwhile. Returns the started factory and its address; throws what startServer() throws.
template <class Factory, class Make>
std::pair<OBObjVar<Factory>, std::string> startFactory(const std::string& host, std::uint16_t port, bool listens,
                                                       const Make& make) {
    for (int attempt = 1;; ++attempt) {
        const std::string address =
            listens ? host + ":" + std::to_string(port != 0 ? port : unusedPort(host)) : std::string("-");
        OBObjVar<Factory> factory = make(address);
        try {
            factory->startServer();
            return {std::move(factory), address};
        } catch (const Keplibhelper400::VEMASimpleFactoryException& error) {
            factory->killServer(0);
            const bool portTaken = error.ErrCode() == Keplibhelper400::VEMASimpleFactoryException::ERR_Socket;
            if (!portTaken || !listens || port != 0 || attempt == 5) throw;
        } catch (...) {
            factory->killServer(0);
            throw;
        }
    }
}

/// Writes a line to standard output at once.
void say(const std::string& line);

/// Holds SIGINT and SIGTERM back for serveUntilStopped(). Call it first in main(), before any thread starts.
void holdStopSignals();

/// Reads input lines and hands each to `command`, until the input ends, SIGINT or SIGTERM arrives, or `seconds` pass
/// (0 for no limit). Returns what stopped it: "input", "signal" or "time". Runs on the calling thread.
std::string serveUntilStopped(std::int64_t seconds, const std::function<void(const std::string&)>& command);

/// The whole of main(): holds the stop signals back, turns the log off, reads the options (`flags` take no value) and
/// returns what `serve` returns. A failure is written to standard error after the program's name, and gives 1.
int runProgram(const char* name, int argc, char** argv, const std::vector<std::string>& flags,
               const std::function<int(const Options&)>& serve);

}  // namespace cluster
