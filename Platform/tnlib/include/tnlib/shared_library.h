#pragma once

#include <atomic>
#include <string_view>

#include "tnlib/exception.h"
#include "tnlib/export.h"
#include "tnlib/strings.h"

namespace TNLib400 {

/// Thrown by CSharedLibrary. Its text names what could not be loaded, and why.
class KEP_API CSharedLibraryException : public SException {
public:
    using SException::SException;
};

/// A plug-in. It is never unloaded, so its entry points stay good until the process ends. Safe from any thread.
class KEP_API CSharedLibrary {
public:
    /// "name" gives "libname.so".
    static SWCharString DllName2FileName(std::u16string_view name);

    /// Loads the file of that name from the directory that holds this library, and looks nowhere else. Throws
    /// CSharedLibraryException, also for a name with a directory in it.
    void LoadLibraryW(std::u16string_view fileName);

    /// Never null: throws CSharedLibraryException when the entry point is missing, or nothing is loaded.
    template <class Function>
    Function* GetFunction(const char* name) const {
        return reinterpret_cast<Function*>(entryPoint(name));
    }

private:
    void* entryPoint(const char* name) const;

    std::atomic<void*> m_handle{nullptr};
};

}  // namespace TNLib400
