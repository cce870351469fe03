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

    struct KEP_API Exception_LoadingFile {
        TNLib400::SWCharString path;
        /// May be empty.
        TNLib400::SWCharString message;
    };

    static bool Initialize_BeforeORBInit(const TNLib400::CParamLineArgs& args, ServerType type);
    static bool Initialize_BeforeORBInit(const TNLib400::CParamLineArgs& args, const TNLib400::Registry& registry,
                                         ServerType type);

    static bool Initialize_BeforeBOAInit(const TNLib400::CParamLineArgs& args);
    static bool Initialize_BeforeBOAInit(const TNLib400::CParamLineArgs& args, const TNLib400::Registry& registry);

    /// Throws the two exceptions above, the three of FSSL_Manager, and the ORB's. After a failure the ORB refuses to
    /// call and to serve, until another try succeeds.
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
