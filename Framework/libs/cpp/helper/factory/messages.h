// The ids of the texts that factories log and throw.
#pragma once

#include <cstdint>

#include "tnlib/resources.h"

namespace Keplibhelper400::FactoryMessage {

/// Every log entry has this id, and its text as the one parameter.
inline constexpr std::uint32_t kLogEntry = TNLib400::kGivenTextMessage;
inline constexpr int kListenerCategory = 13;
inline constexpr int kNamingCategory = 14;

inline constexpr std::uint32_t kException = 34201;
inline constexpr std::uint32_t kCannotListen = 46301;
inline constexpr std::uint32_t kSocketFailed = 46302;
inline constexpr std::uint32_t kNameServiceFailed = 46303;
inline constexpr std::uint32_t kAlreadyBound = 46304;
inline constexpr std::uint32_t kInvalidParameters = 46305;
inline constexpr std::uint32_t kUnknownFailure = 46306;
inline constexpr std::uint32_t kNameServerUnreachable = 46309;
inline constexpr std::uint32_t kBound = 46310;
inline constexpr std::uint32_t kNotBound = 46327;
inline constexpr std::uint32_t kInvalidName = 46330;
inline constexpr std::uint32_t kPortInUse = 49600;

TNLib400::SWCharString text(std::uint32_t id, const auto&... insertions) {
    TNLib400::SResString filled(TNLib400::SResManager::LoadStringW(id, 0));
    (void)(filled << ... << insertions);
    return filled;
}

}  // namespace Keplibhelper400::FactoryMessage
