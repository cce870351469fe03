/*
 * The contestant that uses this project's own ORB layer. The server prints a reference to a Mirror
 * and serves until its input ends; the client narrows that reference and wraps its two calls.
 */
#include "contestants.h"
#include "mirror_skel.h"
#include "support/orb.h"

namespace bench {
namespace {

class Mirror : public Bench_Mirror_skel {
public:
    void nothing() override {}
    // The caller takes ownership of the new sequence.
    KEP_SeqProperty* reflect(const KEP_SeqProperty& properties) override { return new KEP_SeqProperty(properties); }
};

struct Insert {
    // The wrapper marks the value as a boolean; the plain overload below is for longs and doubles.
    void operator()(bool value) const { any <<= CORBA_Any::from_boolean{value}; }
    void operator()(const std::u16string& value) const { any <<= value.c_str(); }
    void operator()(auto number) const { any <<= number; }
    CORBA_Any& any;
};

KEP_SeqProperty properties() {
    KEP_SeqProperty all;
    for (const Property& sample : sampleProperties()) {
        KEP_property property{sample.name.c_str()};
        std::visit(Insert{property.value}, sample.value);
        all.append(std::move(property));
    }
    return all;
}

}  // namespace

void serveOurs() {
    std::cout << test::iorOf(CORBA_Object_var(new Mirror)) << '\n';
    test::serveUntilInputEnds();
}

Client connectOurs(const std::string& address) {
    const Bench_Mirror_var mirror = Bench_Mirror::_narrow(test::referenceFrom(address));
    // The properties are built once, on connecting, so calls don't pay for it.
    return {[=] { mirror->nothing(); },
            [=, sent = properties()] { return KEP_SeqProperty_var(mirror->reflect(sent))->length(); }};
}

}  // namespace bench
