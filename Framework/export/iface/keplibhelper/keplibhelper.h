// The whole helper library.
#pragma once

#include "keplibhelper/abuse.h"
#include "keplibhelper/any_variant.h"
#include "keplibhelper/client_exception.h"
#include "keplibhelper/entry_points.h"
#include "keplibhelper/error_reporting.h"
#include "keplibhelper/exception_mapping.h"
#include "keplibhelper/idl.h"
#include "keplibhelper/plong.h"
#include "keplibhelper/registry_keys.h"
#include "keplibhelper/service_names.h"
#include "keplibhelper/suppl_error_info.h"
#include "keplibhelper/sync_prop_bag.h"
#include "keplibhelper/temporary_files.h"
