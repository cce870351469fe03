#pragma once

#include <cstdint>

#include "orb/any.h"
#include "orb/sequence.h"
#include "threads/locks.h"
#include "tnlib/containers.h"
#include "tnlib/export.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// Values by name, where letter case counts. Safe from any thread; hold its monitor to make several calls one step.
class KEP_API CSyncPropBag : public JTCMonitor {
public:
    virtual ~CSyncPropBag() = default;

    /// A nil object reference for an unknown name.
    CORBA_Any GetAt(const TNLib400::SWCharString& name) const;
    /// These convert nothing: an unknown name, or a value of another type, gives the empty text or 0.
    TNLib400::SWCharString GetStringAt(const TNLib400::SWCharString& name) const;
    std::int16_t GetShortAt(const TNLib400::SWCharString& name) const;
    std::int32_t GetLongAt(const TNLib400::SWCharString& name) const;
    /// In ascending order. The caller owns the sequence.
    OBWStrSeq* GetNames() const;

    void SetAt(const TNLib400::SWCharString& name, const CORBA_Any& value);
    void SetStringAt(const TNLib400::SWCharString& name, const TNLib400::SWCharString& text);
    void SetShortAt(const TNLib400::SWCharString& name, std::int16_t value);
    void SetLongAt(const TNLib400::SWCharString& name, std::int32_t value);

private:
    TNLib400::SIMap<TNLib400::SWCharString, CORBA_Any> m_values;
};

}  // namespace Keplibhelper400
