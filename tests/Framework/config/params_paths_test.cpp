#include "params_fixtures.h"

namespace test {
namespace {

using namespace SIConfigHelper;

TEST(Placeholders, ReplacingExpandsKnownNamesOrGivesTheTextBack) {
    const SIPlaceholderMap root{{u"ROOT", u"C:\\x"}};
    const struct {
        const char16_t* text;
        SIPlaceholderMap map;
        const char16_t* expected;
    } cases[] = {
        {u"a%%b", root, u"a%b"},
        {u"a%%b", {}, u"a%%b"},
        {u"%ROOT%\\bin", root, u"C:\\x\\bin"},
        {u"%ROOT%/%ROOT%", root, u"C:\\x/C:\\x"},
        {u"%OTHER%\\bin", root, u"%OTHER%\\bin"},
        {u"%ROOT%\\%OTHER%", root, u"%ROOT%\\%OTHER%"},
        {u"%rooT%", root, u"%rooT%"},
        {u"", root, u""},
        {u"%P%", {{u"P", u"%ROOT%"}}, u"%ROOT%"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(text(ReplacePlaceholders(row.text, row.map)), text(row.expected)) << text(row.text);
}

TEST(Placeholders, AnUnterminatedSignIsReportedAndChangesNothing) {
    const CapturedDiagnostics diagnostics;
    EXPECT_EQ(text(ReplacePlaceholders(u"50%", {{u"ROOT", u"C:\\x"}})), "50%");
    EXPECT_EQ(diagnostics.assertions().size(), 1U);
}

TEST(Placeholders, InsertingDoublesSignsAndPutsInNamesInOrderOfValues) {
    const struct {
        const char16_t* text;
        SIPlaceholderMap valueToName;
        const char16_t* expected;
    } cases[] = {
        {u"C:\\x\\bin", {{u"C:\\x", u"ROOT"}}, u"%ROOT%\\bin"},
        {u"50%", {}, u"50%%"},
        {u"C:\\a\\b\\c", {{u"C:\\a", u"A"}, {u"C:\\a\\b", u"B"}}, u"%A%\\b\\c"},
        // A later value never matches inside a name that an earlier one put in.
        {u"/opt/a", {{u"/opt", u"InstallDir"}, {u"Dir", u"X"}}, u"%InstallDir%/a"},
        {u"/opt/Dir", {{u"/opt", u"InstallDir"}, {u"Dir", u"X"}}, u"%InstallDir%/%X%"},
        // An empty value is passed over.
        {u"ab", {{u"", u"E"}, {u"b", u"B"}}, u"a%B%"},
        // A value with a sign still comes back out.
        {u"50%/x", {{u"50%", u"P"}}, u"%P%/x"},
    };
    for (const auto& row : cases) {
        const SWCharString stored = InsertPlaceholders(row.text, row.valueToName);
        EXPECT_EQ(text(stored), text(row.expected)) << text(row.text);
        SIPlaceholderMap nameToValue;
        for (const auto& [value, name] : row.valueToName) nameToValue[name] = value;
        if (!row.valueToName.empty()) {
            EXPECT_EQ(text(ReplacePlaceholders(stored, nameToValue)), text(row.text));
        }
    }
}

TEST(Paths, SeparatorsTurnBothWays) {
    EXPECT_EQ(text(NormalizeFilePath(u"C:\\dir\\file")), "C:/dir/file");
    EXPECT_EQ(text(DeNormalizeFilePath(u"C:/dir/file")), "C:\\dir\\file");
    EXPECT_EQ(text(NormalizeFilePath(u"file")), "file");
    EXPECT_EQ(text(DeNormalizeFilePath(u"")), "");
    EXPECT_EQ(text(NormalizeFilePath(u"a\\\\b")), "a//b");
}

}  // namespace
}  // namespace test
