#pragma once

#include "tnlib/export.h"

namespace Keplibhelper400 {

/// What the start-up code asks and sets before the process's ORB is made, on the thread that makes it.
class KEP_API CORBA_Init {
public:
    /// Whether the process's ORB exists. This never makes it.
    static bool WasInitialized();

    /// Tells the ORB, before it is made, the registry's SOCKS servers through which this process is reached. A server
    /// of an unknown version is reported, and then none is told.
    static void AddSocksProperty();
};

}  // namespace Keplibhelper400
