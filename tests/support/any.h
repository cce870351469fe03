#pragma once

#include "orb/any.h"

namespace test {

template <class T>
CORBA_Any anyOf(const T& value) {
    CORBA_Any any;
    any <<= value;
    return any;
}

}  // namespace test
