/*
 * Decodes the input as a little-endian CORBA property sequence and exercises the bags built from
 * it in two versions; input that raises a system exception is dropped.
 */
#include <cstdint>

#include "fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace test;
    const FuzzRun run;
    OBVarSeq<KEP_property> properties;
    try {
        OBMemoryInput in({data, size}, std::endian::little);
        OBUnmarshal(properties, in);
    } catch (const CORBA_SystemException&) {
        return 0;
    }
    exercise(CWireObject(properties, TypeHolder::kVersion2));
    exercise(CWireObject(properties, TypeHolder::kVersion3));
    return 0;
}
