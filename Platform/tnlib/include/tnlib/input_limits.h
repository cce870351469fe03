// The limits on what comes from outside the process. docs/limits.md says what happens beyond each.
#pragma once

#include <cstddef>

namespace TNLib400 {

/// Levels of nesting in a bag's text, an Any, a TypeCode or an error message.
inline constexpr int kMaxNesting = 128;

/// Bytes in one CORBA request or reply.
inline constexpr std::size_t kMaxMessageSize = std::size_t{64} << 20;

/// Bytes in the IOR, and in the name, that a server's port answers with.
inline constexpr std::size_t kMaxIorFieldSize = std::size_t{1} << 20;

/// Times that one request may be forwarded to another address.
inline constexpr int kMaxForwards = 32;

/// Batches in a row that bring no object while the info store says that more come, in the answer to one query.
inline constexpr int kMaxEmptyBatches = 16;

/// Batches in the answer to one query of an info store, the first included: 100,000 servers in batches of 2 fit.
inline constexpr int kMaxQueryBatches = 65536;

/// Bytes that the answer to one query of an info store may make the client hold, over all its batches: its objects as
/// bags and as the entries of a handler's cache, reckoned before they are made, at kQueryObjectBytes an object,
/// kQueryPropertyBytes a property and kQueryTextFactor times the bytes of its name and its property text.
inline constexpr std::size_t kMaxQueryAnswerMemory = std::size_t{512} << 20;
inline constexpr std::size_t kQueryObjectBytes = 1280;
inline constexpr std::size_t kQueryPropertyBytes = 192;
inline constexpr std::size_t kQueryTextFactor = 5;

/// Bindings in one context of the name service.
inline constexpr std::size_t kMaxNameBindings = 100000;

}  // namespace TNLib400
