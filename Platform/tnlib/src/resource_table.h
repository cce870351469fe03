// The text of every message id, in ascending order of the ids. A comment names the parameters that a text leaves
// unclear.
#pragma once

#include <cstdint>

namespace TNLib400 {

struct Resource {
    std::uint32_t id;
    const char16_t* text;
};

inline constexpr Resource kResources[] = {
    {34200, u"%1"},                       // a text given whole: a factory's log entry, or a server's own message
    {34201, u"%1: %2 "},                  // subject, description; a detail text may follow directly
    {34700, u"A CORBA call failed: %1"},  // reason

    // CORBA system exceptions.
    {42154, u"An unknown communication error occurred."},
    {42155, u"A call was given an invalid parameter."},
    {42156, u"There was not enough memory to complete the call."},
    {42157, u"The call exceeded a limit of the communication layer."},
    {42158, u"The connection to the server failed or was lost."},
    {42159, u"The object reference is invalid, or its object no longer exists."},
    {42160, u"Permission for the call was denied."},
    {42161, u"The communication layer could not complete the call."},
    {42162, u"The server does not implement the operation."},
    {42163, u"A value has an invalid type description."},
    {42164, u"The object has no such operation."},
    {42165, u"There were not enough resources to complete the call."},
    {42166, u"The server's persistent storage failed."},
    {42167, u"Memory could not be freed."},
    {42193, u"The server did not answer in time."},

    {42502, u"There is not enough memory."},

    // Server factories. 46301 and 49600 also serve as the subject of 34201.
    {46301, u"The server could not take connections on its port"},
    {46302, u"A socket operation failed."},
    {46303, u"The name service could not be used."},
    {46304, u"Another server is already registered under this name."},
    {46305, u"The server's start-up parameters are invalid."},
    {46306, u"The server failed for an unknown reason."},
    {46309, u"The name server %1 cannot be reached."},
    {46310, u"The server %1 is registered with the name service."},
    {46327, u"The server could not be registered with the name service. %1"},  // why, if known
    {46330, u"The name is not valid."},

    // Why a SOCKS negotiation failed. The comment is the low half of the exception's minor code: 4 to 11 are the
    // replies of version 5 plus 3, and 91 to 93 are the replies of version 4.
    {47611, u"The SOCKS server speaks another version of the protocol."},                 // 1
    {47612, u"The SOCKS server accepts none of the offered ways to authenticate."},       // 2
    {47613, u"The SOCKS server refused the user name or the password."},                  // 3
    {47614, u"The SOCKS server reported a general failure."},                             // 4
    {47615, u"The SOCKS server's rules do not allow the connection."},                    // 5
    {47616, u"The SOCKS server cannot reach the target's network."},                      // 6
    {47617, u"The SOCKS server cannot reach the target host."},                           // 7
    {47618, u"The target host refused the connection."},                                  // 8
    {47619, u"The SOCKS server's connection to the target timed out."},                   // 9
    {47620, u"The SOCKS server does not support the command."},                           // 10
    {47621, u"The SOCKS server does not support the type of address."},                   // 11
    {47622, u"The host name, the user name or the password is too long for SOCKS."},      // 16
    {47623, u"The SOCKS server closed the connection."},                                  // 13
    {47624, u"The SOCKS server did not answer in time."},                                 // 14
    {47625, u"The SOCKS server's answer could not be understood."},                       // 15
    {47626, u"The SOCKS server rejected the request, or could not carry it out."},        // 91
    {47627, u"The SOCKS server cannot reach the client's identification service."},       // 92
    {47628, u"The client's identification service names another user than the client."},  // 93
    {47629, u"The name of the target host could not be resolved."},                       // 100
    {47630, u"The negotiation with SOCKS server number %1 failed. %2"},                   // position in the chain, why
    {47631, u"SOCKS server number %1 cannot be reached."},                                // position in the chain

    {48133, u"An unspecified error occurred."},

    // The server errors from 0x1E00 up.
    {48160, u"The server could not complete the operation on an object (server error 0x1E00)."},
    {48162, u"The operation failed for one or more objects of the batch.%1"},  // the failures, each after a line feed
    {48165, u"The server could not complete the operation on an object (server error 0x1E05)."},

    {49600, u"The server's port is taken by another program"},
    {50213, u"An unknown exception was caught."},

    // The client framework.
    {61300, u"The session with the central server %1 has expired. Log on again."},
    {61301, u"Communication with the server %1 failed."},
    {61302, u"The service %1 of the server %2 is missing, or does not have the expected interface."},
    {61303, u"The server %1 was not found. It may be down or disabled."},
    {61304, u"The server %1 answered the request with an error."},
    {61305, u"No server group was found for the ids %1."},
    {61306, u"The service \"%1\" of the server %2 cannot be reached (central server: %3)."},
    {61307, u"No server is available (central server \"%1\", cluster \"%2\", kind \"%3\", criteria \"%4\")."},
    {61308, u"The port in the central server's name %1 is not a valid number."},
    {61309, u"The administration service of the server %1 cannot be reached (central server: %2)."},
    {61310, u"The call to the service %1 failed, and is not repeated automatically. Try it again."},
    {61311, u"The service %2 could not be reconnected to another server: %1"},
    {61312, u"A call to the service %2 failed in a way that allows no retry: %1"},
    {61313, u"The service manager cannot start: %1"},
    {61314,
     u"No server of the kind \"%3\" was found (central server \"%1\", cluster \"%2\", criteria \"%4\"). It may be "
     u"down or disabled."},
    {61315,
     u"The service \"%1\" of the server %2 cannot be reached (central server: %3): the server takes SSL only, and "
     u"this process connects by plain IIOP. Its protocol must be ssl or mixed."},
    {61316, u"The server %2 refuses the service \"%1\" (central server: %3): %4"},
    {61317,
     u"No running server of the kind \"%3\" meets the criteria \"%5\" and offers the service \"%4\" (central server "
     u"\"%1\", cluster \"%2\")."},

    // SSL settings.
    {61834, u"The SSL setting %1 is required, but is missing or empty."},
    {61835, u"The SSL file %1 could not be loaded. %2"},
    {61836, u"The SSL private key is invalid, or its pass phrase is wrong."},
    {61837, u"The SSL cipher list is invalid."},
    {61838, u"An SSL certificate is invalid."},

    {65034,
     u"No running server offers the service \"%4\" (central server \"%1\", cluster \"%2\", kind \"%3\", "
     u"criteria \"%5\")."},
};

}  // namespace TNLib400
