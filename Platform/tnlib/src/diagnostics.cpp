// Traces, log entries and assertions: one set of switches, and one way to the sink.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include "report_filter.h"
#include "tnlib/immortal.h"
#include "tnlib/log.h"
#include "tnlib/resources.h"
#include "tnlib/trace.h"

namespace TNLib400 {

// True until the first trace has had the environment read.
constinit std::atomic<bool> detail::g_mayTrace{true};

namespace {

constexpr const char* kEnvironmentVariable = "KEP_DIAGNOSTICS";

std::string_view textOf(const char* text) {
    return detail::viewOf(text);
}

SWCharString headingOf(const Report& report) {
    switch (report.kind) {
    case ReportKind::Trace: return formatText("trace %1", report.level);
    case ReportKind::Log: return formatText("log %1 [%2/%3]", report.level, report.category, report.messageId);
    case ReportKind::Assertion: break;
    }
    return u"assertion failed";
}

/// Indents every line but the first, so that no text from outside can pass for a report of its own.
SWCharString asOneEntry(std::string_view text) {
    SWCharString entry = readableWide(text.substr(0, text.find_last_not_of("\r\n") + 1));
    std::erase(entry, u'\r');
    SStringHelper::replaceSubString(entry, u"\n", u"\n    ");
    return entry;
}

void writeToStderr(const Report& report) {
    const SAnsiString entry = readableAnsi(formatText("%1:%2: %3: %4\n", fileNameOf(report.file), report.line,
                                                      headingOf(report), asOneEntry(report.text)));
    std::fwrite(entry.data(), 1, entry.size(), stderr);
}

struct Switches {
    ReportFilter trace{ReportFilter::kOff};
    ReportFilter log{ReportFilter::kEveryLevel};
    ReportFilter assertions{ReportFilter::kEveryLevel};
    SIArray<SWCharString> skippedRules;

    void add(const CParamLineArgs& args) {
        addRules(trace, args.find(u"trace"));
        addRules(log, args.find(u"log"));
        addRules(assertions, args.find(u"assert"));
    }

    void addRules(ReportFilter& filter, const std::optional<SWCharString>& rules) {
        if (!rules) return;
        for (const SWCharString& rule : SplitString(rules->empty() ? u"on" : rules->c_str(), u',')) {
            if (!filter.addRule(trimmed(rule))) skippedRules.Add(rule);
        }
    }
};

Switches environmentSwitches() {
    Switches switches;
    switches.add(CParamLineArgs(readableWide(textOf(std::getenv(kEnvironmentVariable)))));
    return switches;
}

Report skippedRuleReport(const SWCharString& rule) {
    return {ReportKind::Log, 0, __FILE__, __LINE__,
            readableAnsi(formatText("Skipped the diagnostics rule \"%1\"", rule))};
}

/// Leaves errno as the reporting code had it, and marks the thread as being inside the sink.
class Delivery {
public:
    Delivery() = default;
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;
    ~Delivery() {
        s_active = m_nested;
        errno = m_errno;
    }

    bool isNested() const { return m_nested; }

private:
    static inline thread_local bool s_active = false;
    int m_errno = errno;
    bool m_nested = std::exchange(s_active, true);
};

class Diagnostics {
public:
    Diagnostics() { setSwitches(environmentSwitches()); }

    void setSwitches(const Switches& switches) {
        for (const SWCharString& rule : switches.skippedRules) deliver(skippedRuleReport(rule));
        const std::lock_guard lock(m_mutex);
        m_switches = switches;
        detail::g_mayTrace.store(!switches.trace.selectsNothing(), std::memory_order_relaxed);
    }

    bool selects(ReportFilter Switches::*filter, int level, const char* file) const {
        const std::lock_guard lock(m_mutex);
        return (m_switches.*filter).selects(level, textOf(file));
    }

    ReportSink setSink(ReportSink sink) {
        auto other = sink ? std::make_shared<const ReportSink>(std::move(sink)) : nullptr;
        swapSink(other);
        return other ? *other : ReportSink();
    }

    void deliver(const Report& report) const {
        const Delivery delivery;
        const auto sink = delivery.isNested() ? nullptr : currentSink();
        try {
            sink ? (*sink)(report) : writeToStderr(report);
        } catch (...) {
            std::fputs("A report was lost: its sink threw an exception.\n", stderr);
        }
    }

private:
    void swapSink(std::shared_ptr<const ReportSink>& other) {
        const std::lock_guard lock(m_mutex);
        m_sink.swap(other);
    }

    std::shared_ptr<const ReportSink> currentSink() const {
        const std::lock_guard lock(m_mutex);
        return m_sink;
    }

    mutable std::mutex m_mutex;
    Switches m_switches;
    std::shared_ptr<const ReportSink> m_sink;
};

Diagnostics& diagnostics() {
    static Immortal<Diagnostics> instance;
    return *instance;
}

}  // namespace

bool detail::traceIsSelected(int level, const char* file) {
    return diagnostics().selects(&Switches::trace, level, file);
}

void STraceMsg(int level, const char* file, int line, const SWCharString& text) {
    diagnostics().deliver({ReportKind::Trace, level, file, line, readableAnsi(text)});
}

bool ShouldAssert(const char* file) {
    return diagnostics().selects(&Switches::assertions, 0, file);
}

void SAssert(const char* file, int line, const char* expression, const char* message) {
    SAnsiString text = expression;
    if (!textOf(message).empty()) text.append(": ").append(message);
    diagnostics().deliver({ReportKind::Assertion, 0, file, line, std::move(text)});
}

void SLog(int level, int category, std::uint32_t messageId, std::initializer_list<FormatArg> parameters,
          const char* file, int line) {
    if (!diagnostics().selects(&Switches::log, level, file)) return;
    SResString text(SResManager::LoadString(messageId));
    for (const FormatArg& parameter : parameters) text << parameter;
    diagnostics().deliver({ReportKind::Log, level, file, line, readableAnsi(SWCharString(text)), category, messageId});
}

bool SLogger::Initialize(const CParamLineArgs& args, bool readEnvironment) {
    Switches switches = readEnvironment ? environmentSwitches() : Switches();
    switches.add(args);
    diagnostics().setSwitches(switches);
    return switches.skippedRules.IsEmpty();
}

void SLogger::Terminate() {
    Initialize(CParamLineArgs());
}

ReportSink SLogger::setSink(ReportSink sink) {
    return diagnostics().setSink(std::move(sink));
}

}  // namespace TNLib400
