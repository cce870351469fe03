// Makes the engine follow a plan.
#pragma once

#include "transport_plan.h"

namespace OB {

/// Before ORB_init.
void prepareTransports(const TransportPlan& plan);

/// After ORB_init, and before any other use. The engine adds what its configuration file and its environment variables
/// say to the endpoints and rules that it is given, so these are not given as options: they replace the outcome.
void imposeTransports(const TransportPlan& plan);

/// Whether the engine was told to connect by SSL. False before it starts.
bool connectsBySsl();

}  // namespace OB
