/*
 * Works out the directory for a process's temporary files, and creates unique file names in it.
 * The path is built as root, host folder and instance folder, and each name added passes through
 * directoryInside(), which refuses to climb out of its parent. Initialize() must run before
 * GetInstance(), which hands out the one shared object. File-system errors met while building the
 * path or a file name leave as TemporaryFilesException.
 */
#include "keplibhelper/temporary_files.h"

#include "keplibhelper/registry_keys.h"
#include "tnlib/format.h"
#include "tnlib/immortal.h"
#include "tnlib/locks.h"
#include "tnlib/strings.h"
#include "tnlib/system.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

// Null until Initialize() has succeeded.
constinit SInterlockedPtr<const TemporaryFiles*> g_instance{nullptr};

/// White space around a value does not count, and blanks alone are no value.
SWCharString configuredRoot() {
    // TempFiles takes precedence; next comes the folder Data under CInfoDirectory. An empty result
    // tells the caller that neither is set.
    if (SWCharString root(trimmed(InstallRootRegistry().ReadValue(u"TempFiles"))); !root.empty()) return root;
    const SWCharString infoDirectory(trimmed(OptionsRegistry().ReadValue(u"CInfoDirectory")));
    return infoDirectory.empty() ? SWCharString() : MakePath(infoDirectory, u"Data");
}

SWCharString hostFolder(SWCharString host) {
    if (host.empty()) return u"localhost";
    // A colon cannot stand in a Windows folder name, so "srv:1570" becomes "srv_1570".
    if (const std::size_t colon = host.find(u':'); colon != host.npos) host[colon] = u'_';
    return host;
}

SWCharString instanceFolder(const SWCharString& instance) {
    // Without a name the process ID is used, which keeps processes running at the same time apart.
    return instance.empty() ? formatText("%1", CSIProcess::GetCurrentProcessID()) : instance;
}

bool hasParentStep(const SWCharString& name) {
    // The added slashes let one search find the step at either end: "../x" is searched as
    // "/../x/", while "a..b" holds no such step.
    return uniformPath(u"/" + name + u"/").find(u"/../") != name.npos;
}

/// Ends with a separator. Throws SFileSysException for a name that would lead out of `parent`.
SWCharString directoryInside(const SWCharString& parent, const SWCharString& name) {
    if (hasParentStep(name)) throw SFileSysException(formatText("The name %1 leads out of %2", name, parent));
    SWCharString directory = MakePath(parent, name);
    AppendSlashToDir(directory);
    return directory;
}

}  // namespace

const TemporaryFiles& TemporaryFiles::Initialize(const SWCharString& instanceName, const SWCharString& hostName) {
    // Built by the first call that succeeds; later calls get the same object, and their arguments
    // have no effect. If building throws, the next call tries again.
    static const Immortal<TemporaryFiles> instance(InitializeHelper(instanceName, hostName));
    g_instance = &*instance;
    return *instance;
}

const TemporaryFiles& TemporaryFiles::GetInstance() {
    const TemporaryFiles* instance = g_instance;
    if (!instance) throw TemporaryFilesException();
    return *instance;
}

SWCharString TemporaryFiles::GetUniqueFileName(const SWCharString& prefix, const SWCharString& suffix,
                                               const SWCharString& subDirectory, bool create, int tries) const try {
    return SFileSys::getUniqueFilename(directoryInside(m_directory, subDirectory), prefix, suffix, create, tries);
} catch (const SFileSysException& error) {
    throw TemporaryFilesException(error);
}

SWCharString TemporaryFiles::GetFrameworkRootTempDirectory() {
    SWCharString root = configuredRoot();
    // A missing folder throws SFileSysException, which names it: files must never go to the root.
    if (root.empty()) root = SFileSys::getTempDirname();
    AppendSlashToDir(root);
    return root;
}

TemporaryFiles TemporaryFiles::InitializeHelper(const SWCharString& instanceName, const SWCharString& hostName) try {
    const SWCharString hostDirectory = directoryInside(GetFrameworkRootTempDirectory(), hostFolder(hostName));
    return TemporaryFiles(directoryInside(hostDirectory, instanceFolder(instanceName)));
} catch (const SFileSysException& error) {
    throw TemporaryFilesException(error);
}

}  // namespace Keplibhelper400
