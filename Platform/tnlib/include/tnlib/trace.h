// Traces and assertions. Both only report: neither throws, and neither stops the program.
#pragma once

#include <atomic>

#include "tnlib/export.h"
#include "tnlib/format.h"

namespace TNLib400 {

namespace detail {
/// False only when it is known that no source traces at any level.
KEP_API extern std::atomic<bool> g_mayTrace;
KEP_API bool traceIsSelected(int level, const char* file);
}  // namespace detail

/// Whether a trace of `level` from the source `file` is wanted. Traces are off by default.
inline bool ShouldTrace(int level, const char* file) {
    return detail::g_mayTrace.load(std::memory_order_relaxed) && detail::traceIsSelected(level, file);
}
KEP_API void STraceMsg(int level, const char* file, int line, const SWCharString& text);

template <class... Args>
[[gnu::cold, gnu::noinline]] void STrace(int level, const char* file, int line, std::string_view format,
                                         const Args&... args) {
    STraceMsg(level, file, line, formatText(format, args...));
}

/// Whether failed assertions of the source `file` are reported. They are by default.
KEP_API bool ShouldAssert(const char* file);
/// Reports a failed assertion. `message` may be null.
KEP_API void SAssert(const char* file, int line, const char* expression, const char* message = nullptr);

namespace detail {
template <class... Args>
[[gnu::cold, gnu::noinline]] void assertionFailed(const char* file, int line, const char* expression,
                                                  std::string_view format = {}, const Args&... args) {
    if (ShouldAssert(file)) SAssert(file, line, expression, readableAnsi(formatText(format, args...)).c_str());
}
}  // namespace detail

}  // namespace TNLib400

/// TN_TRACE(format, args...) traces at level 0, with the placeholders of formatText(). While traces are off it
/// costs one load and evaluates no argument.
#define TN_TRACE(...) \
    (::TNLib400::ShouldTrace(0, __FILE__) ? ::TNLib400::STrace(0, __FILE__, __LINE__, __VA_ARGS__) : void())

/// TN_ASSERT(condition[, format, args...]) reports when `condition` is false, and goes on.
#define TN_ASSERT(condition, ...) \
    ((condition) ? void()         \
                 : ::TNLib400::detail::assertionFailed(__FILE__, __LINE__, #condition __VA_OPT__(, ) __VA_ARGS__))

/// TN_FAIL(expression[, format, args...]) reports the failed assertion whose text is `expression`, for a failure that
/// the code has already found by other means.
#define TN_FAIL(...) ::TNLib400::detail::assertionFailed(__FILE__, __LINE__, __VA_ARGS__)
