/*
 * Stores each benchmark's seconds per iteration under its name as the console table is printed,
 * for lookup once the run is over.
 */
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// Keeps each benchmark's time per iteration, wall and processor, so a ratio of two of them can be printed after
// the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Skips aggregates such as means, and runs without iterations, which would divide by
            // zero.
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                // Accumulated times are seconds whatever the table's unit: 3.0 over 6 iterations
                // stores 0.5. The key includes suffixes such as "/min_time:2.000"; a repetition
                // overwrites the last.
                m_perIteration[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
                m_cpuPerIteration[run.benchmark_name()] =
                    run.cpu_accumulated_time / static_cast<double>(run.iterations);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double perIteration(const std::string& name) const { return Find(m_perIteration, name); }
    double cpuPerIteration(const std::string& name) const { return Find(m_cpuPerIteration, name); }

private:
    static double Find(const std::map<std::string, double>& times, const std::string& name)
    {
        const auto it = times.find(name);
        // Zero means no such run was recorded, for instance when filtered out.
        return it == times.end() ? 0.0 : it->second;
    }

    std::map<std::string, double> m_perIteration;
    std::map<std::string, double> m_cpuPerIteration;
};
