// The Analysis tab's charts as drawn in the real window: the key chart's names
// under their bars however the item came to change, the comparison's bars
// named by their items beside the destinations' legend, each destination's
// spread in a box of its own scale, and the robustness charts in one colour
// scheme.

#include "AnalysisTab.h"
#include "analysis_charts.h"
#include "AppWindow.h"
#include "RobustnessPanel.h"
#include "allocation_keys.h"
#include "item_parameters.h"
#include "item_results.h"
#include "number_format.h"
#include "test_support.h"
#include "uncertainty.h"
#include "utf8_text.h"

#include <QApplication>
#include <QComboBox>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMap>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QHorizontalBarSeries>
#include <QtCharts/QHorizontalStackedBarSeries>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>
#include <QtTest>

#include <algorithm>
#include <bit>
#include <cmath>

using namespace carvalis;
using namespace testsupport;

namespace {

// Long enough for any run of draws here; no test measures how long one takes.
constexpr int kDrawsWait = 300000;

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// A name as drawn, its line breaks taken back: a break stands for a space, or follows a '/'.
QString unwrapped(QString text) { return text.replace("/\n", "/").replace('\n', ' '); }

// Where an item is drawn, in its chart's coordinates.
QRectF placeOf(const QtCharts::QChart *chart, const QGraphicsItem *item)
{
    return chart->mapRectFromItem(item, item->boundingRect());
}

QString headingOf(const QtCharts::QChart *chart) { return chart->findChild<ChartHeading *>()->text(); }

// The column of a table headed `title`, or -1.
int columnTitled(const QTableView *view, const QString &title)
{
    for (int c = 0; c < view->model()->columnCount(); ++c)
        if (view->model()->headerData(c, Qt::Horizontal).toString() == title)
            return c;
    return -1;
}

// A database of two items of a few co-products, to open after the example.
std::string anotherDatabase()
{
    std::vector<FixtureRecord> records{
        fixtureCoproduct("Meat", "Human food", "50", "20", "20", "0.5", "900"),
        fixtureCoproduct("Hide", "Skin tannery C3", "8", "5", "30", "0.4", "300"),
        fixtureCoproduct("Bones", "PAP C3", "12", "10", "15", "0.3", "40"),
        fixtureCoproduct("Head", "C1-C2 for disposal", "15", "10", "15", "0.3", "0"),
    };
    for (FixtureRecord record : std::vector<FixtureRecord>(records)) {
        record.breed = "Salers";
        records.push_back(record);
    }
    return databaseText(records);
}

// Ticks a step of 1, 2 or 5 times a power of ten apart, the first a multiple of it.
void checkRoundTicks(const QList<double> &ticks, const QString &where)
{
    const double step = (ticks.last() - ticks.first()) / (ticks.size() - 1);
    const double power = std::pow(10.0, std::floor(std::log10(step) + 1e-6));
    const double multiple = step / power;
    QVERIFY2(std::fabs(multiple - std::round(multiple)) < 1e-6 &&
                 QList<long>({1, 2, 5, 10}).contains(std::lround(multiple)),
             qPrintable(QString("%1: step %2").arg(where).arg(step, 0, 'g', 17)));
    QVERIFY2(std::fabs(ticks.first() / step - std::round(ticks.first() / step)) < 1e-6, qPrintable(where));
}

// The panel's title whole, on lines no wider than the panel.
void checkPanelTexts(const BoxPanel *panel, const QString &where)
{
    const QStringList lines = panel->titleLines();
    QCOMPARE(unwrapped(lines.join('\n')), panel->spread().label);
    QFont font = panel->font();
    font.setBold(true);
    for (const QString &line : lines)
        QVERIFY2(QFontMetricsF(font).horizontalAdvance(line) <= panel->width(), qPrintable(where + ": " + line));
    QVERIFY2(panel->isVisible(), qPrintable(where));
}

} // namespace

class WindowChartsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { verifyRequestedLocale(); }
    void cleanup() { m_window.reset(); }
    void theKeyNamesStandUnderTheirBarsAfterEveryChange_data();
    void theKeyNamesStandUnderTheirBarsAfterEveryChange();
    void eachComparedBarIsNamedBesideTheDestinationsLegend_data();
    void eachComparedBarIsNamedBesideTheDestinationsLegend();
    void eachDestinationsSpreadIsDrawnAtItsOwnScale_data();
    void eachDestinationsSpreadIsDrawnAtItsOwnScale();
    void aDestinationWithoutSpreadSaysSo();
    void theRobustnessChartsShareOneColourScheme();

private:
    void makeWindow(int width, int height);
    void open(const QString &path);
    void awaitSensitivity();
    void runDraws(const QString &draws);
    void showTabOf(QWidget *widget);
    void chooseSpecies(const QString &species);
    void tick(int row);
    void checkKeyNames(const QString &when);
    void checkComparedBars(const QString &when);
    AnalysisTab *tab() const { return m_window->ui->tab_analysis; }
    RobustnessPanel *panel() const { return tab()->robustness; }
    std::unique_ptr<AppWindow> m_window;
    QTemporaryDir m_dir;
};

void WindowChartsTest::makeWindow(int width, int height)
{
    m_window = std::make_unique<AppWindow>(ScaleRatios::fromScreenSize(width, height));
}

// Opens a database through the Open Database tab's button, as a user does.
void WindowChartsTest::open(const QString &path)
{
    showTabOf(m_window->ui->pushButton);
    chooseFileInNextDialog(path);
    m_window->ui->pushButton->click();
    QVERIFY(!m_window->facteurs.empty());
    awaitSensitivity();
}

void WindowChartsTest::awaitSensitivity()
{
    QTRY_VERIFY_WITH_TIMEOUT(!panel()->sensitivityPending(), kDrawsWait);
}

void WindowChartsTest::runDraws(const QString &draws)
{
    QSignalSpy ended(panel(), &RobustnessPanel::drawsEnded);
    panel()->drawsField->clear();
    QTest::keyClicks(panel()->drawsField, draws);
    QVERIFY(panel()->runButton->isEnabled());
    panel()->runButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kDrawsWait);
}

// Brings the tab holding `widget` to the front.
void WindowChartsTest::showTabOf(QWidget *widget)
{
    QTabWidget *tabs = m_window->ui->tabWidget;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->widget(i) == widget || tabs->widget(i)->isAncestorOf(widget))
            tabs->setCurrentIndex(i);
    QApplication::processEvents();
}

// Another species on Select an Item, the Analysis tab hidden behind it.
void WindowChartsTest::chooseSpecies(const QString &species)
{
    QComboBox *choice = m_window->ui->combobox_especes_tab_2;
    showTabOf(choice);
    QVERIFY(!tab()->isVisible());
    choice->setCurrentText(species);
    QCOMPARE(QString::fromStdString(m_window->data_individu.at(0)[Species]), species);
    awaitSensitivity();
}

void WindowChartsTest::tick(int row)
{
    QListView *list = tab()->compareList;
    list->setCurrentIndex(list->model()->index(row, 0));
    QTest::keyClick(list, Qt::Key_Space);
    QCOMPARE(list->model()->index(row, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
}

// Each key's name drawn whole under its own bar, apart from the others.
void WindowChartsTest::checkKeyNames(const QString &when)
{
    showTabOf(tab());
    QtCharts::QChart *chart = tab()->keysChart->chart();
    auto *series = qobject_cast<QtCharts::QStackedBarSeries *>(chart->series().at(0));
    const CategoryNames *names = chart->findChild<CategoryNames *>();
    QVERIFY(series && names);
    QTRY_VERIFY(chart->plotArea().width() > 0);
    QTest::qWait(50); // a layout or two
    const QRectF plot = chart->plotArea();
    const qreal column = plot.width() / kKeyCount;
    const QList<QGraphicsSimpleTextItem *> items = names->nameItems();
    QCOMPARE(items.size(), int(kKeyCount));
    QList<QRectF> drawn;
    for (std::size_t k = 0; k < kKeyCount; ++k) {
        const QGraphicsSimpleTextItem *item = items[int(k)];
        const QRectF place = placeOf(chart, item);
        const qreal bar = chart->mapToPosition(QPointF(qreal(k), 0), series).x();
        const QString where = QString("%1, %2 at (%3, %4), its bar at x %5, the plot's bottom at %6")
                                  .arg(when, allocationKeyNames[k])
                                  .arg(place.x())
                                  .arg(place.y())
                                  .arg(bar)
                                  .arg(plot.bottom());
        QVERIFY2(item->isVisible(), qPrintable(where));
        QCOMPARE(unwrapped(item->text()), QString::fromUtf8(allocationKeyNames[k]));
        QVERIFY2(std::fabs(place.center().x() - bar) < column / 2, qPrintable(where));
        QVERIFY2(place.top() >= plot.bottom(), qPrintable(where));
        QVERIFY2(chart->rect().contains(place), qPrintable(where));
        for (const QRectF &other : drawn)
            QVERIFY2(!place.intersects(other), qPrintable(where));
        drawn << place;
    }
}

void WindowChartsTest::theKeyNamesStandUnderTheirBarsAfterEveryChange_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("1366x768") << 1366 << 768;
    QTest::newRow("1920x1080") << 1920 << 1080;
}

// The names are placed whenever the chart's data changes, its tab hidden or not.
void WindowChartsTest::theKeyNamesStandUnderTheirBarsAfterEveryChange()
{
    QFETCH(int, width);
    QFETCH(int, height);
    makeWindow(width, height);
    open(sourcePath("examples/demo-database.csv"));
    checkKeyNames("first shown");
    if (QTest::currentTestFailed())
        return;
    chooseSpecies("Ovine");
    checkKeyNames("another species");
    if (QTest::currentTestFailed())
        return;
    chooseSpecies("Calf");
    checkKeyNames("a third species");
    if (QTest::currentTestFailed())
        return;

    const QString path = m_dir.filePath("another.csv");
    writeBytes(path, anotherDatabase());
    open(path);
    checkKeyNames("another database");
    if (QTest::currentTestFailed())
        return;
    open(sourcePath("examples/demo-database.csv"));
    checkKeyNames("the example again");
    if (QTest::currentTestFailed())
        return;
}

// Each compared bar beside its item's name, whole and apart, in the table's
// order from the top, holding that row's shares; the destinations' legend
// beside the plot, in the order the segments lie from the left.
void WindowChartsTest::checkComparedBars(const QString &when)
{
    showTabOf(tab());
    QtCharts::QChart *chart = tab()->comparisonChart->chart();
    auto *series = qobject_cast<QtCharts::QHorizontalStackedBarSeries *>(chart->series().at(0));
    const CategoryNames *names = chart->findChild<CategoryNames *>();
    const StackLegend *legend = chart->findChild<StackLegend *>();
    QVERIFY(series && names && legend);
    QTRY_VERIFY(chart->plotArea().width() > 0);
    QTest::qWait(50);

    const QList<QGraphicsSimpleTextItem *> labels = legend->labelItems();
    QCOMPARE(labels.size(), int(alloc_fact_tri_destinations.size()));
    // The chart's own texts (heading, axis labels and titles), which the legend keeps clear of.
    QList<QPair<QString, QRectF>> texts;
    QList<QGraphicsItem *> pending = chart->childItems();
    while (!pending.isEmpty()) {
        QGraphicsItem *item = pending.takeFirst();
        pending += item->childItems();
        if (auto *text = dynamic_cast<QGraphicsTextItem *>(item); text && text->isVisible() &&
                                                                 !text->toPlainText().isEmpty())
            texts.append({text->toPlainText(), placeOf(chart, text)});
    }
    for (int d = 0; d < labels.size(); ++d) {
        for (const auto &[text, place] : texts)
            QVERIFY2(!placeOf(chart, labels[d]).adjusted(-labels[d]->boundingRect().height(), 0, 0, 0).intersects(place),
                     qPrintable(QString("%1: the legend's %2 over %3").arg(when, labels[d]->text(), text)));
        QCOMPARE(labels[d]->text(), QString::fromUtf8(alloc_fact_tri_destinations[std::size_t(d)]));
        QCOMPARE(series->barSets().at(d)->label(), labels[d]->text());
        QVERIFY2(labels[d]->isVisible(), qPrintable(when));
        QVERIFY(chart->rect().contains(placeOf(chart, labels[d])));
        QVERIFY(placeOf(chart, labels[d]).left() > chart->plotArea().right());
        if (d > 0)
            QVERIFY(labels[d]->y() > labels[d - 1]->y());
    }

    const QTableView *table = tab()->comparison;
    const int rows = table->model()->rowCount();
    const int bars = series->barSets().at(0)->count();
    QCOMPARE(bars, std::min(rows, 8));
    if (rows > bars)
        QVERIFY2(headingOf(chart).contains(QString("first %1 of %2 items").arg(bars).arg(rows)),
                 qPrintable(headingOf(chart)));
    const QRectF plot = chart->plotArea();
    const qreal row = plot.height() / bars;
    const QList<QGraphicsSimpleTextItem *> items = names->nameItems();
    QCOMPARE(items.size(), bars);
    QList<QRectF> drawn;
    QStringList seen;
    for (int r = 0; r < bars; ++r) {
        const int bar = bars - 1 - r; // the axis counts its bars from the bottom
        const QGraphicsSimpleTextItem *item = items[bar];
        const QString name = unwrapped(item->text());
        const QRectF place = placeOf(chart, item);
        const QString where = QString("%1, row %2: %3").arg(when).arg(r + 1).arg(name);
        QVERIFY2(item->isVisible(), qPrintable(where));
        // The name is made of the row's own texts, and tells it from the others.
        QStringList texts;
        for (const char *title : {"Species", "Breed", "Category", "Rearing Method"})
            texts << table->model()->index(r, columnTitled(table, title)).data().toString();
        for (const QString &part : name.split(" / "))
            QVERIFY2(texts.contains(part), qPrintable(where + " | " + texts.join(" / ")));
        QVERIFY2(name.contains(texts[1]), qPrintable(where)); // the breed, first of all
        QVERIFY2(!seen.contains(name), qPrintable(where));
        seen << name;
        // Left of its own bar, whole, apart from its neighbours.
        const qreal middle = chart->mapToPosition(QPointF(0, bar), series).y();
        QVERIFY2(std::fabs(place.center().y() - middle) < row / 2, qPrintable(where));
        QVERIFY2(place.height() <= row + 0.5, qPrintable(where + QString(" %1 tall in a row of %2").arg(place.height()).arg(row)));
        QVERIFY2(place.right() <= plot.left(), qPrintable(where));
        QVERIFY2(chart->rect().contains(place), qPrintable(where));
        for (const QRectF &other : drawn)
            QVERIFY2(!place.intersects(other), qPrintable(where));
        drawn << place;
        // The bar holds the row's shares.
        for (int d = 0; d < int(alloc_fact_tri_destinations.size()); ++d) {
            const int column = columnTitled(table, QString::fromUtf8(alloc_fact_tri_destinations[std::size_t(d)]));
            QCOMPARE(bits(series->barSets().at(d)->at(bar)),
                     bits(table->model()->index(r, column).data(Qt::UserRole).toDouble()));
        }
    }
}

void WindowChartsTest::eachComparedBarIsNamedBesideTheDestinationsLegend_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("1280x720") << 1280 << 720;
    QTest::newRow("1366x768") << 1366 << 768;
    QTest::newRow("1920x1080") << 1920 << 1080;
    QTest::newRow("1920x1200") << 1920 << 1200;
}

void WindowChartsTest::eachComparedBarIsNamedBesideTheDestinationsLegend()
{
    QFETCH(int, width);
    QFETCH(int, height);
    makeWindow(width, height);
    open(sourcePath("examples/demo-database.csv"));
    showTabOf(tab());
    // Eight items, three of one breed and two of another, then every item.
    for (int row = 0; row < 8; ++row)
        tick(row);
    checkComparedBars("eight items");
    if (QTest::currentTestFailed())
        return;
    chooseSpecies("Ovine");
    checkComparedBars("eight items, another species shown");
    if (QTest::currentTestFailed())
        return;
    showTabOf(tab());
    for (int row = 8; row < tab()->compareList->model()->rowCount(); ++row)
        tick(row);
    QVERIFY(tab()->comparison->model()->rowCount() > 8);
    checkComparedBars("every item");
    if (QTest::currentTestFailed())
        return;

    const QString path = m_dir.filePath("another.csv");
    writeBytes(path, anotherDatabase());
    open(path);
    showTabOf(tab());
    tick(0);
    tick(1);
    checkComparedBars("another database");
    if (QTest::currentTestFailed())
        return;
}

void WindowChartsTest::eachDestinationsSpreadIsDrawnAtItsOwnScale_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("1366x768") << 1366 << 768;
    QTest::newRow("1920x1080") << 1920 << 1080;
}

// For every item of the example and every method, each destination's panel
// shows that destination's statistics on an axis of its own, titled with the
// method, fitted to its 95 % interval, and draws its box (first to third
// quartile) several pixels tall.
void WindowChartsTest::eachDestinationsSpreadIsDrawnAtItsOwnScale()
{
    QFETCH(int, width);
    QFETCH(int, height);
    makeWindow(width, height);
    open(sourcePath("examples/demo-database.csv"));
    const QRgb fill = QColor(robustnessColours.boxFill).rgb();
    int items = 0;
    int boxesDrawn = 0;
    QComboBox *species = m_window->ui->combobox_especes_tab_2;
    QComboBox *breed = m_window->ui->combobox2;
    QComboBox *category = m_window->ui->combobox3;
    QComboBox *rearing = m_window->ui->combobox7;
    for (int s = 0; s < species->count(); ++s) {
        species->setCurrentIndex(s);
        for (int b = 0; b < breed->count(); ++b) {
            breed->setCurrentIndex(b);
            for (int c = 0; c < category->count(); ++c) {
                category->setCurrentIndex(c);
                for (int r = 0; r < rearing->count(); ++r) {
                    rearing->setCurrentIndex(r);
                    awaitSensitivity();
                    ++items;
                    showTabOf(tab());
                    runDraws("200");
                    const std::vector<CoproductRecord> &records = m_window->data_individu;
                    const Expected<UncertaintyStudy> study =
                        runUncertainty(records, uniformRanges(itemParameters(records.size()).size(), 10.0), 200, 1,
                                       ResultLayout(records, ResultGrouping::ByDestination), 1);
                    QVERIFY(study.ok());
                    for (int m = 0; m < int(kMethodNames.size()); ++m) {
                        panel()->boxMethodChoice->setCurrentIndex(m);
                        QVERIFY(panel()->boxPlot->heading().startsWith(QString::fromUtf8(kMethodNames[std::size_t(m)])));
                        const QList<BoxPanel *> panels = panel()->boxPlot->panels();
                        QCOMPARE(panels.size(), int(destinations.size()));
                        for (int d = 0; d < panels.size(); ++d) {
                            const Summary &summary = study->summaries[std::size_t(d)][std::size_t(m)];
                            const QString where = QString("%1, %2, %3")
                                                      .arg(panel()->boxPlot->heading().section('\n', 0, 0),
                                                           alloc_fact_tri_destinations[std::size_t(d)])
                                                      .arg(tab()->itemTitle->text());
                            checkPanelTexts(panels[d], where);
                            const BoxSpread &spread = panels[d]->spread();
                            QCOMPARE(spread.label, QString::fromUtf8(alloc_fact_tri_destinations[std::size_t(d)]));
                            QCOMPARE(bits(spread.low), bits(*summary.p2_5));
                            QCOMPARE(bits(spread.q1), bits(*summary.p25));
                            QCOMPARE(bits(spread.median), bits(*summary.p50));
                            QCOMPARE(bits(spread.q3), bits(*summary.p75));
                            QCOMPARE(bits(spread.high), bits(*summary.p97_5));
                            if (*summary.p2_5 == *summary.p97_5)
                                continue; // a note instead: aDestinationWithoutSpreadSaysSo
                            QCOMPARE(panels[d]->valueTitle(), QString("Share (%1)").arg(kMethodNames[std::size_t(m)]));
                            // Fitted: the interval inside the axis, and no less than a fifth of it.
                            const QList<double> ticks = panels[d]->ticks();
                            QVERIFY2(ticks.size() >= 3, qPrintable(where));
                            checkRoundTicks(ticks, where);
                            QVERIFY2(ticks.first() <= *summary.p2_5 && *summary.p97_5 <= ticks.last(),
                                     qPrintable(where));
                            QVERIFY2((*summary.p97_5 - *summary.p2_5) >= 0.2 * (ticks.last() - ticks.first()),
                                     qPrintable(QString("%1: %2 to %3 on an axis from %4 to %5")
                                                    .arg(where)
                                                    .arg(*summary.p2_5)
                                                    .arg(*summary.p97_5)
                                                    .arg(ticks.first())
                                                    .arg(ticks.last())));
                            // The box as drawn: its fill, down the panel's box beside its middle,
                            // clear of a whisker line drawn down the middle.
                            const QRectF box = panels[d]->boxRect();
                            QVERIFY2(panels[d]->rect().contains(box.toAlignedRect()) && box.width() >= 5,
                                     qPrintable(where));
                            const QImage image = panels[d]->grab().toImage();
                            const int x = int(box.center().x()) + 3;
                            int first = -1, last = -1;
                            for (int y = 0; y < image.height(); ++y)
                                if (image.pixel(x, y) == fill) {
                                    first = first < 0 ? y : first;
                                    last = y;
                                }
                            const int tall = first < 0 ? 0 : last - first + 1;
                            QVERIFY2(tall >= 5, qPrintable(QString("%1: the box is %2 pixels tall").arg(where).arg(tall)));
                            QVERIFY2(std::fabs(tall - box.height()) <= 3,
                                     qPrintable(QString("%1: drawn %2 pixels tall, the quartiles %3 apart")
                                                    .arg(where)
                                                    .arg(tall)
                                                    .arg(box.height())));
                            ++boxesDrawn;
                        }
                    }
                }
            }
        }
    }
    QCOMPARE(items, 11);
    QVERIFY(boxesDrawn > 11 * 3 * 4);
}

// A destination that no draw moves (the economic share of a co-product of no
// value, the share of a destination of no co-product) has no spread to draw: its panel says so, with the value, instead of a box.
void WindowChartsTest::aDestinationWithoutSpreadSaysSo()
{
    makeWindow(1920, 1080);
    const QString path = m_dir.filePath("another.csv");
    writeBytes(path, anotherDatabase());
    open(path);
    showTabOf(tab());
    runDraws("50");
    panel()->boxMethodChoice->setCurrentText("Economic");
    const QList<BoxPanel *> panels = panel()->boxPlot->panels();
    QCOMPARE(panels.size(), int(destinations.size()));
    for (int d = 0; d < panels.size(); ++d) {
        const QString label = QString::fromUtf8(alloc_fact_tri_destinations[std::size_t(d)]);
        checkPanelTexts(panels[d], label);
        // Only these destinations have co-products of some value.
        const bool flat = !QStringList({"PAP C3", "Skin tannery C3", "Human food"}).contains(label);
        QCOMPARE(panels[d]->spread().note, flat ? QString("No spread: every draw gives 0.0000") : QString());
        QCOMPARE(panels[d]->boxRect().isEmpty(), flat);
        QCOMPARE(panels[d]->ticks().isEmpty(), flat);
    }
}

// The tornado's lowered and raised bars, and the box plot's boxes, in the
// colours the printed report uses; the legend lists lowered, then raised,
// from the top.
void WindowChartsTest::theRobustnessChartsShareOneColourScheme()
{
    makeWindow(1920, 1080);
    open(sourcePath("examples/demo-database.csv"));
    showTabOf(tab());
    runDraws("20");
    QtCharts::QChart *tornado = panel()->tornadoChart->chart();
    auto *series = qobject_cast<QtCharts::QHorizontalBarSeries *>(tornado->series().at(0));
    QVERIFY(series);
    QMap<QString, QColor> colours;
    for (QtCharts::QBarSet *set : series->barSets())
        colours[set->label()] = set->color();
    QCOMPARE(colours.value("-10%"), QColor(robustnessColours.lowered));
    QCOMPARE(colours.value("+10%"), QColor(robustnessColours.raised));
    QTest::qWait(50);
    QRectF lowered, raised;
    QList<QGraphicsItem *> pending = tornado->childItems();
    while (!pending.isEmpty()) {
        QGraphicsItem *item = pending.takeFirst();
        pending += item->childItems();
        if (auto *text = dynamic_cast<QGraphicsTextItem *>(item); text && text->isVisible()) {
            if (text->toPlainText() == "-10%")
                lowered = placeOf(tornado, text);
            if (text->toPlainText() == "+10%")
                raised = placeOf(tornado, text);
        }
    }
    QVERIFY(lowered.isValid() && raised.isValid());
    QVERIFY(lowered.top() < raised.top());

    // The box plot's fill and outline, as drawn.
    BoxPanel *first = panel()->boxPlot->panels().at(0);
    const QRectF box = first->boxRect();
    const QImage image = first->grab().toImage();
    QCOMPARE(image.pixelColor(int(box.center().x()) + 3, int(box.top() + box.height() / 4)),
             QColor(robustnessColours.boxFill));
    QCOMPARE(image.pixelColor(int(box.left()), int(box.center().y()) + 3), QColor(robustnessColours.boxLine));
}

QTEST_MAIN(WindowChartsTest)
#include "tst_window_charts.moc"
