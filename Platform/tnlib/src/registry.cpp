#include "tnlib/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "posix.h"
#include "registry_text.h"
#include "tnlib/immortal.h"
#include "tnlib/log.h"
#include "tnlib/numbers.h"
#include "tnlib/resources.h"

namespace TNLib400 {
namespace {

using std::filesystem::path;

constexpr const char* kCompanyFolder = "quenfield";

path variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

path homeFolder() {
    if (path home = variable("HOME"); home.is_absolute()) return home;
    passwd entry{};
    passwd* found = nullptr;
    std::array<char, 4096> storage{};
    ::getpwuid_r(::geteuid(), &entry, storage.data(), storage.size(), &found);
    return found ? found->pw_dir : "/nonexistent";
}

path hiveFolder(bool ofUser) {
    if (const path root = variable("KEP_REGISTRY"); !root.empty()) return root / (ofUser ? "user" : "machine");
    if (!ofUser) return path("/etc") / kCompanyFolder;
    const path configuration = variable("XDG_CONFIG_HOME");
    return (configuration.is_absolute() ? configuration : homeFolder() / ".config") / kCompanyFolder;
}

bool staysInFolderName(char16_t unit) {
    return (unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9') || unit == u'-' || unit == u'_';
}

/// It holds no dot and no slash, so it leads nowhere else, and is never the name of a key's own files.
std::string folderName(std::u16string_view keyName) {
    std::string name;
    for (const char16_t unit : toLowerCase(keyName)) {
        if (staysInFolderName(unit)) {
            name += static_cast<char>(unit);
        } else {
            name += '%' + SAsciiStringConv::ToString(0x10000 + unit, 16).substr(1);
        }
    }
    return name;
}

/// Keeps out the other writers of a key, in this process and in others. A process that dies lets go of it.
class WriteLock {
public:
    explicit WriteLock(const path& file) : m_file(posix::open(file, O_RDWR | O_CREAT)) {
        posix::check(TEMP_FAILURE_RETRY(::flock(m_file.get(), LOCK_EX)));
    }
    /// Closing alone would leave it with a child that was forked meanwhile.
    ~WriteLock() { ::flock(m_file.get(), LOCK_UN); }

private:
    ScopedDescriptor m_file;
};

/// Values are read afresh at each use, so the damage of a file is told only when it is new: the first time, and again
/// when the file has changed since. Safe from any thread.
class DamageSeen {
public:
    static bool isNew(const path& file, std::string_view content) {
        const std::size_t fingerprint = std::hash<std::string_view>()(content);
        const std::lock_guard lock(self().m_mutex);
        const auto [told, isFirst] = self().m_told.try_emplace(file.native(), fingerprint);
        return isFirst || std::exchange(told->second, fingerprint) != fingerprint;
    }

    static void forget(const path& file) {
        const std::lock_guard lock(self().m_mutex);
        self().m_told.erase(file.native());
    }

private:
    static DamageSeen& self() {
        static const Immortal<DamageSeen> seen;
        return *seen;
    }

    std::mutex m_mutex;
    std::map<std::string, std::size_t> m_told;
};

/// The file of one key. Each operation logs its own failure, and never with the content, which may be secret.
class KeyFile {
public:
    KeyFile(bool ofUser, const std::string& key) : m_path(hiveFolder(ofUser) / key / "values.conf") {}

    /// A missing file is an empty one.
    std::optional<RegistryText> read() const try {
        const std::string stored = content();
        RegistryText text(stored);
        if (text.damagedLine() == 0) {
            DamageSeen::forget(m_path);
        } else if (DamageSeen::isNew(m_path, stored)) {
            report(formatText("is damaged in line %1", text.damagedLine()));
        }
        return text;
    } catch (const std::system_error& error) {
        report("cannot be read", error);
        return std::nullopt;
    }

    /// The lock lasts as long as this object.
    bool lock() try {
        posix::makeDirectories(m_path.parent_path());
        m_lock.emplace(m_path.native() + ".lock");
        return true;
    } catch (const std::system_error& error) {
        report("cannot be locked", error);
        return false;
    }

    bool write(std::string_view content) const try {
        posix::replaceFile(m_path, content);
        return true;
    } catch (const std::system_error& error) {
        report("cannot be written", error);
        return false;
    }

private:
    std::string content() const { return std::filesystem::exists(m_path) ? posix::readFile(m_path) : ""; }

    void report(const SWCharString& trouble) const {
        SLog(0, 0, kGivenTextMessage, {formatText("The registry file %1 %2", m_path.native(), trouble)});
    }
    void report(const char* trouble, const std::system_error& error) const {
        report(formatText("%1: %2", trouble, error.code().message()));
    }

    path m_path;
    std::optional<WriteLock> m_lock;
};

}  // namespace

void Registry::appendKey(std::u16string_view name) {
    for (SStrTok levels(name, u'\\'); levels.hasMore();) m_relativePath += folderName(levels.next()) + '/';
}

SWCharString Registry::ReadValue(std::u16string_view name) const {
    return ReadValues()[SWCharStringCI(name)];
}

Registry::Values Registry::ReadValues() const {
    const auto text = KeyFile(m_hive == Hive::User, m_relativePath).read();
    return text ? text->values() : Values();
}

bool Registry::WriteValue(std::u16string_view name, std::u16string_view data) const {
    return Update([&](Values& values) { values[SWCharStringCI(name)] = SWCharString(data); });
}

bool Registry::DeleteValue(std::u16string_view name) const {
    return Update([&](Values& values) { values.erase(SWCharStringCI(name)); });
}

bool Registry::Update(const std::function<void(Values&)>& change) const {
    KeyFile file(m_hive == Hive::User, m_relativePath);
    if (!file.lock()) return false;
    const auto text = file.read();
    if (!text || text->damagedLine() != 0) return false;
    Values values = text->values();
    change(values);
    return values == text->values() || file.write(text->rewritten(values));
}

}  // namespace TNLib400
