/*
 * Exercises the name service client library against a real name server, through the functions the
 * library exports. Each test registers servants of a loopback ORB under a context and a name, then
 * looks them up, removes them or checks the error code. The fixture starts the server before its
 * client connects. Some tests stop and restart it to see that handles survive, and others use
 * several handles to see who owns a name.
 */
#include "nameservice/name_service.h"

#include <gmock/gmock.h>

#include <array>
#include <span>
#include <vector>

#include "support/name_server.h"
#include "support/orb.h"
#include "tnlib/query_string.h"
#include "tnlib/shared_library.h"

namespace {

using namespace TNLib400;
using testing::ElementsAre;
using testing::IsEmpty;

// Looks the function up by its exported name, so a missing export shows here and not at link time.
template <class Function>
Function* entryPoint(const char* name) {
    CSharedLibrary library;
    library.LoadLibraryW(CSharedLibrary::DllName2FileName(kNameServiceLibrary));
    return library.GetFunction<Function>(name);
}

// The header's declaration supplies the type and the same word supplies the symbol's name, so the
// two cannot drift apart.
#define CALL(name) entryPoint<decltype(name)>(#name)

// Starts from zeros, so an omitted kind is an empty text.
ID_Kind_Struct key(std::u16string_view id, std::u16string_view kind = {}) {
    ID_Kind_Struct filled{};
    CopyStringN(filled.id, MAX_NCKEY_ID_LENGTH, id);
    CopyStringN(filled.kind, MAX_NCKEY_KIND_LENGTH, kind);
    return filled;
}

struct Servant : CORBA_Object_skel {};

/// A servant for the length of a scope.
struct Served {
    // A test may have called end() already, in which case the object is disconnected a second time
    // here.
    ~Served() { end(); }
    void end() const { test::loopbackOrb()->disconnect(object); }

    const CORBA_Object_var object = new Servant;
};

/// A handle. Its operations give the error code, and name items of the kind "kind".
struct Client {
    // The call both fills the handle and reports success. A failed connection can still leave a
    // usable handle, so the result is kept apart.
    explicit Client(const SWCharString& uri)
        : isConnected(CALL(NS_InitNameService)(test::loopbackOrb(), &handle, uri.c_str(), false)) {}
    // Shares the connection of the other handle. isConnected stays false in a copy, since no
    // connection was attempted.
    Client(const Client& other) : handle(CALL(NS_DuplicateNameService)(other.handle)) {}
    ~Client() { CALL(NS_ReleaseNameService)(&handle); }

    // The error is fetched only after a failure; a success gives NS_NoError without asking the
    // library.
    NS_ErrorCode outcome(bool succeeded) const {
        NS_ErrorCode code = NS_NoError;
        std::array<char16_t, 8> text{};
        if (!succeeded) CALL(NS_GetLastError)(handle, &code, text.data(), text.size());
        return code;
    }
    NS_ErrorCode add(const char16_t* context, std::u16string_view id, CORBA_Object* object) const {
        return outcome(CALL(NS_Register)(handle, key(context), key(id, u"kind"), object));
    }
    NS_ErrorCode remove(const char16_t* context, std::u16string_view id) const {
        return outcome(CALL(NS_Unregister)(handle, key(context), key(id, u"kind")));
    }
    // Both arguments are patterns, and % matches any text. The kind is given in capitals although
    // add() writes it in small letters, so each search also relies on case being ignored.
    std::vector<std::u16string> find(const char16_t* context, std::u16string_view id = u"%") const {
        Naming_Context_Info* items = nullptr;
        std::uint32_t count = 0;
        EXPECT_TRUE(CALL(NS_FindNSItems)(handle, key(context), key(id, u"KIND"), &items, &count));
        // Even an empty result comes with an array, which has to be released.
        EXPECT_NE(items, nullptr);
        std::vector<std::u16string> ids;
        // The ids are copied, because NS_Release() gives the items back.
        for (const Naming_Context_Info& item : std::span(items, count)) ids.emplace_back(item.key.id);
        CALL(NS_Release)(&items);
        return ids;
    }

    // Must stay above isConnected: members are initialised in this order, and the connecting call
    // writes the handle. The other way round, this null would overwrite it.
    void* handle = nullptr;
    bool isConnected = false;
};

// Members are destroyed in reverse, so the servants and the client go before the server they use.
struct NameService : testing::Test {
    test::NameServer server;
    Client client{server.uri()};
    Served first, second;
};

TEST_F(NameService, ANameIsAnyText) {
    // These names hold wildcards, percent escapes, separators of naming paths, a line break, an
    // unpaired surrogate and 1023 characters, to show that none of them is special.
    const std::u16string names[] = {u"100%",
                                    u"100%25",
                                    u"100",
                                    u"a/b.c\\d e",
                                    u"[1]00",
                                    u"\u00c4\u4e2d\n",
                                    {char16_t{0xD800}},
                                    std::u16string(1023, u'\u4e2d')};
    for (const std::u16string& name : names) EXPECT_EQ(client.add(u"\u4e2d/%", name, first.object), NS_NoError);
    for (const std::u16string& name : names) {
        // Registering takes names literally but searching takes patterns, so wildcards are
        // wrapped: [%] matches just a percent sign. Unwrapped, "100%" would also find "100" and
        // "100%25".
        EXPECT_THAT(client.find(u"\u4e2d/[%]", SQueryString::WrapWildCardCharsFromString(name)), ElementsAre(name));
        EXPECT_EQ(client.remove(u"\u4e2d/%", name), NS_NoError);
    }
    EXPECT_THAT(client.find(u"%"), IsEmpty());
}

TEST_F(NameService, PatternsSelectContextsAndItemsWhateverTheLetterCase) {
    client.add(u"", u"Top", first.object);
    client.add(u"East", u"Beta", first.object);
    client.add(u"EAST", u"Alpha", first.object);
    client.add(u"west", u"Alps", first.object);
    // Its id fits the pattern al% below, but its kind differs, so no search returns it.
    CALL(NS_Register)(client.handle, key(u"east"), key(u"Alien", u"other"), first.object);

    EXPECT_THAT(client.find(u""), ElementsAre(u"Top"));
    EXPECT_THAT(client.find(u"easT"), ElementsAre(u"Alpha", u"Beta"));
    // The pattern selects both East and west, and the items of the two contexts arrive in one
    // list.
    EXPECT_THAT(client.find(u"%st", u"al%"), ElementsAre(u"Alpha", u"Alps"));
    EXPECT_THAT(client.find(u"north"), IsEmpty());
}

TEST_F(NameService, ANameChangesHandsOnlyWhenItsObjectHasGone) {
    const Client rival(server.uri());
    EXPECT_EQ(client.add(u"c", u"name", first.object), NS_NoError);
    EXPECT_EQ(client.add(u"c", u"name", first.object), NS_NoError) << "a repeat, as after a lost reply";
    EXPECT_EQ(rival.add(u"c", u"name", second.object), NS_AlreadyBound);
    EXPECT_EQ(rival.add(u"C", u"NAME", second.object), NS_AlreadyBound);

    // Taken while the object is alive, so that a reference to it can be rebuilt after it has gone.
    const std::string ior = test::iorOf(first.object);
    EXPECT_TRUE(CALL(NS_CheckValidity)(client.handle, first.object));
    first.end();
    EXPECT_FALSE(CALL(NS_CheckValidity)(client.handle, test::referenceFrom(ior)));
    // The dead object no longer holds the name, so the rival takes it over, and the new spelling
    // replaces the old one.
    EXPECT_EQ(rival.add(u"c", u"NAME", second.object), NS_NoError);

    // A duplicate of the former owner's handle has no claim on the name either.
    EXPECT_EQ(Client(client).remove(u"c", u"name"), NS_NotOwner);
    EXPECT_THAT(client.find(u"c"), ElementsAre(u"NAME"));
    EXPECT_EQ(rival.remove(u"c", u"name"), NS_NoError);
    EXPECT_EQ(rival.remove(u"c", u"name"), NS_NotFound);
}

TEST_F(NameService, AContextAndAnItemCannotShareAName) {
    // The server now has a context where the client wants an item, and an item where it wants a
    // context. An empty id is refused as well.
    server.nameclt({"bind_new_context", "folder.kind"});
    server.nameclt({"bind", "item", test::iorOf(first.object)});
    EXPECT_EQ(client.add(u"", u"folder", second.object), NS_InvalidName);
    EXPECT_EQ(client.add(u"item", u"name", second.object), NS_InvalidName);
    EXPECT_EQ(client.add(u"", u"", second.object), NS_InvalidName);
}

TEST_F(NameService, AHandleOutlastsTheNameServersAbsence) {
    server.kill();
    // Connecting fails, yet the handle has to remember the address for later.
    Client early(server.uri());
    EXPECT_EQ(early.outcome(early.isConnected), NS_Unreachable);
    EXPECT_EQ(client.add(u"c", u"name", first.object), NS_Unreachable);

    server.start();
    const Client duplicate(early);
    // Ending one handle clears it but leaves its duplicate working, which connects now that the
    // server runs.
    EXPECT_TRUE(CALL(NS_TermNameService)(&early.handle));
    EXPECT_EQ(early.handle, nullptr);
    EXPECT_EQ(early.add(u"c", u"name", first.object), NS_Failed);
    EXPECT_EQ(duplicate.add(u"c", u"name", first.object), NS_NoError);
    EXPECT_THAT(client.find(u"c"), ElementsAre(u"name"));

    // The name was registered before this restart, so the server must have kept it and the old
    // handle must connect again.
    server.kill();
    server.start();
    EXPECT_THAT(client.find(u"c"), ElementsAre(u"name"));
}

TEST_F(NameService, DuplicatesShareAReconnection) {
    const Client lost(u"");
    // The reconnecting duplicate is a temporary and is gone after this statement, yet the handle
    // it was copied from is connected.
    EXPECT_TRUE(CALL(NS_Reconnect)(Client(lost).handle, server.uri().c_str()));
    EXPECT_EQ(lost.add(u"c", u"name", first.object), NS_NoError);
}

TEST_F(NameService, TheCentralServerAndTheClusterAreNamedInTheRoot) {
    std::array<char16_t, 16> name{};
    EXPECT_EQ(client.outcome(CALL(NS_GetCMSName)(client.handle, name.data(), 16)), NS_NotFound);
    // The id is cms1:6400 and the kind is cms; only the id is returned.
    server.nameclt({"bind_new_context", "cms1:6400.cms"});
    server.nameclt({"bind_new_context", "@sales.cluster"});

    EXPECT_TRUE(CALL(NS_GetCMSName)(client.handle, name.data(), 16));
    EXPECT_EQ(std::u16string(name.data()), u"cms1:6400");
    // "@sales" has six characters, so a buffer of 6 has no room for the terminator and 7 is the
    // smallest that fits.
    EXPECT_FALSE(CALL(NS_GetClusterName)(client.handle, name.data(), 6));
    EXPECT_TRUE(CALL(NS_GetClusterName)(client.handle, name.data(), 7));
    EXPECT_EQ(std::u16string(name.data()), u"@sales");
}

TEST_F(NameService, TheUriIsAnAddressOrTheRootsReference) {
    const SWCharString root = formatText("corbaloc::%1/NameService", server.uri());
    const CORBA_Object_var reference = test::loopbackOrb()->string_to_object(readableAnsi(root).c_str());
    // White space around a reference is ignored. A reference to an object that is not a naming
    // context is refused, as are malformed addresses.
    const std::pair<SWCharString, NS_ErrorCode> cases[] = {
        {readableWide(test::iorOf(reference)), NS_NoError},
        {readableWide(" \t" + test::iorOf(reference) + "\r\n"), NS_NoError},
        {readableWide(test::iorOf(reference) + "\n"), NS_NoError},
        {u"socks://5;gate:1080/" + server.uri(), NS_NoError},
        {readableWide(test::iorOf(first.object)), NS_InvalidServer},
        {u"IOR:0", NS_InvalidServer},
        {u"host:port", NS_InvalidServer},
        {u"host/Key#", NS_InvalidServer},
    };
    for (const auto& [uri, code] : cases) {
        const Client other(uri);
        EXPECT_EQ(other.outcome(other.isConnected), code) << readableAnsi(uri);
    }
}

TEST(NameServiceCalls, EndWhenTheServerDoesNotAnswer) {
    // Something listens on this port but never replies, so the connection attempt must give up by
    // itself instead of waiting forever.
    const test::Listener mute;
    const Client client(formatText("127.0.0.1:%1", mute.number));
    EXPECT_EQ(client.outcome(client.isConnected), NS_Unreachable);
}

}  // namespace
