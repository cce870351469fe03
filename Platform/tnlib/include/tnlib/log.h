// The log, and what it shares with traces and assertions: the switches and the sink. See docs/diagnostics.md.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>

#include "tnlib/arguments.h"
#include "tnlib/export.h"
#include "tnlib/format.h"

namespace TNLib400 {

enum class ReportKind { Trace, Log, Assertion };

/// One trace, log entry or failed assertion.
struct Report {
    ReportKind kind = ReportKind::Trace;
    int level = 0;
    SAnsiString file;
    int line = 0;
    /// UTF-8. For an assertion: its expression, then ": " and its message when it has one.
    SAnsiString text;
    /// Of a log entry only.
    int category = 0;
    std::uint32_t messageId = 0;
};

/// Called on the reporting thread, so by several at once. What it throws is dropped, and what it reports itself goes
/// to stderr.
using ReportSink = std::function<void(const Report&)>;

/// The process's switches and sink for logs, traces and assertions. Safe from any thread.
class KEP_API SLogger {
public:
    /// Sets the switches: those of the environment variable KEP_DIAGNOSTICS (unless `readEnvironment` is false), then
    /// those of `args` on top. Without this call the variable alone holds. Returns false, after saying so in the log,
    /// when it had to skip a rule.
    static bool Initialize(const CParamLineArgs& args, bool readEnvironment = true);
    /// Goes back to the switches of the environment. Reports are still written afterwards.
    static void Terminate();

    /// Returns the sink that was in use. An empty one stands for stderr. A call of the old sink that is under way on
    /// another thread may outlast this one.
    static ReportSink setSink(ReportSink sink);
};

/// Logs the resource text `messageId`, filled with `parameters`. The lower the level, the graver: 0 is an error.
KEP_API void SLog(int level, int category, std::uint32_t messageId, std::initializer_list<FormatArg> parameters = {},
                  const char* file = __builtin_FILE(), int line = __builtin_LINE());

}  // namespace TNLib400
