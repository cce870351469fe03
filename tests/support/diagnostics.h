#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tnlib/log.h"

namespace test {

/// Collects the traces, log entries and failed assertions of all threads while it lives, and keeps them off stderr.
/// Afterwards the switches are those of the environment again, so use one at a time.
class CapturedDiagnostics {
public:
    /// `switches` are written as on a command line. The default lets everything through.
    explicit CapturedDiagnostics(std::u16string_view switches = u"-trace")
        : m_previous(TNLib400::SLogger::setSink([store = m_store](const TNLib400::Report& report) {
              const std::lock_guard lock(store->mutex);
              store->reports.push_back(report);
          })) {
        TNLib400::SLogger::Initialize(TNLib400::CParamLineArgs(switches), /*readEnvironment=*/false);
    }
    CapturedDiagnostics(const CapturedDiagnostics&) = delete;
    CapturedDiagnostics& operator=(const CapturedDiagnostics&) = delete;
    ~CapturedDiagnostics() {
        TNLib400::SLogger::Terminate();
        TNLib400::SLogger::setSink(std::move(m_previous));
    }

    std::vector<TNLib400::Report> reports() const {
        const std::lock_guard lock(m_store->mutex);
        return m_store->reports;
    }

    std::vector<std::string> traces() const { return textsOf(TNLib400::ReportKind::Trace); }
    std::vector<std::string> log() const { return textsOf(TNLib400::ReportKind::Log); }
    /// Each is "expression" or "expression: message".
    std::vector<std::string> assertions() const { return textsOf(TNLib400::ReportKind::Assertion); }

private:
    struct Store {
        std::mutex mutex;
        std::vector<TNLib400::Report> reports;
    };

    std::vector<std::string> textsOf(TNLib400::ReportKind kind) const {
        std::vector<std::string> texts;
        for (const TNLib400::Report& report : reports()) {
            if (report.kind == kind) texts.push_back(report.text);
        }
        return texts;
    }

    /// Shared with the sink, which another thread may still be in when this object ends.
    std::shared_ptr<Store> m_store = std::make_shared<Store>();
    TNLib400::ReportSink m_previous;
};

}  // namespace test
