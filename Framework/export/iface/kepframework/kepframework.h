// The whole client framework.
#pragma once

#include "tnlib/export.h"  // first, for the check of the standard

#include "kepframework/cluster_cache_manager.h"
#include "kepframework/cms_server_handler.h"
#include "kepframework/criteria.h"
#include "kepframework/directory.h"
#include "kepframework/framework_exception.h"
#include "kepframework/managed_service.h"
#include "kepframework/mrwlock.h"
#include "kepframework/qbset.h"
#include "kepframework/server_controller.h"
#include "kepframework/server_handler.h"
#include "kepframework/server_spec.h"
#include "kepframework/service_mgr.h"
#include "kepframework/service_tracking_handler.h"
#include "kepframework/vuz_server_handler.h"
