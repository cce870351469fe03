#pragma once

#include "keplibhelper/idl/implserv.h"
#include "name_service_library.h"
#include "threads/terminating_thread.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// Tries to register a factory until that succeeds or it is stopped. When the name is refused, it has the hosting
/// server shut down.
class VEMASimpleFactoryNSThread : public TNLib400::TerminatingThread {
public:
    /// Takes a duplicate of `handle`, and holds `factory` until it ends.
    VEMASimpleFactoryNSThread(void* handle, ImplServ_VEMAFactory* factory, TNLib400::SWCharString name,
                              TNLib400::SWCharString kind, TNLib400::SWCharString context,
                              TNLib400::SWCharString socksPart, TNLib400::SWCharString nameServerPart);
    ~VEMASimpleFactoryNSThread() override { releaseHandle(); }

    /// To be asked after join().
    bool hasBound() const { return m_outcome == Outcome::Bound; }

private:
    enum class Outcome { Open, Bound, Refused };

    void run() override;
    Outcome attempt();
    bool reconnect();
    Outcome bind();
    void releaseHandle();

    const NameServiceLibrary& m_library = NameServiceLibrary::instance();
    void* m_hNameServer;
    const TNLib400::SWCharString m_name;
    const TNLib400::SWCharString m_kind;
    const TNLib400::SWCharString m_context;
    const TNLib400::SWCharString m_nameServerPart;
    const TNLib400::SWCharString m_socksPart;
    const std::int32_t m_retryInterval = 5000;
    ImplServ_VEMAFactory_var m_factory;
    Outcome m_outcome = Outcome::Open;
};

}  // namespace Keplibhelper400
