#include "tnlib/registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <list>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/diagnostics.h"
#include "support/process.h"
#include "support/scratch.h"
#include "tnlib/files.h"
#include "tnlib/numbers.h"

namespace TNLib400 {
namespace {

namespace fs = std::filesystem;
using namespace std::literals;
using testing::AllOf;
using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::SizeIs;

class RegistryTest : public testing::Test {
protected:
    void store(std::string_view content) const { m_root.write(m_file, content); }
    std::string stored() const { return SFile::readAll(m_file.u16string()); }
    int count() const { return std::stoi(SAnsiStringFromWide(m_key.ReadValue(u"Count"))); }

    const test::ScratchRegistry m_root;
    const fs::path m_file = m_root.path() / "user/shared/values.conf";
    const UserCompanyRegistry m_key{u"Shared"};
};

TEST_F(RegistryTest, WhatIsMissingIsEmptyAndReadingMakesNothing) {
    const test::CapturedDiagnostics diagnostics;
    EXPECT_EQ(m_key.ReadValue(u"absent"), u"");
    EXPECT_THAT(m_key.ReadValues(), IsEmpty());
    EXPECT_TRUE(fs::is_empty(m_root.path()));
    EXPECT_TRUE(m_key.DeleteValue(u"absent"));
    EXPECT_THAT(diagnostics.log(), IsEmpty());
}

TEST_F(RegistryTest, KeysAreFoundInTheirFoldersWhateverTheLetterCase) {
    m_root.write("machine/enterprise/options/values.conf", "Where = machine");
    m_root.write("user/enterprise/options/values.conf", "Where = user");
    CompanyRegistry machine(u"ENTERPRISE", true);
    machine.appendKey(u"");
    machine.appendKey(u"Options");
    EXPECT_EQ(machine.ReadValue(u"WHERE"), u"machine");
    EXPECT_EQ(UserCompanyRegistry(u"Enterprise\\Options").ReadValue(u"where"), u"user");
    EXPECT_EQ(CompanyRegistry(u"Enterprise").ReadValue(u"Where"), u"");
}

TEST_F(RegistryTest, UserKeysFollowTheConfigurationFolder) {
    m_root.write("home/.config/quenfield/shared/values.conf", "Where = home");
    m_root.write("xdg/quenfield/shared/values.conf", "Where = xdg");
    const test::ScopedEnv unmoved("KEP_REGISTRY", nullptr);
    const test::ScopedEnv home("HOME", (m_root.path() / "home").c_str());
    const test::ScopedEnv relative("XDG_CONFIG_HOME", "xdg");
    EXPECT_EQ(m_key.ReadValue(u"Where"), u"home");
    const test::ScopedEnv absolute("XDG_CONFIG_HOME", (m_root.path() / "xdg").c_str());
    EXPECT_EQ(m_key.ReadValue(u"Where"), u"xdg");
}

TEST_F(RegistryTest, ReadsWhatAPersonWrites) {
    store(
        "\xEF\xBB\xBF# caf\xE9\r\n"
        "\r\n"
        "  Folder\t=  C:\\users\\u0041 # kept \r\n"
        "Twice = 1\n"
        "Quoted = \" a=b\\u000A\\users\"\n"
        "Empty =\n"
        "twice=2");
    const Registry::Values expected{
        {u"Folder", u"C:\\users\\u0041 # kept"}, {u"Twice", u"2"}, {u"Quoted", u" a=b\n\\users"}, {u"Empty", u""}};
    EXPECT_EQ(m_key.ReadValues(), expected);
}

TEST_F(RegistryTest, AWriteChangesOnlyItsOwnLines) {
    store("# Why.\nKept=1\n\nChanged = 1\nGone = 1\ngone = 2\n# End");
    EXPECT_TRUE(m_key.WriteValue(u"CHANGED", u"C:\\T"));
    EXPECT_TRUE(m_key.DeleteValue(u"GONE"));
    EXPECT_TRUE(m_key.WriteValue(u"@new", u"caf\u00e9:6400;"));
    EXPECT_EQ(stored(), "# Why.\nKept=1\n\nChanged = C:\\T\n# End\n@new = caf\xC3\xA9:6400;\n");
}

TEST_F(RegistryTest, AnyTextComesBackAsNameAndAsData) {
    const std::u16string texts[] = {
        u"\uFEFFmark", u"",           u" pad ",          u"a=b",   u"#c",   u"\"",       u"\"q\"",
        u"?",          u"\xD800",     u"x\nEvil = 1",    u"z\0z"s, u"cr\r", u" \\u0041", u"../up",
        u"\t",         u"\U0001F600", u"\u00A0pad\u3000"};
    Registry::Values expected;
    for (const std::u16string& text : texts) {
        EXPECT_TRUE(m_key.WriteValue(text, text));
        expected.emplace(text, text);
    }
    EXPECT_EQ(m_key.ReadValues(), expected);
}

TEST_F(RegistryTest, EveryKeyIsPrivateAndStaysInsideTheFolder) {
    const std::u16string keys[] = {u"",   u"..",    u"%002e%002e",  u"..\\..\\x", u"../../x",
                                   u"/x", u"x\0y"s, u"values.conf", u"x",         u"\xD800"};
    for (const std::u16string& key : keys) EXPECT_TRUE(UserCompanyRegistry(key).WriteValue(u"Key", key));
    for (const std::u16string& key : keys) EXPECT_EQ(UserCompanyRegistry(key).ReadValue(u"Key"), key);

    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(m_root.path() / "user")) {
        files += entry.path().filename() == "values.conf";
        EXPECT_EQ(entry.status().permissions(), fs::perms(entry.is_directory() ? 0700 : 0600)) << entry;
    }
    EXPECT_EQ(files, std::size(keys));
}

TEST_F(RegistryTest, ADamagedFileIsReportedWithoutItsTextAndIsNotWritten) {
    for (const std::string& damage : {"secret"s, "a = \"secret"s, "a = secret\xFF"s, "a = secret\0\0"s}) {
        const test::CapturedDiagnostics diagnostics;
        const std::string content = "Before = 1\n" + damage + "\nAfter = 2\n";
        store(content);

        EXPECT_EQ(m_key.ReadValues(), (Registry::Values{{u"Before", u"1"}, {u"After", u"2"}}));
        EXPECT_FALSE(m_key.WriteValue(u"New", u"3"));
        EXPECT_EQ(stored(), content);
        EXPECT_THAT(diagnostics.log(),
                    AllOf(SizeIs(1), Each(AllOf(HasSubstr(m_file), HasSubstr("line 2"), Not(HasSubstr("secret"))))));
    }
}

/// Values are read afresh at each use, so a process would log one damage at every use.
TEST_F(RegistryTest, ADamagedLineIsLoggedOnceUntilTheFileChanges) {
    const test::CapturedDiagnostics diagnostics;
    const auto readOften = [&] {
        for (int use = 0; use < 10; ++use) EXPECT_EQ(m_key.ReadValue(u"Before"), u"1");
        EXPECT_FALSE(m_key.WriteValue(u"New", u"3"));
        std::vector<std::jthread> readers(4);
        for (std::jthread& reader : readers) reader = std::jthread([&] { m_key.ReadValues(); });
    };
    store("Before = 1\ndamage\n");
    readOften();
    readOften();
    EXPECT_THAT(diagnostics.log(), ElementsAre(HasSubstr("is damaged in line 2")));

    store("Before = 1\nAfter = 2\nother damage\n");
    readOften();
    EXPECT_THAT(diagnostics.log(), ElementsAre(HasSubstr("line 2"), HasSubstr("is damaged in line 3")));

    store("Before = 1\ndamage\n");
    readOften();
    EXPECT_THAT(diagnostics.log(), SizeIs(3)) << "a damage that comes back is told again";
}

TEST_F(RegistryTest, AFailureOfTheFileSystemIsLoggedAndNotThrown) {
    const test::CapturedDiagnostics diagnostics;
    fs::create_directories(m_file);
    m_root.write("machine", "a file in place of the folder");

    EXPECT_EQ(m_key.ReadValue(u"a"), u"");
    EXPECT_FALSE(m_key.WriteValue(u"a", u"1"));
    EXPECT_FALSE(CompanyRegistry(u"Shared").WriteValue(u"a", u"1"));
    EXPECT_THAT(diagnostics.log(), SizeIs(3));
}

TEST_F(RegistryTest, AnUpdateThatThrowsStoresNothingAndFreesTheKey) {
    const auto halfDone = [](Registry::Values& values) {
        values[u"a"] = u"1";
        throw std::runtime_error("no");
    };
    EXPECT_THROW(m_key.Update(halfDone), std::runtime_error);
    EXPECT_TRUE(m_key.WriteValue(u"b", u"2"));
    EXPECT_EQ(stored(), "b = 2\n");
}

TEST_F(RegistryTest, ProcessesAndThreadsLoseNoUpdate) {
    std::list<test::Process> children;
    for (int i = 0; i < 4; ++i) children.emplace_back(std::vector<std::string>{SYSTEM_CHILD, "count", "25"});
    std::vector<std::jthread> threads;
    threads.reserve(20);
    for (int i = 0; i < 20; ++i) {
        threads.emplace_back([this, i] { EXPECT_TRUE(m_key.WriteValue(SWCharStringConv::ToString(i), u"set")); });
    }
    threads.clear();
    for (test::Process& child : children) EXPECT_EQ(child.finish(), 0);

    EXPECT_EQ(count(), 100);
    EXPECT_THAT(m_key.ReadValues(), SizeIs(21));
}

TEST_F(RegistryTest, NeitherAReaderNorAKillFindsAWriteHalfDone) {
    const SWCharString ballast(100000, u'x');
    ASSERT_TRUE(m_key.WriteValue(u"Ballast", ballast));
    m_root.write(m_file.native() + ".new", "left by a writer that was killed");

    for (int round = 0; round < 20; ++round) {
        test::Process writer({SYSTEM_CHILD, "count", "1000000"});
        const int confirmed = std::stoi(writer.readLine());
        for (int i = 0; i < round * 200; ++i) ASSERT_GT(fs::file_size(m_file), ballast.size());
        writer.kill();
        ASSERT_GE(count(), confirmed);
        ASSERT_TRUE(m_key.ReadValue(u"Ballast") == ballast);
    }
}

}  // namespace
}  // namespace TNLib400
