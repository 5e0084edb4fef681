// Opening large databases: the raw view's model and openDatabase on 100,000 and
// 1,000,000 records, with the memory they hold against the size of the file.

#include "CsvTableModel.h"
#include "database_file.h"
#include "file_io.h"
#include "record_io.h"
#include "table_data.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>

namespace {

// A database of `records` co-product records after the header, written once per
// size into a temporary folder and kept for the whole run.
QString databaseOf(int records)
{
    // Both statics live for the whole process, so each size is generated once and every later call
    // with the same count returns the cached path. The temporary folder, with every file in it, is
    // removed when the process ends.
    static QTemporaryDir dir;
    static std::map<int, QString> written;
    if (const auto found = written.find(records); found != written.end())
        return found->second;

    static constexpr std::array<const char *, 3> species = {"Bovine", "Ovine", "Calf"};
    static constexpr std::array<const char *, 4> breeds = {"Charolaise", "Limousine", "Blonde d'Aquitaine",
                                                          "Prim'Holstein"};
    static constexpr std::array<const char *, 3> categories = {"Jeune Bovin", "Vache de réforme", "Génisse"};
    static constexpr std::array<const char *, 3> rearing = {"Pasture", "Feedlot", "Mixed"};
    static constexpr std::array<const char *, 6> coproducts = {"Liver", "Heart", "Skin", "Carcass meat",
                                                              "Blood", "Bones; cartilage"};
    static constexpr std::array<const char *, 8> destinations = {
        "Pet food",        "PAP C3",     "Gelatin C3",         "C1-C2 for disposal",
        "Skin tannery C3", "Human food", "Fat and greaves C3", "Spreading/Compost"};
    static constexpr std::array<const char *, 5> groups = {"whole body", "Carcass", "GIT", "Liver", "Others"};

    carvalis::RecordWriter writer;
    // The header record holds the names from carvalis::titres, ended before any data record
    // starts.
    for (const char *title : carvalis::titres)
        writer.addText(title);
    writer.endRecord();
    for (int i = 0; i < records; ++i) {
        // pick steps through a list once every `stride` records and wraps around. For breeds with
        // stride 5000 and i = 45000: 45000 / 5000 = 9, and 9 % 4 = 1, giving "Limousine". With
        // stride 1 the value changes on every record.
        const auto pick = [i](const auto &list, int stride) { return list[static_cast<std::size_t>(i / stride) % list.size()]; };
        writer.addText(pick(species, 20000));
        writer.addText(pick(breeds, 5000));
        writer.addText(pick(categories, 1000));
        writer.addText(pick(rearing, 100));
        // The co-product text takes a suffix from i % 17, so many distinct texts appear. For i =
        // 20: coproducts[20 % 6 = 2] is "Skin", and 20 % 17 = 3, giving "Skin 3".
        writer.addText(std::string(pick(coproducts, 1)) + ' ' + std::to_string(i % 17));
        writer.addText(pick(destinations, 1));
        writer.addText(pick(groups, 1));
        writer.addNumber(0.1 * (i % 397));
        // This line and the next use the same i % 211, so each pair sums to 100. For i = 10 they
        // give 70.4 and 29.6.
        writer.addNumber(70.5 - 0.01 * (i % 211));
        writer.addNumber(29.5 + 0.01 * (i % 211));
        writer.addNumber(i % 23);
        writer.addNumber(19 + 0.001 * (i % 101));
        writer.addText("0.012");
        writer.addText(std::to_string(40 + i % 20));
        writer.addText(std::to_string(900 + i % 300));
        writer.addText(std::to_string(700 + i % 100));
        writer.addText("0.06");
        writer.addText("0.3");
        writer.addNumber(0.4 + 0.001 * (i % 97));
        writer.addText("3");
        writer.addText("55.352");
        writer.addText("49.167");
        writer.addText("0.17");
        writer.addNumber(2 + 0.001 * (i % 53));
        writer.addText(std::to_string(i % 5000));
        writer.addNumber(0.5 + 0.0001 * (i % 700));
        writer.endRecord();
    }
    const QString path = dir.filePath(QString("database-%1.csv").arg(records));
    // When the write fails, the message goes to stderr, but the path is still cached and returned
    // below.
    if (const carvalis::Outcome written = carvalis::writeWholeFile(path, writer.bytes()); !written)
        std::fprintf(stderr, "cannot write %s\n", written.problem().message.c_str());
    // The Outcome named `written` exists only inside the if statement, so here `written` is the
    // static map again.
    return written[records] = path;
}

// Divides by 1024 × 1024, so 10,485,760 bytes give 10.0.
double megabytes(double bytes) { return bytes / (1024.0 * 1024.0); }

void reportMemory(benchmark::State &state, const QString &path, double before, double held)
{
    // Every ratio below is taken against the size of the generated file. held - before is the
    // growth in resident memory from the benchmark's start to its last iteration.
    const double fileSize = static_cast<double>(QFileInfo(path).size());
    state.counters["file_MB"] = megabytes(fileSize);
    state.counters["held_MB"] = megabytes(held - before);
    // A 100 MB file whose opening holds 300 MB gives 3.
    state.counters["held_per_file"] = (held - before) / fileSize;
    state.counters["process_MB"] = megabytes(held);
    state.counters["peak_process_MB"] = megabytes(benchsupport::peakResidentBytes());
}

// What the Open Database button holds on: the opened database and the view's model.
void BM_OpenDatabase(benchmark::State &state)
{
    // The file is generated before the baseline is read, so generating it falls outside the timed
    // loop.
    const QString path = databaseOf(static_cast<int>(state.range(0)));
    const double before = benchsupport::residentBytes();
    double held = before;
    for (auto _ : state) {
        auto opened = carvalis::openDatabase(path);
        if (!opened) {
            state.SkipWithError(opened.problem().message.c_str());
            return;
        }
        // The model is built from the opened table. Both stay alive until the end of the
        // iteration, so the measurement below sees them.
        CsvTableModel model(opened->table);
        benchmark::DoNotOptimize(model.rowCount());
        // Resident memory is read with the timer paused. Only the last iteration's value is kept
        // for the counters.
        state.PauseTiming();
        held = benchsupport::residentBytes();
        state.ResumeTiming();
    }
    reportMemory(state, path, before, held);
}
// Only three iterations are run, because each one opens the whole file again.
BENCHMARK(BM_OpenDatabase)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The raw view alone: reading the table and building its model.
void BM_BuildTableModel(benchmark::State &state)
{
    const QString path = databaseOf(static_cast<int>(state.range(0)));
    const double before = benchsupport::residentBytes();
    double held = before;
    for (auto _ : state) {
        // Only the table-data reader runs here, without the grouping that openDatabase also does.
        auto table = carvalis::readTableDataFile(path);
        if (!table) {
            state.SkipWithError(table.problem().message.c_str());
            return;
        }
        CsvTableModel model(std::move(table).value());
        benchmark::DoNotOptimize(model.rowCount());
        state.PauseTiming();
        held = benchsupport::residentBytes();
        state.ResumeTiming();
    }
    reportMemory(state, path, before, held);
}
BENCHMARK(BM_BuildTableModel)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A click on a column header of a million rows: text, integer and floating columns.
void BM_SortColumn(benchmark::State &state)
{
    // Reading the file and building the model happen once, outside the timed loop.
    auto table = carvalis::readTableDataFile(databaseOf(1000000));
    if (!table) {
        state.SkipWithError(table.problem().message.c_str());
        return;
    }
    CsvTableModel model(std::move(table).value());
    const int column = static_cast<int>(state.range(0));
    Qt::SortOrder order = Qt::AscendingOrder;
    for (auto _ : state) {
        model.sort(column, order);
        // The order alternates, so each sort gets rows that lie in the reverse of the requested
        // order and must move them.
        order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    }
    // The label names the sorted column by its header text.
    state.SetLabel(model.headerData(column, Qt::Horizontal).toString().toStdString());
}
BENCHMARK(BM_SortColumn)->Arg(carvalis::Coproduct)->Arg(carvalis::EBWm)->Arg(carvalis::BW)->Unit(benchmark::kMillisecond);

// Scrolling: the display texts of one screen of 30 rows by 26 columns, after a
// sort so that the rows come from all over the file.
void BM_ScrollScreen(benchmark::State &state)
{
    auto table = carvalis::readTableDataFile(databaseOf(1000000));
    if (!table) {
        state.SkipWithError(table.problem().message.c_str());
        return;
    }
    CsvTableModel model(std::move(table).value());
    // Sorting first scatters the rows' source positions across the whole file.
    model.sort(carvalis::Coproduct, Qt::AscendingOrder);
    int top = 0;
    for (auto _ : state) {
        for (int row = top; row < top + 30; ++row)
            for (int column = 0; column < model.columnCount(); ++column)
                benchmark::DoNotOptimize(model.data(model.index(row, column)));
        // top jumps by 7919 modulo rowCount - 30, so top + 29 always stays a valid row. With
        // 1,000,000 rows the values run 0, 7919, 15838, … and wrap at 999,970. This needs more
        // than 30 rows.
        top = (top + 7919) % (model.rowCount() - 30);
    }
}
BENCHMARK(BM_ScrollScreen)->Unit(benchmark::kMicrosecond);

} // namespace
