// Reads an Any, a TypeCode or one of the IDL's structures. The first octet picks the type and the byte order.
#include <cstdlib>
#include <optional>
#include <span>

#include "inventory.h"
#include "keplibhelper/idl.h"

namespace {

template <class T>
std::optional<T> read(OBMemoryInput in) {
    // Only CORBA_MARSHAL counts as a refusal. Another exception leaves the entry point uncaught
    // and ends the run as a crash.
    try {
        T value;
        OBUnmarshal(value, in);
        return value;
    } catch (const CORBA_MARSHAL&) {
        return std::nullopt;
    }
}

void check(bool condition) {
    if (!condition) std::abort();
}

// Does nothing for the types without a check of their own; for an Any or a TypeCode variable the
// plain functions below win over this template.
void inspect(const auto&, const auto&) {}

void inspect(const CORBA_TypeCode_var& type, const CORBA_TypeCode_var& again) {
    check(type->equal(again) && type->equivalent(again));
}

void inspect(const CORBA_Any& any, const CORBA_Any& again) {
    inspect(any.type(), again.type());
    const KEP_SeqNames* names = nullptr;
    const KEP_SeqProperty* properties = nullptr;
    const KEP_KEPi_InfoStore::BatchError* error = nullptr;
    (any >>= names) || (any >>= properties) || (any >>= error);
}

/// Whatever was accepted can be written, is accepted again, and no longer changes.
template <class T>
void readAndPassOn(OBMemoryInput in) {
    const std::optional<T> value = read<T>(in);
    if (!value) return;
    OBMemoryOutput first, second;
    OBMarshal(*value, first);
    const std::optional<T> again = read<T>(OBMemoryInput(first.octets()));
    check(again.has_value());
    OBMarshal(*again, second);
    // The two outputs are compared with each other and not with the input, which may have the
    // other byte order or octets left over that `read` does not look at.
    check(first.octets() == second.octets());
    inspect(*value, *again);
}

#define READER(Type) readAndPassOn<Type>,
constexpr void (*kReaders[])(OBMemoryInput) = {READER(CORBA_Any) READER(CORBA_TypeCode_var) FOR_STRUCTURES(READER)};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::endian order = data[0] & 0x80 ? std::endian::big : std::endian::little;
    // The remainder makes every first octet valid. For example, 0x81 means big-endian and reader
    // 1, the TypeCode; a lone octet leaves that reader an empty input.
    kReaders[(data[0] & 0x7F) % std::size(kReaders)](OBMemoryInput({data + 1, size - 1}, order));
    return 0;
}
