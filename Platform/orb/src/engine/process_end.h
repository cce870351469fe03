#pragma once

namespace OB {

/// Has the engine end when this process ends: after the program's static destructors, and before the engine's own,
/// which destroy what its threads lock.
void endEngineAtExit();

/// From the start of that end on. The engine has then let go of every servant by itself.
bool engineHasEnded();

/// A call into the engine from a thread of the program's, such as a heartbeat's ping, for as long as it lasts. The
/// engine's end waits a moment for those under way, which it wakes by closing their connections, since what it frees
/// would meet a call still at work; from that end on none begins: it raises CORBA_BAD_INV_ORDER.
class EngineCall {
public:
    EngineCall();
    ~EngineCall();
    EngineCall(const EngineCall&) = delete;
    EngineCall& operator=(const EngineCall&) = delete;
};

}  // namespace OB
