/*
 * Checks how GenericClientException gathers messages and details, how CORBA system exceptions are
 * translated into it, and how it is reported to an automation caller. Supplementary batch errors
 * are covered too, with the object id that can be drawn from them. Misuse mostly shows up as a
 * recorded assertion while the call goes on, so a CapturedDiagnostics object has to be alive
 * before the calls whose assertions a test inspects.
 */
#include "keplibhelper/client_exception.h"

#include <gmock/gmock.h>

#include <string>
#include <tuple>

#include "keplibhelper/error_reporting.h"
#include "support/diagnostics.h"
#include "support/scratch.h"
#include "tnlib/registry.h"
#include "tnlib/resources.h"

namespace Keplibhelper400 {
namespace {

using namespace TNLib400;
using testing::ElementsAre;

constexpr std::uint32_t kPlainMessage = 34200;  // "%1"

// Ids and codes are separate lists matched by position, and leaving out the codes gives failed
// items without any.
SupplErrorInfo batchFailing(SIArray<PLong> ids, SIArray<PLong> codes = {}) {
    SupplErrorInfo::ErrInfoBatch batch;
    batch.m_failedItems = std::move(ids);
    batch.m_failureCodes = std::move(codes);
    SupplErrorInfo info;
    info.set_BatchError(batch);
    return info;
}

TEST(ClientException, GathersMessagesAndDetails) {
    GenericClientException error;
    error.add_Message(kPlainMessage, {u"second"});
    error.add_Detail(u"a");
    error.add_Detail(u"b");

    EXPECT_EQ(error.get_ErrorCode(), 0);
    EXPECT_EQ(error.get_Reason(), SResManager::LoadString(48133) + u"\nsecond\n");
    // Messages keep the order in which they were added, after the one the default exception starts
    // with. Details are put in front, so the newest comes first.
    EXPECT_EQ(error.get_Detail(), u"b\na\n");
    error.clear_Message();
    EXPECT_EQ(error.get_Reason(), u"");
}

TEST(ClientException, CutsItsTextsToTheBuffer) {
    const test::CapturedDiagnostics diagnostics;
    const GenericClientException error(1, kPlainMessage, {u"reason"}, u"de");
    std::u16string buffer = u"######";

    error.get_Reason(buffer.data(), 0);
    error.get_Detail(nullptr, 4);
    EXPECT_EQ(buffer, u"######");
    EXPECT_THAT(diagnostics.assertions(), ElementsAre("size > 0", "buffer != NULL"));
    error.get_Detail(buffer.data(), 5);
    // The length 6 is given because the text contains nulls. A size of 5 writes "de" and its
    // terminator, leaves index 3 alone and also puts a null in the last place, index 4.
    EXPECT_EQ(buffer, std::u16string(u"de\0#\0#", 6));
    error.get_Reason(buffer.data(), 4);
    // Size 4 leaves room for three characters and a null. The null at index 4 is left from the
    // call before.
    EXPECT_EQ(buffer, std::u16string(u"rea\0\0#", 6));
}

TEST(ClientException, MisuseOfAnEntryAssertsAndGoesOn) {
    const test::CapturedDiagnostics diagnostics;
    GenericClientException::message_union entry;
    entry._d();
    entry.msgId({7, 0});
    EXPECT_EQ(entry.msgString(), u"");
    // Switching to the other branch asserts but still takes effect, so the msgId() call below
    // asserts as well and yet returns the stored 7.
    entry._d(GenericClientException::mt_string);
    EXPECT_EQ(entry.msgId().msgId, 7U);

    EXPECT_THAT(diagnostics.assertions(),
                ElementsAre("_ob_i_", "_OB_check((message_type)1)", "_OB_check(_ob_d)", "_OB_check((message_type)0)"));
}

TEST(ClientException, MatchesASystemExceptionByItsExactType) {
    // Adds nothing to its base, but since matching is by exact type it gets the general code
    // 0x80040817 and not the 0x8004080B of CORBA_TRANSIENT.
    struct Derived : CORBA_TRANSIENT {};
    const test::CapturedDiagnostics diagnostics;
    const std::tuple<GenericClientException, std::uint32_t, std::uint32_t> cases[] = {
        {GenericClientException(CORBA_BAD_PARAM()), 0x80070057, 42155},
        {GenericClientException(CORBA_NO_RESPONSE()), 0x80040808, 42193},
        {GenericClientException(CORBA_TRANSIENT()), 0x8004080B, 42161},
        {GenericClientException(Derived()), 0x80040817, 42154},
        {GenericClientException(CORBA_SOCKS_NEGOTIATION("", 1)), 0x80040815, 47630},
        {GenericClientException(CORBA_SOCKS_SERVER()), 0x80040816, 47631},
    };
    for (const auto& [error, code, messageId] : cases) {
        EXPECT_EQ(static_cast<std::uint32_t>(error.get_ErrorCode()), code);
        EXPECT_EQ(error.get_messages()[0].msgId().msgId, messageId);
        EXPECT_TRUE(error.get_Detail().starts_with(u"Type:IDL:"));
    }
    EXPECT_THAT(diagnostics.assertions(), ElementsAre("false: Unknown corba exception"));

// Builds one exception of every system type. The assertion count below must stay at 1, so a type
// added to the list without a translation fails the test.
#define EXPECT_KNOWN(name) GenericClientException{CORBA_##name()};
    OB_FOR_EACH_SYSTEM_EXCEPTION(EXPECT_KNOWN)
#undef EXPECT_KNOWN
    EXPECT_EQ(diagnostics.assertions().size(), 1U);
}

TEST(ClientException, NamesTheSocksServerAndTheCause) {
    const test::CapturedDiagnostics diagnostics;
    const std::pair<std::uint32_t, std::uint32_t> causes[] = {{1, 47611},   {11, 47621}, {12, 47614}, {13, 47623},
                                                              {15, 47625},  {16, 47622}, {91, 47626}, {93, 47628},
                                                              {100, 47629}, {50, 47614}};
    for (const auto& [cause, messageId] : causes) {
        // The minor code packs two numbers. The upper half is a server index from zero, shown from
        // one, so 0x20000 gives "3"; the lower bits hold the cause.
        const GenericClientException error(CORBA_SOCKS_NEGOTIATION("", 0x20000 | cause));
        EXPECT_EQ(error.get_messages()[1].msgString(), u"3");
        EXPECT_EQ(error.get_messages()[2].msgString(), SResManager::LoadString(messageId)) << cause;
    }
    // Causes 12 and 50 share a message, but one assertion is raised over all ten causes.
    EXPECT_THAT(diagnostics.assertions(), ElementsAre("0"));
    EXPECT_EQ(GenericClientException(CORBA_SOCKS_SERVER("", 0x10000)).get_messages()[1].msgString(), u"2");
}

TEST(BatchError, ListsOnlyTheFailuresThatHaveACode) {
    const test::CapturedDiagnostics diagnostics;
    const auto known = static_cast<std::int32_t>(0x80041E05), unknown = static_cast<std::int32_t>(0x80040005);

    // Item 3 has no code and is left out, with an assertion about the unequal lists. The unknown
    // code still gets a line, from string 0.
    EXPECT_EQ(batchFailing({1, 2, 3}, {known, unknown}).get_BatchError().FullErrorMessage(),
              u"\n" + SResManager::LoadString(48165) + u"\n" + SResManager::LoadString(0));
    EXPECT_EQ(SupplErrorInfo().get_BatchError().FullErrorMessage(), u"");
    EXPECT_THAT(diagnostics.assertions(),
                ElementsAre("m_failedItems.GetSize() == m_failureCodes.GetSize()", "m_discriminant == BatchError"));
}

TEST(BatchError, NamesTheFailedObjectOnlyWhenThereIsOne) {
    const test::CapturedDiagnostics diagnostics;
    const std::tuple<SupplErrorInfo, HRESULT, std::int32_t> cases[] = {
        {{}, S_OK, 0}, {batchFailing({9}), S_OK, 9}, {batchFailing({9, 10}), E_FAIL, 0}, {batchFailing({}), E_FAIL, 0}};
    for (const auto& [info, result, failedId] : cases) {
        // Starts at -1 to show that the id is written in every case: a lone failed item gives its
        // own id, the others 0. Having no batch error counts as success, an empty batch does not.
        std::int32_t id = -1;
        EXPECT_EQ(GetObjectIDThatFailed(GenericClientException(1, {}, nullptr, info), id), result);
        EXPECT_EQ(id, failedId);
    }
}

TEST(ErrorReport, GivesTheFirstMessageToTheAutomationCaller) {
    // Must exist before the ProgID is written below. That name comes back as the source of the
    // reported error.
    const test::ScratchRegistry registry;
    const GUID clsid = {1}, iid = {2};
    CompanyRegistry(u"CLSID\\00000001-0000-0000-0000-000000000000").WriteValue(u"ProgID", u"Viewer");
    GenericClientException error(E_FAIL, kPlainMessage, {u"first"}, u"detail");
    error.add_Message(kPlainMessage, {u"second"});

    EXPECT_EQ(ReportMorwickError(clsid, iid, error), E_FAIL);
    const ErrorInfoPtr info = GetErrorInfo(0);
    EXPECT_EQ(std::tie(info->guid, info->source, info->description), std::tuple(iid, u"Viewer", u"first"));

    // A report made with S_OK must not look like success to the caller, so DISP_E_EXCEPTION is
    // returned in its place.
    EXPECT_EQ(ReportMorwickError(GUID(), iid, kPlainMessage, {u"alone"}, S_OK), DISP_E_EXCEPTION);
    EXPECT_EQ(GetErrorInfo(0)->description, u"alone");
}

TEST(ErrorReport, SetsNothingWithoutAMainMessage) {
    const test::CapturedDiagnostics diagnostics;
    GenericClientException::message_union text;
    text.msgString(u"stray");
    // The list is either empty or starts with a string where a message id belongs. Both give
    // E_INVALIDARG instead of the exception's own E_FAIL.
    for (const GenericClientException::Messages& messages : {GenericClientException::Messages(), {text}}) {
        EXPECT_EQ(ReportMorwickError({}, {}, GenericClientException(E_FAIL, messages, nullptr)), E_INVALIDARG);
        EXPECT_FALSE(GetErrorInfo(0));
    }
}

}  // namespace
}  // namespace Keplibhelper400
