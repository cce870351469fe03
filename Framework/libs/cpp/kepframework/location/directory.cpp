// Server and service objects, asked of the central server's info store.
#include "kepframework/directory.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "answer_refused.h"
#include "at_exit.h"
#include "kepframework/framework_exception.h"
#include "kepframework/server_spec.h"
#include "kepframework/service_mgr.h"
#include "keplibhelper/client_exception.h"
#include "keplibhelper/idl/kep.h"
#include "keplibhelper/service_names.h"
#include "keplibhelper/wireobjhelper.h"
#include "property_text.h"
#include "server_not_found.h"
#include "threads/thread.h"
#include "tnlib/input_limits.h"
#include "tnlib/numbers.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

constexpr std::int32_t kBatchSize = 1200;

using Ids = SISet<std::int32_t>;
using Names = SISet<SWCharString>;

/// The text of a literal of the query language: a quote is written twice, so that no value can end the literal.
SWCharString escaped(const SWCharString& value) {
    SWCharString text;
    for (const char16_t c : value) {
        text += c;
        if (c == u'\'') text += u'\'';
    }
    return text;
}

/// What a user reads of a system exception. A limit that an answer met is named too, with its figure.
SWCharString reasonOf(const CORBA_SystemException& error) {
    SWCharString reason = GenericClientException(error).get_Reason();
    if (dynamic_cast<const CORBA_IMP_LIMIT*>(&error)) reason += SWCharStringFromAnsi(error.reason());
    return reason;
}

/// Code 10 for a query that a system exception ended, naming `argument`. An answer refused at a limit is final.
[[noreturn]] void throwQueryFailure(const CORBA_SystemException& error, const SWCharString& argument) {
    const SWCharString reason = reasonOf(error);
    if (dynamic_cast<const CORBA_IMP_LIMIT*>(&error)) {
        throw AnswerRefused(KEPFrameworkException::CORBA_SYSTEM_ERROR, reason.c_str(), 61301, argument.c_str());
    }
    throw KEPFrameworkException(KEPFrameworkException::CORBA_SYSTEM_ERROR, reason.c_str(), 61301, argument.c_str());
}

SWCharString detailsOf(const KEP_kep_abuse& error) {
    return SWCharString(error.details.view());
}

SWCharString decimal(std::int32_t value) {
    return SWCharStringConv::ToString(value);
}

/// The kind of server whose query also fetches the cluster's name.
bool isClusterQuery(const SWCharString& kind) {
    return kind == ServerKinds::UNSPECIFIED || kind == ServerKinds::CMS;
}

SWCharString whereClause(const ServerSpec& spec, int matchMode) {
    SWCharString where;
    if (isClusterQuery(spec.getKind())) where += u"(SI_ID=" + decimal(RawCMSDirectory::CLUSTER_INFO_OBJID) + u") OR ";
    where += u"(SI_PARENTID=16";
    if (!spec.getKind().empty()) where += u" AND SI_SERVER_KIND = '" + escaped(spec.getKind()) + u"'";
    if (!spec.getName().empty()) {
        where += (matchMode == 0 ? u" AND SI_NAME = '" : u" AND SI_NAME like '") + escaped(spec.getName()) + u"'";
    }
    return where + u")";
}

SWCharString serverQuery(const ServerSpec& spec, const SWCharString& properties, int matchMode) {
    SWCharString selected = properties;
    if (isClusterQuery(spec.getKind())) selected += u", SI_CLUSTER_NAME";
    return u"SELECT " + selected + u" FROM CI_SYSTEMOBJS WHERE " + whereClause(spec, matchMode) +
           u" ORDER BY SI_NAME ASC";
}

[[noreturn]] void throwNothingFound(const SWCharString& query, const ServerSpec& spec) {
    throwServerNotFound(query.c_str(), spec);
}

std::int32_t longOf(const CPropWireObject& bag, std::int32_t id) {
    std::int32_t value = 0, flags = 0;
    return bag.GetProperty(id, value, flags) ? value : 0;
}

/// Takes the object that names the cluster out of `servers`, and gives each server that cluster. Throws as when
/// nothing is found if there is no such object, no name in it, or no server beside it.
void applyCluster(ServerBags& servers, const SWCharString& query, const ServerSpec& spec) {
    SWCharString cluster;
    for (std::uint32_t i = 0; i < servers.GetSize(); ++i) {
        if (longOf(*servers[i], WP_SI_ID_N) != RawCMSDirectory::CLUSTER_INFO_OBJID) continue;
        cluster = textOf(*servers[i], WP_SI_CLUSTER_NAME_N);
        servers.RemoveAt(i);
        break;
    }
    if (cluster.empty() || servers.IsEmpty()) throwNothingFound(query, spec);
    for (const auto& bag : servers) bag->SetProperty(WP_SI_CLUSTER_NAME_N, u"@" + cluster);
}

void markGroupMembers(const ServerBags& servers, const Names& members, std::int32_t group) {
    for (const auto& bag : servers) {
        bag->SetProperty(WP_SI_GROUP_ID_N, members.contains(textOf(*bag, WP_SI_NAME_N)) ? group : 0);
    }
}

/// The memory that an object of an answer will make the client hold, reckoned from what came, before its bag is made:
/// more than was measured for its bag and its entry in a handler's cache together, for any kind of property, so that
/// small texts hide no large bags.
std::size_t heldBytesOf(const KEP_KEPi_info_wire_ob3& object) {
    const std::string_view properties = object.propBag.view();
    const std::size_t textBytes = object.name.view().size() * sizeof(char16_t) + properties.size();
    const auto propertyCount = static_cast<std::size_t>(std::count(properties.begin(), properties.end(), '&')) + 1;
    return kQueryObjectBytes + kQueryPropertyBytes * propertyCount + kQueryTextFactor * textBytes;
}

/// The size of an answer so far, which refuses an answer that would never end or outgrow its memory: too many
/// batches, too many in a row with no object while the server says that more come, or objects that would hold more
/// memory than one answer may.
class AnswerBound {
public:
    /// Counts a batch before its objects are made. A missing batch counts as an empty one.
    void add(const KEP_KEPi_InfoWireObjects3_var& batch) {
        ++m_batches;
        m_empty = batch && batch->length() > 0 ? 0 : m_empty + 1;
        if (!batch) return;
        for (const KEP_KEPi_info_wire_ob3& object : *batch) m_held += heldBytesOf(object);
        if (m_held > kMaxQueryAnswerMemory) {
            throw CORBA_IMP_LIMIT("the answer to a query of the info store would hold " + mebibytes(m_held) +
                                  " MiB, more than the " + mebibytes(kMaxQueryAnswerMemory) +
                                  " MiB that one answer may hold");
        }
    }
    /// Called when the server says that more come, before the next batch is asked for.
    void expectMore() const {
        if (m_empty >= kMaxEmptyBatches) {
            throw CORBA_IMP_LIMIT("the info store says that more come, but brought nothing in " +
                                  std::to_string(m_empty) + " batches in a row, the most that one answer may have");
        }
        if (m_batches >= kMaxQueryBatches) {
            throw CORBA_IMP_LIMIT("the info store says that more come after " + std::to_string(m_batches) +
                                  " batches, the most that one answer may have");
        }
    }

private:
    /// Rounded up, so that a figure past the limit never reads as the limit.
    static std::string mebibytes(std::size_t bytes) {
        constexpr std::size_t kMebibyte = std::size_t{1} << 20;
        return std::to_string((bytes + kMebibyte - 1) / kMebibyte);
    }

    int m_batches = 0;
    int m_empty = 0;
    std::size_t m_held = 0;
};

/// Frees the server's iterator once: by free(), whose failure passes on, or else quietly when the scope ends.
class IteratorRelease {
public:
    explicit IteratorRelease(KEP_KEPi_InfoObjectWireIteratorEx3* iterator) : m_iterator(iterator) {}
    IteratorRelease(const IteratorRelease&) = delete;
    IteratorRelease& operator=(const IteratorRelease&) = delete;
    ~IteratorRelease() {
        try {
            free();
        } catch (const CORBA_Exception& error) {
            TN_TRACE("Warning - find(): failed to release the iterator, %1", error.what());
        }
    }

    void free() {
        if (auto* iterator = std::exchange(m_iterator, nullptr)) iterator->free();
    }

private:
    KEP_KEPi_InfoObjectWireIteratorEx3* m_iterator;
};

}  // namespace

void RawCMSDirectory::find(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& sessionUri,
                           const SWCharString& properties, int matchMode, ServerBags& servers) {
    const JTCAdoptCurrentThread adopt;
    servers.RemoveAll();
    const SWCharString cms = spec->getCMS();
    try {
        const OBObjVar<KEP_KEPi_InfoStoreEx3> infoStore = getInfoStore(spec, sessionUri);
        if (!infoStore) {
            TN_FAIL("infoStore", "Failed to narrow down the infoStore stub");
            return;
        }
        const AtExit release([&] { freeResource(infoStore); });
        Names members;
        if (spec->getGroupMode() != ServerSpec::GROUP_UNSPECIFIED) {
            Ids visited;
            buildServerGroupInfo({spec->getGroup()}, infoStore, visited, members);
        }
        const SWCharString query = serverQuery(*spec, properties, matchMode);
        doQuery(infoStore, query, servers);
        if (servers.IsEmpty()) throwNothingFound(query, *spec);
        if (isClusterQuery(spec->getKind())) applyCluster(servers, query, *spec);
        markGroupMembers(servers, members, spec->getGroup());
    } catch (const KEP_kep_abuse& error) {
        TN_TRACE("Warning - find(): server error, errorCode:%1, details:%2, server:%3", error.errCode, detailsOf(error),
                 cms);
        throw KEPFrameworkException(KEPFrameworkException::SERVER_ERROR, detailsOf(error).c_str(), 61304, cms.c_str());
    } catch (const CORBA_SystemException& error) {
        TN_TRACE("Warning - find(): system exception, reason:%1, server: %2", reasonOf(error), cms);
        throwQueryFailure(error, cms);
    }
}

OBObjVar<KEP_KEPi_InfoStoreEx3> RawCMSDirectory::getInfoStore(const CSmartRefCountPtr<ServerSpec>& spec,
                                                              const SWCharString& sessionUri) {
    CSmartRefCountPtr<ServerSpec> cmsSpec = withFrameworkMemory(
        [&] { return makeRef<ServerSpec>(spec->getCMS(), ServerKinds::CMS, spec->getCMS(), spec->getCluster()); });
    const CSmartRefCountPtr<IServiceMgr> manager = ServiceMgrFactory::getServiceMgr();
    const CORBA_Object_var object =
        manager ? manager->getUnmanagedService(NativeChar_Services::KEPi_IInfoStore, cmsSpec, sessionUri) : nullptr;
    if (!object) {
        TN_FAIL("object", "Failed to get InfoStore service from cms");
        return nullptr;
    }
    try {
        return KEP_KEPi_InfoStoreEx3::_narrow(object);
    } catch (const CORBA_SystemException& error) {
        TN_TRACE("CInfoStore::Initialize() -System Exception :  narrow fail on KEP_KEPi_InfoStoreEx, reason:%1",
                 reasonOf(error));
    } catch (...) {
        TN_TRACE("CInfoStore::Initialize() -General Exception : narrow fail on KEP_KEPi_InfoStoreEx");
    }
    return nullptr;
}

void RawCMSDirectory::doQuery(KEP_KEPi_InfoStoreEx3* infoStore, const SWCharString& query, ServerBags& servers) {
    const JTCAdoptCurrentThread adopt;
    TN_TRACE("Query from cms: %1", query);
    KEP_KEPi_InfoWireObjects3_var batch;
    OBObjVar<KEP_KEPi_InfoObjectWireIteratorEx3> rest;
    const std::int32_t result = infoStore->queryEx3(kBatchSize, 0, query.c_str(), batch.out(), rest.out());
    IteratorRelease release(rest);
    TN_TRACE("RawCMSDirectory::QueryEx() returned %1 objects\n", result);
    AnswerBound bound;
    bound.add(batch);
    if (batch) unpackToBag(*batch, servers);
    for (CORBA_Boolean more = rest != nullptr; more;) {
        bound.expectMore();
        more = false;
        rest->getNextBatchEx3(kBatchSize, batch.out(), more);
        bound.add(batch);
        if (batch) unpackToBag(*batch, servers);
    }
    release.free();
}

void RawCMSDirectory::unpackToBag(const KEP_KEPi_InfoWireObjects3& results, ServerBags& servers) {
    for (std::uint32_t i = 0; i < results.length(); ++i) {
        const KEP_KEPi_info_wire_ob3& object = results[i];
        withFrameworkMemory([&] {
            CSmartRefCountPtr<CPropWireObject> bag = makeRef<CPropWireObject>();
            bag->Set(SAsciiString(object.propBag.view()));
            bag->SetProperty(WP_SI_NAME_N, SWCharString(object.name.view()));
            bag->SetProperty(WP_SI_ID_N, static_cast<std::int32_t>(object.uid));
            servers.Add(std::move(bag));
        });
    }
}

void RawCMSDirectory::buildServerGroupInfo(const Ids& groupIds, KEP_KEPi_InfoStoreEx3* infoStore, Ids& visitedIds,
                                           Names& memberNames) {
    SWCharString idList;
    for (const std::int32_t id : groupIds) {
        if (visitedIds.insert(id).second) idList += decimal(id) + u",";
    }
    if (idList.empty()) return;
    idList.pop_back();
    const SWCharString query =
        u"SELECT SI_GROUP_MEMBERS, SI_SUBGROUPS FROM CI_SYSTEMOBJECTS WHERE SI_OBTYPE = 17 AND SI_ID in (" + idList +
        u")";
    ServerBags groups;
    doQuery(infoStore, query, groups);
    if (groups.IsEmpty()) {
        throw KEPFrameworkException(KEPFrameworkException::SERVER_GROUP_NOT_FOUND, query.c_str(), 61305,
                                    idList.c_str());
    }
    for (const auto& group : groups) {
        getManagedProperties(*group, WP_SI_GROUP_MEMBERS_N, memberNames);
        Ids subgroups;
        getManagedProperties(*group, WP_SI_SUBGROUPS_N, subgroups);
        if (!subgroups.empty()) buildServerGroupInfo(subgroups, infoStore, visitedIds, memberNames);
    }
}

namespace {

bool readMember(const CWireObject& list, std::int32_t id, SWCharString& value) {
    return list.GetPropString(id, value) != 0;
}

bool readMember(const CWireObject& list, std::int32_t id, std::int32_t& value) {
    return list.GetPropLong(id, value) != 0;
}

/// Walks the members that are there, so that a count from the server costs nothing by itself.
template <class Value, class Set>
void readMembers(CPropWireObject& bag, std::int32_t propId, Set& members) {
    CTopLevelPropWireObjectPtr list;
    if (bag.GetPropertyBag(propId, list) != CPropWireObject::eNoError || !list) return;
    list->SetMemberManagedProperties(WP_SI_TOTAL_N, u"");
    for (const auto& member : ListElements(*list)) {
        Value value{};
        if (readMember(*list, member.id(), value)) members.insert(value);
    }
}

}  // namespace

void RawCMSDirectory::getManagedProperties(CPropWireObject& bag, std::int32_t propId, Names& names) {
    readMembers<SWCharString>(bag, propId, names);
}

void RawCMSDirectory::getManagedProperties(CPropWireObject& bag, std::int32_t propId, Ids& ids) {
    readMembers<std::int32_t>(bag, propId, ids);
}

void RawCMSDirectory::freeResource(KEP_KEPi_InfoStoreEx3* infoStore) {
    if (!infoStore) return;
    try {
        infoStore->free();
    } catch (const CORBA_SystemException& error) {
        TN_TRACE("Warning - find(): failed to release resource, reason:%1", reasonOf(error));
    } catch (...) {
        TN_TRACE("Warning - find(): failed to release resource, unknown exception");
    }
}

void ServerServiceDirectory::find(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& sessionUri,
                                  const SWCharString& properties, int /*matchMode*/, ServerBags& servers) {
    const JTCAdoptCurrentThread adopt;
    const SWCharString kind = spec->getKind();
    try {
        const OBObjVar<KEP_KEPi_InfoStoreEx3> infoStore = getInfoStore(spec, sessionUri);
        if (!infoStore) {
            TN_FAIL("infoStore", "Failed to narrow down the infoStore stub");
            return;
        }
        const AtExit release([&] { freeResource(infoStore); });
        doQuery(infoStore, u"SELECT " + properties + u" FROM CI_SYSTEMOBJS WHERE SI_PARENTID = 52 ORDER BY SI_NAME ASC",
                servers);
    } catch (const KEP_kep_abuse& error) {
        TN_TRACE("Warning - find(): failed to find service info, errorCode:%1, details:%2, server kind:%3",
                 error.errCode, detailsOf(error), kind);
        throw KEPFrameworkException(KEPFrameworkException::SERVER_ERROR, detailsOf(error).c_str(), 61304, kind.c_str());
    } catch (const CORBA_SystemException& error) {
        TN_TRACE("Warning - find(): system exception, reason:%1, server kind: %2", reasonOf(error), kind);
        throwQueryFailure(error, kind);
    }
}

}  // namespace Keplibhelper400
