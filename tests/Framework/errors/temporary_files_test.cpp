#include "keplibhelper/temporary_files.h"

#include <gmock/gmock.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <vector>

#include "support/diagnostics.h"
#include "support/scratch.h"
#include "tnlib/format.h"
#include "tnlib/registry.h"

namespace Keplibhelper400 {
namespace {

using namespace TNLib400;
namespace fs = std::filesystem;

/// Makes descriptors besides the one of the process.
struct Descriptor : TemporaryFiles {
    using TemporaryFiles::InitializeHelper;
};

class TemporaryFilesTest : public testing::Test {
protected:
    static void configure(const SWCharString& tempFiles, const SWCharString& infoDirectory) {
        CompanyRegistry(u"Enterprise\\InstallRoot").WriteValue(u"TempFiles", tempFiles);
        CompanyRegistry(u"Enterprise\\Options").WriteValue(u"CInfoDirectory", infoDirectory);
    }

    test::ScratchRegistry m_registry;
    test::ScratchDir m_root;
    test::ScopedEnv m_systemRoot{"TMPDIR", m_root.path().c_str()};
};

TEST_F(TemporaryFilesTest, TheDirectoryIsRootHostAndInstance) {
    const struct {
        SWCharString tempFiles, infoDirectory, host, instance, directory;
    } cases[] = {
        {u"C:\\T", u"D:\\X", u"", u"", formatText("C:\\T\\localhost\\%1\\", ::getpid())},
        {u"", u"D:\\X", u"host:6400", u"a", u"D:\\X\\Data\\host_6400\\a\\"},
        {u"/t/", u"", u"h:1:2", u"a\\..b\\", u"/t/h_1:2/a/..b/"},
        {u"", u"/x", u"/h", u"a", u"/x/Data/h/a/"},
        {u"", u"", u"h", u"a", m_root.path().u16string() + u"/h/a/"},
        {u" /t\r\n", u"/x", u"h", u"a", u"/t/h/a/"},
        {u" \t", u"\t/x ", u"h", u"a", u"/x/Data/h/a/"},
        {u"", u" ", u"h", u"a", m_root.path().u16string() + u"/h/a/"},
    };
    for (const auto& row : cases) {
        configure(row.tempFiles, row.infoDirectory);
        EXPECT_EQ(Descriptor::InitializeHelper(row.instance, row.host).GetServerTempDirectory(), row.directory);
    }
}

TEST_F(TemporaryFilesTest, FailsWhenThereIsNoRoot) {
    const test::CapturedDiagnostics diagnostics;
    const std::string missing = (m_root.path() / "missing").string();
    const test::ScopedEnv variable("TMPDIR", missing.c_str());
    try {
        Descriptor::InitializeHelper(u"a", u"h");
        ADD_FAILURE() << "no exception";
    } catch (const TemporaryFilesException& error) {
        EXPECT_THAT(std::string(readableAnsi(error.toString())), testing::HasSubstr(missing + ", which TMPDIR names"));
    }
    EXPECT_THAT(diagnostics.assertions(), testing::IsEmpty()) << "the refusal says it all";
    EXPECT_THAT(diagnostics.log(), testing::IsEmpty());
}

TEST_F(TemporaryFilesTest, MakesPrivateFilesInASubDirectory) {
    const TemporaryFiles files = Descriptor::InitializeHelper(u"a", u"h");
    const SWCharString name = files.GetUniqueFileName(u"job", u".tmp", u"\\sub\\deep", true, 1);

    EXPECT_TRUE(name.starts_with(files.GetServerTempDirectory() + u"sub/deep/job") && name.ends_with(u".tmp"));
    EXPECT_EQ(fs::status(name.c_str()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(m_root.path() / "h").permissions(), fs::perms::owner_all);

    m_root.write("h/a/taken", "");
    EXPECT_THROW(files.GetUniqueFileName(u"", u"", u"taken", true, 1), TemporaryFilesException);
}

TEST_F(TemporaryFilesTest, RefusesNamesThatLeadOut) {
    const TemporaryFiles files = Descriptor::InitializeHelper(u"a", u"h");
    for (const char16_t* name : {u"..", u"../x", u"x/..", u"\\..\\x", u"x\\../y"}) {
        EXPECT_THROW(Descriptor::InitializeHelper(name, u"h"), TemporaryFilesException);
        EXPECT_THROW(Descriptor::InitializeHelper(u"a", name), TemporaryFilesException);
        EXPECT_THROW(files.GetUniqueFileName(u"", u"", name, true, 1), TemporaryFilesException);
    }
    EXPECT_TRUE(fs::is_empty(m_root.path()));
    EXPECT_THROW(files.GetUniqueFileName(u"../", u"", u"", true, 1), TemporaryFilesException);
}

TEST_F(TemporaryFilesTest, TheFirstInitializeThatSucceedsDecides) {
    EXPECT_THROW(TemporaryFiles::Initialize(u"..", u"h"), TemporaryFilesException);
    EXPECT_THAT(TemporaryFiles::GetInstance, testing::Throws<TemporaryFilesException>(testing::Property(
                                                 &SException::toString, u"TemporaryFiles has not been initialized")));

    const auto initialize = [](int n) {
        return TemporaryFiles::Initialize(formatText("%1", n), u"h").GetServerTempDirectory();
    };
    std::vector<std::future<SWCharString>> racers;
    for (int n = 0; n < 4; ++n) racers.push_back(std::async(std::launch::async, initialize, n));
    const SWCharString directory = initialize(4);
    for (auto& racer : racers) EXPECT_EQ(racer.get(), directory);
    EXPECT_EQ(TemporaryFiles::GetInstance().GetServerTempDirectory(), directory);
}

}  // namespace
}  // namespace Keplibhelper400
