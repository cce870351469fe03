// The factory of a server that is configured from the central management server.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "keplibhelper/idl/kepi.h"
#include "keplibhelper/vemafactory.h"
#include "keplibhelper/wireob.h"
#include "orb/sequence.h"
#include "tnlib/arguments.h"
#include "tnlib/containers.h"
#include "tnlib/ref_count.h"
#include "tnlib/server.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

class SIConfigBuilder;
class SIConfigActualBuilder;
class SIConfigReader;
class SIConfigActualReader;

/// Names and ids of the objects that a configuration builder writes about. It is not counted: whoever hands one to a
/// builder keeps it alive for the builder's life.
class KEP_API SIConfigBuilderHelper {
public:
    using IdToNameMap = std::map<std::int32_t, TNLib400::SWCharString>;
    using NameToIdMap = std::map<TNLib400::SWCharString, std::int32_t>;

    /// Each adds the pairs that it knows to both maps, and returns false when it knows none yet.
    virtual bool getParentEnterpriseNodeNameAndIdMaps(IdToNameMap& idToName, NameToIdMap& nameToId) = 0;
    virtual bool getParentServiceNameAndIdMaps(IdToNameMap& idToName, NameToIdMap& nameToId) = 0;
    virtual bool getParentContainerNameAndIdMaps(IdToNameMap& idToName, NameToIdMap& nameToId) = 0;

protected:
    SIConfigBuilderHelper() = default;
    SIConfigBuilderHelper(const SIConfigBuilderHelper&) = default;
    SIConfigBuilderHelper& operator=(const SIConfigBuilderHelper&) = default;
    ~SIConfigBuilderHelper() = default;
};

/// A server factory that keeps a model of its own configuration (server, services, container, enterprise node,
/// install), takes it in from the central management server's messages, and publishes what the server makes of it.
///
/// A server program derives from it and overrides the notification hooks. The library calls them only from
/// triggerStateChangeNotifications(), on the caller's thread, with the model locked; the lock is recursive, so a hook
/// may query the model, make readers and publish. Every member is safe from any thread. Make it with `new`, and end it
/// with killServer(0), as VEMASimpleFactory says.
///
/// What the model stores is its own: a caller that goes on changing the message it handed in changes nothing here, and
/// what the model hands out is a bag that no later message changes.
class KEP_API VEMASimpleFactory2 : public VEMASimpleFactory, public SIConfigBuilderHelper {
public:
    class PrivateData;

    /// Thrown by value out of triggerStateChangeNotifications().
    enum STATE_ERROR : std::int32_t {
        UNKNOWN_MODEL_ERROR = 0,    ///< never thrown here; a handler may expect it
        INCOMPLETE_MODEL = 1,       ///< the message lacks the server, or the model one of its objects
        MODEL_NOT_INITIALIZED = 2,  ///< an update came before the first full message
    };

    /// The arguments are those of VEMASimpleFactory. Without a hosting server, killServer(kStopServer) ends the
    /// process.
    VEMASimpleFactory2(CORBA_ORB* orb, const TNLib400::SWCharString& name, const TNLib400::SWCharString& kind,
                       const TNLib400::SWCharString& nameServerURI, const TNLib400::SWCharString& context,
                       const TNLib400::SWCharString& interfaceSpec, const TNLib400::SWCharString& extra1,
                       const TNLib400::SWCharString& extra2, bool registerInNameService);
    /// `server` is the hosting server, whose stop() killServer(kStopServer) calls; `args` are kept for the factory's
    /// life.
    VEMASimpleFactory2(CORBA_ORB* orb, const TNLib400::SWCharString& name, const TNLib400::SWCharString& kind,
                       const TNLib400::SWCharString& nameServerURI, const TNLib400::SWCharString& context,
                       const TNLib400::SWCharString& interfaceSpec, const TNLib400::SWCharString& extra1,
                       const TNLib400::SWCharString& extra2, bool registerInNameService,
                       TNLib400::CSmartRefCountPtr<TNLib400::SIServer> server, const TNLib400::CParamLineArgs& args);
    ~VEMASimpleFactory2() override;

    // Hooks, called by triggerStateChangeNotifications(): the configuration change for a message with declared
    // parameters; the enable and the token notifications, in this order, for a message that states the wanted
    // disabled state; the audit notification for a message with audit fields. The defaults: a configuration change
    // publishes an empty configuration, valid unless a service or the container declares parameters; the token
    // notification does the same until the configuration has been found valid.
    virtual void SIConfigChangeNotification();
    virtual void SIEnableNotification(bool enable);
    virtual void SIServerTokenNotification(const TNLib400::SWCharString& token);
    virtual void SIAuditFieldsChangeNotification();
    virtual void initialize();

    /// kStopServer calls the hosting server's stop() on this thread, and ends the process with -1 when there is none or
    /// stop() throws. Any other code stops the factory as VEMASimpleFactory does.
    void killServer(std::uint16_t code) override;

    /// Takes in one message of the central management server, calls the hooks, and returns the response that the
    /// server program sends back: the publications since the last message, or a new bag. Null for a null message,
    /// for one older than the model, and for a first server object without a version; such a message is ignored.
    /// Throws STATE_ERROR, std::bad_alloc, and whatever a hook throws; the objects stored before the failure stay.
    TNLib400::CSmartRefCountPtr<const CWireObject> triggerStateChangeNotifications(const CWireObject* message);

    /// True from construction on; a message with configuration changes sets it again.
    bool isConfigStale() const;
    /// What the central management server last asked for. A new factory wants to be disabled.
    bool getDesiredEnableState() const;

    /// A new reader of the declared, or of the actual, configuration. The caller owns it. Throws std::bad_alloc.
    SIConfigReader* getConfigReader();
    SIConfigActualReader* getConfigActualReader();

    // Publication. Each writes into the response that the next message hands back, and disables the factory at once
    // when it disables the server; enabling waits for the end of that message. All need the server object of a first
    // message, and return false without it. Each holds the model lock throughout, so it comes wholly before or after
    // a message, and of two publications before one message the later decides.

    /// The actual configuration of the services (a builder of edge type 0) and of the container (edge type 1). An
    /// invalid one disables the server. False, with the response left pending, when a builder cannot write its sets,
    /// and when the server object lacks the ids of a response. Throws std::bad_alloc when memory runs out.
    bool publishConfiguration(const SIConfigActualBuilder& services, const SIConfigActualBuilder& containers,
                              bool configIsValid);
    /// A declared configuration is not the server's to publish: changes nothing and returns false.
    bool publishConfiguration(const SIConfigBuilder& services, const SIConfigBuilder& containers);
    /// True also marks the configuration valid, and takes back an error id published before it.
    bool publishServerEnabledStatus(bool enable);
    /// An error id of 0 publishes no error.
    bool publishServerDisabledWithError(std::int32_t errorId);

    /// The ids of the properties that the model reads of each kind of object, appended to `ids`. Throws std::bad_alloc.
    static void GetRequiredServerProperties(std::vector<std::int32_t>& ids);
    static void GetRequiredServiceProperties(std::vector<std::int32_t>& ids);
    static void GetRequiredInstallProperties(std::vector<std::int32_t>& ids);
    static void GetRequiredEnterpriseNodeProperties(std::vector<std::int32_t>& ids);
    static void GetRequiredContainerProperties(std::vector<std::int32_t>& ids);

    // Model queries
    // They read the model and never change it. A query that lacks the object it needs reports an assertion and
    // returns false or null, with its output as it was; outputs are appended to, never emptied. The parent objects
    // are handed out shared, since no message changes them; whatever comes of the server object is a copy.
    using ObjectList = std::vector<TNLib400::CSmartRefCountPtr<const CWireObject>>;
    using InfoObjects = OBSeqVar<OBVarSeq<KEP_KEPi_info_wire_ob>>;
    using InfoObjects3 = OBSeqVar<OBVarSeq<KEP_KEPi_info_wire_ob3>>;
    using PlaceholderMap = std::map<TNLib400::SWCharString, TNLib400::SWCharString>;

    /// Append the services, the enterprise node, or the container.
    bool getParentServiceObjects(ObjectList& out);
    bool getParentEnterpriseNodeObject(ObjectList& out);
    bool getParentContainerObject(ObjectList& out);
    /// The same objects in their IDL form. `out` is left alone when the objects are missing; a conversion that fails
    /// leaves in it the objects converted before.
    bool getParentServiceObjects(InfoObjects& out);
    bool getParentEnterpriseNodeObject(InfoObjects& out);
    bool getParentContainerObject(InfoObjects& out);
    bool getParentServiceObjects(InfoObjects3& out);
    bool getParentEnterpriseNodeObject(InfoObjects3& out);
    bool getParentContainerObject(InfoObjects3& out);
    /// For each CUID, every service that carries it, then the first of container, server, enterprise node and
    /// install that does. True also when nothing matches. The sequence forms do not read `text`.
    bool lookupSmartServerObjectsByCUID(const TNLib400::SIArray<TNLib400::SWCharString>& cuids, ObjectList& out);
    bool lookupSmartServerObjectsByCUID(const TNLib400::SIArray<TNLib400::SWCharString>& cuids,
                                        const TNLib400::SWCharString& text, InfoObjects& out);
    bool lookupSmartServerObjectsByCUID(const TNLib400::SIArray<TNLib400::SWCharString>& cuids,
                                        const TNLib400::SWCharString& text, InfoObjects3& out);
    bool getParentEnterpriseNodeNameAndIdMaps(IdToNameMap& idToName, NameToIdMap& nameToId) override;
    bool getParentServiceNameAndIdMaps(IdToNameMap& idToName, NameToIdMap& nameToId) override;
    bool getParentContainerNameAndIdMaps(IdToNameMap& idToName, NameToIdMap& nameToId) override;
    /// A copy of the edge of a hosted service or configured container, by SI_ID or by the object's name; null when
    /// there is none. Throws std::bad_alloc.
    TNLib400::CSmartRefCountPtr<const CWireObject> getServiceEdge(std::int32_t id);
    TNLib400::CSmartRefCountPtr<const CWireObject> getContainerEdge(std::int32_t id);
    TNLib400::CSmartRefCountPtr<const CWireObject> getServiceEdge(const TNLib400::SWCharString& name);
    TNLib400::CSmartRefCountPtr<const CWireObject> getContainerEdge(const TNLib400::SWCharString& name);
    /// A copy of the element of `edges` whose SI_ID is `id`, or null. Throws std::bad_alloc.
    static TNLib400::CSmartRefCountPtr<const CWireObject> GetEdgeBag(
        const TNLib400::CSmartRefCountPtr<const CWireObject>& edges, std::int32_t id);
    /// The placeholders of the install and the enterprise node, name to value; the node's win.
    bool getPlaceholderMap(PlaceholderMap& nameToValue);
    /// Value to name; of two names with one value, the one that sorts last.
    bool getInvertedPlaceholderMap(PlaceholderMap& valueToName);
    /// Copies of the server object's two edges bags, each set only when the server object has it. True when both are
    /// set. The first argument is not read, and `flagOut` is left as it is.
    bool getConfigInfo(bool flag, TNLib400::CSmartRefCountPtr<const CWireObject>& hostedServices,
                       TNLib400::CSmartRefCountPtr<const CWireObject>& configuredContainers, bool& flagOut);
    /// The CUID of the service, or of the container, of that name (exact comparison); `cuid` is written only on
    /// success.
    bool lookupParentServiceCUIDByName(const TNLib400::SWCharString& name, TNLib400::SWCharString& cuid);
    bool lookupParentServiceContainerCUIDByName(const TNLib400::SWCharString& name, TNLib400::SWCharString& cuid);
    // End of model queries

private:
    bool declaresNoParameters();
    bool publishServiceEnabledStatusHelper(bool enable, std::int32_t errorId);
    TNLib400::CSmartRefCountPtr<CWireObject> createServerUpdateObject();

    // The steps of triggerStateChangeNotifications().
    class Message;
    TNLib400::CSmartRefCountPtr<const CWireObject> takeIn(const CWireObject& message);
    void passOnToken(const CWireObject& message);
    void storeParentObjects(const Message& message);
    void requireCompleteMessage(const Message& message) const;
    bool updateServerObject(const Message& message);
    bool adoptFirstServerObject(const Message& message);
    void mergeServerObject(CWireObject& model, const Message& message);
    void adoptDesiredState();
    void callHooks(const Message& message);
    TNLib400::CSmartRefCountPtr<CWireObject> answer(const Message& message);

    std::unique_ptr<PrivateData> m_pd;
};

}  // namespace Keplibhelper400
