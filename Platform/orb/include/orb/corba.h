// The whole ORB layer.
#pragma once

#include "orb/any.h"
#include "orb/exceptions.h"
#include "orb/holders.h"
#include "orb/info.h"
#include "orb/object.h"
#include "orb/oci.h"
#include "orb/orb.h"
#include "orb/policy.h"
#include "orb/profiles.h"
#include "orb/properties.h"
#include "orb/sequence.h"
#include "orb/socks.h"
#include "orb/ssl.h"
#include "orb/typecode.h"
#include "orb/union.h"
