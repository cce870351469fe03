// The failure of a query whose answer met one of the limits of an answer.
#pragma once

#include "kepframework/framework_exception.h"

namespace Keplibhelper400 {

/// A directory refused an answer at a limit (too many batches, too many empty ones in a row, too much memory, or a
/// limit of the communication layer). Asking again would meet the same limit, so the steps that try another road
/// after a failure let this one pass on as it is. It reads as any system exception of a query: code 10, message 61301.
class AnswerRefused : public KEPFrameworkException {
public:
    using KEPFrameworkException::KEPFrameworkException;
};

}  // namespace Keplibhelper400
