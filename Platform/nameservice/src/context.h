// The name server's contexts in our terms. Every call has a time limit, and the ORB's exceptions pass.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "cos_naming.h"
#include "nameservice/name_service.h"
#include "tnlib/strings.h"

namespace NameService {

using TNLib400::SWCharString;

/// What NS_GetLastError() will say.
struct Failure {
    NS_ErrorCode code = NS_NoError;
    SWCharString text;
};

struct Key {
    SWCharString id;
    SWCharString kind;

    bool isEmpty() const { return id.empty() && kind.empty(); }
    Key inLowerCase() const { return {TNLib400::toLowerCase(id), TNLib400::toLowerCase(kind)}; }
    bool matches(const Key& pattern) const;
    /// The pattern that matches just this key.
    Key asPattern() const;
};

struct Binding {
    Key key;
    bool isContext;
    /// As the name server spells it.
    CosNaming_Name name;
};

class Context {
public:
    explicit Context(IOP_IOR ior);

    bool isNamingContext() const;
    /// In the order of their ids.
    std::vector<Binding> list(const Key& pattern) const;
    /// None when the binding has gone since it was listed.
    std::optional<IOP_IOR> resolve(const Binding& binding) const;

    /// False when the name is bound already, in this very spelling.
    bool bind(const Key& key, CORBA_Object* object) const;
    /// Does nothing when the name is bound already.
    void bindNewContext(const Key& key) const;
    /// Removes the binding if it still leads to `holder`.
    bool unbind(const Binding& binding, const IOP_IOR& holder) const;

private:
    CosNaming_NamingContext_var m_context;
};

bool isSameObject(const IOP_IOR& left, const IOP_IOR& right);
/// Whether the object says in time that it exists.
bool isAlive(CORBA_Object* object);

/// A peer that has restarted breaks the connection that was open to it. The next call makes a new one.
auto onceMoreIfCutOff(const auto& work) {
    try {
        return work();
    } catch (const CORBA_COMM_FAILURE&) {
        return work();
    }
}

}  // namespace NameService
