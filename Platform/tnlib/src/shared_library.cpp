#include "tnlib/shared_library.h"

#include <dlfcn.h>

#include <array>
#include <climits>
#include <string>

#include "posix.h"
#include "tnlib/format.h"

namespace TNLib400 {
namespace {

[[noreturn]] void fail(const FormatArg& what, const char* reason) {
    throw CSharedLibraryException(formatText("Cannot load %1: %2", {what, reason}));
}

/// The loader's own record, which is absolute even when it found this library through a relative path.
std::string ownDirectory() {
    static const char kInThisLibrary = 0;
    Dl_info info{};
    void* self = nullptr;
    std::array<char, PATH_MAX> directory{};
    if (::dladdr1(&kInThisLibrary, &info, &self, RTLD_DL_LINKMAP) == 0 ||
        ::dlinfo(self, RTLD_DI_ORIGIN, directory.data()) != 0) {
        fail("plug-ins", "their directory is unknown");
    }
    return directory.data();
}

}  // namespace

SWCharString CSharedLibrary::DllName2FileName(std::u16string_view name) {
    return formatText("lib%1.so", name);
}

void CSharedLibrary::LoadLibraryW(std::u16string_view fileName) {
    const auto name = posix::exactText(fileName);
    if (!name || name->find('/') != std::string::npos) fail(fileName, "not the name of a file");
    void* handle = ::dlopen((ownDirectory() + '/' + *name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) fail(fileName, ::dlerror());
    m_handle = handle;
}

void* CSharedLibrary::entryPoint(const char* name) const {
    void* handle = m_handle;
    if (!handle) fail(name, "no library is loaded");
    void* address = ::dlsym(handle, name);
    if (!address) fail(name, ::dlerror());
    return address;
}

}  // namespace TNLib400
