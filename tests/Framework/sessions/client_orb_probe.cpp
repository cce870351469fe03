// Starts the service manager as a client program would, and prints what its start-up set: the ORB's properties and
// policies, and, once the engine runs, the engine's own settings. "twice" starts it twice instead, and prints whether
// each start gave a manager; "joined" makes the ORB first, as a server process does, with the properties NAME=VALUE
// that follow it.
#include <omniORB4/CORBA.h>
#include <omniORB4/internal/orbParameters.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "kepframework/service_mgr.h"
#include "orb/corba.h"

namespace {

using Keplibhelper400::ServiceMgrFactory;

void print(const char* name, const std::string& value) {
    std::cout << name << '=' << value << '\n';
}

void printProperty(const char* name) {
    print(name, OBProperties::instance()->getProperty(name).value_or("-"));
}

void printPolicy(const char* name, CORBA_PolicyType type) {
    const CORBA_Policy_var policy = CORBA_ORB_var(CORBA_ORB_init())->_OB_policy(type);
    std::uint32_t value = 0;
    print(name, policy && (policy->value() >>= value) ? std::to_string(value) : "-");
}

/// The engine starts with the first reference that needs it.
void startEngine() {
    try {
        CORBA_Object_var(CORBA_ORB_var(CORBA_ORB_init())->string_to_object("corbaloc::127.0.0.1:1/probe"));
    } catch (const CORBA_Exception&) {
        // Only the start matters.
    }
}

void printEngine() {
    print("connectionsPerServer", std::to_string(omni::orbParameters::maxGIOPConnectionPerServer));
    print("threadPerConnection", std::to_string(omni::orbParameters::threadPerConnectionPolicy ? 1 : 0));
    print("threadPool", std::to_string(omni::orbParameters::maxServerThreadPoolSize));
    print("threadedConnections", std::to_string(omni::orbParameters::threadPerConnectionUpperLimit));
    print("idleClientSeconds", std::to_string(omni::orbParameters::outConScanPeriod));
    print("idleServerSeconds", std::to_string(omni::orbParameters::inConScanPeriod));
    const omni_time_t& timeout = omni::orbParameters::clientCallTimeOutPeriod;
    print("callTimeout", std::to_string(timeout.s * 1000 + timeout.ns / 1000000));
}

bool started() {
    ServiceMgrFactory::init();
    const bool made = static_cast<bool>(ServiceMgrFactory::getServiceMgr());
    print("manager", made ? "1" : "0");
    return made;
}

}  // namespace

int main(int argc, char** argv) {
    OBProperties::instance()->setProperty("ooc.boa.host", "127.0.0.1");
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "twice") {
        started();
        if (argc > 2) ::setenv("HUV_CMDLINE", argv[2], 1);
        started();
        return 0;
    }
    if (mode == "joined") {
        for (int i = 2; i < argc; ++i) {
            const std::string property = argv[i];
            OBProperties::instance()->setProperty(property.substr(0, property.find('=')),
                                                  property.substr(property.find('=') + 1));
        }
        CORBA_ORB_var orb = CORBA_ORB_init();
    }
    if (!started()) {
        ServiceMgrFactory::release();
        return 1;
    }
    for (const char* name :
         {"ooc.boa.numeric", "ooc.orb.connectionPool", "ooc.orb.client_timeout", "ooc.orb.server_timeout"}) {
        printProperty(name);
    }
    printPolicy("timeoutPolicy", OB_TIMEOUT_POLICY);
    printPolicy("poolPolicy", OB_CONNECTIONPOOL_POLICY);
    startEngine();
    printEngine();
    ServiceMgrFactory::release();
    return 0;
}
