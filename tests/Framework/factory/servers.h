// Servers of the kind "report" in the context "Sales".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "keplibhelper/vemafactory.h"
#include "keplibhelper/vemafactorymgr.h"
#include "support/orb.h"
#include "support/ports.h"
#include "support/process.h"
#include "tnlib/format.h"
#include "tnlib/shared_library.h"

namespace test {

using Keplibhelper400::VEMASimpleFactory;
using Keplibhelper400::VEMASimpleFactoryMgr;
using TNLib400::SWCharString;

inline SWCharString interfaceOf(const Port& port) {
    return TNLib400::formatText("127.0.0.1:%1", port.number);
}

/// In a process of its own.
struct HostedServer : Process {
    /// Its ORB listens on `orbPort`, or on one that the system gives for 0.
    HostedServer(const std::string& name, const SWCharString& nameServer, const SWCharString& interface = {},
                 std::uint16_t orbPort = 0)
        : Process(commandOf(name, nameServer, interface, orbPort)) {}

    ImplServ_VEMAFactory_var factory() const { return referenceFrom<ImplServ_VEMAFactory>(greeting); }

    /// Its IOR, or "refused" and the error code, or "failed" and the ORB's exception.
    const std::string greeting = readLine();

private:
    static std::vector<std::string> commandOf(const std::string& name, const SWCharString& nameServer,
                                              const SWCharString& interface, std::uint16_t orbPort) {
        std::vector<std::string> command = {HOSTED_SERVER, name, TNLib400::readableAnsi(nameServer),
                                            TNLib400::readableAnsi(interface)};
        if (orbPort != 0) command.push_back(std::to_string(orbPort));
        return command;
    }
};

/// In this process, not started, and killed at the end of the scope. Without a name server it does not register.
struct LocalFactory : OBObjVar<VEMASimpleFactory> {
    LocalFactory(const SWCharString& name, const SWCharString& nameServer, const SWCharString& interface = {})
        : OBObjVar(new VEMASimpleFactory(loopbackOrb(), name, u"report", nameServer, u"Sales", interface, u"", u"",
                                         !nameServer.empty())) {}
    LocalFactory(const LocalFactory&) = delete;
    ~LocalFactory() { in()->killServer(0); }
};

/// A handle of the name service, for the length of a scope.
struct NameServiceHandle {
    explicit NameServiceHandle(const SWCharString& uri) {
        EXPECT_TRUE(VEMASimpleFactoryMgr::LocateNamingService(loopbackOrb(), uri.c_str(), value, false));
    }
    NameServiceHandle(const NameServiceHandle&) = delete;
    ~NameServiceHandle() {
        TNLib400::CSharedLibrary library;
        library.LoadLibraryW(library.DllName2FileName(kNameServiceLibrary));
        library.GetFunction<decltype(NS_TermNameService)>("NS_TermNameService")(&value);
    }

    void* value = nullptr;
};

/// The name that the port answers with, or nothing.
inline std::string nameAt(const Port& port, const SWCharString& host = u"127.0.0.1") {
    ImplServ_VEMAFactory_var factory;
    SWCharString name;
    const bool found =
        VEMASimpleFactoryMgr::ResolveSocket({host, port.number}, u"report", loopbackOrb(), factory, name, nullptr);
    return found ? TNLib400::readableAnsi(name) : "";
}

}  // namespace test
