#pragma once

// The public headers include this one, and the headers of the whole library include it first, so that a build with
// an older standard is told what it needs before anything else fails. C programs include the C entry points alone.
#if defined(__cplusplus) && __cplusplus < 202002L
#error "keplibhelper needs C++20: compile with -std=c++20 (or gnu++20) or later"
#endif

/// Marks what a shared library exports. Everything else is hidden.
#define KEP_API __attribute__((visibility("default")))
/// Keeps a nested class of an exported class, which would be exported with it, inside its library.
#define KEP_LOCAL __attribute__((visibility("hidden")))
