// The real window on the screens people have, each built with its own ratios:
// the chart shows every text whole and keeps room for its bars, the destination
// table shows its eight rows, every cut cell text can be read as a tooltip, and
// the raw view's columns fit their header labels.

#include "AppWindow.h"
#include "allocation_chart.h"
#include "item_results.h"
#include "test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtCharts/QChart>
#include <QtCharts/QLegend>
#include <QtTest>

#include <memory>

using namespace testsupport;

namespace {

void addScreenSizes()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("1280x720, the smallest") << 1280 << 720;
    QTest::newRow("1366x768") << 1366 << 768;
    QTest::newRow("1920x1080") << 1920 << 1080;
    QTest::newRow("1920x1200, the design") << 1920 << 1200;
    QTest::newRow("3840x2160") << 3840 << 2160;
}

std::unique_ptr<AppWindow> windowForScreen(int width, int height)
{
    return std::make_unique<AppWindow>(carvalis::ScaleRatios::fromScreenSize(width, height));
}

// Opens the demo database, which shows its first item at once.
void openDemo(AppWindow &window)
{
    chooseFileInNextDialog(sourcePath("examples/demo-database.csv"));
    window.ui->pushButton->click();
}

void showTab(AppWindow &window, QWidget *page)
{
    window.ui->tabWidget->setCurrentWidget(page);
    QApplication::processEvents();
}

QtCharts::QChart *shownChart(const AppWindow &window)
{
    const QGraphicsScene *scene = window.ui->graphe->scene();
    for (QGraphicsItem *item : scene ? scene->items() : QList<QGraphicsItem *>())
        if (auto *chart = dynamic_cast<QtCharts::QChart *>(item))
            return chart;
    return nullptr;
}

// The texts that the chart draws (title, axis labels, legend labels) and where,
// in the chart's coordinates.
QList<QPair<QString, QRectF>> drawnTexts(QtCharts::QChart *chart)
{
    QList<QPair<QString, QRectF>> texts;
    QList<QGraphicsItem *> pending = chart->childItems();
    while (!pending.isEmpty()) {
        QGraphicsItem *item = pending.takeFirst();
        pending += item->childItems();
        auto *text = dynamic_cast<QGraphicsTextItem *>(item);
        if (text && text->isVisible() && !text->toPlainText().isEmpty())
            texts.append({text->toPlainText(), chart->mapRectFromItem(text, text->boundingRect())});
    }
    return texts;
}

QRectF placeOf(const QList<QPair<QString, QRectF>> &texts, const QString &wanted)
{
    for (const auto &text : texts)
        if (text.first == wanted)
            return text.second;
    return {};
}

// Widths as the style lays out a cell's text: the column less its grid line and
// the text margin on either side.
int roomForText(const QTableWidget *table, int column)
{
    const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    return table->columnWidth(column) - 1 - 2 * margin;
}

// What the cells of the tables show against their columns: a text clearly wider
// than its room must have its whole text as tooltip, one clearly narrower none
// (a pixel either way is left to the style's rounding).
struct CutTexts {
    int cut = 0;
    QStringList faults;

    void check(const QTableWidget *table)
    {
        const QFontMetrics metrics(table->font());
        for (int row = 0; row < table->rowCount(); ++row)
            for (int column = 0; column < table->columnCount(); ++column) {
                const QString where = QString("%1(%2, %3) ").arg(table->objectName()).arg(row).arg(column);
                if (const QTableWidgetItem *item = table->item(row, column)) {
                    const int width = metrics.horizontalAdvance(item->text());
                    const int room = roomForText(table, column);
                    check(where + item->text(), width > room + 1, width < room - 1, item->text(), item->toolTip());
                }
                // A drop-down list draws its text beside its arrow, in less than the column.
                if (const auto *list = qobject_cast<const QComboBox *>(table->cellWidget(row, column))) {
                    const int width = list->fontMetrics().horizontalAdvance(list->currentText());
                    check(where + "list " + list->currentText(), width > table->columnWidth(column),
                          width < table->columnWidth(column) / 2, list->currentText(), list->toolTip());
                }
            }
    }

    void check(const Application &ui)
    {
        for (const QTableWidget *table : {ui.tableIndividu, ui.table_facteurs, ui.table_facteurs_par_destination,
                                          ui.table4, ui.table5, ui.table6})
            check(table);
    }

private:
    void check(const QString &where, bool isCut, bool fits, const QString &text, const QString &tooltip)
    {
        cut += isCut ? 1 : 0;
        if (isCut && tooltip != text)
            faults << where + ": cut, tooltip \"" + tooltip + "\"";
        if (fits && !tooltip.isEmpty())
            faults << where + ": fits, tooltip \"" + tooltip + "\"";
    }
};

// Types into a cell as the user does: open its editor, replace its text, Return.
void typeInto(QTableWidget *table, int row, int column, const QString &text)
{
    table->edit(table->model()->index(row, column));
    QLineEdit *editor = nullptr;
    for (QLineEdit *candidate : table->viewport()->findChildren<QLineEdit *>())
        if (candidate->isVisible())
            editor = candidate;
    QVERIFY(editor != nullptr);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
}

} // namespace

class ScreenSizesTest : public QObject {
    Q_OBJECT

private slots:
    void chartShowsEveryTextWholeInsideIt_data() { addScreenSizes(); }
    void chartShowsEveryTextWholeInsideIt();
    void allEightDestinationsShowWithoutScrolling_data() { addScreenSizes(); }
    void allEightDestinationsShowWithoutScrolling();
    void everyCutCellTextIsItsTooltip_data() { addScreenSizes(); }
    void everyCutCellTextIsItsTooltip();
    void tooltipsFollowTypingAndColumnWidths();
    void aCorrectionKeepsTooltipsCurrent();
    void rawViewColumnsFitTheirHeaderLabels_data() { addScreenSizes(); }
    void rawViewColumnsFitTheirHeaderLabels();
};

void ScreenSizesTest::chartShowsEveryTextWholeInsideIt()
{
    QFETCH(int, width);
    QFETCH(int, height);
    auto window = windowForScreen(width, height);
    openDemo(*window);
    showTab(*window, window->ui->tab_3);
    QtCharts::QChart *chart = shownChart(*window);
    QVERIFY(chart != nullptr);
    QTRY_VERIFY(chart->plotArea().width() > 0 && chart->legend()->geometry().width() > 0);

    const QRectF bounds = chart->rect().adjusted(-0.5, -0.5, 0.5, 0.5);
    const QRectF plot = chart->plotArea();
    QVERIFY2(plot.width() >= chart->size().width() / 3,
             qPrintable(QString("plot %1 of %2 pixels").arg(plot.width()).arg(chart->size().width())));

    const QRectF legend = chart->legend()->geometry();
    QVERIFY(bounds.contains(legend));
    QVERIFY(legend.left() > plot.right());

    const auto texts = drawnTexts(chart);
    for (const auto &text : texts) {
        QVERIFY2(bounds.contains(text.second), qPrintable("outside the chart: " + text.first));
        QVERIFY2(!text.first.contains("..."), qPrintable("shortened: " + text.first));
    }
    QVERIFY(placeOf(texts, QString::fromUtf8(carvalis::chartTitle)).isValid());
    for (const char *label : carvalis::facteurs_graphe) {
        const QRectF place = placeOf(texts, QString::fromUtf8(label));
        QVERIFY2(place.isValid(), label);
        QVERIFY2(place.right() <= plot.left(), label);
    }
    for (const char *label : carvalis::alloc_fact_tri_destinations) {
        const QRectF place = placeOf(texts, QString::fromUtf8(label));
        QVERIFY2(place.isValid(), label);
        QVERIFY2(legend.adjusted(-0.5, -0.5, 0.5, 0.5).contains(place), label);
    }
    // The value axis's ticks: every text left is one, and each shows a number.
    const int ticks = texts.size() - 1 - int(carvalis::facteurs_graphe.size())
                      - int(carvalis::alloc_fact_tri_destinations.size());
    QVERIFY(ticks >= 3);
    for (const auto &text : texts)
        if (text.second.top() >= plot.bottom() && text.second.right() <= legend.left())
            QVERIFY2(QRegularExpression("^[0-9.]+$").match(text.first).hasMatch(), qPrintable(text.first));
}

void ScreenSizesTest::allEightDestinationsShowWithoutScrolling()
{
    QFETCH(int, width);
    QFETCH(int, height);
    auto window = windowForScreen(width, height);
    openDemo(*window);
    showTab(*window, window->ui->tab_3);
    const QTableWidget *table = window->ui->table_facteurs_par_destination;
    QCOMPARE(table->rowCount(), 8);
    QCOMPARE(table->item(7, 0)->text(), QString("Spreading/Compost"));
    QCOMPARE(table->verticalScrollBar()->maximum(), 0);
    QCOMPARE(table->rowViewportPosition(0), 0);
    QVERIFY(table->rowViewportPosition(7) + table->rowHeight(7) <= table->viewport()->height());
    // Each row still holds a whole line of the form font.
    QVERIFY(table->rowHeight(7) >= QFontMetrics(window->ui->font).height());
    QCOMPARE(table->font(), window->ui->font);
    QCOMPARE(table->geometry(), window->ui->ratios.scaled(900, 400, 500, 300));
}

void ScreenSizesTest::everyCutCellTextIsItsTooltip()
{
    QFETCH(int, width);
    QFETCH(int, height);
    auto window = windowForScreen(width, height);
    openDemo(*window);
    QVERIFY(window->ui->combobox8->count() > 0);
    window->ui->Bouton_Modele->click();
    QVERIFY(window->ui->table4->item(0, 3) != nullptr);
    showTab(*window, window->ui->tab_4);

    CutTexts texts;
    texts.check(*window->ui);
    QVERIFY2(texts.faults.isEmpty(), qPrintable(texts.faults.join('\n')));
    // The demo item has long destinations and long parameters: some texts are cut.
    QVERIFY(texts.cut > 0);
    QCOMPARE(window->ui->table_facteurs_par_destination->item(3, 0)->toolTip(), QString("C1-C2 for disposal"));
}

void ScreenSizesTest::tooltipsFollowTypingAndColumnWidths()
{
    auto window = windowForScreen(1366, 768);
    showTab(*window, window->ui->tab_4);
    QTableWidget *table = window->ui->table5;
    const QString longText = "55.352000000000004";

    // Typed into an empty cell, then replaced by a short text.
    typeInto(table, 8, 0, longText);
    QTableWidgetItem *item = table->item(8, 0);
    QVERIFY(item != nullptr);
    QCOMPARE(item->text(), longText);
    QCOMPARE(item->toolTip(), longText);
    typeInto(table, 8, 0, "5");
    QCOMPARE(item->text(), QString("5"));
    QVERIFY(item->toolTip().isEmpty());

    // The same text cut by a narrower column, whole again in a wider one.
    item->setText(longText);
    QCOMPARE(item->toolTip(), longText);
    table->setColumnWidth(0, 400);
    QVERIFY(item->toolTip().isEmpty());

    // A drop-down list in a fixed-width column.
    auto *list = qobject_cast<QComboBox *>(window->ui->table4->cellWidget(0, 1));
    QVERIFY(list != nullptr);
    QVERIFY(list->toolTip().isEmpty());
    window->ui->table4->setColumnWidth(1, 30);
    QCOMPARE(list->toolTip(), list->currentText());
    list->setCurrentText("PAP C3");
    QCOMPARE(list->toolTip(), QString("PAP C3"));
    window->ui->table4->setColumnWidth(1, 140);
    QVERIFY(list->toolTip().isEmpty());
}

void ScreenSizesTest::aCorrectionKeepsTooltipsCurrent()
{
    auto window = windowForScreen(1366, 768);
    openDemo(*window);
    window->ui->Bouton_Modele->click();
    window->ui->texte_elevage->setPlainText("Organic"); // a new item, not the template's
    window->ui->table5->item(11, 0)->setText("0.6");     // a carcass yield the masses do not give
    const QString before = window->ui->table4->item(0, 3)->text();

    ModalScript script({ModalAnswer([](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        for (QAbstractButton *button : box ? box->buttons() : QList<QAbstractButton *>())
            if (button->text() == "Automatic adjustment")
                button->click();
    })});
    window->ui->Bouton_Valider->click();
    QTRY_VERIFY(script.finished());
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(", ")));

    // The adjusted masses are written with every digit they need.
    QVERIFY(window->ui->table4->item(0, 3)->text() != before);
    CutTexts texts;
    texts.check(*window->ui);
    QVERIFY2(texts.faults.isEmpty(), qPrintable(texts.faults.join('\n')));
    int cutMasses = 0;
    for (int row = 0; row < window->ui->table4->rowCount(); ++row)
        if (const QTableWidgetItem *item = window->ui->table4->item(row, 3))
            cutMasses += item->toolTip().isEmpty() ? 0 : 1;
    QVERIFY(cutMasses > 0);
}

void ScreenSizesTest::rawViewColumnsFitTheirHeaderLabels()
{
    QFETCH(int, width);
    QFETCH(int, height);
    auto window = windowForScreen(width, height);
    // One cell far longer than its header: the widths come from the header alone.
    QTemporaryDir dir;
    const QString path = dir.filePath("long.csv");
    const std::string coproduct(300, 'M');
    writeBytes(path, databaseWithCoproduct(coproduct));
    chooseFileInNextDialog(path);
    window->ui->pushButton->click();
    showTab(*window, window->ui->tab);

    const QTableView *view = window->ui->csvTv;
    QVERIFY(view->model() != nullptr);
    const QHeaderView *header = view->horizontalHeader();
    const QFontMetrics metrics(header->font());
    const int slack = metrics.horizontalAdvance("M") * 6; // the header's margins and sort arrow
    for (int column = 0; column < header->count(); ++column) {
        const QString label = view->model()->headerData(column, Qt::Horizontal).toString();
        const int text = metrics.horizontalAdvance(label);
        QVERIFY2(header->sectionSize(column) >= text, qPrintable(label));
        QVERIFY2(header->sectionSize(column) <= std::max(text, header->minimumSectionSize()) + slack,
                 qPrintable(label));
    }
    QVERIFY(header->sectionSize(4) < metrics.horizontalAdvance(QString::fromStdString(coproduct)));
}

QTEST_MAIN(ScreenSizesTest)
#include "tst_screen_sizes.moc"
