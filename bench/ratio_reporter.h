// The console report of a benchmark program that sets our code beside its peers, plus a
// table of ratios from the same run. Benchmarks are named "<side>/<work>": one side is
// ours, every other side is a peer doing the same work. With --benchmark_repetitions each
// repetition is one round: the ratio is taken round by round (ours over the peer's time of
// the same repetition) and given as min / median / max; with
// --benchmark_enable_random_interleaving the rounds of all sides alternate, so both see
// the same load. A work that only a peer does (a memcpy floor) is listed with its time.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

class CRatioReporter : public benchmark::ConsoleReporter {
public:
    explicit CRatioReporter(std::string ours) : mOurs(std::move(ours)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            std::string name = run.run_name.function_name;
            size_t slash = name.find('/');
            if (slash == std::string::npos)
                continue;
            std::string side = name.substr(0, slash), work = name.substr(slash + 1);
            if (std::find(mWorks.begin(), mWorks.end(), work) == mWorks.end())
                mWorks.push_back(work);
            long long round = run.repetition_index < 0 ? 0 : run.repetition_index;
            mTimes[work][side][round] = run.GetAdjustedRealTime();
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-34s %-14s %10s %10s %7s %7s %7s %7s\n", "work", "peer", mOurs.c_str(), "peer",
                    "min", "median", "max", "rounds");
        for (const std::string& work : mWorks) {
            const auto& sides = mTimes[work];
            auto ours = sides.find(mOurs);
            for (const auto& [side, rounds] : sides) {
                if (side == mOurs)
                    continue;
                if (ours == sides.end()) {
                    std::printf("%-34s %-14s %10s %10.3f\n", work.c_str(), side.c_str(), "-", Median(rounds));
                    continue;
                }
                std::vector<double> ratios;
                for (const auto& [round, time] : rounds) {
                    auto mine = ours->second.find(round);
                    if (mine != ours->second.end() && time > 0)
                        ratios.push_back(mine->second / time);
                }
                if (ratios.empty())
                    continue;
                std::sort(ratios.begin(), ratios.end());
                std::printf("%-34s %-14s %10.3f %10.3f %7.2f %7.2f %7.2f %7zu\n", work.c_str(), side.c_str(),
                            Median(ours->second), Median(rounds), ratios.front(), MedianOf(ratios),
                            ratios.back(), ratios.size());
            }
        }
    }

private:
    static double MedianOf(const std::vector<double>& sorted) {
        size_t n = sorted.size();
        return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    static double Median(const std::map<long long, double>& rounds) {
        std::vector<double> times;
        for (const auto& [round, time] : rounds)
            times.push_back(time);
        std::sort(times.begin(), times.end());
        return MedianOf(times);
    }

    std::string mOurs;
    std::vector<std::string> mWorks;  // in the order they first ran
    std::map<std::string, std::map<std::string, std::map<long long, double>>> mTimes;
};

}  // namespace bench
