// The whole helper library.
#pragma once

#include "keplibhelper/abuse.h"
#include "keplibhelper/idl.h"
#include "keplibhelper/plong.h"
