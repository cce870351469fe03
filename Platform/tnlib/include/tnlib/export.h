#pragma once

/// Marks what a shared library exports. Everything else is hidden.
#define KEP_API __attribute__((visibility("default")))
/// Keeps a nested class of an exported class, which would be exported with it, inside its library.
#define KEP_LOCAL __attribute__((visibility("hidden")))
