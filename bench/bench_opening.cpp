// Opening a database file as the window and carvalis-cli do (reading, both
// readers' rules, the raw view's typing and the grouping), side by side with
// pandas.read_csv of the same file in the same run: CPU time of each, and the
// peak memory of an opening against the size of the file.

#include "bench_support.h"
#include "database_file.h"

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <time.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median CPU time of `rounds` calls of pandas.read_csv on the file, timed
// inside the interpreter so that its start-up and pandas' import do not count.
// Debian's interpreter comes first: another python3 on the path may lack pandas.
std::optional<double> pandasCpuSeconds(const QString &path, int rounds)
{
    static const char *const script = R"(import sys, time
import pandas
path, rounds = sys.argv[1], int(sys.argv[2])
times = []
for _ in range(rounds):
    start = time.process_time()
    frame = pandas.read_csv(path, sep=';')
    times.append(time.process_time() - start)
    del frame
times.sort()
print(repr(times[len(times) // 2]))
)";
    for (const char *interpreter : {"/usr/bin/python3", "python3"}) {
        QProcess python;
        python.start(interpreter, {"-c", script, path, QString::number(rounds)});
        if (!python.waitForFinished(-1) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
            continue;
        bool ok = false;
        const double seconds = python.readAllStandardOutput().trimmed().toDouble(&ok);
        if (ok)
            return seconds;
    }
    return std::nullopt;
}

void BM_OpenDatabaseAgainstPandas(benchmark::State &state)
{
    const QString path = benchsupport::exampleLikeDatabaseFile(static_cast<std::size_t>(state.range(0)));
    std::vector<double> cpu;
    for (auto _ : state) {
        const double start = processCpuSeconds();
        auto opened = carvalis::openDatabase(path);
        cpu.push_back(processCpuSeconds() - start);
        if (!opened) {
            state.SkipWithError("the database does not open");
            return;
        }
        state.PauseTiming();
        opened = carvalis::Problem{}; // freeing the database is no part of opening it
        state.ResumeTiming();
    }
    const double size = static_cast<double>(QFileInfo(path).size());
    const double ours = median(cpu);
    state.counters["file_MB"] = size / 1e6;
    state.counters["cpu_ms"] = ours * 1e3;
    // Its bytes, the record store, the raw view's table and the grouped database.
    const double peak = benchsupport::peakRiseOf([&path] {
        const auto opened = carvalis::openDatabase(path);
        benchmark::DoNotOptimize(opened.ok());
    });
    state.counters["peak_per_file_byte"] = peak / size;
    // Where pandas is missing the peer is left out, not the benchmark.
    if (const std::optional<double> pandas = pandasCpuSeconds(path, 5)) {
        state.counters["pandas_cpu_ms"] = *pandas * 1e3;
        state.counters["times_faster"] = *pandas / ours;
    }
}

} // namespace

BENCHMARK(BM_OpenDatabaseAgainstPandas)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
