// Prints the references of a sample factory and of an extended one, and serves until its input ends. All of that
// happens in a static constructor, and a static destructor still uses the ORB, which is never shut down.
#include <stdexcept>
#include <string>

#include "factory_ex_skel.h"
#include "keplibhelper/abuse.h"
#include "support/orb.h"
#include "support/sample_factory.h"

namespace {

class ExtendedFactory : public test::SampleFactory, public ImplServ_VEMAFactoryEx_skel {
public:
    bool _OB_dispatch(OBRequest& request) override { return ImplServ_VEMAFactoryEx_skel::_OB_dispatch(request); }

    CORBA_Boolean isServerReady() override { return 2; }
    void killServer(std::uint16_t) override { throw connection_failure(1, KEP_sev_fatal, u"undeclared here"); }
    KEP_SeqNames* getServices() override { return nullptr; }
    char16_t* getVersion() override { return nullptr; }

    /// The service's name says how to fail.
    CORBA_Object* newServiceEx(const char16_t* service, const char16_t*, const char* cookie,
                               char*& newCookie) override {
        const std::u16string_view name = service;
        newCookie = CORBA_string_dup((std::string(cookie) + "!").c_str());
        if (name == u"system") throw CORBA_NO_PERMISSION("stays here", 77, CORBA_COMPLETED_MAYBE);
        if (name == u"undeclared") throw Keplibhelper400::abuse("here", 1, nullptr, 2);
        if (name == u"foreign") throw std::runtime_error("no CORBA exception");
        if (name == u"memory") throw std::bad_alloc();
        if (name == u"disconnect") test::loopbackOrb()->disconnect(this);
        return new test::SampleFactory;
    }
    SeqObjects* newServicesEx(const KEP_SeqNames&, const KEP_SeqNames&, const KEP_SeqNames&,
                              KEP_SeqAnsiStrings*&) override {
        throw CORBA_NO_IMPLEMENT();
    }
};

const struct Server {
    Server() {
        std::cout << test::iorOf(factory) << '\n' << test::iorOf(CORBA_Object_var(new ExtendedFactory)) << '\n';
        test::serveUntilInputEnds();
    }
    ~Server() { test::loopbackOrb()->disconnect(factory); }

    std::ios_base::Init streams;
    CORBA_Object_var factory = new test::SampleFactory;
} g_server;

}  // namespace

int main() {}
