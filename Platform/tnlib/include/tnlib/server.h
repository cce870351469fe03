// How the library reaches the server program that hosts it.
#pragma once

#include <mutex>

#include "tnlib/export.h"
#include "tnlib/ref_count.h"

namespace TNLib400 {

/// A server program, as the library sees it.
class KEP_API SIServer : public CRefCount {
public:
    /// Ends the server, or tells its main thread to. It may be called on any thread, and more than once.
    virtual void stop() = 0;
};

/// Knows the process's one server. Safe from any thread.
class KEP_API SIServerController {
public:
    /// Null until setServer() has been called.
    static SIServerController* instance();
    /// A program calls this before it starts its factory. Null lets go of the server.
    static void setServer(CSmartRefCountPtr<SIServer> server);
    /// Has the server's stop() called on a thread of its own, and does not wait for it. The lack of a server, or of a
    /// thread, is a failed assertion.
    static void shutdown();

    CSmartRefCountPtr<SIServer> getServer() const;

private:
    mutable std::mutex m_mutex;
    CSmartRefCountPtr<SIServer> m_server;
};

}  // namespace TNLib400
