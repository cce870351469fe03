#include "posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "tnlib/strings.h"

namespace TNLib400 {

ScopedDescriptor::~ScopedDescriptor() {
    if (m_descriptor >= 0) ::close(m_descriptor);
}

namespace posix {
namespace {

void writeAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        bytes.remove_prefix(check(TEMP_FAILURE_RETRY(::write(descriptor, bytes.data(), bytes.size()))));
    }
}

void writeNewFile(const std::filesystem::path& file, std::string_view content) {
    const ScopedDescriptor descriptor = open(file, O_WRONLY | O_CREAT | O_EXCL);
    writeAll(descriptor.get(), content);
    check(TEMP_FAILURE_RETRY(::fsync(descriptor.get())));
}

}  // namespace

std::optional<std::string> exactText(std::u16string_view text) {
    std::string narrow = SAnsiStringFromWide(text);
    if (narrow.find('\0') != std::string::npos || (narrow == "?" && text != u"?")) return std::nullopt;
    return narrow;
}

long check(long result) {
    if (result == -1) throw std::system_error(errno, std::generic_category());
    return result;
}

ScopedDescriptor open(const std::filesystem::path& file, int flags) {
    const long descriptor = check(TEMP_FAILURE_RETRY(::open(file.c_str(), flags | O_CLOEXEC, S_IRUSR | S_IWUSR)));
    return ScopedDescriptor(static_cast<int>(descriptor));
}

std::string readFile(const std::filesystem::path& file) {
    const ScopedDescriptor descriptor = open(file, O_RDONLY);
    std::string content;
    std::array<char, 4096> buffer{};
    while (const long count = check(TEMP_FAILURE_RETRY(::read(descriptor.get(), buffer.data(), buffer.size())))) {
        content.append(buffer.data(), count);
    }
    return content;
}

void replaceFile(const std::filesystem::path& file, std::string_view content) {
    const std::filesystem::path draft = file.native() + ".new";
    std::filesystem::remove(draft);
    writeNewFile(draft, content);
    std::filesystem::rename(draft, file);
    ::fsync(open(file.parent_path(), O_RDONLY | O_DIRECTORY).get());
}

void makeDirectories(const std::filesystem::path& directory) {
    std::filesystem::path made;
    for (const std::filesystem::path& step : directory) {
        made /= step;
        if (!std::filesystem::exists(made) && ::mkdir(made.c_str(), S_IRWXU) != 0 && errno != EEXIST) check(-1);
    }
    if (!std::filesystem::is_directory(directory)) throw std::system_error(ENOTDIR, std::generic_category());
}

}  // namespace posix
}  // namespace TNLib400
