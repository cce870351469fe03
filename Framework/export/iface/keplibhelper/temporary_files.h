#pragma once

#include <utility>

#include "tnlib/export.h"
#include "tnlib/files.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// Thrown by TemporaryFiles, and made only by it: before Initialize(), or with the file-system error that it met.
class KEP_API TemporaryFilesException : public TNLib400::SFileSysException {
protected:
    friend class TemporaryFiles;

    TemporaryFilesException() : SFileSysException(u"TemporaryFiles has not been initialized") {}
    explicit TemporaryFilesException(const SFileSysException& cause) : SFileSysException(cause) {}
};

/// A server's temporary directory, root/host/instance/. Safe from any thread. Every failure is a
/// TemporaryFilesException, and so is a ".." step in a host, an instance or a sub-directory.
class KEP_API TemporaryFiles {
public:
    /// The first call that succeeds decides the directory for the whole process. An empty instance is the process id,
    /// and an empty host is "localhost".
    static const TemporaryFiles& Initialize(const TNLib400::SWCharString& instanceName,
                                            const TNLib400::SWCharString& hostName);
    /// Throws before Initialize().
    static const TemporaryFiles& GetInstance();

    /// Ends with a separator. It need not exist before GetUniqueFileName() is called.
    TNLib400::SWCharString GetServerTempDirectory() const { return m_directory; }

    /// SFileSys::getUniqueFilename() in the directory, or in its `subDirectory`.
    TNLib400::SWCharString GetUniqueFileName(const TNLib400::SWCharString& prefix, const TNLib400::SWCharString& suffix,
                                             const TNLib400::SWCharString& subDirectory, bool create, int tries) const;

protected:
    explicit TemporaryFiles(TNLib400::SWCharString directory) : m_directory(std::move(directory)) {}

    /// From the registry (see docs/registry.md), or else the system's. Throws SFileSysException when there is none.
    static TNLib400::SWCharString GetFrameworkRootTempDirectory();
    static TemporaryFiles InitializeHelper(const TNLib400::SWCharString& instanceName,
                                           const TNLib400::SWCharString& hostName);

private:
    TNLib400::SWCharString m_directory;
};

}  // namespace Keplibhelper400
