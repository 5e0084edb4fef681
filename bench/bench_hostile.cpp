// Files made to cost far more than their size. Each should be read, or refused,
// in time in proportion to its size, and with no more set aside than what a
// file that passes could need.
//
// BM_HostileHeader/N: opening a database whose header is N ';' followed by 20
// ordinary records, as every command, the window's "Open Database" and
// `carvalis FILE` do. Its peer, BM_HostileHeaderBytes/N, only reads the same
// file's bytes: the two should be of one order. BM_HostileHeaderWindow/N opens
// it in the window, from the click to the first result shown, its raw view of
// N + 1 columns included.
// BM_HostileRangesEveryInput/C: `carvalis-cli uncertainty --draws 1` of one item
// of C co-products with a ranges file that sets every input of it; /0 is the
// same run without the ranges file, the peer.
// BM_HostileRangesLineEnds: the same command with a ranges file of 100 MB of
// line ends, which is refused at its first line: its time and peak memory.
// Wall-clock times, as the commands run in child processes.

#include "AppWindow.h"
#include "bench_support.h"
#include "database_file.h"
#include "file_io.h"
#include "item_parameters.h"
#include "test_support.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QPushButton>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace carvalis;

namespace {

// Writes `bytes` once per name into the temporary folder; returns the path.
QString benchFile(const QString &name, const std::function<std::string()> &bytes)
{
    static std::map<QString, QString> written;
    if (auto it = written.find(name); it != written.end())
        return it->second;
    const QString path = QDir::temp().filePath("carvalis-bench-" + name);
    if (!writeWholeFile(path, bytes()))
        throw std::runtime_error("cannot write a benchmark file");
    return written[name] = path;
}

QString headerOfSeparators(std::size_t separators)
{
    return benchFile(QString("header-%1.csv").arg(separators), [separators] {
        const std::string example = benchsupport::exampleLikeDatabase(20);
        return std::string(separators, ';') + example.substr(example.find("\r\n"));
    });
}

void BM_HostileHeader(benchmark::State &state)
{
    const auto separators = static_cast<std::size_t>(state.range(0));
    const QString path = headerOfSeparators(separators);
    for (auto _ : state) {
        const Expected<OpenedDatabase> opened = openDatabase(path);
        if (!opened || opened->table->columnCount() != static_cast<int>(separators) + 1)
            state.SkipWithError("the database was not read as it should be");
        benchmark::DoNotOptimize(opened);
    }
    state.counters["file_MB"] = static_cast<double>(QFileInfo(path).size()) / 1e6;
}

void BM_HostileHeaderWindow(benchmark::State &state)
{
    const QString path = headerOfSeparators(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<AppWindow>(ScaleRatios::fromScreenSize(1920, 1200));
        state.ResumeTiming();
        testsupport::chooseFileInNextDialog(path);
        window->ui->pushButton->click();
        state.PauseTiming();
        if (window->facteurs.empty())
            state.SkipWithError("the first item was not shown");
        window.reset();
        state.ResumeTiming();
    }
}

void BM_HostileHeaderBytes(benchmark::State &state)
{
    const QString path = headerOfSeparators(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const Expected<FileBytes> bytes = readFileBytes(path);
        if (!bytes)
            state.SkipWithError("the file cannot be read");
        benchmark::DoNotOptimize(bytes);
    }
}

// A ranges file that sets every input of an item of `coproducts` co-products.
QString everyInputRanges(std::size_t coproducts)
{
    return benchFile(QString("ranges-%1.csv").arg(coproducts), [coproducts] {
        std::string text = "Parameter;Of co-product;Distribution;Low;High\r\n";
        for (const ItemParameter &parameter : itemParameters(coproducts)) {
            const std::string of = parameter.coproduct < 0 ? "" : "Coproduct " + std::to_string(parameter.coproduct);
            text += parameterTitle(parameter) + ";" + of + ";uniform;0.9;1.1\r\n";
        }
        return text;
    });
}

void reportCost(benchmark::State &state, const benchsupport::CliProcessEnd &cost)
{
    state.SetIterationTime(cost.seconds);
    state.counters["peak_MB"] = cost.peakBytes / 1e6;
    state.counters["exit_status"] = cost.status;
}

void BM_HostileRangesEveryInput(benchmark::State &state)
{
    const auto coproducts = static_cast<std::size_t>(state.range(0));
    const std::size_t itemSize = coproducts == 0 ? 8000 : coproducts;
    const QString database = benchFile(QString("item-%1.csv").arg(itemSize),
                                       [itemSize] { return benchsupport::oneLargeItem(itemSize); });
    const QString output = QDir::temp().filePath("carvalis-bench-output");
    QStringList arguments = QStringList{"uncertainty", database, "--draws", "1", "--jobs", "1", "--output", output}
                            + benchsupport::oneLargeItemOptions();
    if (coproducts > 0)
        arguments << "--ranges" << everyInputRanges(coproducts);
    for (auto _ : state)
        reportCost(state, benchsupport::runCliProcess(arguments));
    QFile::remove(output);
}

void BM_HostileRangesLineEnds(benchmark::State &state)
{
    const QString ranges = benchFile("ranges-line-ends.csv", [] { return std::string(100'000'000, '\n'); });
    const QString database = benchFile("item-22.csv", [] { return benchsupport::oneLargeItem(22); });
    const QStringList arguments =
        QStringList{"uncertainty", database, "--draws", "1", "--ranges", ranges} + benchsupport::oneLargeItemOptions();
    for (auto _ : state)
        reportCost(state, benchsupport::runCliProcess(arguments));
    state.counters["file_MB"] = static_cast<double>(QFileInfo(ranges).size()) / 1e6;
}

} // namespace

BENCHMARK(BM_HostileHeader)->Arg(250'000)->Arg(1'000'000)->Arg(100'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileHeaderWindow)->Arg(250'000)->Arg(1'000'000)->Arg(10'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileHeaderBytes)->Arg(250'000)->Arg(1'000'000)->Arg(100'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileRangesEveryInput)->Arg(0)->Arg(8000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileRangesLineEnds)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
