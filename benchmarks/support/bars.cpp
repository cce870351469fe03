/*
 * Runs the registered benchmarks and holds pairs of them against limits. runBars() splits the
 * command line into its own options and those for the library, then lets the library run with a
 * Results object as its reporter. Results collects the repetitions by short name during the run,
 * and printBars() asks it afterwards for the medians of both sides of each bar. The exit code
 * joins the errors seen during the run with the results found lacking after it.
 */
#include "support/bars.h"

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>

namespace bench {
namespace {

using Run = benchmark::BenchmarkReporter::Run;

constexpr std::string_view kBarsOption = "--bars=";

struct Options {
    bool quick = false;
    /// Whether only some benchmarks run, so that a bar may lack its results.
    bool filtered = false;
    std::string barsFile;
    std::vector<std::string> passedOn;
};

Options parseOptions(const std::vector<std::string>& args) {
    Options options;
    for (const std::string& arg : args) {
        if (arg == "--quick") {
            options.quick = true;
        } else if (arg.starts_with(kBarsOption)) {
            options.barsFile = arg.substr(kBarsOption.size());
        } else {
            options.filtered |= arg.starts_with("--benchmark_filter=");
            options.passedOn.push_back(arg);
        }
    }
    return options;
}

/// The caller's own options come last, so they win over ours.
bool initializeLibrary(char* program, const Options& options) {
    std::vector<std::string> args = {"--benchmark_enable_random_interleaving=true",
                                     options.quick ? "--benchmark_repetitions=1" : "--benchmark_repetitions=15",
                                     options.quick ? "--benchmark_min_time=0.001" : "--benchmark_min_time=0.1"};
    args.insert(args.end(), options.passedOn.begin(), options.passedOn.end());
    std::vector<char*> argv = {program};
    // These pointers lead into the strings of args, so args must not grow or change from here on.
    for (std::string& arg : args) argv.push_back(arg.data());
    int argc = static_cast<int>(argv.size());
    // Initialize() takes the options it knows out of argv and lowers argc; whatever is left
    // besides the program name is unknown and makes this return false.
    benchmark::Initialize(&argc, argv.data());
    return !benchmark::ReportUnrecognizedArguments(argc, argv.data());
}

std::string shortName(const Run& run) {
    const benchmark::BenchmarkName& name = run.run_name;
    return name.args.empty() ? name.function_name : name.function_name + "/" + name.args;
}

std::optional<double> measure(const Run& run, const std::string& counter) {
    if (counter.empty()) return run.real_accumulated_time / static_cast<double>(run.iterations);
    const auto found = run.counters.find(counter);
    return found == run.counters.end() ? std::nullopt : std::optional(found->second.value);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // The two indexes meet for an odd count (7 and 7 of 15) and are the middle pair for an even
    // one: 1, 2, 3, 4 gives 2.5. The list must not be empty, which medianOf() ensures, since a
    // name enters m_runs only together with a run.
    return (values[values.size() / 2] + values[(values.size() - 1) / 2]) / 2;
}

/// Keeps every repetition, and shows only errors and medians.
class Results : public benchmark::ConsoleReporter {
public:
    Results() : ConsoleReporter(OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            m_failed |= run.error_occurred;
            // Aggregates such as the mean arrive here too; stored, they would count as further
            // samples in the median.
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) m_runs[shortName(run)].push_back(run);
            // A single repetition has no median of its own, so with --quick the run itself is
            // shown.
            if (run.error_occurred || run.repetitions == 1 || run.aggregate_name == "median") {
                ConsoleReporter::ReportRuns({run});
            }
        }
    }

    bool failed() const { return m_failed; }

    /// Nothing when no benchmark, or more than one, ran under that name.
    std::optional<double> medianOf(const std::string& name, const std::string& counter) const {
        const auto found = m_runs.find(name);
        if (found == m_runs.end()) return std::nullopt;
        std::vector<double> values;
        for (const Run& run : found->second) {
            const std::optional<double> value = measure(run, counter);
            // The full name also holds endings such as the thread count. Where it differs under
            // one short name, two benchmarks would be mixed into one median.
            if (!value || run.benchmark_name() != found->second.front().benchmark_name()) return std::nullopt;
            values.push_back(*value);
        }
        return median(values);
    }

private:
    std::map<std::string, std::vector<Run>> m_runs;
    bool m_failed = false;
};

std::string fixed(double value, int decimals) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(decimals) << value;
    return text.str();
}

std::string timeText(double seconds) {
    if (seconds < 1e-6) return fixed(seconds * 1e9, 1) + "ns";
    return seconds < 1e-3 ? fixed(seconds * 1e6, 1) + "us" : fixed(seconds * 1e3, 1) + "ms";
}

void printBar(std::ostream& out, const Bar& bar, double ours, double peer) {
    const double ratio = ours / peer;
    out << std::left << std::setw(28) << bar.name << std::right;
    for (const double value : {ours, peer}) {
        out << ' ' << std::setw(10) << (bar.counter.empty() ? timeText(value) : fixed(value, 0));
    }
    for (const double value : {ratio, bar.limit}) out << ' ' << std::setw(7) << fixed(value, 2);
    // Compares the unrounded ratio: 1.053 against a limit of 1.05 prints as 1.05 and is still
    // SHORT.
    out << (ratio <= bar.limit ? " ok\n" : " SHORT\n");
}

/// False when a bar lacks a result that it should have.
bool printBars(const std::vector<Bar>& bars, const Results& results, const Options& options) {
    std::ofstream file;
    // Appending lets several benchmark programs write their bars to one file in turn.
    if (!options.barsFile.empty()) file.open(options.barsFile, std::ios::app);
    std::ostream& out = options.barsFile.empty() ? std::cout : file;
    bool complete = true;
    for (const Bar& bar : bars) {
        const std::optional<double> ours = results.medianOf(bar.ours, bar.counter);
        const std::optional<double> peer = results.medianOf(bar.peer, bar.counter);
        if (ours && peer) {
            printBar(out, bar, *ours, *peer);
        } else if (!options.filtered) {
            std::cerr << bar.name << ": no single result for " << (ours ? bar.peer : bar.ours) << '\n';
            complete = false;
        }
    }
    // The flush also brings out a file that could not be opened or written, which then counts as a
    // failure.
    return complete && out.flush();
}

}  // namespace

int runBars(int argc, char** argv, const std::vector<Bar>& bars) {
    const Options options = parseOptions({argv + 1, argv + argc});
    if (!initializeLibrary(argv[0], options)) return 1;
    Results results;
    benchmark::RunSpecifiedBenchmarks(&results);
    benchmark::Shutdown();
    // printBars() stands first so that the bars are printed even when a benchmark has failed.
    return printBars(bars, results, options) && !results.failed() ? 0 : 1;
}

}  // namespace bench
