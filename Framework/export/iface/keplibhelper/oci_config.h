#pragma once

#include "orb/orb.h"
#include "tnlib/arguments.h"
#include "tnlib/export.h"
#include "tnlib/registry.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// Chooses the ORB's transports and sets up SSL; docs/transport.md lists the settings. Call the three steps in their
/// order, on one thread, before the first call and the first servant. Each returns true or throws.
class KEP_API OCI_Config {
public:
    enum ServerType {
        /// The process connects by every transport that it has, whatever the protocol.
        eKeepConnectors = 0,
        eClient = 2,
    };

    /// A setting that SSL needs is empty.
    struct KEP_API Exception_MissingArgument {
        TNLib400::SWCharString argument;
    };

    /// A file that SSL needs cannot be read, or a setting holds a private key in place of its file's name. `path` is
    /// the file's path, or where the setting was found when its text cannot be shown: a key, or a pass-phrase file's
    /// name that may be the pass phrase itself.
    struct KEP_API Exception_LoadingFile {
        TNLib400::SWCharString path;
        /// Why, in the system's words; empty when the SSL plug-in refused the file.
        TNLib400::SWCharString message;
    };

    static bool Initialize_BeforeORBInit(const TNLib400::CParamLineArgs& args, ServerType type);
    static bool Initialize_BeforeORBInit(const TNLib400::CParamLineArgs& args, const TNLib400::Registry& registry,
                                         ServerType type);

    static bool Initialize_BeforeBOAInit(const TNLib400::CParamLineArgs& args);
    static bool Initialize_BeforeBOAInit(const TNLib400::CParamLineArgs& args, const TNLib400::Registry& registry);

    /// Throws the two exceptions above, the three of FSSL_Manager, and the ORB's. A key file that cannot be read is
    /// an Exception_LoadingFile, as a certificate file is; FSSL_Manager::BadKey is for one that was read and could not
    /// be decoded. No exception, log entry or trace shows a key's text or the pass phrase. After a failure the ORB
    /// refuses to call and to serve, until another try succeeds.
    static bool Initialize_AfterORBBOAInit(const TNLib400::CParamLineArgs& args, const CORBA_ORB_var& orb,
                                           const CORBA_BOA_var& boa);
    static bool Initialize_AfterORBBOAInit(const TNLib400::CParamLineArgs& args, const TNLib400::Registry& registry,
                                           const CORBA_ORB_var& orb, const CORBA_BOA_var& boa);

    /// The same, with TNLib400::SIServerException in place of the first five.
    static bool Initialize_AfterORBBOAInit_Server(const TNLib400::CParamLineArgs& args, const CORBA_ORB_var& orb,
                                                  const CORBA_BOA_var& boa);
    static bool Initialize_AfterORBBOAInit_Server(const TNLib400::CParamLineArgs& args,
                                                  const TNLib400::Registry& registry, const CORBA_ORB_var& orb,
                                                  const CORBA_BOA_var& boa);
};

}  // namespace Keplibhelper400
