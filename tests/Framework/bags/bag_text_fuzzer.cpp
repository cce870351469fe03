/*
 * Exercises bags parsed from the input as text in three versions, then a bag that holds the same
 * text as one property's URL string.
 */
#include <cstdint>

#include "fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace test;
    const FuzzRun run;
    const TNLib400::SAsciiString text(reinterpret_cast<const char*>(data), size);
    for (const auto version : {TypeHolder::kVersion1, TypeHolder::kVersion2, TypeHolder::kVersion3}) {
        exercise(CWireObject(text, version));
    }
    CWireObject outer;
    outer.SetPropURLString(WP_SI_DATA_N, text);
    exercise(outer);
    return 0;
}
