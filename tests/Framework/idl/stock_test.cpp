// Our generated code against that of omniidl's own back end, in another process.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>

#include "inventory.h"
#include "keplibhelper/idl.h"
#include "orb/call.h"
#include "support/octets.h"
#include "support/orb.h"
#include "support/process.h"
#include "support/sample_factory.h"

namespace {

using test::encoded;
using test::Octets;
using Types = std::vector<CORBA_TypeCode*>;

/// Makes up encoded values in which no two numbers, texts or references are alike, and every branch of a union occurs.
class Samples {
public:
    Octets of(const Types& types) {
        // Only the output starts afresh. The counters run on, so the request and the reply of an
        // operation get different values.
        m_out = {};
        for (const CORBA_TypeCode* type : types) put(*type);
        return m_out.octets();
    }

private:
    void put(const CORBA_TypeCode& typeCode) {
        // A typedef is encoded like the type behind it, so aliases are removed first.
        const OB::TypeDescription& type = typeCode._OB_unaliased()._OB_description();
        const std::uint32_t n = ++m_count;
        switch (type.kind) {
        case CORBA_tk_boolean: return m_out.put8(n % 2);
        case CORBA_tk_octet: return m_out.put8(static_cast<std::uint8_t>(n));
        case CORBA_tk_short:
        // The top bit is set, so a lost sign or a wrong widening shows: n = 5 gives 0x8005, which
        // is 32773 unsigned and -32763 signed.
        case CORBA_tk_ushort: return m_out.put16(static_cast<std::uint16_t>(0x8000 + n));
        case CORBA_tk_long:
        case CORBA_tk_ulong:
        // Serves the float as well: 0xC0000000 is -2.0, and a small n only changes the last bits,
        // so it does not become a NaN, which might not survive a copy.
        case CORBA_tk_float: return m_out.put32(0xC0000000 + n);
        // The remainder keeps the number among the enumerators that exist.
        case CORBA_tk_enum: return m_out.put32(static_cast<std::uint32_t>(n % type.members.size()));
        case CORBA_tk_string: return m_out.putString(("\u00e9" + std::to_string(n)).c_str());
        // One to three characters: n = 4 gives two of U+4E04.
        case CORBA_tk_wstring: return m_out.putWString(std::u16string(1 + n % 3, static_cast<char16_t>(0x4e00 + n)));
        // The profile cannot be called, but its tag differs from one reference to the next, which
        // is enough to tell them apart once they are passed on.
        case CORBA_tk_objref: return OBMarshal(IOP_IOR{type.id, {{0x1000 + n, {1, 2, 3}}}}, m_out);
        case CORBA_tk_any: return putAny(n);
        case CORBA_tk_sequence: return putSequence(type.content->_OB_unaliased());
        case CORBA_tk_union: return putBranch(type, m_branches++);
        // An exception is encoded as its repository id followed by its members like a structure.
        case CORBA_tk_except: m_out.putString(type.id.c_str()); [[fallthrough]];
        case CORBA_tk_struct:
            for (const OB::TypeMember& member : type.members) put(*member.type);
            return;
        default: FAIL() << type.kind;
        }
    }

    void putAny(std::uint32_t n) {
        // A number, a text and a sequence of structures take turns: n = 7 picks the text. The type
        // has to precede the value, as a reader needs it to decode the rest.
        const Types types = {OB::basicType(CORBA_tk_long), OB::basicType(CORBA_tk_wstring), KEP__tc_SeqNVPair};
        OBMarshal(types[n % types.size()], m_out);
        put(*types[n % types.size()]);
    }

    void putSequence(const CORBA_TypeCode& element) {
        // A sequence of unions gets one element for each member, so that the running turn goes
        // through the branches. With three members and a start at turn 5, the turns 5, 6 and 7
        // pick members 2, 0 and 1.
        const std::size_t count = element.kind() == CORBA_tk_union ? element._OB_description().members.size() : 3;
        m_out.put32(static_cast<std::uint32_t>(count));
        for (std::size_t i = 0; i < count; ++i) put(element);
    }

    void putBranch(const OB::TypeDescription& type, std::size_t turn) {
        const OB::TypeMember& member = type.members[turn % type.members.size()];
        // Writes the label in 32 bits, so it suits only unions whose discriminator has that width.
        m_out.put32(static_cast<std::uint32_t>(member.label));
        put(*member.type);
    }

    OBMemoryOutput m_out;
    std::uint32_t m_count = 0;
    std::size_t m_branches = 0;
};

// `request` lists the types of the in arguments, `reply` that of the result followed by those of
// the out arguments, in the order in which Recorder reads them.
struct Operation {
    const char* name;
    bool oneway;
    Types request, reply;
};

/// Keeps the arguments of one operation, and answers with `reply` or with what `raise` throws.
template <class Result, class... Parameters>
class Recorder : public CORBA_Object_skel, OBUpcall {
public:
    Recorder(std::string_view operation, Octets reply) : m_operation(operation), m_reply(std::move(reply)) {}

    // Waits until the operation has run, and can be called once only, as the future is used up.
    Octets request() { return m_request.get_future().get(); }
    // From here on `run` throws and no longer touches the promise, which would refuse a second
    // value. The lock is needed because calls arrive on the engine's threads.
    void raiseFromNowOn(std::exception_ptr exception) {
        const std::lock_guard lock(m_mutex);
        m_exception = std::move(exception);
    }

private:
    template <class T>
    static void pass(OBInput& in, OBOutput& out) {
        // Decodes and encodes again instead of copying octets, since the position in the message,
        // and with it the padding, may differ from that in m_reply.
        OB::Returned<T> value;
        value.unmarshal(in);
        value.marshal(out);
    }
    // A reference that is not const marks an out parameter: `char*&` is one, while `const
    // KEP_SeqNames&` and `const char16_t*` are arguments that come in.
    template <class P>
    static constexpr bool kIsOut = std::is_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;

    bool _OB_dispatch(OBRequest& request) override {
        if (request.operation() != m_operation) return false;
        const std::lock_guard lock(m_mutex);
        // Both exceptions are declared for every operation, even where the interface lacks them.
        // They thus leave the recorder as user exceptions, and it is the stock stub that meets one
        // it does not know.
        request.serve(*this, OB::Raises<KEP_kep_abuse, ImplServ_VEMAFactory::connection_failure>::kIds);
        return true;
    }
    void unmarshalArguments([[maybe_unused]] OBInput& in) override {
        // Calls may repeat, and each must record its own arguments only. The fold below runs from
        // left to right, which is the order on the wire.
        m_arguments = {};
        (keepArgument<Parameters>(in), ...);
    }
    template <class P>
    void keepArgument(OBInput& in) {
        if constexpr (!kIsOut<P>) {
            OB::Parameter<P> parameter;
            parameter.unmarshal(in);
            OBMarshal(parameter.pass(), m_arguments);
        }
    }
    void run() override {
        m_exception ? std::rethrow_exception(m_exception) : m_request.set_value(m_arguments.octets());
    }
    void marshalResults(OBOutput& out) const override {
        // Reads the prepared reply from its start for each call: first the result, then the out
        // parameters in their declared order.
        OBMemoryInput in(m_reply);
        pass<Result>(in, out);
        (passResult<Parameters>(in, out), ...);
    }
    template <class P>
    static void passResult(OBInput& in, OBOutput& out) {
        if constexpr (kIsOut<P>) pass<std::remove_reference_t<P>>(in, out);
    }

    std::string_view m_operation;
    Octets m_reply;
    std::mutex m_mutex;
    OBMemoryOutput m_arguments;
    std::promise<Octets> m_request;
    std::exception_ptr m_exception;
};

class Stock : public testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(m_process.finish(), 0); }

    template <class Interface>
    OBObjVar<Interface> relayTo(CORBA_Object* target) {
        // The recorder or servant travels as a plain reference. The peer picks the interface by
        // its id and returns a tie of its own in front of it.
        const CORBA_Object_var relay =
            OB::invoke<CORBA_Object*>(*m_peer, "relay", OB::in(Interface::_OB_id), OB::in(target));
        return Interface::_narrow(relay);
    }

    /// Our stub calls a stock servant, whose stock stub calls a recorder, and the answer comes all the way back.
    template <class Raised, class Interface, class Result, class... Parameters>
    void exercise(Result (Interface::*method)(Parameters...), const Operation& operation) {
        SCOPED_TRACE(std::string(Interface::_OB_id) + " " + operation.name);
        const Octets request = m_samples.of(operation.request), reply = m_samples.of(operation.reply);
        const OBObjVar recorder = new Recorder<Result, Parameters...>(operation.name, reply);
        const OBObjVar<Interface> stub = relayTo<Interface>(recorder);
        // Runs a stub's method through the steps of a skeleton: it decodes the arguments from
        // octets, calls, and encodes the results. That way one template can test operations of any
        // signature.
        OB::Upcall call(*stub, method);

        EXPECT_EQ(results(call, request), reply);
        // A oneway call may return before the recorder has run, so this also waits for it. It has
        // to come before raiseFromNowOn, after which the promise is no longer set.
        EXPECT_EQ(recorder->request(), request);
        if constexpr (std::is_void_v<Raised>) {
            recorder->raiseFromNowOn(std::make_exception_ptr(KEP_kep_abuse()));
            // A oneway call has no reply that could bring an exception back.
            if (!operation.oneway) expectUnknown(call);
        } else {
            const Octets exception = m_samples.of({OBInfo<Raised>::type()});
            // The exception is made from sample octets, and the octets of what arrives must equal
            // them, id included.
            recorder->raiseFromNowOn(std::make_exception_ptr(test::decoded<Raised>(exception)));
            EXPECT_EQ(raised<Raised>(call), exception);
        }
    }

    static Octets results(OBUpcall& call, const Octets& request) {
        OBMemoryInput in(request);
        OBMemoryOutput out;
        call.unmarshalArguments(in);
        call.run();
        call.marshalResults(out);
        return out.octets();
    }

    static void expectUnknown(OBUpcall& call) { EXPECT_THROW(call.run(), CORBA_UNKNOWN); }

    template <class Raised>
    static Octets raised(OBUpcall& call) {
        try {
            call.run();
            // Without an exception the result is empty, which differs from every encoded one, so
            // the comparison in the caller fails.
            return {};
        } catch (const Raised& exception) {
            return encoded(exception);
        }
    }

    // Must stay before m_peer, which is initialized from the first line that this process prints.
    test::Process m_process{{STOCK_PEER}};
    CORBA_Object_var m_peer = test::referenceFrom(m_process.readLine());
    Samples m_samples;
};

TEST_F(Stock, EveryOperationCarriesItsArgumentsResultsAndException) {
#define EXERCISE(Interface, method, Raised, ...) exercise<Raised>(&Interface::method, {__VA_ARGS__});
    FOR_OPERATIONS(EXERCISE)
}

TEST_F(Stock, AStockStubCallsEveryOperationOfTheSkeleton) {
    const ImplServ_VEMAFactory_var servant = new test::SampleFactory;
    const auto stub = relayTo<ImplServ_VEMAFactory>(servant);
    const auto expectSameAnswer = [&](auto method, const auto&... arguments) {
        OBMemoryOutput request;
        OB::marshalAll(request, arguments...);
        // The same octets go once through the peer and once straight to the servant. Comparing the
        // encoded answers needs no expected values and covers returned references too.
        OB::Upcall relayed(*stub, method), direct(*servant, method);
        const Octets answer = results(relayed, request.octets());
        EXPECT_EQ(answer, results(direct, request.octets()));
    };
    using F = ImplServ_VEMAFactory;
    // 40000 needs all 16 bits: taken as signed it would be -25536. The next line asks the servant
    // directly, to see what arrived.
    stub->killServer(40000);
    EXPECT_EQ(servant->currentConnects(), 40000);
    for (auto method : {&F::newService, &F::newBrowser}) expectSameAnswer(method, u"self", u"uri");
    for (auto method : {&F::versionInfo, &F::getVersion, &F::startTime}) expectSameAnswer(method);
    for (auto method : {&F::isServerReady, &F::isServerShutdownPending, &F::isShareable, &F::isTerminateOnIdle}) {
        expectSameAnswer(method);
    }
    for (auto method : {&F::maxConnects, &F::currentConnects}) expectSameAnswer(method);
    expectSameAnswer(&F::getKEPSchema);
    expectSameAnswer(&F::getServices);
    expectSameAnswer(&F::getServiceSchema, u"four");
    expectSameAnswer(&F::newServices, KEP_SeqNames{u"x", u"self"}, KEP_SeqNames{});
    EXPECT_THROW(stub->newService(u"missing", u""), F::connection_failure);
}

TEST_F(Stock, EveryTypeCodeEqualsTheStockOneOnBothSides) {
#define CONSTANT(ours, stock) ours,
    for (CORBA_TypeCode* ours : Types{FOR_TYPE_CODES(CONSTANT)}) {
        const char* const id = ours->id();
        // Here the peer compares, having decoded our TypeCode; below we decode the peer's own and
        // compare it ourselves.
        EXPECT_TRUE(OB::invoke<CORBA_Boolean>(*m_peer, "equalsTypeCode", OB::in(id), OB::in(ours))) << id;
        const CORBA_TypeCode_var stock = OB::invoke<CORBA_TypeCode*>(*m_peer, "typeCode", OB::in(id));
        EXPECT_TRUE(ours->equal(stock)) << id;
    }
}

TEST_F(Stock, AnAnyOfEveryKindOfTypeIsPassedOnUnchanged) {
    const OBSeqVar<CORBA_Any> zoo = OB::invoke<CORBA_Any*>(*m_peer, "zoo");
    // The value is encoded and decoded once more in this process before it goes back, so both
    // directions must keep all its members for the peer to recognize it.
    EXPECT_TRUE(OB::invoke<CORBA_Boolean>(*m_peer, "isZoo", OB::in(test::decoded<CORBA_Any>(encoded(*zoo)))));
    // An empty Any has to be turned down, which shows that the peer's answer above means
    // something.
    EXPECT_FALSE(OB::invoke<CORBA_Boolean>(*m_peer, "isZoo", OB::in(CORBA_Any())));
}

}  // namespace
