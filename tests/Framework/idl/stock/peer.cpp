// Prints the reference of a Stock::Peer, and serves until its input ends. None of the library is linked in.
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <string>

#include "implserv.hh"
#include "inventory.h"
#include "kepa.hh"
#include "kepi.hh"
#include "keps.hh"
#include "peer.hh"
#include "pinger.hh"

namespace {

template <class Interface, template <class> class Tie>
CORBA::Object_ptr relayTo(CORBA::Object_ptr target) {
    // Unchecked, so the target is not asked for its type before the relayed call itself.
    auto* const stub = Interface::_unchecked_narrow(target);
    // The tie hands each call to the stub, so that a request is decoded by the stock skeleton and
    // encoded again by the stock stub. The stub's class is deduced, as the tie needs the class and
    // not the interface's name.
    return (new Tie<std::remove_pointer_t<decltype(stub)>>(*stub))->_this();
}

template <class T>
std::string encodingOf(const T& value) {
    // Clearing the memory makes the padding zero; otherwise equal values could differ in octets.
    cdrMemoryStream stream(0, /*clearMemory=*/true);
    value >>= stream;
    return {static_cast<const char*>(stream.bufPtr()), stream.bufSize()};
}

std::string encodedTreeIn(const CORBA::Any& any) {
    const Stock::Tree* tree = nullptr;
    return (any >>= tree) ? encodingOf(*tree) : "";
}

/// TypeCodes are encoded with padding of any content, so the members that have one are compared by themselves.
bool isSame(Stock::Zoo& got, Stock::Zoo& wanted) {
    if (!got.type->equal(wanted.type)) return false;
    if (encodedTreeIn(got.inner) != encodedTreeIn(wanted.inner)) return false;
    // Both values are changed: the two members that are already compared get fixed contents, so
    // that the octets of the rest can decide. A caller must not need these members afterwards.
    for (Stock::Zoo* zoo : {&got, &wanted}) {
        zoo->type = CORBA::TypeCode::_duplicate(CORBA::_tc_null);
        zoo->inner = CORBA::Any();
    }
    return encodingOf(got) == encodingOf(wanted);
}

class Peer : public POA_Stock::Peer {
public:
    CORBA::Object_ptr relay(const char* id, CORBA::Object_ptr target) override {
// Becomes one comparison for each interface of the list; an id that matches none ends in
// BAD_PARAM.
#define RELAY(Interface) \
    if (std::strcmp(id, Interface::_PD_repoId) == 0) return relayTo<Interface, POA_##Interface##_tie>(target);
        FOR_STOCK_INTERFACES(RELAY)
        throw CORBA::BAD_PARAM();
    }

    CORBA::TypeCode_ptr typeCode(const char* id) override {
#define FIND(ours, stock) \
    if (std::strcmp(id, stock->id()) == 0) return CORBA::TypeCode::_duplicate(stock);
        FOR_TYPE_CODES(FIND)
        throw CORBA::BAD_PARAM();
    }

    CORBA::Boolean equalsTypeCode(const char* id, CORBA::TypeCode_ptr type) override {
        // typeCode returns a count of its own, which the variable releases.
        return CORBA::TypeCode_var(typeCode(id))->equal(type);
    }

    CORBA::Any* zoo() override {
        // Inserting a pointer hands the Zoo over to the Any without a copy, and the caller takes
        // over the Any.
        auto* const any = new CORBA::Any;
        *any <<= makeZoo().release();
        return any;
    }

    CORBA::Boolean isZoo(const CORBA::Any& value) override {
        const Stock::Zoo* held = nullptr;
        // The type is compared first, so that a value of another type is answered with false
        // before its content is looked at.
        if (!CORBA::TypeCode_var(value.type())->equal(Stock::_tc_Zoo) || !(value >>= held)) return false;
        return isSame(const_cast<Stock::Zoo&>(*held), *makeZoo());
    }

private:
    /// On the heap, because a copy of a stock fixed-point number forgets its digits.
    std::unique_ptr<Stock::Zoo> makeZoo() {
        auto made = std::make_unique<Stock::Zoo>();
        Stock::Zoo& zoo = *made;
        zoo.first = 200;
        zoo.right.value = 2;
        zoo.left.value = 1;
        zoo.left.children.length(2);
        zoo.left.children[0] = zoo.left.children[1] = zoo.right;
        zoo.wide.length(2);
        zoo.wide[0].real(2.5);
        // Must follow the line above, which selects the branch; a discriminator may only change to
        // another label of the same branch. 4294967296 is 2^32, which would become 0 if cut to 32
        // bits.
        zoo.wide[0]._d(4294967296);
        zoo.wide[1].text("caf\xe9");
        // Leaves the union with a discriminator that selects no member.
        zoo.unselected._default();
        zoo.lettered.number(-3);
        // Fills row by row: i = 4 goes to cells[1][1].
        for (CORBA::Short i = 0; i < 6; ++i) zoo.cells[i / 3][i % 3] = i;
        zoo.price = CORBA::Fixed("-12345.67");
        zoo.letter = 'c';
        zoo.wideLetter = L'\u4e2d';
        zoo.bounded = "12345678";
        zoo.wideBounded = L"\u00e9\u4e2d";
        // 18446744073709551614, which would read as -2 if taken as signed.
        zoo.huge = std::numeric_limits<CORBA::ULongLong>::max() - 1;
        zoo.type = CORBA::TypeCode::_duplicate(Stock::_tc_ByChar);
        zoo.inner <<= zoo.left;
        zoo.reference = _this();
        return made;
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Loopback only, and without a port, so that the system picks a free one.
    const char* options[][2] = {{"endPoint", "giop:tcp:127.0.0.1:"}, {"traceLevel", "0"}, {nullptr, nullptr}};
    const CORBA::ORB_var orb = CORBA::ORB_init(argc, argv, "omniORB4", options);
    const CORBA::Object_var root = orb->resolve_initial_references("RootPOA");
    // A POA manager starts by holding requests back, so without this the first call would wait.
    PortableServer::POA::_narrow(root)->the_POAManager()->activate();

    // The flush matters, as the parent waits for this line on a pipe.
    std::cout << orb->object_to_string((new Peer)->_this()) << std::endl;
    // With this count there is no limit, so it blocks until the parent closes the pipe.
    std::cin.ignore(std::numeric_limits<std::streamsize>::max());
    orb->destroy();
}
