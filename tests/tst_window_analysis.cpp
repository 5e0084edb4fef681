// The Analysis tab in the real window: it follows the item shown, the burden
// field, ticking items to compare, and "Export analysis" read back.

#include "AnalysisTab.h"
#include "analysis_charts.h"
#include "AppWindow.h"
#include "RobustnessPanel.h"
#include "allocation_keys.h"
#include "database_file.h"
#include "item_results.h"
#include "number_format.h"
#include "test_support.h"
#include "report_worker.h"
#include "study_report.h"
#include "uncertainty_worker.h"
#include "utf8_text.h"

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QJsonDocument>
#include <QComboBox>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QScrollArea>
#include <QScrollBar>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QCryptographicHash>
#include <QFileDialog>
#include <QInputDialog>
#include <QProcess>
#include <QMessageBox>
#include <QXmlStreamReader>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSet>
#include <QtCharts/QHorizontalBarSeries>
#include <QtCharts/QHorizontalStackedBarSeries>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>
#include <QtTest>

#include <algorithm>
#include <bit>
#include <cmath>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace carvalis;
using namespace testsupport;

namespace {

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

double exact(const QTableView *view, int row, int column)
{
    return view->model()->index(row, column).data(Qt::UserRole).toDouble();
}

QString shown(const QTableView *view, int row, int column)
{
    return view->model()->index(row, column).data().toString();
}

QString header(const QTableView *view, int column)
{
    return view->model()->headerData(column, Qt::Horizontal).toString();
}

// The number cells of a worksheet by reference, as written.
std::map<QString, QString> sheetNumbers(const Package &workbook, int sheet)
{
    std::map<QString, QString> numbers;
    static const QRegularExpression cell(QStringLiteral("<c r=\"([A-Z]+[0-9]+)\"( s=\"[0-9]+\")?><v>([^<]*)</v></c>"));
    const QString xml = QString::fromStdString(workbook.at("xl/worksheets/sheet" + std::to_string(sheet) + ".xml"));
    for (auto match = cell.globalMatch(xml); match.hasNext();) {
        const QRegularExpressionMatch m = match.next();
        numbers[m.captured(1)] = m.captured(3);
    }
    return numbers;
}

QString heading(const QtCharts::QChartView *view)
{
    return view->chart()->findChild<ChartHeading *>()->text();
}

QString heading(const BoxPanels *panels) { return panels->heading(); }

// The box plot's boxes, one per panel shown.
QList<BoxSpread> boxesOf(const BoxPanels *panels)
{
    QList<BoxSpread> boxes;
    for (const BoxPanel *panel : panels->panels())
        boxes << panel->spread();
    return boxes;
}

QString column(int index) { return QString(QChar('A' + index)); }

// Long enough for any run of draws here; no test measures how long one takes.
constexpr int kDrawsWait = 300000;

// Whole-table equality, numbers bit for bit.
bool sameTable(const ResultTable &a, const ResultTable &b)
{
    if (a.title != b.title || a.header != b.header || a.rows.size() != b.rows.size())
        return false;
    for (std::size_t r = 0; r < a.rows.size(); ++r)
        for (std::size_t c = 0; c < a.rows[r].size(); ++c) {
            const double *x = std::get_if<double>(&a.rows[r][c]);
            const double *y = std::get_if<double>(&b.rows[r][c]);
            if (x && y ? bits(*x) != bits(*y) : a.rows[r][c] != b.rows[r][c])
                return false;
        }
    return true;
}

// A database of its own: two items, each with a spread co-product that has a
// value, so that every key but the physical ones gives "Spreading/Compost" a share.
std::string twoItemDatabase()
{
    std::vector<FixtureRecord> records(9);
    const auto set = [&](std::size_t i, const char *coproduct, const char *destination, const char *bw,
                         const char *value) {
        records[i].coproduct = coproduct;
        records[i].destination = destination;
        records[i].bw = bw;
        records[i].value = value;
    };
    set(0, "Meat", "Human food", "50", "900");
    set(1, "Tongue", "Human food", "5", "1200");
    set(2, "Hide", "Skin tannery C3", "8", "400");
    set(3, "Trimmings", "Pet food", "10", "600");
    set(4, "Rumen content", "Spreading/Compost", "12", "150");
    set(5, "Head", "C1-C2 for disposal", "15", "0");
    set(6, "Meat", "Human food", "70", "950");
    set(7, "Bones", "PAP C3", "10", "40");
    set(8, "Rumen content", "Spreading/Compost", "20", "90");
    for (std::size_t i = 6; i < records.size(); ++i)
        records[i].breed = "Limousine";
    return databaseText(records);
}

// Each destination's share by one key, added up from the co-products' shares
// that the tab shows, in their order.
DestinationSums addedUpByDestination(const QTableView *byCoproduct, int key)
{
    DestinationSums sums{};
    for (int row = 0; row < byCoproduct->model()->rowCount(); ++row) {
        // The tab shows each destination by its display label.
        const std::string label = shown(byCoproduct, row, 1).toStdString();
        const auto named = std::find_if(destinations.begin(), destinations.end(),
                                        [&](const char *d) { return destinationLabel(d) == label; });
        sums.at(std::size_t(named - destinations.begin())) += exact(byCoproduct, row, 2 + key);
    }
    return sums;
}

// The texts a chart shows, its own (title, axis labels and titles, legend) and
// those the window draws on it, with their places in the chart's coordinates.
QList<QPair<QString, QRectF>> shownTexts(QtCharts::QChart *chart)
{
    QList<QPair<QString, QRectF>> texts;
    QList<QGraphicsItem *> pending = chart->childItems();
    while (!pending.isEmpty()) {
        QGraphicsItem *item = pending.takeFirst();
        pending += item->childItems();
        if (!item->isVisible())
            continue;
        QString text;
        if (auto *rich = dynamic_cast<QGraphicsTextItem *>(item))
            text = rich->toPlainText();
        else if (auto *simple = dynamic_cast<QGraphicsSimpleTextItem *>(item))
            text = simple->text();
        if (!text.isEmpty())
            texts.append({text, chart->mapRectFromItem(item, item->boundingRect())});
    }
    return texts;
}

// A name as drawn, its line breaks taken back: a break stands for a space, or follows a '/'.
QString unwrapped(QString text) { return text.replace("/\n", "/").replace('\n', ' '); }

// How a cell style shows a number: its format ("General", "0", "0.0000" ...)
// and its horizontal alignment ("" for the spreadsheet's own).
struct CellStyle {
    QString format;
    QString horizontal;
};

// A cell of a worksheet as written: its text (shared strings resolved) or the
// number's text, and the number format and alignment that show it.
struct WrittenCell {
    QString text;
    QString number;
    QString format;
    QString horizontal;
};

// The cell styles of a workbook by index.
std::vector<CellStyle> styleFormats(const Package &workbook)
{
    std::map<QString, QString> codes{{"0", "General"}, {"1", "0"}};
    std::vector<CellStyle> formats;
    QXmlStreamReader styles(QByteArray::fromStdString(workbook.at("xl/styles.xml")));
    bool inCellStyles = false;
    while (!styles.atEnd()) {
        const auto token = styles.readNext();
        if (token == QXmlStreamReader::EndElement && styles.name() == QLatin1String("cellXfs"))
            inCellStyles = false;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = styles.attributes();
        if (styles.name() == QLatin1String("numFmt"))
            codes[a.value("numFmtId").toString()] = a.value("formatCode").toString();
        else if (styles.name() == QLatin1String("cellXfs"))
            inCellStyles = true;
        else if (inCellStyles && styles.name() == QLatin1String("xf"))
            formats.push_back({codes[a.value("numFmtId").toString()], QString()});
        else if (inCellStyles && styles.name() == QLatin1String("alignment") && !formats.empty())
            formats.back().horizontal = a.value("horizontal").toString();
    }
    return formats;
}

std::map<QString, WrittenCell> sheetCells(const Package &workbook, int sheet)
{
    std::vector<QString> shared;
    QXmlStreamReader strings(QByteArray::fromStdString(workbook.at("xl/sharedStrings.xml")));
    while (!strings.atEnd())
        if (strings.readNext() == QXmlStreamReader::StartElement && strings.name() == QLatin1String("si"))
            shared.push_back(strings.readElementText(QXmlStreamReader::IncludeChildElements));
    const std::vector<CellStyle> formats = styleFormats(workbook);
    std::map<QString, WrittenCell> cells;
    QXmlStreamReader xml(QByteArray::fromStdString(workbook.at("xl/worksheets/sheet" + std::to_string(sheet) + ".xml")));
    QString ref;
    bool isText = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("c")) {
            ref = xml.attributes().value("r").toString();
            isText = xml.attributes().value("t") == QLatin1String("s");
            const CellStyle &style = formats.at(xml.attributes().value("s").toUInt());
            cells[ref].format = style.format;
            cells[ref].horizontal = style.horizontal;
        } else if (xml.name() == QLatin1String("v")) {
            const QString value = xml.readElementText();
            if (isText)
                cells[ref].text = shared.at(value.toULongLong());
            else
                cells[ref].number = value;
        }
    }
    return cells;
}

// Types `path` into a shown file dialog, over any name it proposes, and accepts it.
void typeFileName(QWidget *modal, const QString &path)
{
    auto *dialog = qobject_cast<QFileDialog *>(modal);
    dialog->findChild<QLineEdit *>("fileNameEdit")->setText(path);
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
}

// What saving through a button showed: the file name its dialog proposed, and
// the text of the box that said where it wrote.
struct SaveSeen {
    QString proposed;
    QString told;
    QString informative;
};

// What the report runs that a test watches saw, shared with their threads.
struct WatchedReport {
    std::atomic<bool> onWindowThread{false};
    std::atomic<bool> released{false};
    std::atomic<bool> stopped{false};
    std::atomic<std::size_t> planned{kDrawsWait}; // as the report set it; nothing set yet
};

// The report's own build, which first counts 4 of 10 runs done and waits
// until the test releases it (once it has seen the progress dialog) or the run
// is stopped: a report that ends at once cannot close its dialog unseen.
ReportWorker::Build watchedReport(std::shared_ptr<WatchedReport> seen, QThread *windowThread)
{
    return [seen, windowThread](const ReportRequest &request) -> ReportOutcome {
        seen->onWindowThread = QThread::currentThread() == windowThread;
        *request.settings.plannedRuns = 10;
        request.settings.control.finished->fetch_add(4);
        while (!seen->released && !request.settings.control.stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        seen->stopped = request.settings.control.stop.stop_requested();
        ReportOutcome built = buildStudyReport(request.databasePath,
                                               ReportDatabase{*request.database, request.stamp}, request.item,
                                               request.settings, request.reportName);
        seen->planned = request.settings.plannedRuns->load();
        return built;
    };
}

// Lets the report watched go on once its progress dialog is seen, and leaves
// the dialog to end on its own.
ModalAnswer letTheReportRun(std::shared_ptr<WatchedReport> report)
{
    return ModalAnswer([](QWidget *modal) { return qobject_cast<QProgressDialog *>(modal) != nullptr; },
                       [report](QWidget *) { report->released = true; });
}

// Takes the choice the openLCA export offers first (the allocation openLCA
// applies by default) as it stands, or `method` when one is given.
ModalAnswer chooseOlcaMethod(const QString &method = QString())
{
    return ModalAnswer([](QWidget *modal) { return qobject_cast<QInputDialog *>(modal) != nullptr; },
                       [method](QWidget *modal) {
                           auto *dialog = qobject_cast<QInputDialog *>(modal);
                           if (!method.isEmpty())
                               dialog->setTextValue(method);
                           dialog->accept();
                       });
}

// Clicks `button`, answers the windows `before` its file dialog, types `path`
// over the name that dialog proposes, answers the windows `between` and
// accepts the box that follows; check QTest::currentTestFailed() after it.
void saveThrough(QPushButton *button, const QString &path, SaveSeen &seen, std::deque<ModalAnswer> before = {},
                 std::deque<ModalAnswer> between = {})
{
    std::deque<ModalAnswer> answers = std::move(before);
    answers.emplace_back([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        seen.proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
        typeFileName(dialog, path);
    });
    answers.insert(answers.end(), between.begin(), between.end());
    answers.emplace_back([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        seen.told = box->text();
        seen.informative = box->informativeText();
        box->accept();
    });
    ModalScript script(std::move(answers));
    button->click();
    QTRY_VERIFY_WITH_TIMEOUT(script.finished(), kDrawsWait);
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(", ")));
}

// One item of `coproducts` co-products, each of a name of its own.
std::string oneLargeItem(int coproducts)
{
    std::vector<FixtureRecord> records(std::size_t(coproducts), FixtureRecord{});
    for (int i = 0; i < coproducts; ++i) {
        records[std::size_t(i)].coproduct = "Coproduct " + std::to_string(i + 1);
        if (i % 3 == 1)
            records[std::size_t(i)].destination = "Pet food";
    }
    return databaseText(records);
}

// What the sensitivity runs that a test watches saw, shared with their threads,
// which may outlive the test's frame.
struct WatchedRuns {
    std::atomic<int> started{0};
    std::atomic<bool> onWindowThread{false};
    std::atomic<bool> released{false};
    std::vector<double> spreads; // guarded by `lock`
    std::mutex lock;
};

// A study that records where and for what it ran, and waits (up to a few
// seconds, or until stopped) for the test to release it before computing.
SensitivityWorker::Study watchedStudy(std::shared_ptr<WatchedRuns> runs, QThread *windowThread)
{
    return [runs, windowThread](const std::vector<CoproductRecord> &records, double spread,
                                const RunControl &control) {
        ++runs->started;
        runs->onWindowThread = runs->onWindowThread || QThread::currentThread() == windowThread;
        {
            std::lock_guard<std::mutex> held(runs->lock);
            runs->spreads.push_back(spread);
        }
        for (int waited = 0; !runs->released && !control.stop.stop_requested() && waited < 5000; waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return runSensitivity(records, spread, ResultLayout(records, ResultGrouping::ByDestination), 1, control);
    };
}

// 30 items of three co-products each, one of a long name.
std::string thirtyItems()
{
    std::vector<FixtureRecord> records;
    for (int i = 1; i <= 30; ++i)
        for (const auto &[coproduct, destination, bw] :
             {std::tuple{"Mechanically separated trimmings of the forequarter and the neck", "Human food", "50"},
              std::tuple{"Rumen content", "Spreading/Compost", "30"},
              std::tuple{"Carcass fat", "Fat and greaves C3", "20"}}) {
            FixtureRecord r;
            r.breed = QString("Breed %1").arg(i, 2, 10, QChar('0')).toStdString();
            r.coproduct = coproduct;
            r.destination = destination;
            r.bw = bw;
            records.push_back(r);
        }
    return databaseText(records);
}

} // namespace

class WindowAnalysisTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { verifyRequestedLocale(); }
    void init();
    void cleanup() { m_window.reset(); }
    void theTabFollowsTheShownItem();
    void theBurdenFieldUpdatesAsTyped();
    void tickedItemsAreComparedByTheChosenKey();
    void theExportHoldsEveryTableShownExactly();
    void nothingToExportBeforeAnOpening();
    void aCancelledOrRefusedExportWritesNothing();
    void theTornadoShowsTheWidestSwings_data();
    void theTornadoShowsTheWidestSwings();
    void theDrawsGiveTheCoreStatistics();
    void cancelKeepsThePreviousDraws();
    void aRunEndsQuietlyWhenTheItemChangesOrTheWindowCloses();
    void anotherItemShowsNoneOfThePreviousDraws_data();
    void anotherItemShowsNoneOfThePreviousDraws();
    void anotherDatabaseComesWithNothingTicked();
    void everyDestinationIsTheSumOfItsCoproducts();
    void drawsCarryTheSettingsThatMadeThem();
    void aCancelledRunLeavesNoPartialProgress();
    void failedRunsAreMarkedAndRankedApart();
    void aShareThatNothingMovesSaysSo();
    void numbersNeverHideTheirValue_data();
    void numbersNeverHideTheirValue();
    void headersCarryTheirUnits();
    void oneSpellingPerDestination();
    void chartTextsAreWholeAtEveryScreenSize_data();
    void chartTextsAreWholeAtEveryScreenSize();
    void chartsHaveAxisTitlesAndRoundTicks();
    void theLegendReadsAsTheBarsStack();
    void emptyChartsShowNothing();
    void theBoxPlotHasAMethodOfItsOwn();
    void theTabFitsTheWindowAndKeepsTheItemInSight_data();
    void theTabFitsTheWindowAndKeepsTheItemInSight();
    void tabWalksThePageAsReadOneStopPerTable();
    void enterRunsTheDrawsAndAppliesTheSpread();
    void copyGivesTheSelectionWithEveryDigit_data();
    void copyGivesTheSelectionWithEveryDigit();
    void failureNotesWrapWithBriefNumbers();
    void theSensitivityOfALargeItemRunsOffTheWindowThread();
    void aQuickRetypeShowsOnlyTheLastSpread();
    void aSensitivityThatThrowsIsToldInABox();
    void drawsThatFailUnaskedAreToldInABox();
    void theStudySheetSaysWhatMadeTheTables();
    void exportToOpenLcaWritesTheItemsShownOrTicked();
    void anOpenLcaPackageSaysWhatItHolds();
    void anExportRefusesADatabaseChangedSinceOpened_data();
    void anExportRefusesADatabaseChangedSinceOpened();
    void studyReportWritesTheItemShown_data();
    void studyReportWritesTheItemShown();
    void theReportRunsOffTheWindowThreadAndCancelWritesNothing();
    void theReportTakesTheStudiesShownBitForBit();
    void theFirstColumnStaysWhileScrollingSideways();
    void longTablesTakeTheHeightTheTabHas();

private:
    void openExample();
    void open(const QString &path);
    QString ownDatabase();
    void tick(const QString &filter, int row, Qt::CheckState after = Qt::Checked);
    void runDraws(const QString &draws);
    void typeSpread(const QString &spread);
    void awaitSensitivity();
    QStringList tornadoNames() const;
    void openFile(const QString &path);
    void showTab();
    QList<QtCharts::QChartView *> charts() const;
    void checkNamesWhole(QtCharts::QChartView *view);
    std::shared_ptr<WatchedReport> watchReport();
    AnalysisTab *tab() const { return m_window->ui->tab_analysis; }
    RobustnessPanel *panel() const { return tab()->robustness; }
    std::unique_ptr<AppWindow> m_window;
    QTemporaryDir m_dir;
};

void WindowAnalysisTest::init()
{
    m_window = std::make_unique<AppWindow>(ScaleRatios::fromScreenSize(1920, 1200));
}

// From now on the tab's reports are built by watchedReport, seen by what it returns.
std::shared_ptr<WatchedReport> WindowAnalysisTest::watchReport()
{
    auto seen = std::make_shared<WatchedReport>();
    tab()->reportWorker->setBuild(watchedReport(seen, QThread::currentThread()));
    return seen;
}

void WindowAnalysisTest::openExample() { open(sourcePath("examples/demo-database.csv")); }

void WindowAnalysisTest::open(const QString &path)
{
    chooseFileInNextDialog(path);
    m_window->ui->pushButton->click();
    QVERIFY(!m_window->facteurs.empty());
    awaitSensitivity();
}

// The sensitivity runs in the background once typing pauses: waits until what
// it gave for the settings now is shown.
void WindowAnalysisTest::awaitSensitivity()
{
    QTRY_VERIFY_WITH_TIMEOUT(!panel()->sensitivityPending(), kDrawsWait);
}

// The path of twoItemDatabase, written once.
QString WindowAnalysisTest::ownDatabase()
{
    const QString path = m_dir.filePath("two items.csv");
    if (!QFile::exists(path))
        writeBytes(path, twoItemDatabase());
    return path;
}

// Ticks (or unticks) a row of the filtered list as a user would: select it, press Space.
void WindowAnalysisTest::tick(const QString &filter, int row, Qt::CheckState after)
{
    tab()->compareFilter->clear();
    QTest::keyClicks(tab()->compareFilter, filter);
    QListView *list = tab()->compareList;
    QVERIFY(list->model()->rowCount() > row);
    list->setCurrentIndex(list->model()->index(row, 0));
    QTest::keyClick(list, Qt::Key_Space);
    QCOMPARE(list->model()->index(row, 0).data(Qt::CheckStateRole).toInt(), int(after));
}

// Types a number of draws, clicks Run and waits for the run's end.
void WindowAnalysisTest::runDraws(const QString &draws)
{
    QSignalSpy ended(panel(), &RobustnessPanel::drawsEnded);
    panel()->drawsField->clear();
    QTest::keyClicks(panel()->drawsField, draws);
    QVERIFY(panel()->runButton->isEnabled());
    panel()->runButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kDrawsWait);
}

void WindowAnalysisTest::theTabFollowsTheShownItem()
{
    QTabWidget *tabs = m_window->ui->tabWidget;
    QCOMPARE(tabs->count(), 7);
    QCOMPARE(tabs->tabText(6), QString("Analysis"));
    QCOMPARE(tabs->widget(6), static_cast<QWidget *>(tab()));
    QCOMPARE(tab()->itemTitle->text(), QString("No database open: open one on \"Open Database\""));
    QCOMPARE(tab()->keysByDestination->model()->rowCount(), 0);

    openExample();
    QCOMPARE(tab()->compareList->model()->rowCount(), 11);
    for (const QString &breed : {QString("Charolaise"), QString("Limousine")}) {
        m_window->ui->combobox2->setCurrentText(breed);
        const std::vector<CoproductRecord> &records = m_window->data_individu;
        QCOMPARE(tab()->itemTitle->text(), toQString(itemLabel({records[0][Species], records[0][Breed],
                                                                 records[0][Category], records[0][RearingMethod]})));
        const Expected<ItemKeyFactors> keys = computeAllocationKeys(records);
        QVERIFY(keys.ok());

        const QTableView *byDestination = tab()->keysByDestination;
        QCOMPARE(byDestination->model()->rowCount(), 8);
        QCOMPARE(byDestination->model()->columnCount(), 7);
        QCOMPARE(shown(byDestination, 0, 0), QString("Pet Food"));
        QCOMPARE(header(byDestination, 4), QString("Dry matter"));
        for (int d = 0; d < 8; ++d)
            for (int k = 0; k < 6; ++k) {
                QCOMPARE(bits(exact(byDestination, d, k + 1)), bits(keys->byDestination[std::size_t(k)][std::size_t(d)]));
                QCOMPARE(shown(byDestination, d, k + 1),
                         toQString(readableDecimals(keys->byDestination[std::size_t(k)][std::size_t(d)])));
            }

        // The calculation's own shares, as Allocation Factors has them.
        const QTableView *byCoproduct = tab()->keysByCoproduct;
        QCOMPARE(byCoproduct->model()->rowCount(), int(records.size()));
        QCOMPARE(byCoproduct->model()->columnCount(), 14);
        for (int i = 0; i < int(records.size()); ++i) {
            QCOMPARE(shown(byCoproduct, i, 0), toQString(records[std::size_t(i)][Coproduct]));
            QCOMPARE(bits(exact(byCoproduct, i, 3)), bits(m_window->alloc_fact.Mass_alloc_fact[std::size_t(i)]));
            QCOMPARE(bits(exact(byCoproduct, i, 8)), bits(m_window->alloc_fact.Biophys_alloc_fact_kg[std::size_t(i)]));
        }

        // One bar per key, one segment per destination in the results chart's colours.
        auto *series = qobject_cast<QtCharts::QStackedBarSeries *>(tab()->keysChart->chart()->series().at(0));
        QVERIFY(series);
        QCOMPARE(series->count(), 8);
        QCOMPARE(series->barSets().at(0)->color(), QColor("#C23859"));
        for (int d = 0; d < 8; ++d)
            QCOMPARE(series->barSets().at(d)->at(DryMatterKey), keys->byDestination[DryMatterKey][std::size_t(d)]);
    }
}

void WindowAnalysisTest::theBurdenFieldUpdatesAsTyped()
{
    openExample();
    const Expected<ItemKeyFactors> keys = computeAllocationKeys(m_window->data_individu);
    QVERIFY(keys.ok());
    QCOMPARE(tab()->footprintByCoproduct->model()->rowCount(), 0);

    QTest::keyClicks(tab()->burdenField, "5200.5");
    QTest::keyClicks(tab()->unitField, "kg CO2e");
    const QTableView *footprint = tab()->footprintByCoproduct;
    QCOMPARE(footprint->model()->rowCount(), int(m_window->data_individu.size()));
    QCOMPARE(header(footprint, 2), QString("Biophysical burden (kg CO2e)"));
    QCOMPARE(header(footprint, 13), QString("Energy content burden per kg (kg CO2e/kg)"));
    for (int i = 0; i < footprint->model()->rowCount(); ++i)
        for (int k = 0; k < 6; ++k) {
            QCOMPARE(bits(exact(footprint, i, 2 + k)), bits(keys->keys[std::size_t(k)].shares[std::size_t(i)] * 5200.5));
            QCOMPARE(bits(exact(footprint, i, 8 + k)), bits(keys->keys[std::size_t(k)].perKg[std::size_t(i)] * 5200.5));
        }
    const QTableView *byDestination = tab()->keysByDestination;
    QCOMPARE(byDestination->model()->columnCount(), 13);
    QCOMPARE(header(byDestination, 7), QString("Biophysical burden (kg CO2e)"));
    QCOMPARE(bits(exact(byDestination, 5, 8)), bits(keys->byDestination[MassKey][5] * 5200.5));
    QVERIFY(tab()->burdenNote->text().isEmpty());

    // A decimal comma is not a number here, whatever the locale: the footprint goes.
    tab()->burdenField->clear();
    QTest::keyClicks(tab()->burdenField, "5200,5");
    QCOMPARE(tab()->burdenNote->text(), QString("Not a number: write it like 5200 or 5200.5"));
    QCOMPARE(footprint->model()->rowCount(), 0);
    QCOMPARE(byDestination->model()->columnCount(), 7);
}

void WindowAnalysisTest::tickedItemsAreComparedByTheChosenKey()
{
    openExample();
    tick("texel", 0); // the filter ignores case
    QCOMPARE(tab()->compareList->model()->rowCount(), 1);
    tick("Lacaune", 0);
    const QTableView *comparison = tab()->comparison;
    QCOMPARE(comparison->model()->rowCount(), 2);
    // In the database's order, not the order of the ticks.
    QCOMPARE(shown(comparison, 0, 1), QString("Lacaune"));
    QCOMPARE(shown(comparison, 1, 1), QString("Texel"));
    QCOMPARE(header(comparison, 4), QString("Pet Food"));

    Expected<OpenedDatabase> db = openDatabase(sourcePath("examples/demo-database.csv"));
    QVERIFY(db.ok());
    const Expected<ItemKeyFactors> texel =
        computeAllocationKeys(itemRecords(db->liste_finale, {"Ovine", "Texel", "Agneau", "Pasture"}));
    QVERIFY(texel.ok());
    for (const AllocationKey key : {BiophysicalKey, ProteinKey, EnergyContentKey}) {
        tab()->compareKey->setCurrentIndex(key);
        for (int d = 0; d < 8; ++d)
            QCOMPARE(bits(exact(comparison, 1, 4 + d)), bits(texel->byDestination[key][std::size_t(d)]));
        auto *series =
            qobject_cast<QtCharts::QHorizontalStackedBarSeries *>(tab()->comparisonChart->chart()->series().at(0));
        QVERIFY(series);
        QCOMPARE(series->barSets().at(5)->count(), 2);
        QCOMPARE(series->barSets().at(5)->at(0), texel->byDestination[key][5]); // the second row, the bottom bar
    }

    // Unticking takes an item out again.
    tick("Lacaune", 0, Qt::Unchecked);
    QCOMPARE(comparison->model()->rowCount(), 1);
    QCOMPARE(shown(comparison, 0, 1), QString("Texel"));
}

void WindowAnalysisTest::theExportHoldsEveryTableShownExactly()
{
    openExample();
    QTest::keyClicks(tab()->burdenField, "5200");
    tick("Limousine", 1);
    tab()->compareKey->setCurrentIndex(DryMatterKey);
    QTemporaryDir dir;
    const QString path = dir.filePath("analysis.xlsx");
    BoxSeen done;
    chooseFileInNextDialog(path);
    answerNextBox(done);
    tab()->exportButton->click();
    QCOMPARE(done.text, "The analysis was written to " + path);
    const Package workbook = readPackage(path);
    QVERIFY(!workbook.empty());
    const std::string sheets = workbook.at("xl/workbook.xml");
    for (const char *name : {"Shares by destination", "Shares by co-product", "Footprint by co-product",
                             "Comparison by Dry matter", "Sensitivity"})
        QVERIFY2(sheets.find(std::string("name=\"") + name + "\"") != std::string::npos, name);
    QVERIFY(workbook.count("xl/worksheets/sheet7.xml") == 0); // no draws run yet: the Study sheet and five

    // Once draws have run, their table is exported too.
    runDraws("200");
    const QString withDraws = dir.filePath("with draws.xlsx");
    chooseFileInNextDialog(withDraws);
    answerNextBox(done);
    tab()->exportButton->click();
    const Package again = readPackage(withDraws);
    QVERIFY(again.at("xl/workbook.xml").find("name=\"Uncertainty\"") != std::string::npos);
    QVERIFY(again.count("xl/worksheets/sheet8.xml") == 0);

    // Every number cell is the exact double that the table holds, shortest form,
    // each sheet after the Study sheet, each table under its caption.
    const std::vector<ResultTable> tables = tab()->shownTables();
    QCOMPARE(tables.size(), std::size_t(6));
    QCOMPARE(tables[4].title, std::string("Sensitivity"));
    QCOMPARE(tables[5].title, std::string("Uncertainty"));
    for (std::size_t s = 0; s < tables.size(); ++s) {
        const std::map<QString, QString> numbers = sheetNumbers(again, int(s) + 2);
        std::size_t expected = 0;
        for (std::size_t r = 0; r < tables[s].rows.size(); ++r)
            for (std::size_t c = 0; c < tables[s].rows[r].size(); ++c) {
                const double *value = std::get_if<double>(&tables[s].rows[r][c]);
                if (!value)
                    continue;
                ++expected;
                const QString ref = column(int(c)) + QString::number(r + 3);
                QVERIFY2(numbers.count(ref), qPrintable(ref));
                QCOMPARE(numbers.at(ref), toQString(shortestRoundTrip(*value)));
            }
        QCOMPARE(numbers.size(), expected);
    }
    // Some shares need 17 significant digits, which the workbook writer alone would cut to 16.
    bool beyondSixteenDigits = false;
    for (const std::vector<TableCell> &row : tables[0].rows)
        for (const TableCell &cell : row)
            if (const double *value = std::get_if<double>(&cell))
                beyondSixteenDigits |= QString::number(*value, 'g', 16).toDouble() != *value;
    QVERIFY(beyondSixteenDigits);
    const std::map<QString, QString> destinations = sheetNumbers(workbook, 2);
    QCOMPARE(bits(parseNumber(destinations.at("D8")).value()), bits(exact(tab()->keysByDestination, 5, 3)));
}

void WindowAnalysisTest::nothingToExportBeforeAnOpening()
{
    BoxSeen box;
    answerNextBox(box);
    tab()->exportButton->click();
    QCOMPARE(box.title, QString("Nothing to export"));
    QCOMPARE(box.text, QString("The Analysis tab shows no table."));
}

void WindowAnalysisTest::aCancelledOrRefusedExportWritesNothing()
{
    openExample();
    QTemporaryDir dir;
    chooseFileInNextDialog(QString());
    tab()->exportButton->click();
    QVERIFY(QDir(dir.path()).isEmpty());

    // A folder that does not exist: the box says why, and no file appears.
    const QString path = dir.filePath("missing/analysis.xlsx");
    BoxSeen box;
    chooseFileInNextDialog(path);
    answerNextBox(box);
    tab()->exportButton->click();
    QCOMPARE(box.title, QString("Export failed"));
    QVERIFY2(box.informative.startsWith("cannot write ") && box.informative.contains("missing/analysis.xlsx: "),
             qPrintable(box.informative));
    QVERIFY(!QFile::exists(path));
}

void WindowAnalysisTest::theTornadoShowsTheWidestSwings_data()
{
    QTest::addColumn<QString>("spread");
    QTest::addColumn<int>("destination");
    QTest::addColumn<int>("method");
    QTest::newRow("default spread, Pet Food, Biophysical") << QString() << 0 << 0;
    QTest::newRow("2.5 %, fifth destination, Mass") << QString("2.5") << 5 << 1;
    QTest::newRow("25 %, second destination, Economic") << QString("25") << 1 << 2;
}

void WindowAnalysisTest::theTornadoShowsTheWidestSwings()
{
    QFETCH(QString, spread);
    QFETCH(int, destination);
    QFETCH(int, method);
    openExample();
    if (!spread.isEmpty()) {
        panel()->spreadField->clear();
        QTest::keyClicks(panel()->spreadField, spread); // '.' whatever the locale
        awaitSensitivity();
    }
    panel()->destinationChoice->setCurrentIndex(destination);
    panel()->methodChoice->setCurrentIndex(method);

    const std::vector<CoproductRecord> &records = m_window->data_individu;
    const double percent = spread.isEmpty() ? 10.0 : parseNumber(spread).value();
    const ResultLayout layout(records, ResultGrouping::ByDestination);
    const Expected<SensitivityStudy> study = runSensitivity(records, percent, layout, 1);
    QVERIFY(study.ok());
    const std::vector<ItemParameter> parameters = itemParameters(records.size());
    const double base = study->base[std::size_t(destination)][std::size_t(method)];
    struct Bar { std::size_t parameter; double low, high, swing; };
    std::vector<Bar> expected;
    for (std::size_t k = 0; k < parameters.size(); ++k) {
        const auto &low = study->runs[2 * k].results;
        const auto &high = study->runs[2 * k + 1].results;
        QVERIFY(low.ok() && high.ok());
        const double l = (*low)[std::size_t(destination)][std::size_t(method)] - base;
        const double h = (*high)[std::size_t(destination)][std::size_t(method)] - base;
        expected.push_back({k, l, h, std::fabs(h - l)});
    }
    std::stable_sort(expected.begin(), expected.end(), [](const Bar &a, const Bar &b) { return a.swing > b.swing; });
    QVERIFY(expected.size() > 15);
    QVERIFY(expected[0].swing > 0.0);

    // Fifteen bars, the widest swing on top (the last category of a horizontal chart).
    auto *series = qobject_cast<QtCharts::QHorizontalBarSeries *>(panel()->tornadoChart->chart()->series().at(0));
    QVERIFY(series);
    QCOMPARE(series->count(), 2);
    const QtCharts::QBarSet *lowered = series->barSets().at(1); // drawn above the raised one
    const QtCharts::QBarSet *raised = series->barSets().at(0);
    QCOMPARE(lowered->label(), QString("-") + (spread.isEmpty() ? QString("10") : spread) + "%");
    QCOMPARE(lowered->count(), 15);
    QCOMPARE(raised->count(), 15);
    auto *axis = qobject_cast<QtCharts::QBarCategoryAxis *>(series->attachedAxes().at(0));
    QVERIFY(axis);
    for (int rank = 0; rank < 15; ++rank) {
        const int bar = 14 - rank;
        const Bar &want = expected[std::size_t(rank)];
        QCOMPARE(bits(lowered->at(bar)), bits(want.low));
        QCOMPARE(bits(raised->at(bar)), bits(want.high));
        QVERIFY2(axis->categories().at(bar).startsWith(QString::number(rank + 1) + ". " +
                                                        toQString(parameterTitle(parameters[want.parameter]))),
                 qPrintable(axis->categories().at(bar)));
    }

    // The table holds every parameter in the same order, with the changed shares themselves.
    const QTableView *table = panel()->sensitivityView;
    QCOMPARE(table->model()->rowCount(), int(parameters.size()));
    QCOMPARE(header(table, 6), QString("Value at +") + (spread.isEmpty() ? QString("10") : spread) + "%");
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        const Bar &want = expected[std::size_t(row)];
        QCOMPARE(shown(table, row, 0), toQString(parameterTitle(parameters[want.parameter])));
        QCOMPARE(shown(table, row, 1), toQString(parameterCoproduct(parameters[want.parameter], records)));
        QCOMPARE(bits(exact(table, row, 4)), bits(base));
        QCOMPARE(bits(exact(table, row, 6)),
                 bits((*study->runs[2 * want.parameter + 1].results)[std::size_t(destination)][std::size_t(method)]));
        QCOMPARE(bits(exact(table, row, 9)), bits(want.swing));
    }

    // A spread that is not a number empties the chart and says why.
    panel()->spreadField->clear();
    QTest::keyClicks(panel()->spreadField, "10,5");
    QCOMPARE(panel()->sensitivityNote->text(),
             QString("The spread must be a number from 0 to 100, written like 10 or 2.5"));
    QCOMPARE(lowered->count(), 0);
    QCOMPARE(table->model()->rowCount(), 0);
    QVERIFY(!panel()->runButton->isEnabled());
}

void WindowAnalysisTest::theDrawsGiveTheCoreStatistics()
{
    openExample();
    QVERIFY(!panel()->cancelButton->isEnabled());
    runDraws("300");
    QCOMPARE(panel()->progress->maximum(), 300);
    QCOMPARE(panel()->progress->value(), 300);
    QVERIFY(panel()->runButton->isEnabled());
    QVERIFY(!panel()->cancelButton->isEnabled());

    const std::vector<CoproductRecord> &records = m_window->data_individu;
    const ResultLayout layout(records, ResultGrouping::ByDestination);
    const Expected<UncertaintyStudy> study =
        runUncertainty(records, uniformRanges(itemParameters(records.size()).size(), 10.0), 300, 1, layout, 1);
    QVERIFY(study.ok());
    QCOMPARE(study->draws, std::size_t(300));
    const QTableView *table = panel()->uncertaintyView;
    QCOMPARE(table->model()->rowCount(), 8 * 3);
    QCOMPARE(header(table, 4), QString("P2.5"));
    QCOMPARE(header(table, 8), QString("P97.5"));
    for (int d = 0; d < 8; ++d)
        for (int m = 0; m < 3; ++m) {
            const int row = 3 * d + m;
            const Summary &s = study->summaries[std::size_t(d)][std::size_t(m)];
            QCOMPARE(shown(table, row, 0), QString::fromUtf8(alloc_fact_tri_destinations[std::size_t(d)]));
            QCOMPARE(shown(table, row, 1), QString::fromUtf8(kMethodNames[std::size_t(m)]));
            int column = 2;
            for (const std::optional<double> &statistic :
                 {s.mean, s.standardDeviation, s.p2_5, s.p25, s.p50, s.p75, s.p97_5})
                QCOMPARE(bits(exact(table, row, column++)), bits(statistic.value()));
            QCOMPARE(shown(table, row, 9), QString("300"));
            QCOMPARE(shown(table, row, 10), QString("0"));
        }

    // One box per destination for the chosen method: whiskers at the 95 % interval.
    panel()->boxMethodChoice->setCurrentIndex(2);
    const QList<BoxSpread> boxes = boxesOf(panel()->boxPlot);
    QCOMPARE(boxes.size(), 8);
    for (int d = 0; d < 8; ++d) {
        const Summary &s = study->summaries[std::size_t(d)][2];
        const BoxSpread &box = boxes.at(d);
        QCOMPARE(box.low, s.p2_5.value());
        QCOMPARE(box.median, s.p50.value());
        QCOMPARE(box.high, s.p97_5.value());
    }
}

void WindowAnalysisTest::cancelKeepsThePreviousDraws()
{
    openExample();
    runDraws("50");
    const ResultTable before = tab()->shownTables().back();
    QCOMPARE(before.title, std::string("Uncertainty"));

    // Far more draws than the test waits for: only Cancel ends it.
    QSignalSpy ended(panel(), &RobustnessPanel::drawsEnded);
    panel()->drawsField->clear();
    QTest::keyClicks(panel()->drawsField, "1000000");
    panel()->runButton->click();
    QVERIFY(!panel()->runButton->isEnabled());
    QVERIFY(panel()->cancelButton->isEnabled());
    QCOMPARE(panel()->progress->maximum(), 1000000);
    QTRY_VERIFY_WITH_TIMEOUT(panel()->progress->value() > 0, kDrawsWait); // the window goes on drawing its progress
    panel()->cancelButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kDrawsWait);
    QVERIFY(panel()->runButton->isEnabled());
    QVERIFY(!panel()->cancelButton->isEnabled());
    QVERIFY(sameTable(tab()->shownTables().back(), before));
    QVERIFY2(panel()->uncertaintyNote->text().startsWith("Stopped (the results shown are those of the previous run)"),
             qPrintable(panel()->uncertaintyNote->text()));
}

void WindowAnalysisTest::aRunEndsQuietlyWhenTheItemChangesOrTheWindowCloses()
{
    openExample();
    runDraws("20");
    QSignalSpy ended(panel(), &RobustnessPanel::drawsEnded);
    panel()->drawsField->clear();
    QTest::keyClicks(panel()->drawsField, "1000000");
    panel()->runButton->click();
    QVERIFY(panel()->cancelButton->isEnabled());

    // Another item: the draws of the previous one are dropped, its results cleared.
    m_window->ui->combobox2->setCurrentText("Limousine");
    awaitSensitivity();
    QVERIFY(panel()->runButton->isEnabled());
    QVERIFY(!panel()->cancelButton->isEnabled());
    QCOMPARE(panel()->uncertaintyView->model()->rowCount(), 0);
    QCOMPARE(panel()->sensitivityView->model()->rowCount(), int(itemParameters(m_window->data_individu.size()).size()));
    // A new run for the new item is what ends.
    runDraws("20");
    QCOMPARE(ended.count(), 1);
    QCOMPARE(panel()->uncertaintyNote->text(), QString("20 draws computed, 0 failed"));

    // Closing the window during a run stops the run.
    panel()->drawsField->clear();
    QTest::keyClicks(panel()->drawsField, "1000000");
    panel()->runButton->click();
    QVERIFY(panel()->cancelButton->isEnabled());
    m_window.reset();
}

void WindowAnalysisTest::anotherItemShowsNoneOfThePreviousDraws_data()
{
    QTest::addColumn<bool>("anotherDatabase");
    QTest::newRow("another breed") << false;
    QTest::newRow("an item of another database") << true;
}

// Draws run on one item; once another is shown, none of their statistics is
// shown, kept for a later run's note, or exported.
void WindowAnalysisTest::anotherItemShowsNoneOfThePreviousDraws()
{
    QFETCH(bool, anotherDatabase);
    openExample();
    runDraws("50");
    QCOMPARE(boxesOf(panel()->boxPlot).size(), 8);
    QCOMPARE(panel()->uncertaintyView->model()->rowCount(), 8 * 3);

    if (anotherDatabase)
        open(ownDatabase());
    else
        m_window->ui->combobox2->setCurrentText("Limousine");
    awaitSensitivity();
    QCOMPARE(panel()->uncertaintyView->model()->rowCount(), 0);
    QCOMPARE(boxesOf(panel()->boxPlot).size(), 0);
    QCOMPARE(heading(panel()->boxPlot), QString());
    QCOMPARE(panel()->uncertaintyNote->text(), QString());
    panel()->methodChoice->setCurrentIndex(2); // draws the boxes anew
    QCOMPARE(boxesOf(panel()->boxPlot).size(), 0);

    QTemporaryDir dir;
    const QString path = dir.filePath("analysis.xlsx");
    BoxSeen done;
    chooseFileInNextDialog(path);
    answerNextBox(done);
    tab()->exportButton->click();
    const Package workbook = readPackage(path);
    QVERIFY(!workbook.empty());
    QVERIFY(workbook.at("xl/workbook.xml").find("name=\"Sensitivity\"") != std::string::npos);
    QVERIFY(workbook.at("xl/workbook.xml").find("name=\"Uncertainty\"") == std::string::npos);

    // A run of the new item stopped at once has no previous results to fall back on.
    QSignalSpy ended(panel(), &RobustnessPanel::drawsEnded);
    panel()->drawsField->clear();
    QTest::keyClicks(panel()->drawsField, "1000000");
    panel()->runButton->click();
    panel()->cancelButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kDrawsWait);
    QVERIFY2(panel()->uncertaintyNote->text().startsWith("Stopped: "), qPrintable(panel()->uncertaintyNote->text()));
    QCOMPARE(boxesOf(panel()->boxPlot).size(), 0);
    QCOMPARE(panel()->uncertaintyView->model()->rowCount(), 0);
}

// Items ticked in one database: none is ticked in the next, and the first one
// ticked there is compared by its own keys.
void WindowAnalysisTest::anotherDatabaseComesWithNothingTicked()
{
    openExample();
    tick(QString(), 0);
    tick(QString(), 1);
    QCOMPARE(tab()->comparison->model()->rowCount(), 2);

    open(ownDatabase());
    const QAbstractItemModel *list = tab()->compareList->model();
    QCOMPARE(list->rowCount(), 2);
    for (int row = 0; row < list->rowCount(); ++row)
        QCOMPARE(list->index(row, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(tab()->comparison->model()->rowCount(), 0);
    for (const ResultTable &table : tab()->shownTables())
        QVERIFY2(table.title.rfind("Comparison", 0) != 0, table.title.c_str());

    tick(QString(), 0);
    Expected<OpenedDatabase> db = openDatabase(ownDatabase());
    QVERIFY(db.ok());
    const Expected<ItemKeyFactors> charolaise =
        computeAllocationKeys(itemRecords(db->liste_finale, {"Bovine", "Charolaise", "Boeuf", "Pasture"}));
    QVERIFY(charolaise.ok());
    const QTableView *comparison = tab()->comparison;
    QCOMPARE(comparison->model()->rowCount(), 1);
    QCOMPARE(shown(comparison, 0, 1), QString("Charolaise"));
    for (const AllocationKey key : {BiophysicalKey, EconomicKey, DryMatterKey}) {
        tab()->compareKey->setCurrentIndex(key);
        for (int d = 0; d < 8; ++d)
            QCOMPARE(bits(exact(comparison, 0, 4 + d)), bits(charolaise->byDestination[key][std::size_t(d)]));
    }
}

// The shares by destination, and the comparison's, add up the co-products'
// shares of every key, "Spreading/Compost" included.
void WindowAnalysisTest::everyDestinationIsTheSumOfItsCoproducts()
{
    open(ownDatabase());
    tick(QString(), 0);
    const QTableView *byCoproduct = tab()->keysByCoproduct;
    QCOMPARE(byCoproduct->model()->rowCount(), 6);
    QCOMPARE(shown(tab()->comparison, 0, 1), QString("Charolaise"));
    for (int key = 0; key < int(kKeyCount); ++key) {
        const DestinationSums sums = addedUpByDestination(byCoproduct, key);
        tab()->compareKey->setCurrentIndex(key);
        for (int d = 0; d < 8; ++d) {
            const QString where = QString("%1, %2").arg(allocationKeyNames[key], destinations[std::size_t(d)]);
            QVERIFY2(bits(exact(tab()->keysByDestination, d, 1 + key)) == bits(sums[std::size_t(d)]), qPrintable(where));
            QVERIFY2(bits(exact(tab()->comparison, 0, 4 + d)) == bits(sums[std::size_t(d)]), qPrintable(where));
        }
        if (key == EconomicKey)
            QVERIFY(sums[7] > 0.0);
    }
}

void WindowAnalysisTest::typeSpread(const QString &spread)
{
    panel()->spreadField->clear();
    QTest::keyClicks(panel()->spreadField, spread);
    awaitSensitivity();
}

// The tornado's row names, top row first.
QStringList WindowAnalysisTest::tornadoNames() const
{
    QStringList names = panel()->tornadoChart->chart()->findChild<CategoryNames *>()->names();
    std::reverse(names.begin(), names.end());
    return names;
}

void WindowAnalysisTest::drawsCarryTheSettingsThatMadeThem()
{
    openExample();
    QVERIFY(panel()->drawsSettingsNote->text().isEmpty());
    runDraws("40");
    const QString made = "40 draws, spread 10%, seed 1";
    QCOMPARE(panel()->drawsSettingsNote->text(), "Draws shown: " + made);
    const QTableView *table = panel()->uncertaintyView;
    QCOMPARE(header(table, 11), QString("Spread (%)"));
    QCOMPARE(header(table, 12), QString("Seed"));
    QCOMPARE(shown(table, 0, 11), QString("10"));
    QCOMPARE(shown(table, 0, 12), QString("1"));
    QVERIFY2(heading(panel()->boxPlot).contains(made), qPrintable(heading(panel()->boxPlot)));

    // Another spread: the sensitivity follows it, the draws keep theirs and say
    // they are not of the settings typed now, in the window and in the export.
    typeSpread("50");
    QCOMPARE(header(panel()->sensitivityView, 6), QString("Value at +50%"));
    const QLabel *note = panel()->drawsSettingsNote;
    QCOMPARE(note->text(), "Draws shown: " + made + ", not the settings typed above: Run to draw again");
    QVERIFY(note->font().bold());
    QVERIFY(QFontMetrics(note->font()).horizontalAdvance(note->text()) <= note->width()); // whole on its line
    QCOMPARE(shown(table, 0, 11), QString("10"));
    QVERIFY(heading(panel()->boxPlot).contains(made));
    const ResultTable exported = tab()->shownTables().back();
    QCOMPARE(exported.title, std::string("Uncertainty"));
    QCOMPARE(std::get<std::string>(exported.rows[0][11]), std::string("10"));

    // Back to the settings that made them, then another number of draws.
    typeSpread("10");
    QCOMPARE(panel()->drawsSettingsNote->text(), "Draws shown: " + made);
    panel()->drawsField->clear();
    QTest::keyClicks(panel()->drawsField, "60");
    QVERIFY(panel()->drawsSettingsNote->text().endsWith(", not the settings typed above: Run to draw again"));
    typeSpread("2.5");
    runDraws("60");
    QCOMPARE(panel()->drawsSettingsNote->text(), QString("Draws shown: 60 draws, spread 2.5%, seed 1"));
    QCOMPARE(shown(table, 0, 11), QString("2.5"));
}

void WindowAnalysisTest::aCancelledRunLeavesNoPartialProgress()
{
    openExample();
    runDraws("30");
    QCOMPARE(panel()->progress->text(), QString("30 of 30 draws"));
    QSignalSpy ended(panel(), &RobustnessPanel::drawsEnded);
    panel()->drawsField->clear();
    QTest::keyClicks(panel()->drawsField, "1000000");
    panel()->runButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(panel()->progress->value() > 0, kDrawsWait);
    panel()->cancelButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kDrawsWait);
    // Beside the previous run's results, no share of the stopped one.
    QCOMPARE(panel()->progress->text(), QString());
    QVERIFY(panel()->drawsSettingsNote->text().startsWith("Draws shown: 30 draws, spread 10%, seed 1, not the settings"));
}

void WindowAnalysisTest::failedRunsAreMarkedAndRankedApart()
{
    openExample();
    typeSpread("100");
    const std::vector<CoproductRecord> &records = m_window->data_individu;
    const Expected<SensitivityStudy> study =
        runSensitivity(records, 100.0, ResultLayout(records, ResultGrouping::ByDestination), 1);
    QVERIFY(study.ok());
    const std::vector<ItemParameter> parameters = itemParameters(records.size());
    std::vector<std::size_t> failed; // in parameter order
    for (std::size_t k = 0; k < parameters.size(); ++k)
        if (!study->runs[2 * k].results.ok() || !study->runs[2 * k + 1].results.ok())
            failed.push_back(k);
    QVERIFY(failed.size() >= 2);
    const auto isParameter = [&](std::size_t k, const char *title) { return parameterTitle(parameters[k]) == title; };
    QVERIFY(std::any_of(failed.begin(), failed.end(), [&](std::size_t k) { return isParameter(k, "EBWsl"); }));

    // The table: every computed parameter first, then the failed ones, marked, each with its problem.
    const QTableView *table = panel()->sensitivityView;
    const int rows = table->model()->rowCount();
    QCOMPARE(rows, int(parameters.size()));
    for (std::size_t i = 0; i < failed.size(); ++i) {
        const int row = rows - int(failed.size()) + int(i);
        const std::size_t k = failed[i];
        QCOMPARE(shown(table, row, 0), toQString(parameterTitle(parameters[k])));
        QCOMPARE(shown(table, row, 9), QString("failed"));
        const auto &low = study->runs[2 * k].results;
        const QString problem = shown(table, row, 10);
        if (!low.ok())
            QVERIFY2(problem.startsWith("-100%: " + toQString(low.problem().message)), qPrintable(problem));
        if (isParameter(k, "EBWsl"))
            QVERIFY2(problem.contains("; +100%: "), qPrintable(problem));
    }
    for (int row = 0; row + int(failed.size()) < rows; ++row)
        QVERIFY(table->model()->index(row, 9).data(Qt::UserRole).type() == QVariant::Double);

    // The tornado: the failed ones below the ranked ones, marked, without a bar for a run that failed.
    const QStringList names = tornadoNames();
    const std::size_t failedRows = std::min<std::size_t>(failed.size(), RobustnessPanel::kFailedTornadoBars);
    QCOMPARE(std::size_t(names.size()), RobustnessPanel::kTornadoBars);
    auto *series = qobject_cast<QtCharts::QHorizontalBarSeries *>(panel()->tornadoChart->chart()->series().at(0));
    for (std::size_t i = 0; i < failedRows; ++i) {
        const std::size_t k = failed[i];
        const QString name = names.at(int(names.size() - failedRows + i));
        QVERIFY2(name.startsWith("\u2717 " + toQString(parameterLabel(parameters[k], records)) + ": failed at"),
                 qPrintable(name));
        const int bar = int(failedRows - 1 - i);
        if (!study->runs[2 * k].results.ok())
            QCOMPARE(series->barSets().at(1)->at(bar), 0.0); // the lowered bars
        if (isParameter(k, "EBWsl"))
            QVERIFY2(name.endsWith("failed at -100% and +100%"), qPrintable(name));
    }
    QVERIFY(names.first().startsWith("1. "));
    const QString note = panel()->sensitivityNote->text();
    QVERIFY2(note.startsWith(QString("%1 of %2 parameters failed in a run").arg(failed.size()).arg(parameters.size())),
             qPrintable(note));
    QVERIFY2(heading(panel()->tornadoChart).contains(
                 QString("below them %1 of the %2 whose runs failed").arg(failedRows).arg(failed.size())),
             qPrintable(heading(panel()->tornadoChart)));
}

void WindowAnalysisTest::aShareThatNothingMovesSaysSo()
{
    openExample();
    // Mass allocation gives nothing to what is spread or composted, whatever the inputs.
    panel()->methodChoice->setCurrentText("Mass");
    panel()->destinationChoice->setCurrentText("Spreading/Compost");
    QVERIFY(tornadoNames().isEmpty());
    QVERIFY2(heading(panel()->tornadoChart).endsWith("nothing moves it"),
             qPrintable(heading(panel()->tornadoChart)));
    QCOMPARE(panel()->sensitivityNote->text(),
             QString("Nothing moves the Mass share of Spreading/Compost: no parameter changes it at -10% or +10%."));
    // Every parameter is still in the table, with its swing of 0.
    QCOMPARE(panel()->sensitivityView->model()->rowCount(), int(itemParameters(m_window->data_individu.size()).size()));
    QCOMPARE(exact(panel()->sensitivityView, 0, 9), 0.0);

    // Another destination that it moves brings the bars back.
    panel()->destinationChoice->setCurrentText("Human food");
    QCOMPARE(tornadoNames().size(), 15);
    QVERIFY(panel()->sensitivityNote->text().isEmpty());
}

void WindowAnalysisTest::numbersNeverHideTheirValue_data()
{
    QTest::addColumn<QString>("burden");
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("tiny"); // whether some value needs more than four decimals
    QTest::newRow("shares and factors per kg") << QString() << "analysis_by_coproduct" << true;
    QTest::newRow("footprint of a credit, with zeros") << "-5200" << "analysis_footprint" << false;
    QTest::newRow("destinations of a credit, with zeros") << "-5200" << "analysis_by_destination" << false;
    QTest::newRow("destinations of a small burden") << "0.001" << "analysis_by_destination" << true;
}

void WindowAnalysisTest::numbersNeverHideTheirValue()
{
    QFETCH(QString, burden);
    QFETCH(QString, table);
    QFETCH(bool, tiny);
    openExample();
    QTest::keyClicks(tab()->burdenField, burden);
    const auto *view = tab()->findChild<QTableView *>(table);
    QVERIFY(view && view->model()->rowCount() > 0);
    bool sawTiny = false;
    bool sawNegativeZero = false;
    for (int row = 0; row < view->model()->rowCount(); ++row)
        for (int col = 0; col < view->model()->columnCount(); ++col) {
            const QModelIndex index = view->model()->index(row, col);
            if (index.data(Qt::UserRole).type() != QVariant::Double)
                continue;
            const double value = index.data(Qt::UserRole).toDouble();
            const QString text = index.data().toString();
            const QString where = QString("row %1, column %2: %3 for %4").arg(row).arg(col).arg(text).arg(value, 0, 'g', 17);
            sawNegativeZero |= value == 0.0 && std::signbit(value);
            QVERIFY2(!text.startsWith("-0.0000") && text != "-0", qPrintable(where));
            QVERIFY2(value == 0.0 ? text == "0.0000" : parseNumber(text).value() != 0.0, qPrintable(where));
            // Four significant digits at the least where four decimals would show none.
            if (value != 0.0 && std::fabs(value) < 0.00005) {
                sawTiny = true;
                QVERIFY2(std::fabs(parseNumber(text).value() - value) <= std::fabs(value) * 5e-4, qPrintable(where));
            }
            QCOMPARE(index.data(Qt::ToolTipRole).toString(), toQString(shortestRoundTrip(value == 0.0 ? 0.0 : value)));
            QCOMPARE(parseNumber(index.data(Qt::ToolTipRole).toString()).value(), value);
        }
    QCOMPARE(sawTiny, tiny);
    QCOMPARE(sawNegativeZero, burden.startsWith('-')); // a zero share of a credit
}

void WindowAnalysisTest::headersCarryTheirUnits()
{
    openExample();
    const QTableView *byCoproduct = tab()->keysByCoproduct;
    QCOMPARE(header(byCoproduct, 2), QString("Biophysical share"));
    QCOMPARE(header(byCoproduct, 8), QString("Biophysical per kg (share/kg)"));
    QCOMPARE(header(byCoproduct, 13), QString("Energy content per kg (share/kg)"));
    QTest::keyClicks(tab()->burdenField, "5200");
    QTest::keyClicks(tab()->unitField, "kg CO2e");
    tick("Texel", 0);
    tick("Charolaise", 0);
    QCOMPARE(header(tab()->footprintByCoproduct, 8), QString("Biophysical burden per kg (kg CO2e/kg)"));
    // The burden typed is one animal's of the item shown: a lamb and a bull
    // ticked side by side are compared by their shares alone, as the caption says.
    QCOMPARE(tab()->comparison->model()->columnCount(), 4 + int(destinations.size()));
    for (int column = 0; column < tab()->comparison->model()->columnCount(); ++column)
        QVERIFY2(!header(tab()->comparison, column).contains("burden"), qPrintable(header(tab()->comparison, column)));
    QVERIFY2(tab()->compareCaption->text().contains("burdens are per item"), qPrintable(tab()->compareCaption->text()));
}

// The window's display labels in every table, list and chart of the tab and in
// what it exports; the vocabulary's spelling stays the command line's.
void WindowAnalysisTest::oneSpellingPerDestination()
{
    openExample();
    QTest::keyClicks(tab()->burdenField, "5200");
    tick("Texel", 0);
    runDraws("20");
    QStringList seen = entries(panel()->destinationChoice);
    auto *keys = qobject_cast<QtCharts::QStackedBarSeries *>(tab()->keysChart->chart()->series().at(0));
    for (const QtCharts::QBarSet *set : keys->barSets())
        seen << set->label();
    for (const BoxSpread &box : boxesOf(panel()->boxPlot))
        seen << box.label;
    for (const ResultTable &table : tab()->shownTables()) {
        for (std::size_t c = 0; c < table.header.size(); ++c) {
            seen << QString::fromStdString(table.header[c]);
            if (table.header[c] == "Destination")
                for (const std::vector<TableCell> &row : table.rows)
                    seen << QString::fromStdString(std::get<std::string>(row[c]));
        }
    }
    QVERIFY(seen.contains("Pet Food"));
    for (const QString &text : seen)
        QVERIFY2(!text.contains("Pet food"), qPrintable(text));
    const QStringList labels = [] {
        QStringList all;
        for (const char *label : alloc_fact_tri_destinations)
            all << QString::fromUtf8(label);
        return all;
    }();
    QCOMPARE(entries(panel()->destinationChoice), labels);
}

void WindowAnalysisTest::openFile(const QString &path)
{
    chooseFileInNextDialog(path);
    m_window->ui->pushButton->click();
}

void WindowAnalysisTest::showTab()
{
    m_window->ui->tabWidget->setCurrentWidget(tab());
    QApplication::processEvents();
}

QList<QtCharts::QChartView *> WindowAnalysisTest::charts() const
{
    return {tab()->keysChart, tab()->comparisonChart, panel()->tornadoChart};
}

// Each category name whole, in the form's font at the least, inside the room
// its row or column gives it (so apart from the others) and inside the chart.
void WindowAnalysisTest::checkNamesWhole(QtCharts::QChartView *view)
{
    QtCharts::QChart *chart = view->chart();
    const CategoryNames *names = chart->findChild<CategoryNames *>();
    QVERIFY(names && !names->names().isEmpty());
    QTRY_VERIFY(chart->plotArea().width() > 0);
    // The axes and names follow the plot area a layout or two later; on a
    // loaded machine that takes longer than any fixed wait, so wait for the
    // texts to settle (or give up) before checking each with its reason.
    const auto settled = [&] {
        const QList<QGraphicsSimpleTextItem *> items = names->nameItems();
        for (int i = 0; i < items.size(); ++i)
            if (!names->roomOf(i).adjusted(-0.5, -0.5, 0.5, 0.5)
                     .contains(chart->mapRectFromItem(items[i], items[i]->boundingRect())))
                return false;
        const auto texts = shownTexts(chart);
        return std::none_of(texts.begin(), texts.end(), [](const QPair<QString, QRectF> &text) {
            return text.first.contains("...") || text.first.contains(QChar(0x2026));
        });
    };
    QTest::qWait(50);
    static_cast<void>(QTest::qWaitFor(settled, 10000)); // the checks below say what did not settle
    const QRectF bounds = chart->rect().adjusted(-0.5, -0.5, 0.5, 0.5);
    const QList<QGraphicsSimpleTextItem *> items = names->nameItems();
    QCOMPARE(items.size(), names->names().size());
    for (int i = 0; i < items.size(); ++i) {
        const QGraphicsSimpleTextItem *item = items[i];
        const QRectF place = chart->mapRectFromItem(item, item->boundingRect());
        const QString where = view->objectName() + ": " + item->text();
        QVERIFY2(item->isVisible(), qPrintable(where));
        QCOMPARE(unwrapped(item->text()), names->names()[i]);
        QVERIFY2(item->font().pointSizeF() >= m_window->ui->ratios.formFontPointSize(), qPrintable(where));
        QVERIFY2(names->roomOf(i).adjusted(-0.5, -0.5, 0.5, 0.5).contains(place),
                 qPrintable(QString("%1 needs %2 x %3, has %4 x %5").arg(where).arg(place.width()).arg(place.height())
                                .arg(names->roomOf(i).width()).arg(names->roomOf(i).height())));
        QVERIFY2(bounds.contains(place), qPrintable(where));
    }
    QVERIFY(names->titleItem()->isVisible());
    QVERIFY(bounds.contains(chart->mapRectFromItem(names->titleItem(), names->titleItem()->boundingRect())));
    for (const auto &text : shownTexts(chart)) {
        QVERIFY2(!text.first.contains("...") && !text.first.contains(QChar(0x2026)),
                 qPrintable(view->objectName() + ": " + text.first));
        QVERIFY2(bounds.contains(text.second), qPrintable("outside its chart: " + text.first));
        QVERIFY2(!QRegularExpression("^-0(\\.0*)?$").match(text.first).hasMatch(), qPrintable(text.first));
    }
}

void WindowAnalysisTest::chartTextsAreWholeAtEveryScreenSize_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("1280x720") << 1280 << 720;
    QTest::newRow("1366x768") << 1366 << 768;
    QTest::newRow("1920x1080") << 1920 << 1080;
}

void WindowAnalysisTest::chartTextsAreWholeAtEveryScreenSize()
{
    QFETCH(int, width);
    QFETCH(int, height);
    m_window = std::make_unique<AppWindow>(ScaleRatios::fromScreenSize(width, height));
    openExample();
    showTab();
    tick("Texel", 0);
    runDraws("20");
    for (QtCharts::QChartView *view : charts())
        checkNamesWhole(view);
    for (const char *spread : {"100", "10"}) { // failed runs marked in the names, then back
        typeSpread(spread);
        checkNamesWhole(panel()->tornadoChart);
    }

    // Thirty items compared, each bar numbered; long co-product names in the tornado.
    QTemporaryDir dir;
    const QString path = dir.filePath("thirty.csv");
    writeBytes(path, thirtyItems());
    openFile(path);
    tab()->compareFilter->clear();
    QCOMPARE(tab()->compareList->model()->rowCount(), 30);
    for (int row = 0; row < 30; ++row)
        tick(QString(), row);
    QCOMPARE(tab()->comparisonChart->chart()->findChild<CategoryNames *>()->names().size(), 8); // the first 8
    checkNamesWhole(tab()->comparisonChart);
    panel()->destinationChoice->setCurrentText("Human food"); // the item has no pet food
    checkNamesWhole(panel()->tornadoChart);
    QVERIFY(tornadoNames().join(' ').contains("Mechanically separated trimmings of the forequarter and the neck"));
}

void WindowAnalysisTest::chartsHaveAxisTitlesAndRoundTicks()
{
    openExample();
    showTab();
    tick("Texel", 0);
    runDraws("20");
    const QStringList categoryTitles{"Allocation key", "Item", "Parameter, widest swing on top"};
    const QStringList valueTitles{"Share", "Share", "Change in share"};
    for (int c = 0; c < charts().size(); ++c) {
        QtCharts::QChart *chart = charts()[c]->chart();
        QCOMPARE(chart->findChild<CategoryNames *>()->titleItem()->text(), categoryTitles[c]);
        QtCharts::QValueAxis *values = nullptr;
        for (QtCharts::QAbstractAxis *axis : chart->axes())
            if (auto *valueAxis = qobject_cast<QtCharts::QValueAxis *>(axis))
                values = valueAxis;
        QVERIFY(values && values->isVisible());
        QCOMPARE(values->titleText(), valueTitles[c]);
        // Ticks a step of 1, 2 or 5 times a power of ten apart, the first a multiple of it.
        const double step = (values->max() - values->min()) / (values->tickCount() - 1);
        const double power = std::pow(10.0, std::floor(std::log10(step) + 1e-6));
        const double multiple = step / power;
        const bool round = std::fabs(multiple - std::round(multiple)) < 1e-6 &&
                           QList<long>({1, 2, 5, 10}).contains(std::lround(multiple));
        QVERIFY2(round, qPrintable(QString("step %1").arg(step, 0, 'g', 17)));
        QVERIFY(std::fabs(values->min() / step - std::round(values->min() / step)) < 1e-6);
        QVERIFY(values->tickCount() >= 3);
    }
}

void WindowAnalysisTest::theLegendReadsAsTheBarsStack()
{
    openExample();
    showTab();
    QtCharts::QChart *chart = tab()->keysChart->chart();
    QTRY_VERIFY(chart->plotArea().width() > 0);
    QApplication::processEvents();
    const StackLegend *legend = chart->findChild<StackLegend *>();
    QVERIFY(legend);
    // A stacked bar puts its first set at the bottom: the legend lists the last one first.
    auto *series = qobject_cast<QtCharts::QStackedBarSeries *>(chart->series().at(0));
    const QList<QGraphicsSimpleTextItem *> labels = legend->labelItems();
    QCOMPARE(labels.size(), series->count());
    for (int i = 0; i < labels.size(); ++i) {
        QCOMPARE(labels[i]->text(), series->barSets().at(series->count() - 1 - i)->label());
        QVERIFY(labels[i]->isVisible());
        if (i > 0)
            QVERIFY(labels[i]->y() > labels[i - 1]->y());
        QVERIFY(chart->rect().contains(chart->mapRectFromItem(labels[i], labels[i]->boundingRect())));
    }
    QVERIFY(!chart->legend()->isVisible());
    // The tornado's lowered bar stands above the raised one, and so does its entry.
    const auto texts = shownTexts(panel()->tornadoChart->chart());
    QRectF raised, lowered;
    for (const auto &text : texts) {
        if (text.first == "+10%")
            raised = text.second;
        if (text.first == "-10%")
            lowered = text.second;
    }
    QVERIFY(raised.isValid() && lowered.isValid());
    QVERIFY(lowered.top() < raised.top());
}

void WindowAnalysisTest::emptyChartsShowNothing()
{
    showTab();
    const auto showsNothing = [](QtCharts::QChartView *view) {
        QApplication::processEvents();
        return shownTexts(view->chart()).isEmpty();
    };
    for (QtCharts::QChartView *view : charts())
        QVERIFY2(showsNothing(view), qPrintable(view->objectName()));
    QVERIFY(panel()->boxPlot->panels().isEmpty() && heading(panel()->boxPlot).isEmpty());

    openExample();
    tick("Texel", 0);
    runDraws("20");
    for (QtCharts::QChartView *view : charts())
        QVERIFY2(!showsNothing(view), qPrintable(view->objectName()));
    QVERIFY(!panel()->boxPlot->panels().isEmpty() && !heading(panel()->boxPlot).isEmpty());
    tick("Texel", 0, Qt::Unchecked);
    QVERIFY(showsNothing(tab()->comparisonChart));

    // A spread refused: the tornado shows no axis of the study before.
    typeSpread("10,5");
    QVERIFY(showsNothing(panel()->tornadoChart));
    typeSpread("10");
    QVERIFY(!showsNothing(panel()->tornadoChart));

    // Another database: nothing ticked, no draws.
    tick("Texel", 0);
    QTemporaryDir dir;
    const QString path = dir.filePath("thirty.csv");
    writeBytes(path, thirtyItems());
    openFile(path);
    QVERIFY(showsNothing(tab()->comparisonChart));
    QVERIFY(panel()->boxPlot->panels().isEmpty() && heading(panel()->boxPlot).isEmpty());
    QVERIFY(!showsNothing(tab()->keysChart));
}

void WindowAnalysisTest::theBoxPlotHasAMethodOfItsOwn()
{
    openExample();
    runDraws("20");
    QCOMPARE(entries(panel()->boxMethodChoice), QStringList({"Biophysical", "Mass", "Economic"}));
    const double biophysical = boxesOf(panel()->boxPlot).at(5).median;
    QVERIFY(heading(panel()->boxPlot).startsWith("Biophysical shares"));
    // The sensitivity's method leaves the box plot alone.
    panel()->methodChoice->setCurrentText("Economic");
    QCOMPARE(boxesOf(panel()->boxPlot).at(5).median, biophysical);
    QVERIFY(heading(panel()->boxPlot).startsWith("Biophysical shares"));
    panel()->boxMethodChoice->setCurrentText("Mass");
    QVERIFY(boxesOf(panel()->boxPlot).at(5).median != biophysical);
    QVERIFY(heading(panel()->boxPlot).startsWith("Mass shares"));
}

void WindowAnalysisTest::theTabFitsTheWindowAndKeepsTheItemInSight_data()
{
    chartTextsAreWholeAtEveryScreenSize_data();
}

void WindowAnalysisTest::theTabFitsTheWindowAndKeepsTheItemInSight()
{
    QFETCH(int, width);
    QFETCH(int, height);
    m_window = std::make_unique<AppWindow>(ScaleRatios::fromScreenSize(width, height));
    openExample();
    showTab();
    auto *scroll = tab()->findChild<QScrollArea *>("analysis_scroll");
    QVERIFY(scroll);
    QTRY_VERIFY(scroll->viewport()->width() > 0);
    QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
    QVERIFY(scroll->widget()->width() <= scroll->viewport()->width());
    QVERIFY(tab()->width() <= m_window->ui->tabWidget->width());

    // Scrolled down to the studies, the item's name is still in sight.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QApplication::processEvents();
    const QRect studies(panel()->mapTo(tab(), QPoint(0, 0)), panel()->size());
    QVERIFY(scroll->geometry().intersects(studies));
    const QRect title(tab()->itemTitle->mapTo(tab(), QPoint(0, 0)), tab()->itemTitle->size());
    QVERIFY(tab()->itemTitle->isVisible());
    QVERIFY(title.bottom() < scroll->geometry().top());
    QVERIFY(tab()->rect().contains(title));
    const std::vector<CoproductRecord> &records = m_window->data_individu;
    QCOMPARE(tab()->itemTitle->text(), toQString(itemLabel({records[0][Species], records[0][Breed],
                                                            records[0][Category], records[0][RearingMethod]})));

    // An item's name cut by the width of the list to compare from is whole in its tooltip.
    const QListView *list = tab()->compareList;
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        QCOMPARE(index.data(Qt::ToolTipRole).toString(), toQString(itemLabel(tab()->itemList->items()[std::size_t(row)])));
    }
}

void WindowAnalysisTest::tabWalksThePageAsReadOneStopPerTable()
{
    openExample();
    showTab();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    const QList<QWidget *> stops{tab()->keysByCoproduct,    tab()->burdenField,        tab()->unitField,
                                 tab()->footprintByCoproduct, tab()->exportButton,     tab()->olcaButton,  tab()->reportButton, tab()->compareFilter,
                                 tab()->compareList,        tab()->compareKey,         tab()->comparison,
                                 panel()->spreadField,      panel()->destinationChoice, panel()->methodChoice,
                                 panel()->sensitivityView,  panel()->drawsField,       panel()->runButton,
                                 panel()->uncertaintyView,  panel()->boxMethodChoice};
    QVERIFY(!panel()->cancelButton->isEnabled()); // passed over while no draws run
    tab()->keysByDestination->setFocus();
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(tab()->keysByDestination));
    const auto *scroll = tab()->findChild<QScrollArea *>("analysis_scroll");
    for (QWidget *next : stops) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), next->objectName());
        // Scrolled into view when reached.
        const QRect place(next->mapTo(scroll->viewport(), QPoint(0, 0)), next->size());
        QVERIFY2(scroll->viewport()->rect().intersects(place), qPrintable(next->objectName()));
    }
    // Back again, one stop per table too.
    for (QWidget *previous : {static_cast<QWidget *>(panel()->uncertaintyView), static_cast<QWidget *>(panel()->runButton)}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget()->objectName(), previous->objectName());
    }
    // Inside a table the arrows move from cell to cell.
    QTableView *table = panel()->sensitivityView;
    table->setFocus();
    table->setCurrentIndex(table->model()->index(0, 0));
    QTest::keyClick(table, Qt::Key_Right);
    QCOMPARE(table->currentIndex(), table->model()->index(0, 1));
    QTest::keyClick(table, Qt::Key_Down);
    QCOMPARE(table->currentIndex(), table->model()->index(1, 1));
}

void WindowAnalysisTest::enterRunsTheDrawsAndAppliesTheSpread()
{
    openExample();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    ModalScript script({}); // Enter presses no other button of the window
    QSignalSpy ended(panel(), &RobustnessPanel::drawsEnded);
    panel()->drawsField->clear();
    QTest::keyClicks(panel()->drawsField, "25");
    QTest::keyClick(panel()->drawsField, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kDrawsWait);
    QCOMPARE(panel()->uncertaintyNote->text(), QString("25 draws computed, 0 failed"));

    panel()->spreadField->clear();
    QTest::keyClicks(panel()->spreadField, "20");
    QTest::keyClick(panel()->spreadField, Qt::Key_Enter);
    QVERIFY(panel()->sensitivityWorker->isRunning()); // Enter does not wait for a pause in typing
    awaitSensitivity();
    QCOMPARE(header(panel()->sensitivityView, 6), QString("Value at +20%"));
    QVERIFY(panel()->drawsSettingsNote->text().endsWith("not the settings typed above: Run to draw again"));

    // Above the window's limit: the note tells the limit.
    panel()->drawsField->clear();
    QTest::keyClicks(panel()->drawsField, "20000000");
    QTest::keyClick(panel()->drawsField, Qt::Key_Return);
    QCOMPARE(panel()->uncertaintyNote->text(),
             QString("Draws must be a whole number from 1 to 1,000,000, written like 1000"));
    QCOMPARE(ended.count(), 1);
    QApplication::processEvents();
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(", ")));
}

void WindowAnalysisTest::copyGivesTheSelectionWithEveryDigit_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QList<QPoint>>("cells"); // column, row
    QTest::addColumn<QStringList>("lines"); // cells written as row:column, '.' for an empty one
    QTest::newRow("a block of names and factors per kg")
        << "analysis_by_coproduct" << QList<QPoint>{{0, 0}, {13, 2}}
        << QStringList{"0:0 0:1 0:2 0:3 0:4 0:5 0:6 0:7 0:8 0:9 0:10 0:11 0:12 0:13",
                       "1:0 1:1 1:2 1:3 1:4 1:5 1:6 1:7 1:8 1:9 1:10 1:11 1:12 1:13",
                       "2:0 2:1 2:2 2:3 2:4 2:5 2:6 2:7 2:8 2:9 2:10 2:11 2:12 2:13"};
    QTest::newRow("two cells apart") << "analysis_by_destination" << QList<QPoint>{{1, 0}, {1, 0}, {3, 2}, {3, 2}}
                                     << QStringList{"0:1 . .", ". . .", ". . 2:3"};
    // Whole columns come under their names, as a spreadsheet copies them.
    const auto wholeColumns = [](const QList<int> &columns, int rows) {
        QStringList lines;
        for (int row = -1; row < rows; ++row) {
            QStringList cells;
            for (int column = columns.first(); column <= columns.last(); ++column)
                cells << (!columns.contains(column) ? QString(".")
                                                    : (row < 0 ? QString("h") : QString::number(row)) + ':' +
                                                          QString::number(column));
            lines << cells.join(' ');
        }
        return lines;
    };
    QTest::newRow("two whole columns") << "analysis_by_destination" << QList<QPoint>{{0, 0}, {0, 7}, {3, 0}, {3, 7}}
                                       << wholeColumns({0, 3}, 8);
    QTest::newRow("the whole table (Ctrl+A)") << "analysis_by_destination" << QList<QPoint>{}
                                              << wholeColumns({0, 1, 2, 3, 4, 5, 6}, 8);
}

void WindowAnalysisTest::copyGivesTheSelectionWithEveryDigit()
{
    QFETCH(QString, table);
    QFETCH(QList<QPoint>, cells);
    QFETCH(QStringList, lines);
    openExample();
    showTab();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    auto *view = tab()->findChild<QTableView *>(table);
    QVERIFY(view);
    QAbstractItemModel *model = view->model();
    view->setFocus();
    view->clearSelection();
    for (int i = 0; i + 1 < cells.size(); i += 2)
        view->selectionModel()->select(QItemSelection(model->index(cells[i].y(), cells[i].x()),
                                                      model->index(cells[i + 1].y(), cells[i + 1].x())),
                                       QItemSelectionModel::Select);
    if (cells.isEmpty())
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QString expected;
    for (const QString &line : lines) {
        QStringList row;
        for (const QString &cell : line.split(' ')) {
            if (cell == ".") {
                row << QString();
                continue;
            }
            if (cell.startsWith("h:")) {
                row << model->headerData(cell.mid(2).toInt(), Qt::Horizontal).toString();
                continue;
            }
            const QModelIndex index = model->index(cell.section(':', 0, 0).toInt(), cell.section(':', 1, 1).toInt());
            const QVariant value = index.data(Qt::UserRole);
            row << (value.type() == QVariant::Double ? toQString(shortestRoundTrip(value.toDouble())) : value.toString());
        }
        expected += row.join('\t') + '\n';
    }
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    // Every digit: the tiny factor per kg of blood reads back exactly.
    if (table == "analysis_by_coproduct") {
        const QString economicPerKg = QGuiApplication::clipboard()->text().split('\n')[0].split('\t')[10];
        QCOMPARE(parseNumber(economicPerKg).value(), exact(view, 0, 10));
        QVERIFY2(std::fabs(exact(view, 0, 10)) < 5e-5, qPrintable(economicPerKg));
    }
}

void WindowAnalysisTest::failureNotesWrapWithBriefNumbers()
{
    m_window = std::make_unique<AppWindow>(ScaleRatios::fromScreenSize(1366, 768));
    openExample();
    showTab();
    typeSpread("100");
    runDraws("100");
    static const QRegularExpression longNumber("[0-9]+\\.[0-9]{7,}");
    QVERIFY2(panel()->uncertaintyNote->text().contains(QRegularExpression("failed; draw [0-9]+ first: .*EBWsl = [0-9.]+ kg")),
             qPrintable(panel()->uncertaintyNote->text()));
    // The parameters that failed, told at more length than a line of the note holds.
    const QLabel *sensitivity = panel()->sensitivityNote;
    QVERIFY(QFontMetrics(sensitivity->font()).horizontalAdvance(sensitivity->text()) > sensitivity->width());
    for (QLabel *note : {panel()->uncertaintyNote, panel()->sensitivityNote}) {
        const QString text = note->text();
        QVERIFY2(!longNumber.match(text).hasMatch(), qPrintable(text));
        // Wrapped within the label, every line in sight.
        QVERIFY(note->wordWrap());
        QVERIFY2(note->heightForWidth(note->width()) <= note->height(),
                 qPrintable(QString("%1 of %2 pixels: %3").arg(note->heightForWidth(note->width())).arg(note->height()).arg(text)));
    }
}

QTEST_MAIN(WindowAnalysisTest)
// Typing into Spread for an item of many co-products returns at once: the study
// runs on another thread, and until it is done nothing stands beside the new
// spread but a note that says it is being calculated.
void WindowAnalysisTest::theSensitivityOfALargeItemRunsOffTheWindowThread()
{
    const QString path = m_dir.filePath("large item.csv");
    writeBytes(path, oneLargeItem(300));
    open(path);
    QCOMPARE(m_window->data_individu.size(), std::size_t(300));
    const auto runs = std::make_shared<WatchedRuns>();
    panel()->sensitivityWorker->setStudy(watchedStudy(runs, QThread::currentThread()));

    panel()->spreadField->clear();
    QTest::keyClicks(panel()->spreadField, "12.5"); // the study holds until released
    QTRY_COMPARE(runs->started.load(), 1);
    QVERIFY(panel()->sensitivityPending());
    QCOMPARE(panel()->sensitivityView->model()->rowCount(), 0);
    QCOMPARE(panel()->tornadoChart->chart()->findChild<CategoryNames *>()->names(), QStringList());
    QCOMPARE(panel()->sensitivityNote->text(), QString("Calculating the sensitivity at -12.5% and +12.5%\u2026"));
    const std::vector<ResultTable> exported = tab()->shownTables(); // no sensitivity of another spread
    QVERIFY(std::none_of(exported.begin(), exported.end(), [](const ResultTable &t) { return t.title == "Sensitivity"; }));
    runs->released = true;
    awaitSensitivity();
    QVERIFY(!runs->onWindowThread);
    QCOMPARE(header(panel()->sensitivityView, 6), QString("Value at +12.5%"));
    QCOMPARE(panel()->sensitivityView->model()->rowCount(), int(itemParameters(300).size()));
    QCOMPARE(panel()->shownSensitivitySpread(), std::optional<double>(12.5));
}

// Keystrokes closer together than the pause start one run, of the last spread;
// a run started for a spread replaced since is dropped, whenever it ends.
void WindowAnalysisTest::aQuickRetypeShowsOnlyTheLastSpread()
{
    openExample();
    const auto runs = std::make_shared<WatchedRuns>();
    runs->released = true;
    panel()->sensitivityWorker->setStudy(watchedStudy(runs, QThread::currentThread()));
    QSignalSpy shown(panel(), &RobustnessPanel::sensitivityShown);
    panel()->spreadField->clear();
    QTest::keyClicks(panel()->spreadField, "12.5");
    awaitSensitivity();
    QCOMPARE(runs->started.load(), 1);
    QCOMPARE(runs->spreads, std::vector<double>{12.5});
    QCOMPARE(shown.count(), 1);

    // A run held back, then another spread applied with Enter: only the second is shown.
    runs->released = false;
    panel()->spreadField->clear();
    QTest::keyClicks(panel()->spreadField, "20");
    QTest::keyClick(panel()->spreadField, Qt::Key_Enter);
    QTRY_COMPARE(runs->started.load(), 2);
    panel()->spreadField->clear();
    QTest::keyClicks(panel()->spreadField, "30");
    QTest::keyClick(panel()->spreadField, Qt::Key_Enter);
    QTRY_COMPARE(runs->started.load(), 3);
    runs->released = true;
    awaitSensitivity();
    QTest::qWait(100); // room for the dropped run's result to arrive, were it not dropped
    QCOMPARE(shown.count(), 2);
    QCOMPARE(header(panel()->sensitivityView, 6), QString("Value at +30%"));
    QVERIFY2(heading(panel()->tornadoChart).contains("at -30% and +30%"), qPrintable(heading(panel()->tornadoChart)));
    QCOMPARE(panel()->shownSensitivitySpread(), std::optional<double>(30.0));
}

void WindowAnalysisTest::aSensitivityThatThrowsIsToldInABox()
{
    openExample();
    panel()->sensitivityWorker->setStudy(
        [](const std::vector<CoproductRecord> &, double, const RunControl &) -> Expected<SensitivityStudy> {
            throw std::runtime_error("a fault in the study");
        });
    BoxSeen box;
    answerNextBox(box);
    typeSpread("15");
    QTRY_COMPARE(box.title, QString("Sensitivity failed"));
    QCOMPARE(box.text, QString("The sensitivity could not be calculated."));
    QCOMPARE(box.informative, QString("the calculation stopped on an unexpected error: a fault in the study"));
    QCOMPARE(panel()->sensitivityNote->text(),
             QString("The sensitivity cannot be calculated: the calculation stopped on an unexpected error: a fault "
                     "in the study"));
    QCOMPARE(panel()->sensitivityView->model()->rowCount(), 0);
}

// Draws that end in a problem nobody asked for (the barrier's words for an
// exception on the draw thread) are told in a box as well as in the note; a
// cancelled run only in the note.
void WindowAnalysisTest::drawsThatFailUnaskedAreToldInABox()
{
    openExample();
    auto *worker = panel()->findChild<UncertaintyWorker *>();
    QVERIFY(worker);
    BoxSeen box;
    answerNextBox(box);
    const Problem fault{"the calculation stopped on an unexpected error: a fault in the draws"};
    emit worker->finished(std::make_shared<const UncertaintyOutcome>(fault));
    QTRY_COMPARE(box.title, QString("Uncertainty failed"));
    QCOMPARE(box.text, QString("The draws could not be completed."));
    QCOMPARE(box.informative, QString::fromStdString(fault.message));
    QCOMPARE(panel()->uncertaintyNote->text(), "Stopped: " + QString::fromStdString(fault.message));
}

// The first sheet says what the tables that follow are of and what made them,
// read back from the file; every later sheet names the item above its header,
// and its numbers are shown readably while the cells keep every digit.
void WindowAnalysisTest::theStudySheetSaysWhatMadeTheTables()
{
    qputenv("SOURCE_DATE_EPOCH", "1800000000");
    openExample();
    QTest::keyClicks(tab()->burdenField, "5200.5");
    QTest::keyClicks(tab()->unitField, "kg CO2e");
    runDraws("40");
    typeSpread("20"); // the draws shown stay those of 10%
    const QString database = sourcePath("examples/demo-database.csv");
    const QString item = tab()->itemTitle->text();

    QTemporaryDir dir;
    BoxSeen done;
    chooseFileInNextDialog(dir.filePath("study")); // typed without an extension
    answerNextBox(done);
    tab()->exportButton->click();
    qunsetenv("SOURCE_DATE_EPOCH");
    const QString path = dir.filePath("study.xlsx");
    QCOMPARE(done.title, QString("Analysis exported"));
    QCOMPARE(done.text, "The analysis was written to " + path);
    const Package workbook = readPackage(path);
    QVERIFY(!workbook.empty());
    const std::string names = workbook.at("xl/workbook.xml");
    QVERIFY(names.find("<sheet name=\"Study\" sheetId=\"1\"") != std::string::npos);

    const std::map<QString, WrittenCell> study = sheetCells(workbook, 1);
    std::map<QString, QString> facts; // "what" -> its value as text or number
    for (int row = 3; study.count("A" + QString::number(row)); ++row) {
        const WrittenCell &value = study.at("B" + QString::number(row));
        facts[study.at("A" + QString::number(row)).text] = value.text.isEmpty() ? value.number : value.text;
    }
    QFile file(database);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString sha = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
    const auto number = [](double x) { return toQString(shortestRoundTrip(x)); }; // every digit, as stored
    const std::map<QString, QString> expected{
        {"Item", item},
        {"Database file", "demo-database.csv"},
        {"Database size (bytes)", number(double(QFileInfo(database).size()))},
        {"Database SHA-256", sha},
        {"Carvalis version", toQString(std::string(carvalisVersion()))},
        {"Date", toQString(utcDateTime(1800000000))},
        {"Burden of one animal", number(5200.5)},
        {"Burden unit", "kg CO2e"},
        {"Sensitivity spread (%)", number(20)},
        {"Uncertainty draws", number(40)},
        {"Uncertainty spread (%)", number(10)},
        {"Uncertainty seed", number(1)},
        {"Sheets that follow", "Shares by destination, Shares by co-product, Footprint by co-product, "
                               "Sensitivity, Uncertainty"},
    };
    QCOMPARE(facts, expected);
    QCOMPARE(study.at("A1").text, "Study: " + item);

    // Each later sheet: its caption naming the item, then its header.
    const std::vector<ResultTable> tables = tab()->shownTables();
    for (std::size_t s = 0; s < tables.size(); ++s) {
        const std::map<QString, WrittenCell> cells = sheetCells(workbook, int(s) + 2);
        QCOMPARE(cells.at("A1").text, toQString(tables[s].title) + ": " + item);
        QCOMPARE(cells.at("A2").text, toQString(tables[s].header[0]));
    }
    // Numbers shown as the window shows them, every digit kept: a share with four
    // decimals, a factor per kg too small for them in significant digits, a count whole.
    const std::map<QString, WrittenCell> byCoproduct = sheetCells(workbook, 3);
    const QTableView *view = tab()->keysByCoproduct;
    int tiny = -1;
    for (int row = 0; row < view->model()->rowCount() && tiny < 0; ++row)
        if (shown(view, row, 2 + kKeyCount + EconomicKey).contains('e'))
            tiny = row;
    QVERIFY(tiny >= 0);
    const WrittenCell &small = byCoproduct.at(column(2 + kKeyCount + EconomicKey) + QString::number(tiny + 3));
    QCOMPARE(small.format, QString("0.000E+00"));
    QCOMPARE(small.number, toQString(shortestRoundTrip(exact(view, tiny, 2 + kKeyCount + EconomicKey))));
    QCOMPARE(byCoproduct.at("C3").format, QString("0.0000"));
    QCOMPARE(study.at("A5").text, QString("Database size (bytes)"));
    QCOMPARE(study.at("B5").format, QString("0"));
    // Numbers among the facts' texts stand at the left with them; a column of
    // numbers alone keeps them to the right.
    QCOMPARE(study.at("B5").horizontal, QString("left"));
    QCOMPARE(byCoproduct.at("C3").horizontal, QString());
}

// A database of an item that computes and one without a co-product that an
// openLCA process can take as its reference (nothing goes to human food).
std::string olcaDatabase()
{
    std::vector<FixtureRecord> records(4);
    records[0].coproduct = "Meat";
    records[1].coproduct = "Bones";
    records[1].destination = "PAP C3";
    records[1].bw = "10";
    for (std::size_t i = 2; i < 4; ++i) {
        records[i].breed = "Limousine";
        records[i].coproduct = i == 2 ? "Trimmings" : "Blood";
        records[i].destination = "Pet food";
    }
    return databaseText(records);
}

void WindowAnalysisTest::exportToOpenLcaWritesTheItemsShownOrTicked()
{
    const QString database = m_dir.filePath("olca.csv");
    writeBytes(database, olcaDatabase());
    open(database);
    QCOMPARE(tab()->olcaButton->text(), QString("Export to openLCA\u2026"));
    QCOMPARE(tab()->olcaButton->size(), tab()->exportButton->size());
    QCOMPARE(tab()->olcaButton->y(), tab()->exportButton->y());
    QTemporaryDir dir;

    // The item shown: the dialog proposes its name; ".zip" is added to a name without one.
    SaveSeen seen;
    saveThrough(tab()->olcaButton, dir.filePath("package"), seen, {chooseOlcaMethod()});
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(seen.proposed, QString("Bovine, Charolaise, Boeuf, Pasture.zip"));
    const QString path = dir.filePath("package.zip");
    QCOMPARE(seen.told, "The openLCA package of 1 item was written to " + path);
    const auto processes = [](const Package &package) {
        QStringList names;
        for (const auto &[name, bytes] : package)
            if (QString::fromStdString(name).startsWith("processes/"))
                names << QString::fromStdString(bytes);
        return names;
    };
    Package package = readPackage(path);
    QVERIFY(package.count("olca-schema.json"));
    QCOMPARE(processes(package).size(), 1);
    QVERIFY(processes(package)[0].contains("Charolaise"));

    // A cancelled dialog writes nothing: the method's or the file's.
    QTemporaryDir empty;
    for (bool atTheMethod : {true, false}) {
        std::deque<ModalAnswer> answers;
        if (atTheMethod)
            answers.emplace_back([](QWidget *modal) { qobject_cast<QDialog *>(modal)->reject(); });
        else
            answers = {chooseOlcaMethod(),
                       ModalAnswer([](QWidget *modal) { qobject_cast<QDialog *>(modal)->reject(); })};
        ModalScript script(std::move(answers));
        tab()->olcaButton->click();
        QTRY_VERIFY(script.finished());
        QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(", ")));
        QVERIFY(QDir(empty.path()).isEmpty());
    }

    // Both items ticked: the one that cannot be calculated is told and left out.
    tick(QString(), 0);
    tick(QString(), 1);
    const QString both = dir.filePath("both.zip");
    saveThrough(tab()->olcaButton, both, seen, {chooseOlcaMethod()});
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(seen.told, "The openLCA package of 1 item was written to " + both);
    QVERIFY2(seen.informative.contains("Left out, as they cannot be calculated:\nBovine / Limousine"),
             qPrintable(seen.informative));
    package = readPackage(both);
    QCOMPARE(processes(package).size(), 1);

    // Only that one ticked: nothing to write, said without asking for a file.
    tick(QString(), 0, Qt::Unchecked);
    BoxSeen done;
    answerNextBox(done);
    tab()->olcaButton->click();
    QCOMPARE(done.title, QString("Export failed"));
    QVERIFY2(done.informative.startsWith("No item can be calculated, so nothing was written.\nBovine / Limousine"),
             qPrintable(done.informative));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

// Items ticked, some hidden by the filter: the package holds them all, its
// proposed name says what it holds, the box names them and tells how to import
// them, and the allocation openLCA applies by default is the one chosen, offered
// again the next time.
void WindowAnalysisTest::anOpenLcaPackageSaysWhatItHolds()
{
    openExample();
    for (int row = 0; row < 4; ++row)
        tick("Bovine", row);
    tab()->compareFilter->clear();
    QTest::keyClicks(tab()->compareFilter, "Texel"); // hides the four ticked
    QCOMPARE(tab()->compareList->model()->rowCount(), 1);
    const std::vector<ItemKey> &listed = tab()->itemList->items();
    QTemporaryDir dir;
    const auto processes = [](const QString &path) {
        std::vector<QJsonObject> found;
        for (const auto &[name, bytes] : readPackage(path))
            if (QString::fromStdString(name).startsWith("processes/"))
                found.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(bytes)).object());
        return found;
    };
    struct Export {
        QString offered, chosen, proposed, allocation;
        std::size_t items;
    };
    const std::vector<Export> exports{
        {"Biophysical (causal allocation)", "Mass (physical allocation)", "Bovine, 4 items.zip", "PHYSICAL_ALLOCATION", 4},
        {"Mass (physical allocation)", "Economic (economic allocation)", "Bovine and Ovine, 7 items.zip",
         "ECONOMIC_ALLOCATION", 7}};
    for (const Export &e : exports) {
        if (e.items == 7)
            for (const char *breed : {"Lacaune", "Texel", "de-France"})
                tick(breed, 0);
        QString offered;
        SaveSeen seen;
        const QString path = dir.filePath(QString::number(e.items));
        saveThrough(tab()->olcaButton, path, seen,
                    {ModalAnswer([&](QWidget *modal) { return qobject_cast<QInputDialog *>(modal) != nullptr; },
                                 [&](QWidget *modal) {
                                     auto *dialog = qobject_cast<QInputDialog *>(modal);
                                     offered = dialog->textValue();
                                     QCOMPARE(dialog->comboBoxItems().size(), int(kMethods.size()));
                                     dialog->setTextValue(e.chosen);
                                     dialog->accept();
                                 })});
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(offered, e.offered);
        QCOMPARE(seen.proposed, e.proposed);
        QCOMPARE(seen.told, QString("The openLCA package of %1 items was written to %2.zip").arg(e.items).arg(path));
        QVERIFY2(seen.informative.contains("File > Import > JSON-LD"), qPrintable(seen.informative));
        QVERIFY2(seen.informative.contains(e.chosen), qPrintable(seen.informative));
        // The first five named, and how many more.
        std::vector<QString> written;
        for (std::size_t row : tab()->itemList->checkedRows())
            written.push_back(toQString(itemLabel(listed[row])));
        for (std::size_t i = 0; i < written.size(); ++i)
            QVERIFY2(seen.informative.contains(written[i]) == (i < 5), qPrintable(written[i]));
        QCOMPARE(seen.informative.contains(QString("and %1 more").arg(e.items - 5)), e.items > 5);
        const std::vector<QJsonObject> package = processes(path + ".zip");
        QCOMPARE(package.size(), e.items);
        for (const QJsonObject &process : package)
            QCOMPARE(process["defaultAllocationMethod"].toString(), e.allocation);
    }
}

void WindowAnalysisTest::anExportRefusesADatabaseChangedSinceOpened_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("asksForFile"); // first, or only once the package can be made
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("inBackground"); // behind a progress dialog
    QTest::newRow("Export analysis") << "analysis_export" << "The workbook could not be written." << true
                                     << "Export failed" << false;
    QTest::newRow("Export to openLCA") << "analysis_export_olca" << "The openLCA package could not be written."
                                       << false << "Export failed" << false;
    QTest::newRow("Study report") << "analysis_study_report" << "The study report could not be written." << true
                                  << "Report failed" << true;
}

// The exports name the database by its bytes' hash: once the file is no longer
// the one calculated from, they write nothing rather than cite other bytes.
void WindowAnalysisTest::anExportRefusesADatabaseChangedSinceOpened()
{
    QFETCH(QString, button);
    QFETCH(QString, text);
    QFETCH(bool, asksForFile);
    QFETCH(QString, title);
    QFETCH(bool, inBackground);
    const QString database = m_dir.filePath("changed.csv");
    writeBytes(database, readBytes(sourcePath("examples/demo-database.csv")));
    open(database);
    writeBytes(database, readBytes(sourcePath("examples/demo-database.csv")) + "\r\n");
    QTemporaryDir dir;
    BoxSeen box;
    std::deque<ModalAnswer> answers;
    if (asksForFile)
        answers.emplace_back([&](QWidget *modal) { typeFileName(modal, dir.filePath("export")); });
    if (inBackground)
        answers.push_back(letTheReportRun(watchReport()));
    answers.emplace_back([&](QWidget *modal) {
        auto *shown = qobject_cast<QMessageBox *>(modal);
        box.title = shown->windowTitle();
        box.text = shown->text();
        box.informative = shown->informativeText();
        shown->accept();
    });
    ModalScript script(std::move(answers));
    tab()->findChild<QPushButton *>(button)->click();
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(", ")));
    QVERIFY(script.finished());
    QCOMPARE(box.title, title);
    QCOMPARE(box.text, text);
    QVERIFY2(box.informative.endsWith("the database file has changed since it was opened: open it again"),
             qPrintable(box.informative));
    QVERIFY(QDir(dir.path()).isEmpty());
}

void WindowAnalysisTest::studyReportWritesTheItemShown_data()
{
    QTest::addColumn<QString>("drawnAt");  // the spread of the draws run
    QTest::addColumn<QString>("typed");    // the spread typed after them
    QTest::addColumn<bool>("withDraws");   // whether the report holds them
    QTest::newRow("draws at the spread typed") << "20" << "20" << true;
    QTest::newRow("draws of another spread") << "10" << "30" << false;
}

// The report of the item shown, through the real dialog: its name proposed,
// ".pdf" added, the tab's spread and burden in it, and the draws shown only
// when they were made at that spread: those of another spread are neither
// printed nor made again at the spread typed.
void WindowAnalysisTest::studyReportWritesTheItemShown()
{
    QFETCH(QString, drawnAt);
    QFETCH(QString, typed);
    QFETCH(bool, withDraws);
    openExample();
    showTab();
    QCOMPARE(tab()->reportButton->text(), QString("Study report\u2026"));
    QCOMPARE(tab()->reportButton->size(), tab()->exportButton->size());
    QCOMPARE(tab()->reportButton->y(), tab()->exportButton->y());
    tab()->burdenField->setText("5200");
    tab()->unitField->setText("kg CO2e");
    typeSpread(drawnAt);
    runDraws("20");
    typeSpread(typed);
    QTemporaryDir dir;
    SaveSeen seen;
    saveThrough(tab()->reportButton, dir.filePath("report"), seen, {}, {letTheReportRun(watchReport())});
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(seen.proposed, QString("Bovine, Charolaise, Jeune Bovin, Stall.pdf"));
    const QString path = dir.filePath("report.pdf");
    QCOMPARE(seen.told, "The study report was written to " + path);
    QProcess text;
    text.start("pdftotext", {"-layout", path, "-"});
    QVERIFY(text.waitForFinished(60000));
    QCOMPARE(text.exitCode(), 0);
    const QString report = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY2(report.contains("--spread " + typed), "the tab's spread");
    QVERIFY2(report.contains("--burden 5200"), "the tab's burden");
    QCOMPARE(report.contains("--draws"), withDraws);
    QCOMPARE(report.contains("--draws 20"), withDraws);
    // A heading that opens a page follows pdftotext's form feed.
    QCOMPARE(report.contains(QRegularExpression("^[ \\f]*6\\. Uncertainty", QRegularExpression::MultilineOption)),
             withDraws);

    // A cancelled dialog writes nothing.
    chooseFileInNextDialog(QString());
    tab()->reportButton->click();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}


// "Study report…" builds the report on another thread behind a progress dialog
// that counts its runs; Cancel there writes nothing and tells nothing. Then the
// same again, left to end: written.
void WindowAnalysisTest::theReportRunsOffTheWindowThreadAndCancelWritesNothing()
{
    openExample();
    showTab();
    QTemporaryDir dir;
    // Cancelled, written, and ended by a delivery that cannot be queued (no
    // memory for it), which must reach the user as the report's failure.
    enum class End { Cancelled, Written, Undelivered };
    for (const End end : {End::Cancelled, End::Undelivered, End::Written}) {
        const std::shared_ptr<WatchedReport> seen = watchReport();
        if (end == End::Undelivered)
            tab()->reportWorker->failNextDeliveries(2);
        QString progressShown;
        std::deque<ModalAnswer> answers{
            ModalAnswer([&](QWidget *modal) { typeFileName(modal, dir.filePath("report.pdf")); }),
            ModalAnswer([](QWidget *modal) { return qobject_cast<QProgressDialog *>(modal) != nullptr; },
                        [&](QWidget *modal) {
                            auto *progress = qobject_cast<QProgressDialog *>(modal);
                            QTRY_COMPARE(progress->maximum(), 10);
                            QTRY_COMPARE(progress->value(), 4);
                            progressShown = progress->labelText();
                            if (end == End::Cancelled) {
                                auto *button = progress->findChild<QPushButton *>();
                                QCOMPARE(button->text(), QString("Cancel"));
                                button->click();
                            } else {
                                seen->released = true;
                            }
                        })};
        BoxSeen told;
        if (end != End::Cancelled)
            answers.emplace_back([&](QWidget *modal) {
                auto *box = qobject_cast<QMessageBox *>(modal);
                told.text = box->text();
                told.detailed = box->detailedText() + box->informativeText();
                box->accept();
            });
        ModalScript script(std::move(answers));
        tab()->reportButton->click();
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(script.finished());
        QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(", ")));
        QVERIFY(!seen->onWindowThread);
        QVERIFY2(progressShown.contains("Bovine / Charolaise / Jeune Bovin / Stall"), qPrintable(progressShown));
        QCOMPARE(bool(seen->stopped), end == End::Cancelled);
        QCOMPARE(QFile::exists(dir.filePath("report.pdf")), end == End::Written);
        if (end == End::Cancelled)
            QCOMPARE(told.text, QString());
        if (end == End::Written)
            QCOMPARE(told.text, "The study report was written to " + dir.filePath("report.pdf"));
        if (end == End::Undelivered) {
            QCOMPARE(told.text, QString("The study report could not be written."));
            QVERIFY2(told.detailed.contains("memory"), qPrintable(told.detailed));
        }
        QVERIFY(!tab()->reportWorker->isRunning());
        QVERIFY(tab()->reportButton->isEnabled());
    }
}

// The report written from the window takes the sensitivity and the draws
// shown, made at its settings, instead of making them again; the bytes are
// those of the report made from the file alone.
void WindowAnalysisTest::theReportTakesTheStudiesShownBitForBit()
{
    qputenv("SOURCE_DATE_EPOCH", "1700000000");
    const auto unset = qScopeGuard([] { qunsetenv("SOURCE_DATE_EPOCH"); });
    openExample();
    showTab();
    tab()->burdenField->setText("5200");
    tab()->unitField->setText("kg CO2e");
    typeSpread("15");
    runDraws("40");
    const std::shared_ptr<WatchedReport> seen = watchReport();
    QTemporaryDir dir;
    SaveSeen saved;
    saveThrough(tab()->reportButton, dir.filePath("report.pdf"), saved, {}, {letTheReportRun(seen)});
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(seen->planned.load(), std::size_t(0)); // nothing made again

    const QString database = sourcePath("examples/demo-database.csv");
    Expected<OpenedDatabase> db = openDatabase(database);
    QVERIFY(db.ok());
    StudyReportSettings settings;
    settings.burden = Burden{5200, "kg CO2e"};
    settings.spread = 15;
    settings.draws = 40;
    settings.seed = RobustnessPanel::kSeed;
    const Expected<QByteArray> made =
        buildStudyReport(database, {db->liste_finale, db->stamp}, {"Bovine", "Charolaise", "Jeune Bovin", "Stall"},
                         settings, "report.pdf");
    QVERIFY(made.ok());
    QVERIFY(*made == QByteArray::fromStdString(readBytes(dir.filePath("report.pdf"))));
}

// Scrolled sideways, every result table of the tab keeps the column that
// names its rows in place, row beside row, and the cursor moved left is never
// hidden under it; after another item, the column still fits its names.
void WindowAnalysisTest::theFirstColumnStaysWhileScrollingSideways()
{
    m_window = std::make_unique<AppWindow>(ScaleRatios::fromScreenSize(1366, 768));
    openExample();
    showTab();
    QTest::keyClicks(tab()->burdenField, "5200");
    tick("Texel", 0);
    const QList<QTableView *> tables{tab()->keysByDestination, tab()->keysByCoproduct, tab()->footprintByCoproduct,
                                     tab()->comparison,        panel()->sensitivityView, panel()->uncertaintyView};
    for (const QString &breed : {QString("Charolaise"), QString("Limousine")}) {
        m_window->ui->combobox2->setCurrentText(breed);
        awaitSensitivity();
        runDraws("20"); // another item shows none of the previous draws
        for (QTableView *view : tables) {
            const auto *frozen = view->findChild<QTableView *>("frozen_column");
            QVERIFY2(frozen && frozen->isVisible(), qPrintable(view->objectName()));
            QCOMPARE(frozen->model(), view->model());
            QCOMPARE(frozen->width(), view->columnWidth(0));
            QScrollBar *sideways = view->horizontalScrollBar();
            sideways->setValue(sideways->maximum());
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
            QApplication::processEvents();
            // In the first column's place, the frozen view shows it, each row
            // beside its own.
            const int lastRow = view->model()->rowCount() - 1;
            for (int y : {1, std::min(view->viewport()->height() - 2, view->rowViewportPosition(lastRow) + 1)}) {
                const QPoint inView(view->viewport()->mapTo(view, QPoint(2, y)));
                QCOMPARE(view->childAt(inView), frozen->viewport());
                const QModelIndex seen = frozen->indexAt(frozen->viewport()->mapFrom(view, inView));
                QCOMPARE(seen.column(), 0);
                QCOMPARE(seen.row(), view->rowAt(y));
            }
            const QRect name = frozen->visualRect(frozen->model()->index(0, 0));
            QVERIFY(name.left() >= 0 && name.right() < frozen->viewport()->width());
        }
        // The widest table is scrolled for real: its second column lies under
        // the first until the cursor comes back to it.
        QTableView *wide = tab()->keysByCoproduct;
        QVERIFY(wide->horizontalScrollBar()->maximum() > 0);
        QVERIFY(wide->columnViewportPosition(1) < wide->columnWidth(0));
        wide->setFocus();
        wide->setCurrentIndex(wide->model()->index(0, wide->model()->columnCount() - 1));
        for (int column = wide->model()->columnCount() - 1; column > 1; --column)
            QTest::keyClick(wide, Qt::Key_Left);
        QCOMPARE(wide->currentIndex().column(), 1);
        QVERIFY(wide->columnViewportPosition(1) >= wide->columnWidth(0));
    }
}

// At 1366 x 768 the example's item is read whole in its tables, and an item
// of 300 co-products a screenful at a time: each table as tall as the tab
// shows, what lies below moved down.
void WindowAnalysisTest::longTablesTakeTheHeightTheTabHas()
{
    m_window = std::make_unique<AppWindow>(ScaleRatios::fromScreenSize(1366, 768));
    const QString large = m_dir.filePath("large.csv");
    writeBytes(large, oneLargeItem(300));
    for (const QString &database : {sourcePath("examples/demo-database.csv"), large}) {
        open(database);
        showTab();
        QTest::keyClicks(tab()->burdenField, "5200");
        QApplication::processEvents();
        const auto *scroll = tab()->findChild<QScrollArea *>("analysis_scroll");
        const int rows = tab()->keysByCoproduct->model()->rowCount();
        for (QTableView *view : {tab()->keysByCoproduct, tab()->footprintByCoproduct}) {
            QVERIFY(view->height() <= scroll->viewport()->height());
            const int inSight = view->viewport()->height() / view->rowHeight(0);
            if (rows == 300)
                QVERIFY2(inSight >= 20, qPrintable(QString("%1 rows of %2").arg(inSight).arg(view->objectName())));
            else
                QCOMPARE(view->verticalScrollBar()->maximum(), 0); // every row in sight
        }
        // Nothing overlaps: each part starts below the one above it.
        QVERIFY(tab()->footprintByCoproduct->y() > tab()->keysByCoproduct->geometry().bottom());
        QVERIFY(tab()->exportButton->y() > tab()->footprintByCoproduct->geometry().bottom());
        QVERIFY(panel()->y() > tab()->exportButton->geometry().bottom());
        QCOMPARE(panel()->geometry().bottom(), scroll->widget()->height() - 1);
    }
}

#include "tst_window_analysis.moc"
