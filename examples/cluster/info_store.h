// The info store that the example servers give out: the queries of query.h over a Store, in batches, and commits of
// server objects. It is strict, so that a client's faults show.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "keplibhelper/idl.h"
#include "store.h"

namespace cluster {

/// The first argument of every call of the info store, and of the logon, that these servers speak.
inline constexpr std::int32_t kTag = 1200;

/// Throws KEP_kep_abuse with `code`, and with `reason` as its message, which a client's GenericClientException gives
/// from get_Reason().
[[noreturn]] void refuse(std::int16_t code, const std::string& reason);
/// Refuses a call whose first argument is not kTag.
void expectTag(std::int32_t tag);

/// What an info store serves. Everything it refers to must outlive the info stores and their iterators.
struct Shelf {
    Store& store;
    /// The info stores and iterators given out and not yet freed.
    std::atomic<std::int64_t>& unfreed;
    /// Results beyond this many go through an iterator, this many at a time.
    std::uint32_t batchSize = 2;
    /// A query whose text holds this, unless it is empty, is answered through an iterator that never ends: after the
    /// results it gives batches of endlessBatchObjects small server objects, none when that is 0, and says that more
    /// come.
    std::u16string endlessAnswerTo{};
    std::uint32_t endlessBatchObjects = 0;
    /// Counts the calls for a further batch, when not null.
    std::atomic<std::int64_t>* batchesServed = nullptr;
};

/// A new info store over `shelf`, counted in its unfreed until the client frees it. Safe from any thread.
KEP_KEPi_InfoStoreEx4* newInfoStore(const Shelf& shelf);

}  // namespace cluster
