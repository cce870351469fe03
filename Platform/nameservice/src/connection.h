#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "context.h"

namespace NameService {

/// What a handle and its duplicates share. An operation connects if need be, and throws a Failure or one of the ORB's
/// exceptions. Safe from any thread; no lock is held during a call.
class Connection {
public:
    explicit Connection(CORBA_ORB_var orb) : m_orb(std::move(orb)) {}

    void connect(std::u16string_view uri);
    /// Makes the next operation connect again.
    void drop();

    void bind(const Key& context, const Key& item, CORBA_Object* object);
    void unbind(const Key& context, const Key& item);
    std::vector<Naming_Context_Info> find(const Key& contextPattern, const Key& itemPattern);
    SWCharString firstIdOfKind(const SWCharString& kind);

private:
    using Path = std::vector<SWCharString>;

    static Path pathOf(const Key& context, const Key& item);
    Context root();
    std::vector<Context> contexts(const Key& pattern);
    Context makeContext(const Key& key);
    std::optional<IOP_IOR> registeredAt(const Path& path);

    const CORBA_ORB_var m_orb;
    std::mutex m_mutex;
    SWCharString m_uri;
    std::optional<Context> m_root;
    std::map<Path, IOP_IOR> m_registered;
};

}  // namespace NameService
