// This folder is the only code that knows the engine, omniORB. Its other headers may be included from anywhere in the
// layer, but omni.h and streams.h from here only.
#pragma once

#include <cstdint>

#include "orb/ior.h"

namespace OB {

bool engineHasStarted();

/// The milliseconds that a call may take on a reference without a time-out of its own; 0 for no limit.
void setDefaultTimeout(std::uint32_t milliseconds);

/// The reference that a corbaloc URL stands for. This starts the engine.
IOP_IOR iorFromUrl(const char* url);

}  // namespace OB
