// The engine's own types, and the way between them and ours.
#pragma once

#include <omniORB4/CORBA.h>

#include "orb/exceptions.h"
#include "orb/ior.h"

namespace OB {

/// The engine, started from the properties as they are at the first call. A failed start raises, and is tried again.
CORBA::ORB_ptr engine();

IOP_IOR iorOf(CORBA::Object_ptr object);

/// Throws the layer's form of one of the engine's exceptions.
[[noreturn]] void raiseOurs(const CORBA::SystemException& exception);
/// Throws the engine's form of one of the layer's exceptions.
[[noreturn]] void raiseInEngine(const CORBA_SystemException& exception);

/// Runs `work`, which calls the engine, and lets none of the engine's system exceptions out.
auto callEngine(const auto& work) {
    try {
        return work();
    } catch (const CORBA::SystemException& exception) {
        raiseOurs(exception);
    }
}

}  // namespace OB
