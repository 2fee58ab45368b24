// The one-line verdicts of the benchmarks of what a user waits for. A run states its aim in
// counters, so the verdict is computed where the aim is written down:
//   measured_ms  what was measured (else the run's own time)
//   floor_ms     the same work's floor, measured in the same run (optional)
//   ratio        measured / floor (optional)
//   aim_ratio    the ratio must not exceed this (optional)
//   aim_ms       the measured time must not exceed this (optional)
//   aim_over_ms  measured_ms - floor_ms must not exceed this (optional)
//   aim_rss_mb   VmRSS_MB must stay below this (optional)
// Of repeated runs the median counts. After the usual console table, each such run prints
//   summary: <name>  measured <ms>  floor <ms>  ratio <r>  aim <...>  met|MISSED
// which scripts/bench.sh collects at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

namespace corvane::bench {

/// The smoke mode of scripts/bench-smoke.sh (CORVANE_BENCH_SMOKE set): a benchmark runs one
/// short repetition to prove it still runs; what it measures then is not judged.
inline bool smokeMode()
{
    static const bool on = std::getenv("CORVANE_BENCH_SMOKE") != nullptr;
    return on;
}
/// `count` repetitions, or one in the smoke mode.
inline int repetitions(int count) { return smokeMode() ? 1 : count; }

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    SummaryReporter() : benchmark::ConsoleReporter(isatty(fileno(stdout)) ? OO_Color : OO_None) {}
    void ReportRuns(const std::vector<Run>& reports) override
    {
        benchmark::ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            if (run.error_occurred) continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            const auto has = [&run](const char* key) { return run.counters.count(key) != 0; };
            if (!has("aim_ratio") && !has("aim_ms") && !has("aim_over_ms") && !has("aim_rss_mb")) continue;
            m_lines.push_back(lineOf(run));
        }
    }
    void Finalize() override
    {
        benchmark::ConsoleReporter::Finalize();
        for (const std::string& line : m_lines) std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }

private:
    static std::string number(double value)
    {
        char text[32];
        std::snprintf(text, sizeof text, value >= 100 ? "%.0f" : value >= 10 ? "%.1f" : "%.2f", value);
        return text;
    }
    static double toMs(double value, benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kNanosecond: return value / 1e6;
        case benchmark::kMicrosecond: return value / 1e3;
        case benchmark::kMillisecond: return value;
        case benchmark::kSecond: return value * 1e3;
        }
        return value;
    }
    static std::string lineOf(const Run& run)
    {
        const auto value = [&run](const char* key) { return double(run.counters.at(key)); };
        const auto has = [&run](const char* key) { return run.counters.count(key) != 0; };
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
        if (!run.report_label.empty()) name += " (" + run.report_label + ")";
        const double measured = has("measured_ms") ? value("measured_ms") : toMs(run.GetAdjustedRealTime(), run.time_unit);
        bool met = true;
        std::string aims;
        const auto addAim = [&aims](const std::string& text) { aims += (aims.empty() ? "" : ", ") + text; };
        if (has("aim_ratio")) {
            met = met && has("ratio") && value("ratio") <= value("aim_ratio");
            addAim("ratio <= " + number(value("aim_ratio")));
        }
        if (has("aim_ms")) {
            met = met && measured <= value("aim_ms");
            addAim("<= " + number(value("aim_ms")) + " ms");
        }
        if (has("aim_over_ms")) {
            const bool known = has("floor_ms");
            const double over = known ? measured - value("floor_ms") : 0;
            met = met && known && over <= value("aim_over_ms");
            addAim("<= floor + " + number(value("aim_over_ms")) + " ms" +
                   (known ? std::string(over < 0 ? " (" : " (+") + number(over) + " ms)" : std::string()));
        }
        if (has("aim_rss_mb")) {
            met = met && has("VmRSS_MB") && value("VmRSS_MB") < value("aim_rss_mb");
            addAim("RSS < " + number(value("aim_rss_mb")) + " MB" +
                   (has("VmRSS_MB") ? " (" + number(value("VmRSS_MB")) + " MB)" : std::string()));
        }
        return "summary: " + name + "  measured " + number(measured) + " ms  floor " +
               (has("floor_ms") ? number(value("floor_ms")) + " ms" : std::string("-")) + "  ratio " +
               (has("ratio") ? number(value("ratio")) : std::string("-")) + "  aim " + aims + "  " +
               (met ? "met" : "MISSED");
    }

    std::vector<std::string> m_lines;
};

/// Runs the benchmarks named on the command line with the summary reporter.
inline int runBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace corvane::bench
