// The codes and messages that stand for the ORB's exceptions.
#pragma once

#include "keplibhelper/client_exception.h"

namespace Keplibhelper400 {

GenericClientException describeSystemFailure(const CORBA_SystemException& ex);
/// Asserts, as the caller should have known the exception.
GenericClientException describeUnknownFailure(const char16_t* detail);

}  // namespace Keplibhelper400
