// The example programs as processes, and what the tests ask of their services.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "keplibhelper/get_ior.h"
#include "keplibhelper/idl.h"
#include "keplibhelper/parse_ior.h"
#include "keplibhelper/wireob.h"
#include "support/orb.h"
#include "support/process.h"
#include "tnlib/strings.h"

namespace test {

inline constexpr const char16_t* kDiscoveryUri = u"vema:iiop://;S2SDSCVRY=true";

/// The words of a line.
inline std::vector<std::string> wordsOf(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

/// A program of the cluster, up to its ready line: "ready KIND NAME HOST:PORT IOR".
struct ClusterProgram : Process {
    explicit ClusterProgram(const std::vector<std::string>& command, const std::vector<std::string>& environment = {})
        : Process(command, environment) {
        const std::vector<std::string> words = wordsOf(readLine());
        EXPECT_EQ(words.size(), 5U);
        EXPECT_EQ(words.at(0), "ready");
        kind = words.at(1), name = words.at(2), address = words.at(3), ior = words.at(4);
        const std::size_t colon = address.find(':');
        if (colon != std::string::npos) port = static_cast<std::uint16_t>(std::stoi(address.substr(colon + 1)));
    }

    /// The factory, as a client finds it: by asking the port for the IOR of its kind.
    ImplServ_VEMAFactory_var factory() const {
        loopbackOrb();
        char buffer[4096];
        unsigned size = sizeof buffer;
        EXPECT_EQ(GetIOR("127.0.0.1", port, kind.c_str(), buffer, &size, nullptr, nullptr), kGetIORSuccess);
        return referenceFrom<ImplServ_VEMAFactory>(std::string(buffer));
    }

    /// Its info store: the central server's, or that of an ordinary server that offers "InfoStore". Nil when the
    /// factory's object is not an InfoStoreEx4.
    KEP_KEPi_InfoStoreEx4_var infoStore(const char16_t* uri = kDiscoveryUri) const {
        return KEP_KEPi_InfoStoreEx4::_narrow(CORBA_Object_var(factory()->newService(u"InfoStore", uri)));
    }

    /// The port that a client connects to for its objects: the SSL port when it takes SSL alone.
    std::uint16_t orbPort() const {
        TNLib400::SAnsiString host;
        int orb = 0;
        Keplibhelper400::ParseIOR(ior.c_str(), host, orb);
        return static_cast<std::uint16_t>(orb);
    }

    /// The values of a "counters NAME=VALUE ..." answer, by name.
    std::int64_t counter(const std::string& wanted) {
        writeLine("counters");
        for (const std::string& word : wordsOf(readLine())) {
            if (word.starts_with(wanted + "=")) return std::stoll(word.substr(wanted.size() + 1));
        }
        ADD_FAILURE() << "no counter " << wanted;
        return -1;
    }

    std::string kind, name, address, ior;
    std::uint16_t port = 0;
};

/// The command line of a program of the cluster that stops by itself after two minutes.
inline std::vector<std::string> commandOf(const char* program, std::vector<std::string> options) {
    options.insert(options.begin(), {program, "--time-limit", "120"});
    return options;
}

struct Found;

/// The secret that the members of a cluster share, so that each takes the failover tokens of the others.
inline constexpr const char* kClusterKeyVariable = "CENTRAL_SERVER_CLUSTER_KEY";

/// `environment` with the key that every central server of the tests shares, unless it names a key of its own.
inline std::vector<std::string> withClusterKey(std::vector<std::string> environment) {
    const std::string entry = std::string(kClusterKeyVariable) + "=";
    const auto named = [&](const std::string& variable) { return variable.starts_with(entry); };
    if (std::none_of(environment.begin(), environment.end(), named)) environment.push_back(entry + "tests-cluster");
    return environment;
}

/// `command`, which writes its standard error to `file` unless that is empty.
inline std::vector<std::string> withErrorsIn(const std::filesystem::path& file, std::vector<std::string> command) {
    if (!file.empty()) command.insert(command.begin(), {"sh", "-c", "exec \"$@\" 2>\"$0\"", file});
    return command;
}

/// A central server. Those of a test share one cluster key, so that peers (linked by "--peer HOST:PORT") take each
/// other's failover tokens.
struct CentralServer : ClusterProgram {
    explicit CentralServer(std::vector<std::string> options = {}, const std::vector<std::string>& environment = {},
                           const std::filesystem::path& errors = {})
        : ClusterProgram(withErrorsIn(errors, commandOf(CENTRAL_SERVER, std::move(options))),
                         withClusterKey(environment)) {}

    KEP_KEPs_LogonEx3_var logonService() const {
        return KEP_KEPs_LogonEx3::_narrow(CORBA_Object_var(factory()->newService(u"Logon", u"")));
    }

    /// The pings that the session `sessionId` has had: 0 when this server opened no such session.
    std::int64_t pingsOf(const std::string& sessionId) {
        writeLine("pings " + sessionId);
        const std::vector<std::string> words = wordsOf(readLine());
        EXPECT_EQ(words.size(), 2U);
        EXPECT_EQ(words.at(0), "pings");
        return std::stoll(words.at(1));
    }

    /// Every result of one query through an info store of its own, which is then freed.
    std::vector<Found> query(const char16_t* text) const;
};

/// An ordinary server. It publishes itself to the central servers given as "--cms HOST:PORT".
struct OrdinaryServer : ClusterProgram {
    explicit OrdinaryServer(std::vector<std::string> options, const std::vector<std::string>& environment = {})
        : ClusterProgram(commandOf(ORDINARY_SERVER, std::move(options)), environment) {}
};

/// One result of a query, with its bag read back.
struct Found {
    std::uint32_t uid;
    std::string name;
    Keplibhelper400::CWireObject bag;
};

inline void append(const KEP_KEPi_InfoWireObjects3& batch, std::vector<Found>& found) {
    for (const auto& object : batch) {
        found.push_back({object.uid, TNLib400::readableAnsi(object.name.view()),
                         Keplibhelper400::CWireObject(TNLib400::SAsciiString(object.propBag.view()))});
    }
}

/// Every result of a query, through its iterator, which is then freed. `batches` counts the batches.
inline std::vector<Found> queryAll(KEP_KEPi_InfoStoreEx3* store, const char16_t* text, int* batches = nullptr) {
    KEP_KEPi_InfoWireObjects3_var first;
    KEP_KEPi_InfoObjectWireIteratorEx3_var rest;
    const std::int32_t total = store->queryEx3(1200, 0, text, first.out(), rest.out());
    std::vector<Found> found;
    append(*first, found);
    int count = 1;
    for (CORBA_Boolean more = rest != nullptr; more; ++count) {
        KEP_KEPi_InfoWireObjects3_var batch;
        rest->getNextBatchEx3(1200, batch.out(), more);
        append(*batch, found);
    }
    if (rest) rest->free();
    EXPECT_EQ(total, static_cast<std::int32_t>(found.size()));
    if (batches) *batches = count;
    return found;
}

inline std::vector<Found> CentralServer::query(const char16_t* text) const {
    const KEP_KEPi_InfoStoreEx4_var store = infoStore();
    std::vector<Found> found = queryAll(store, text);
    store->free();
    return found;
}

/// The names of the bag's properties, in the order of their ids.
inline std::vector<std::string> propertyNames(const Keplibhelper400::CWireObject& bag) {
    std::vector<std::string> names;
    for (auto property = bag.GetPropertyIterator(); !property.atEnd(); property.advance()) {
        TNLib400::SWCharStringCI name;
        Keplibhelper400::CWireObject::LookupProperty(property.id(), name);
        names.push_back(TNLib400::readableAnsi(name));
    }
    return names;
}

}  // namespace test
