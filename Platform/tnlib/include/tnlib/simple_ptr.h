#pragma once

#include <memory>

namespace TNLib400 {

/// The sole owner of an object that does not count its references.
template <class T>
using SISimplePtr = std::unique_ptr<T>;

}  // namespace TNLib400
