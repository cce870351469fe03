// The table of the servants that are being served. Safe from any thread.
#pragma once

#include "orb/ior.h"
#include "orb/object.h"

namespace OB {

/// Starts to listen, as the first servant would.
void openPorts();

/// The servant's reference. Unless it is connected already, this takes a count on it and starts to serve it.
IOP_IOR connectServant(CORBA_Object& servant);

/// Stops serving it. True when it was connected: the table's count on it is then the caller's.
bool disconnectServant(const CORBA_Object& servant);

}  // namespace OB
