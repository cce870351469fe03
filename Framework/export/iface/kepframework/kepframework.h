// The whole client framework.
#pragma once

#include "kepframework/cluster_cache_manager.h"
