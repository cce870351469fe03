#pragma once

#include <iostream>
#include <string>

#include "orb/corba.h"

namespace test {

/// The process's ORB, which serves on loopback only.
inline CORBA_ORB_var loopbackOrb() {
    OBProperties::instance()->setProperty("ooc.boa.host", "127.0.0.1");
    return CORBA_ORB_init();
}

inline std::string iorOf(CORBA_Object* object) {
    return CORBA_String_var(loopbackOrb()->object_to_string(object)).in();
}

/// A reference of the class T, made without a word to the server.
template <class T = CORBA_Object>
OBObjVar<T> referenceFrom(const std::string& ior) {
    loopbackOrb();
    return OB::referenceTo<T>(OB::iorFromText(ior));
}

/// What a test server does once it has printed its references: it serves until its input ends.
inline void serveUntilInputEnds() {
    std::cout.flush();
    for (std::string line; std::getline(std::cin, line);) continue;
}

}  // namespace test
