// The classes that are generated from the platform's IDL. docs/orb.md says how IDL maps to C++.
#pragma once

#include "keplibhelper/idl/implserv.h"
#include "keplibhelper/idl/implserv_skel.h"
#include "keplibhelper/idl/kep.h"
#include "keplibhelper/idl/kepa.h"
#include "keplibhelper/idl/kepi.h"
#include "keplibhelper/idl/keps.h"
#include "keplibhelper/idl/pinger.h"
