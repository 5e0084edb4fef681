// Typing into the Analysis tab's Spread for an item of many co-products: the
// window's thread only clears what no longer answers the spread and waits for a
// pause; the study runs on another thread. Each keystroke should take well under
// 50 ms on the window's thread, whatever the item's size.

#include "RobustnessPanel.h"
#include "bench_support.h"
#include "database_file.h"
#include "item_lists.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

std::vector<carvalis::CoproductRecord> largeItem(std::size_t coproducts)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.csv"));
    QFile file(path);
    const std::string text = benchsupport::oneLargeItem(coproducts);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size()))
        throw std::runtime_error("cannot write the large item");
    file.close();
    const carvalis::Expected<carvalis::OpenedDatabase> db = carvalis::openDatabase(path);
    if (!db)
        throw std::runtime_error(db.problem().message);
    return carvalis::itemRecords(db->liste_finale, carvalis::listItems(db->liste_finale).at(0).key);
}

// Waits, outside the timing, until the panel shows the study of the spread typed.
void awaitStudy(const RobustnessPanel &panel)
{
    QElapsedTimer waited;
    waited.start();
    while (panel.sensitivityPending() && waited.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// One keystroke at a time ("1" -> "12" -> "1" ...), each timed from the key
// press to the return of its handlers on the window's thread. Between two, the
// events that came meanwhile are handled untimed, so a study may be running in
// the background while the next key is pressed, as when a user types.
void BM_AnalysisSpreadKeystroke(benchmark::State &state)
{
    const std::vector<carvalis::CoproductRecord> records = largeItem(static_cast<std::size_t>(state.range(0)));
    RobustnessPanel panel(carvalis::ScaleRatios::fromScreenSize(1920, 1200), QFont());
    panel.spreadField->setText(QStringLiteral("1"));
    panel.showItem(records);
    awaitStudy(panel);
    bool longer = true;
    for (auto _ : state) {
        if (longer)
            QTest::keyClick(panel.spreadField, Qt::Key_2);
        else
            QTest::keyClick(panel.spreadField, Qt::Key_Backspace);
        longer = !longer;
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    awaitStudy(panel); // after the timed loop: the last study ends before the panel goes
    state.counters["coproducts"] = static_cast<double>(records.size());
}
BENCHMARK(BM_AnalysisSpreadKeystroke)->Arg(1000)->Iterations(40)->Unit(benchmark::kMillisecond);

// What the window's thread does once a study arrives, measured by the same work
// done again: another destination ranks the parameters and fills the tornado and
// the table.
void BM_AnalysisSensitivityShown(benchmark::State &state)
{
    const std::vector<carvalis::CoproductRecord> records = largeItem(static_cast<std::size_t>(state.range(0)));
    RobustnessPanel panel(carvalis::ScaleRatios::fromScreenSize(1920, 1200), QFont());
    panel.showItem(records);
    awaitStudy(panel);
    int destination = 0;
    for (auto _ : state) {
        destination = (destination + 1) % panel.destinationChoice->count();
        panel.destinationChoice->setCurrentIndex(destination);
    }
    state.counters["coproducts"] = static_cast<double>(records.size());
}
BENCHMARK(BM_AnalysisSensitivityShown)->Arg(1000)->Iterations(8)->Unit(benchmark::kMillisecond);

} // namespace
