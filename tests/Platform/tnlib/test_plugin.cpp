/*
 * Exports one C function that doubles its argument, for the plug-in tests.
 */
#include "tnlib/export.h"

extern "C" KEP_API int twice(int number) {
    return 2 * number;
}
