// The study report of the example database's 22-co-product item with 1,000
// draws, on 1 and 2 jobs: built in the process (studies, pages and charts), and
// as `carvalis-cli report` in a process of its own, start and file included.
// Wall-clock time; the goal is under 2 s on 2 cores.

#include "bench_support.h"
#include "database_file.h"
#include "study_report.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace {

using namespace carvalis;

const ItemKey kItem{"Bovine", "Charolaise", "Jeune Bovin", "Stall"};

void BM_StudyReport22ThousandDraws(benchmark::State &state)
{
    const QString database = QStringLiteral(CARVALIS_SOURCE_DIR "/examples/demo-database.csv");
    const Expected<OpenedDatabase> db = openDatabase(database);
    if (!db) {
        state.SkipWithError(db.problem().message.c_str());
        return;
    }
    StudyReportSettings settings;
    settings.burden = Burden{5200.0, "kg CO2e"};
    settings.draws = 1000;
    settings.jobs = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        Expected<QByteArray> report = buildStudyReport(database, {db->liste_finale, db->stamp}, kItem, settings, QStringLiteral("report.pdf"));
        benchmark::DoNotOptimize(report);
        if (!report)
            state.SkipWithError(report.problem().message.c_str());
    }
}
BENCHMARK(BM_StudyReport22ThousandDraws)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StudyReportProcess(benchmark::State &state)
{
    const QTemporaryDir folder;
    const QStringList command = {"report", QStringLiteral(CARVALIS_SOURCE_DIR "/examples/demo-database.csv"),
                                 "--species", "Bovine", "--breed", "Charolaise", "--category", "Jeune Bovin",
                                 "--rearing", "Stall", "--burden", "5200", "--unit", "kg CO2e", "--draws", "1000",
                                 "--jobs", QString::number(state.range(0)), "--output", folder.filePath("report.pdf")};
    for (auto _ : state) {
        if (benchsupport::runCliProcess(command).status != 0) {
            state.SkipWithError("carvalis-cli report failed");
            break;
        }
    }
}
BENCHMARK(BM_StudyReportProcess)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
