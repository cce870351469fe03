/*
 * Checks how messages are formatted, how switches select what is reported and how reports reach
 * the sink. CapturedDiagnostics takes the switches for a test and collects the reports made while
 * it lives, so it has to exist before the first report that a test wants to see. Sink and switches
 * are shared by the whole process, which is why they are also changed while other threads report.
 * The last test needs a fresh process, because it is about traces made outside main.
 */
#include "support/diagnostics.h"

#include <gmock/gmock.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "tnlib/resources.h"
#include "tnlib/trace.h"

namespace TNLib400 {
namespace {

using test::CapturedDiagnostics;
using testing::ElementsAre;
using testing::HasSubstr;

template <class... Args>
std::string formatted(std::string_view format, const Args&... args) {
    return readableAnsi(formatText(format, args...));
}

TEST(FormatText, WritesEachArgumentAsItsTypeAsks) {
    EXPECT_EQ(formatted("%2 %1 %2 é", "é", SWCharStringCI(u"b")), "b é b é");
    // The argument's own type decides: %s takes a number and %d a text.
    EXPECT_EQ(formatted("%s %d %s %s", -1, u"text", 2.5, true), "-1 text 2.5 1");
    // The negative number appears with its 32 bits, not widened to 64.
    EXPECT_EQ(formatted("%x %x 0x%x", static_cast<std::int32_t>(0x80040801), 255U, static_cast<void*>(nullptr)),
              "80040801 ff 0x0");
    EXPECT_EQ(formatted("[%1]", static_cast<const char*>(nullptr)), "[]");
}

TEST(FormatText, LeavesAloneWhatItCannotFillAndWhatItPutIn) {
    // Text that was put in is not searched again, so the %2 from the first argument stays although
    // a second argument exists.
    EXPECT_EQ(formatted("%1 %2", "%2%s%n", 7), "%2%s%n 7");
    // Placeholders without an argument remain as written. The overlong number must not overflow
    // into a valid index.
    EXPECT_EQ(formatted("%s %s %0 %12 %n %99999999999999999999 %", 1), "1 %s %0 %12 %n %99999999999999999999 %");
}

TEST(Resources, AreFilledInTheOrderOfTheParameters) {
    // The first value belongs to %1, which stands at the end of this text. The %2 inside that
    // value must not be replaced by "Logon".
    SResString text(SResManager::LoadStringW(61311, 0), u'%');
    text << SWCharString(u"it said %2") << u"Logon";
    EXPECT_EQ(SWCharString(text), u"The service Logon could not be reconnected to another server: it said %2");
    // With # as the marker, %1 is ordinary text. A placeholder without a value becomes empty here,
    // unlike in formatText.
    EXPECT_EQ(SWCharString(SResString(u"#1, [#2] %1", u'#') << 5), u"5, [] %1");
}

TEST(Resources, AnUnknownIdShowsItsNumber) {
    for (const std::uint32_t id : {0U, 42168U, 0xFFFFFFFFU}) {
        EXPECT_THAT(readableAnsi(SResManager::LoadString(id, 0)), HasSubstr(std::to_string(id)));
    }
}

TEST(Diagnostics, ByDefaultOnlyTracesAreOffAndTheyEvaluateNothing) {
    const CapturedDiagnostics captured(u"");
    int evaluations = 0;
    // Neither increment may happen: traces are off, and the condition of the assertion below
    // holds. The one after it fails on purpose and is reported by its source text.
    TN_TRACE("%1", ++evaluations);
    TN_ASSERT(evaluations == 0, "%1", ++evaluations);
    TN_ASSERT(evaluations == 1);
    TN_FAIL("false", "lone %1", u"\xD800");
    SLog(3, 14, 34700, {"reason"});

    EXPECT_EQ(evaluations, 0);
    EXPECT_THAT(captured.traces(), ElementsAre());
    EXPECT_THAT(captured.assertions(), ElementsAre("evaluations == 1", "false: lone \uFFFD"));
    EXPECT_THAT(captured.reports().back(), testing::FieldsAre(ReportKind::Log, 3, __FILE__, testing::Gt(0),
                                                              "A CORBA call failed: reason", 14, 34700U));
}

TEST(Diagnostics, RulesSelectByLevelAndSource) {
    // A number is the highest level selected. A name must match the whole file name without its
    // ending, ignoring case and the underscore: "qb" and the directory "src" do not select
    // qb_set.cpp. Where two rules fit, the later one wins, even "off" after a name.
    const struct {
        const char16_t* switches;
        int level;
        bool selected;
    } cases[] = {
        {u"-trace", 9, true},          {u"-trace 2", 2, true},          {u"-trace 2", 3, false},
        {u"-trace QBSet", 9, true},    {u"-trace qb,src", 0, false},    {u"-trace on,qb_set.cpp=off", 0, false},
        {u"-trace qbset=1", 2, false}, {u"-trace qbset,off", 0, false}, {u"-log on", 0, false},
    };
    for (const auto& [switches, level, selected] : cases) {
        const CapturedDiagnostics captured(switches);
        EXPECT_EQ(ShouldTrace(level, "/a.b/src/qb_set.cpp"), selected) << readableAnsi(switches);
    }
}

TEST(Diagnostics, TheLogAndAssertionsHaveTheirOwnSwitchesAndABadRuleIsReported) {
    // The rule x=loud is reported in the log and skipped, while the 2 after it still counts: level
    // 2 is kept and level 3 dropped. The assertion switch silences this source only.
    const CapturedDiagnostics captured(u"-log x=loud,2 -assert diagnostics_test=off");
    SLog(2, 0, 34200, {"kept"});
    SLog(3, 0, 34200, {"dropped"});
    TN_FAIL("dropped");
    EXPECT_THAT(captured.log(), ElementsAre(HasSubstr("x=loud"), "kept"));
    EXPECT_THAT(captured.assertions(), ElementsAre());
    EXPECT_TRUE(ShouldAssert("other.cpp") && ShouldAssert(nullptr));
}

TEST(Diagnostics, ASinkThatReportsAndThrowsDisturbsNobody) {
    const CapturedDiagnostics restoresTheSink;
    // A report made inside the sink goes to stderr; passing it to the sink again would never end.
    // The exception must not reach the code that traced, and errno must keep the value set before
    // the trace, not the sink's EIO.
    SLogger::setSink([](const Report&) {
        TN_TRACE("from the sink");
        errno = EIO;
        throw std::runtime_error("sink");
    });
    testing::internal::CaptureStderr();
    errno = EAGAIN;
    TN_TRACE("lost");
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("from the sink"));
}

TEST(Diagnostics, SwitchesAndSinkMayChangeWhileThreadsReport) {
    const CapturedDiagnostics captured;
    const auto report = [] {
        for (int i = 0; i < 500; ++i) {
            TN_TRACE("%1", i);
            // Sets the switches while the other thread reports. Traces stay on throughout, so none
            // of the 2 times 500 may be missing.
            SLogger::Initialize(CParamLineArgs(u"-trace"), false);
        }
    };
    // setSink returns the sink it replaces. Taking it out and putting it back gives the loop below
    // a copy of the capturing sink to set again and again.
    const ReportSink sink = SLogger::setSink({});
    SLogger::setSink(sink);
    {
        const std::jthread threads[] = {std::jthread(report), std::jthread(report)};
        for (int i = 0; i < 500; ++i) SLogger::setSink(sink);
    }
    EXPECT_EQ(captured.traces().size(), 1000U);
}

// The constructor runs before main and the destructor during exit, so both trace while other
// static objects may not exist yet or any more.
struct TracesOutsideMain {
    TracesOutsideMain() { TN_TRACE("before\nmain\n"); }
    ~TracesOutsideMain() { TN_TRACE("after main"); }
} const g_tracesOutsideMain;

TEST(DiagnosticsDeathTest, TheEnvironmentSwitchesTracesFromTheFirstStaticConstructorOn) {
    // The child is a new run of the program and finds the variable in its environment before its
    // static constructors run. Leaving by std::exit then runs the destructors. Later lines of a
    // trace are indented by four spaces.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("KEP_DIAGNOSTICS", "-trace diagnostics_test", 1);
    EXPECT_EXIT(std::exit(0), testing::ExitedWithCode(0),
                "^diagnostics_test.cpp:[0-9]+: trace 0: before\n    main\n.*: after main\n$");
    unsetenv("KEP_DIAGNOSTICS");
}

}  // namespace
}  // namespace TNLib400
