// This folder is the only code that knows the engine, omniORB. Its other headers may be included from anywhere in the
// layer, but omni.h and streams.h from here only.
#pragma once

#include <cstdint>
#include <optional>

#include "orb/ior.h"

namespace OB {

bool engineHasStarted();

/// The milliseconds that a call may take on a reference without a time-out of its own; 0 for no limit.
void setDefaultTimeout(std::uint32_t milliseconds);

/// The server side's concurrency model and the size of its pool, each when given. Read when the engine starts.
void setServerThreads(std::optional<std::int32_t> model, std::optional<std::int32_t> poolSize);

/// The reference that a corbaloc URL stands for. This starts the engine.
IOP_IOR iorFromUrl(const char* url);

}  // namespace OB
