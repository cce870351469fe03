// usage: hosted_server NAME NAME-SERVER INTERFACE [ORB-PORT]
// A server of the kind "report" in the context "Sales". It prints its IOR, or "refused" and the error code, or "failed"
// and the ORB's exception followed by a line of its log entries, and "stopped" when it is told to stop.
#include <cstdio>
#include <string>

#include "keplibhelper/vemafactory.h"
#include "support/diagnostics.h"
#include "support/orb.h"
#include "tnlib/log.h"
#include "tnlib/resources.h"
#include "tnlib/server.h"

using namespace Keplibhelper400;
using namespace TNLib400;

namespace {

void say(const std::string& line) {
    std::puts(line.c_str());
    std::fflush(stdout);
}

class Server : public SIServer {
public:
    explicit Server(OBObjVar<VEMASimpleFactory> factory) : m_factory(std::move(factory)) {}

    void stop() override {
        m_factory->killServer(0);
        say("stopped");
    }

private:
    OBObjVar<VEMASimpleFactory> m_factory;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) return 2;
    const test::CapturedDiagnostics diagnostics(u"-trace off");
    if (argc == 5) OBProperties::instance()->setProperty("ooc.boa.port", argv[4]);
    SResManager::setFileInfo(u"ProductVersion", u"7.1");
    const OBObjVar<VEMASimpleFactory> factory =
        new VEMASimpleFactory(test::loopbackOrb(), readableWide(argv[1]), u"report", readableWide(argv[2]), u"Sales",
                              readableWide(argv[3]), u"", u"", true);
    SIServerController::setServer(makeRef<Server>(factory));
    try {
        factory->startServer();
        say(test::iorOf(factory));
    } catch (const VEMASimpleFactoryException& error) {
        say("refused " + std::to_string(error.ErrCode()));
    } catch (const CORBA_SystemException& failure) {
        say(std::string("failed ") + failure._type_id() + " " + failure.reason());
        std::string log;
        for (const std::string& entry : diagnostics.log()) log += entry + '|';
        say(log);
    }
    test::serveUntilInputEnds();
    factory->killServer(0);
    SIServerController::setServer(nullptr);
}
