#pragma once

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace test {

/// A new, empty directory that goes with this object, and all that it holds.
class ScratchDir {
public:
    ScratchDir() {
        std::string name = std::filesystem::temp_directory_path() / "keptest-XXXXXX";
        if (!::mkdtemp(name.data())) throw std::system_error(errno, std::generic_category(), name);
        m_path = name;
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    const std::filesystem::path& path() const { return m_path; }

    /// Writes a file, and makes the directories above it. Returns its full path.
    std::filesystem::path write(const std::filesystem::path& name, std::string_view content) const {
        std::filesystem::path file = m_path / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

private:
    std::filesystem::path m_path;
};

/// Sets an environment variable, or with null removes it, until the end of the scope. Child processes inherit it.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const char* value) : m_name(std::move(name)) {
        if (const char* before = std::getenv(m_name.c_str())) m_before = before;
        set(value);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() { set(m_before ? m_before->c_str() : nullptr); }

private:
    void set(const char* value) const { value ? ::setenv(m_name.c_str(), value, 1) : ::unsetenv(m_name.c_str()); }

    std::string m_name;
    std::optional<std::string> m_before;
};

/// An empty registry for this process and the children that it starts, until the end of the scope.
class ScratchRegistry : public ScratchDir {
public:
    ScratchRegistry() : m_variable("KEP_REGISTRY", path().c_str()) {}

private:
    ScopedEnv m_variable;
};

}  // namespace test
