#include "tnlib/files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "posix.h"
#include "tnlib/format.h"

namespace TNLib400 {
namespace {

constexpr std::u16string_view kSeparators = u"/\\";

bool isSeparator(char16_t character) {
    return kSeparators.find(character) != kSeparators.npos;
}

bool startsWithDrive(std::u16string_view path) {
    return path.size() >= 2 && path[1] == u':' && (path[0] | 0x20) >= u'a' && (path[0] | 0x20) <= u'z';
}

char16_t separatorOf(std::u16string_view path) {
    return startsWithDrive(path) || path.starts_with(u'\\') ? u'\\' : u'/';
}

[[noreturn]] void fail(std::errc reason) {
    throw std::system_error(std::make_error_code(reason));
}

/// The system would take a path of the other form for a name in the working directory.
std::filesystem::path systemPath(std::u16string_view path) {
    if (separatorOf(path) != u'/') fail(std::errc::no_such_file_or_directory);
    const auto exact = posix::exactText(uniformPath(path));
    if (!exact) fail(std::errc::invalid_argument);
    return *exact;
}

SWCharString randomName(std::u16string_view prefix, std::u16string_view suffix) {
    std::uint64_t number = 0;
    posix::check(TEMP_FAILURE_RETRY(::getrandom(&number, sizeof number, 0)));
    SWCharString name = formatText("%s%x%s", prefix, number, suffix);
    if (std::any_of(name.begin(), name.end(), isSeparator)) fail(std::errc::invalid_argument);
    return name;
}

/// Why std::filesystem::temp_directory_path() failed, with the first variable that is set of those that it reads, in
/// its order, or "/tmp" when none is. A variable that is set but empty names no path that could be shown.
std::string whyNoTemporaryDirectory(const std::error_code& error) {
    for (const char* variable : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
        const char* const path = ::secure_getenv(variable);
        if (!path) continue;
        if (!*path) return std::string("that ") + variable + " names: the variable is empty";
        return std::string(path) + ", which " + variable + " names: " + error.message();
    }
    return "/tmp: " + error.message();
}

/// False when the name is taken.
bool claim(const std::filesystem::path& file, bool create) try {
    if (create) return static_cast<bool>(posix::open(file, O_WRONLY | O_CREAT | O_EXCL));
    return !std::filesystem::exists(std::filesystem::symlink_status(file));
} catch (const std::system_error& error) {
    if (error.code() != std::errc::file_exists) throw;
    return false;
}

}  // namespace

SWCharString uniformPath(std::u16string_view path) {
    SWCharString uniform(path);
    std::replace_if(uniform.begin(), uniform.end(), isSeparator, separatorOf(path));
    return uniform;
}

void AppendSlashToDir(SWCharString& directory) {
    directory = uniformPath(directory);
    if (const char16_t separator = separatorOf(directory); !directory.ends_with(separator)) directory += separator;
}

void StripSlashOffDirBegin(SWCharString& directory) {
    directory.erase(0, directory.find_first_not_of(kSeparators));
}

SWCharString MakePath(std::u16string_view directory, std::u16string_view name) {
    if (directory.empty()) return uniformPath(name);
    SWCharString path(directory), relative(name);
    AppendSlashToDir(path);
    StripSlashOffDirBegin(relative);
    return uniformPath(path + relative);
}

SAnsiString SFile::readAll(std::u16string_view path) try {
    return posix::readFile(systemPath(path));
} catch (const std::system_error& error) {
    throw SFileException(formatText("Cannot read the file %1: %2", path, error.code().message()));
}

SWCharString SFileSys::getTempDirname() try {
    return readableWide(std::filesystem::temp_directory_path().native());
} catch (const std::filesystem::filesystem_error& error) {
    throw SFileSysException(
        formatText("Cannot find the temporary directory %1", whyNoTemporaryDirectory(error.code())));
}

SWCharString SFileSys::getUniqueFilename(std::u16string_view directory, std::u16string_view prefix,
                                         std::u16string_view suffix, bool create, int tries) try {
    posix::makeDirectories(systemPath(directory));
    for (int left = std::max(tries, 1); left > 0; --left) {
        SWCharString path = MakePath(directory, randomName(prefix, suffix));
        if (claim(systemPath(path), create)) return path;
    }
    fail(std::errc::file_exists);
} catch (const std::system_error& error) {
    throw SFileSysException(formatText("Cannot make a file name in %1: %2", directory, error.code().message()));
}

}  // namespace TNLib400
