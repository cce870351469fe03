/*
 * Checks how paths are joined, how whole files are read and how temporary directories and unique
 * file names are made. Tests that touch the disk work below a ScratchDir, and the choice of the
 * temporary directory is steered through the environment. Paths go in as UTF-16 and may have
 * either separator. Failures come as exceptions, whose text is checked where it has to name the
 * path and the reason.
 */
#include "tnlib/files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/scratch.h"

namespace TNLib400 {
namespace {

namespace fs = std::filesystem;
using namespace std::literals;
using testing::AllOf;
using testing::HasSubstr;
using testing::ThrowsMessage;

TEST(Paths, TheStartOfAPathChoosesItsSeparator) {
    // A drive letter with a colon or two leading backslashes choose the backslash, anything else
    // the slash. Separators in both parts are converted, and those at the joint become one. "1:x"
    // does not start with a letter, so it is no drive. An empty directory leaves the name as it
    // is.
    const struct {
        const char16_t *directory, *name, *path;
    } cases[] = {
        {u"/etc/ssl", u"a.pem", u"/etc/ssl/a.pem"},
        {u"/etc/ssl/", u"/a.pem", u"/etc/ssl/a.pem"},
        {u"/tmp\\host\\", u"\\\\sub\\a", u"/tmp/host/sub/a"},
        {u"certs", u"a", u"certs/a"},
        {u"C:\\T", u"sub/a", u"C:\\T\\sub\\a"},
        {u"d:/X/", u"a", u"d:\\X\\a"},
        {u"\\\\server\\share", u"a", u"\\\\server\\share\\a"},
        {u"1:x", u"a", u"1:x/a"},
        {u"", u"/a", u"/a"},
        {u"/", u"", u"/"},
    };
    for (const auto& [directory, name, path] : cases) EXPECT_EQ(MakePath(directory, name), path);
}

TEST(Files, ReadsEveryByte) {
    const test::ScratchDir scratch;
    // The s suffix keeps the zero byte, where a plain literal would end.
    const std::string content = std::string(10000, 'x') + "\0\xFF\r\n"s;
    scratch.write("sub/\xC3\xA9", content);
    // The path begins with a slash, so the backslashes are converted. U+00E9 must become the two
    // UTF-8 octets used to write the file.
    EXPECT_EQ(SFile::readAll(scratch.path().u16string() + u"\\sub\\\u00e9"), content);
}

TEST(Files, AFailedReadNamesTheFileAndTheReason) {
    const test::ScratchDir scratch;
    const std::u16string file = scratch.write("file", "text").u16string();
    EXPECT_THAT([&] { SFile::readAll(file + u".absent"); },
                ThrowsMessage<SFileException>(AllOf(HasSubstr("file.absent"), HasSubstr("No such file"))));
    EXPECT_THROW(SFile::readAll(scratch.path().u16string()), SFileException);
    // A system call would stop at the zero and open "file", which exists; the whole name has to be
    // refused instead.
    EXPECT_THROW(SFile::readAll(file + u"\0.pem"s), SFileException);
}

TEST(Files, TheTemporaryDirectoryMustExist) {
    const test::ScratchDir scratch;
    const test::ScopedEnv good("TMPDIR", scratch.path().c_str());
    EXPECT_EQ(SFileSys::getTempDirname(), scratch.path().u16string());
    // Replaces the value set above while both objects are alive.
    const test::ScopedEnv bad("TMPDIR", (scratch.path() / "absent").c_str());
    EXPECT_THROW(SFileSys::getTempDirname(), SFileSysException);
}

TEST(Files, AMissingTemporaryDirectoryIsNamedWithTheVariableThatNamesIt) {
    const test::ScratchDir scratch;
    const std::string absent = (scratch.path() / "absent").string(), file = scratch.write("file", "").string();
    // TMPDIR decides even when it is unusable, with no fallback to TMP. Null leaves a variable
    // unset, so the second row gets to TMP, whereas an empty TMPDIR is an error of its own.
    const struct {
        const char *tmpdir, *tmp;
        std::string message;
    } cases[] = {
        {absent.c_str(), file.c_str(), absent + ", which TMPDIR names: No such file or directory"},
        {nullptr, file.c_str(), file + ", which TMP names: Not a directory"},
        {"", nullptr, "that TMPDIR names: the variable is empty"},
    };
    for (const auto& row : cases) {
        const test::ScopedEnv tmpdir("TMPDIR", row.tmpdir), tmp("TMP", row.tmp);
        EXPECT_THAT([] { SFileSys::getTempDirname(); },
                    ThrowsMessage<SFileSysException>(HasSubstr("Cannot find the temporary directory " + row.message)));
    }
}

TEST(Files, UniqueNamesAreNewAndPrivate) {
    const test::ScratchDir scratch;
    // Neither level exists yet, so both are made by the call and both must be open to the owner
    // alone, not just the last.
    const fs::path directory = scratch.path() / "host" / "instance";
    const auto unique = [&](bool create) {
        return fs::path(SFileSys::getUniqueFilename(directory.u16string(), u"job", u".tmp", create, 0).c_str());
    };
    const fs::path named = unique(false), created = unique(true);

    EXPECT_NE(named, created);
    // Without `create` only a name is returned; the directory is made, but no file.
    EXPECT_FALSE(fs::exists(named));
    EXPECT_THAT(created.lexically_relative(directory).native(), testing::MatchesRegex("job[0-9a-f]+\\.tmp"));
    EXPECT_EQ(fs::status(created).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(directory).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(directory.parent_path()).permissions(), fs::perms::owner_all);
}

TEST(Files, NoUniqueNameIsMadeOutsideItsDirectory) {
    const test::ScratchDir scratch;
    const std::u16string directory = (scratch.path() / "sub").u16string();
    // Separators of either kind in the prefix or suffix could lead out of the directory. The last
    // two rows have a directory that is a Windows path and one that is a file.
    const struct {
        std::u16string directory, prefix, suffix;
    } cases[] = {
        {directory, u"../a", u""},
        {directory, u"..\\a", u""},
        {directory, u"a", u"/../../b"},
        {u"C:\\T", u"a", u""},
        {scratch.write("file", "").u16string(), u"a", u""},
    };
    for (const auto& row : cases) {
        // Also without creating the file, since a caller could go on to use the name.
        for (const bool create : {false, true}) {
            EXPECT_THROW(SFileSys::getUniqueFilename(row.directory, row.prefix, row.suffix, create, 3),
                         SFileSysException);
        }
    }
}

}  // namespace
}  // namespace TNLib400
