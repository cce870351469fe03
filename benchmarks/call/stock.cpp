/*
 * The contestant that uses omniORB directly, with the same interface and the same sample
 * properties. The server activates a Mirror in the root POA, prints its reference and waits for
 * its input to end, while the client resolves the reference and wraps the two calls.
 */
#include <iostream>
#include <limits>

#include "contestants.h"
#include "mirror.hh"

namespace bench {
namespace {

class Mirror : public POA_Bench::Mirror {
public:
    void nothing() override {}
    KEP::SeqProperty* reflect(const KEP::SeqProperty& properties) override { return new KEP::SeqProperty(properties); }
};

/// In the client's process this is the engine that our side has already started.
CORBA::ORB_var orb() {
    // The pair of null pointers ends the list.
    const char* options[][2] = {{"endPoint", "giop:tcp:127.0.0.1:"}, {nullptr, nullptr}};
    int argc = 0;
    return CORBA::ORB_init(argc, nullptr, "omniORB4", options);
}

std::wstring widened(const std::u16string& text) {
    // Copies unit by unit, which is enough for the plain ASCII sample texts.
    return {text.begin(), text.end()};
}

struct Insert {
    void operator()(bool value) const { any <<= CORBA::Any::from_boolean(value); }
    void operator()(const std::u16string& value) const { any <<= widened(value).c_str(); }
    void operator()(auto number) const { any <<= number; }
    CORBA::Any& any;
};

KEP::SeqProperty properties() {
    KEP::SeqProperty all;
    for (const Property& sample : sampleProperties()) {
        // Grows the sequence by one element, which is then filled in place.
        all.length(all.length() + 1);
        KEP::property& property = all[all.length() - 1];
        property.name = widened(sample.name).c_str();
        property.flag = 0;
        std::visit(Insert{property.value}, sample.value);
    }
    return all;
}

}  // namespace

void serveStock() {
    const CORBA::Object_var root = orb()->resolve_initial_references("RootPOA");
    // A POA manager starts out holding requests; without this, calls would wait forever.
    PortableServer::POA::_narrow(root)->the_POAManager()->activate();
    // _this() also activates the servant. The flush matters, as the parent process is waiting for
    // this line.
    std::cout << orb()->object_to_string((new Mirror)->_this()) << std::endl;
    // Blocks until end of input, while the ORB's own threads serve.
    std::cin.ignore(std::numeric_limits<std::streamsize>::max());
}

Client connectStock(const std::string& address) {
    const Bench::Mirror_var mirror =
        Bench::Mirror::_narrow(CORBA::Object_var(orb()->string_to_object(address.c_str())));
    return {[=] { mirror->nothing(); },
            [=, sent = properties()] { return KEP::SeqProperty_var(mirror->reflect(sent))->length(); }};
}

}  // namespace bench
