#include "keplibhelper/exception_mapping.h"

#include <gmock/gmock.h>

#include <string>
#include <tuple>
#include <type_traits>

#include "keplibhelper/idl/kepi.h"
#include "support/any.h"
#include "support/diagnostics.h"
#include "tnlib/input_limits.h"
#include "tnlib/resources.h"

namespace Keplibhelper400 {
namespace {

using namespace TNLib400;
using testing::ElementsAre;
using testing::StartsWith;

constexpr std::int32_t kOne = 34200;  // "%1"
constexpr std::int32_t kTwo = 34201;  // "%1: %2 "
constexpr std::int32_t kBatchFailed = 48162;

KEP_message_union id(std::int32_t messageId, std::int16_t count) {
    KEP_message_union entry;
    entry.msgId({messageId, count});
    return entry;
}

KEP_message_union text(const char16_t* value) {
    KEP_message_union entry;
    entry.msgString(value);
    return entry;
}

KEP_message_union ofUnknownType() {
    const CORBA_Octet tag[] = {9, 9, 9, 9};
    OBMemoryInput in(tag);
    KEP_message_union entry;
    OBUnmarshal(entry, in);
    return entry;
}

KEP_MessageSeq nested(int levels) {
    KEP_MessageSeq messages;
    for (int i = 0; i < levels; ++i) messages.append(id(kOne, 1));
    messages.append(text(u"core"));
    return messages;
}

using test::anyOf;

template <class Exception>
GenericClientException thrownBy(void (*mapThrow)(const Exception&, const char*, int),
                                const std::type_identity_t<Exception>& ex) {
    try {
        mapThrow(ex, "x", 12);
    } catch (const GenericClientException& error) {
        return error;
    }
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

GenericClientException mapped(const KEP_MessageSeq& messages, const CORBA_Any& supplement = {}) {
    return thrownBy(MapThrowServer, {7, messages, u"details", supplement});
}

TEST(MessageFormatter, StaysWithinTheListAndTheNestingLimit) {
    const test::CapturedDiagnostics diagnostics(u"");
    const struct {
        const char* name;
        KEP_MessageSeq messages;
        std::u16string first;
        std::uint32_t next;
        std::u16string reason;
    } cases[] = {
        {"nested", {id(kTwo, 2), id(kOne, 1), text(u"%2"), text(u"b"), id(kOne, 0)}, u"%2: b ", 4, u"%2: b \n\n"},
        {"empty", {}, u"", 1, u""},
        {"text first", {text(u"a"), id(kOne, 1), text(u"b")}, u"", 1, u"\nb\n"},
        {"count too high", {id(kTwo, 32767), text(u"a")}, u"a:  ", 2, u"a:  \n"},
        {"negative count", {id(kTwo, -1), id(kOne, 1), text(u"b")}, u":  ", 1, u":  \nb\n"},
        {"unknown entry", {id(kTwo, 2), text(u"a"), ofUnknownType(), text(u"b")}, u"", 3, u"a: b \n"},
        {"unset entry", {id(kTwo, 2), text(u"a"), KEP_message_union(), text(u"b")}, u"", 3, u"a: b \n"},
        {"deepest", nested(kMaxNesting), u"core", kMaxNesting + 1, u"core\n"},
        {"too deep", nested(kMaxNesting + 1), u"", kMaxNesting + 2, u"\n"},
        {"far too deep", nested(200000), u"", 200001, u"\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        std::uint32_t index = 0;
        EXPECT_EQ(buildKEPExceptionMsg(row.messages, index), row.first);
        EXPECT_EQ(index, row.next);
        EXPECT_EQ(getKEPExceptionMsg({0, row.messages, u"", {}}), row.first);
        EXPECT_EQ(mapped(row.messages).get_Reason(), row.reason);
    }
}

TEST(ExceptionMapping, ASystemExceptionGetsItsPlaceAndIsLogged) {
    const test::CapturedDiagnostics diagnostics;
    const GenericClientException error = thrownBy(MapThrowCORBASystem, CORBA_COMM_FAILURE("reset"));

    const std::string detail =
        "x(12) \nType:IDL:omg.org/CORBA/COMM_FAILURE:1.0 Status: Failed on the client. Reason: reset";
    EXPECT_EQ(readableAnsi(error.get_Detail()), detail);
    EXPECT_THAT(diagnostics.traces(), ElementsAre("CORBA System exception: " + detail));
    const Report entry = diagnostics.reports().at(0);
    EXPECT_EQ(std::tie(entry.kind, entry.level, entry.category, entry.messageId),
              std::tuple(ReportKind::Log, 2, 21, 34700U));
    EXPECT_TRUE(entry.text.ends_with(readableAnsi(SResManager::LoadString(42158)) + "\n"));
}

TEST(ExceptionMapping, AnExceptionThatTheCallerDoesNotKnowNamesNoCause) {
    const test::CapturedDiagnostics diagnostics;
    for (const auto& error :
         {thrownBy(MapThrowCORBAUser, KEP_kep_abuse()), thrownBy(MapThrowCORBAException, CORBA_TRANSIENT())}) {
        EXPECT_EQ(static_cast<std::uint32_t>(error.get_ErrorCode()), 0x80040817);
        EXPECT_EQ(error.get_Detail(), u"x(12) \nUnknown corba exception");
    }
    EXPECT_THAT(diagnostics.traces(),
                ElementsAre(StartsWith("CORBA User exception: x"), StartsWith("CORBA exception: x")));
    EXPECT_EQ(diagnostics.log().size(), 2U);
}

TEST(ExceptionMapping, AServerErrorKeepsItsCodeAndDetails) {
    const test::CapturedDiagnostics diagnostics;
    const GenericClientException error = mapped({id(kOne, 1), text(u"why")});

    EXPECT_EQ(static_cast<std::uint32_t>(error.get_ErrorCode()), 0x80040007);
    EXPECT_EQ(error.get_SupplErrInfo().get_Discriminant(), SupplErrorInfo::NotUsed);
    EXPECT_THAT(diagnostics.traces(),
                ElementsAre("Server exception: why\n details\nServer exception caught at x(12) "));
    EXPECT_EQ(diagnostics.reports().size(), 1U);
    EXPECT_EQ(Map_Server_ErrorCode(-1), 0xFFFFFFFF);
    for (const CORBA_Any& other : {anyOf(5), anyOf(KEP_dateTime())}) {
        EXPECT_EQ(mapped({}, other).get_SupplErrInfo().get_Discriminant(), SupplErrorInfo::Undefined);
    }
}

TEST(ExceptionMapping, ABareBatchErrorTakesTheCodeAndTextsOfItsFailures) {
    const GenericClientException error =
        mapped({id(kBatchFailed, 0)}, anyOf(KEP_KEPi_InfoStore::BatchError{{4, 5}, {0x71E05, 0x1E00}, {6}}));

    EXPECT_EQ(static_cast<std::uint32_t>(error.get_ErrorCode()), 0x80041E05);
    EXPECT_EQ(error.get_messages()[0].msgId().num_strings, 1);
    EXPECT_EQ(error.get_messages()[1].msgString(),
              u"\n" + SResManager::LoadString(48165) + u"\n" + SResManager::LoadString(48160));
    const SupplErrorInfo::ErrInfoBatch batch = error.get_SupplErrInfo().get_BatchError();
    EXPECT_THAT(batch.m_failedItems, ElementsAre(4, 5));
    EXPECT_THAT(batch.m_untriedItems, ElementsAre(6));
}

TEST(ExceptionMapping, AnyOtherBatchErrorStaysAsTheServerSentIt) {
    const KEP_KEPi_InfoStore::BatchError oneFailure{{4}, {0x1E05}, {}};
    const std::pair<KEP_MessageSeq, KEP_KEPi_InfoStore::BatchError> cases[] = {
        {{id(kBatchFailed, 0), id(kOne, 0)}, oneFailure},
        {{id(kBatchFailed, 1)}, oneFailure},
        {{id(kOne, 0)}, oneFailure},
        {{id(kBatchFailed, 0)}, {}},
    };
    for (const auto& [messages, batch] : cases) {
        const GenericClientException error = mapped(messages, anyOf(batch));
        EXPECT_EQ(static_cast<std::uint32_t>(error.get_ErrorCode()), 0x80040007);
        EXPECT_EQ(error.get_messages().GetSize(), messages.length());
        EXPECT_EQ(error.get_SupplErrInfo().get_Discriminant(), SupplErrorInfo::BatchError);
    }
}

}  // namespace
}  // namespace Keplibhelper400
