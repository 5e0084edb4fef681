// Co-products whose destination is none of the eight, in the real window:
// "Open Database" opens the file as before and then warns of them in a box (a
// box closed changes nothing), and the Analysis tab's table by destination holds
// their shares in a last row while its table by co-product marks them.

#include "AnalysisTab.h"
#include "AppWindow.h"
#include "allocation_keys.h"
#include "destination_check.h"
#include "item_results.h"
#include "test_support.h"
#include "utf8_text.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QAbstractBarSeries>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace carvalis;
using namespace testsupport;

namespace {

// Charolaise: Meat, Trimmings ("Pet food") and Hide, then one co-product per
// text of `odd`, named Odd 1, Odd 2…, on lines 5, 6…; Limousine: every
// destination known.
std::string database(const QStringList &odd)
{
    std::vector<FixtureRecord> records(3);
    const auto set = [](FixtureRecord &r, std::string coproduct, std::string destination, const char *bw) {
        r.coproduct = std::move(coproduct);
        r.destination = std::move(destination);
        r.bw = bw;
    };
    set(records[0], "Meat", "Human food", "50");
    set(records[1], "Trimmings", "Pet food", "10");
    set(records[2], "Hide", "Skin tannery C3", "8");
    for (int i = 0; i < odd.size(); ++i) {
        records.emplace_back();
        set(records.back(), "Odd " + std::to_string(i + 1), odd[i].toStdString(), "3");
    }
    for (const char *coproduct : {"Meat", "Bones"}) {
        records.emplace_back();
        set(records.back(), coproduct, coproduct == std::string("Meat") ? "Human food" : "PAP C3", "20");
        records.back().breed = "Limousine";
    }
    return databaseText(records);
}

ModalAnswer pickFile(const QString &path)
{
    return {[](QWidget *w) { return qobject_cast<QFileDialog *>(w) != nullptr; },
            [path](QWidget *modal) {
                auto *dialog = qobject_cast<QFileDialog *>(modal);
                // Typed into the name field: selectFile() leaves a focused field as it is.
                dialog->findChild<QLineEdit *>("fileNameEdit")->setText(path);
                QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
            }};
}

// Records the box, then presses OK or closes it with Escape.
ModalAnswer answerBox(BoxSeen *seen, bool close)
{
    return {[](QWidget *w) { return qobject_cast<QMessageBox *>(w) != nullptr; },
            [seen, close](QWidget *modal) {
                auto *box = qobject_cast<QMessageBox *>(modal);
                seen->title = box->windowTitle();
                seen->text = box->text();
                seen->informative = box->informativeText();
                if (close)
                    QTest::keyClick(box, Qt::Key_Escape);
                else
                    box->buttons().value(0)->click();
            }};
}

double exact(const QTableView *view, int row, int column)
{
    return view->model()->index(row, column).data(Qt::UserRole).toDouble();
}

QString shown(const QTableView *view, int row, int column)
{
    return view->model()->index(row, column).data().toString();
}

// What an opening leaves on screen.
struct Opened {
    QString path;
    std::size_t records = 0;
    QStringList species;
    QString item;
    std::size_t shownRows = 0;
    bool operator==(const Opened &) const = default;
};

} // namespace

class WindowDestinationsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        verifyRequestedLocale();
        QVERIFY(m_dir.isValid());
    }
    void init() { m_window = std::make_unique<AppWindow>(ScaleRatios::fromScreenSize(1920, 1200)); }
    void cleanup()
    {
        // The filter's clear button fades in and out by animations that Qt
        // deletes once they end (in 160 ms): left running when the window goes,
        // they would outlive the last test and count as leaks.
        QTest::qWait(500);
        m_window.reset();
    }

    void openingWarnsOfEachRecord_data();
    void openingWarnsOfEachRecord();
    void aClosedBoxChangesNothing();
    void analysisTabHoldsTheirShares();
    void comparisonAddsTheColumnWhenAnItemHasAny();

private:
    // Opens `path` through "Open Database", answering the box when `box` is given;
    // what went wrong when a box came unasked or did not come.
    QString open(const QString &path, BoxSeen *box = nullptr, bool close = false);
    Opened opened() const;
    QString write(const QString &name, const QStringList &odd);
    // Ticks (or unticks) the item of `breed` under Compare items as a user does.
    void tick(const QString &breed, Qt::CheckState after = Qt::Checked);

    std::unique_ptr<AppWindow> m_window;
    QTemporaryDir m_dir;
};

QString WindowDestinationsTest::open(const QString &path, BoxSeen *box, bool close)
{
    std::deque<ModalAnswer> answers{pickFile(path)};
    if (box)
        answers.push_back(answerBox(box, close));
    ModalScript script(std::move(answers));
    m_window->ui->pushButton->click();
    if (!script.unexpected.isEmpty())
        return "a window came unasked: " + script.unexpected.join(", ");
    return script.finished() ? QString() : QString("the expected box did not come");
}

Opened WindowDestinationsTest::opened() const
{
    return {m_window->ui->pathLE->text(), m_window->liste_finale.recordCount(),
            entries(m_window->ui->combobox_especes_tab_2), m_window->ui->combobox2->currentText(),
            m_window->facteurs.size()};
}

QString WindowDestinationsTest::write(const QString &name, const QStringList &odd)
{
    const QString path = m_dir.filePath(name);
    writeBytes(path, database(odd));
    return path;
}

void WindowDestinationsTest::openingWarnsOfEachRecord_data()
{
    QTest::addColumn<QStringList>("odd");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("more");
    QTest::newRow("\"Pet Food\" beside \"Pet food\"") << QStringList{"Pet Food"} << "1 record has" << QString();
    QTest::newRow("a typo") << QStringList{"Pet fod"} << "1 record has" << QString();
    QTest::newRow("both") << QStringList{"Pet Food", "Pet fod"} << "2 records have" << QString();
    QTest::newRow("more than the box lists")
        << QStringList{"a", "b", "c", "d", "e", "f", "g"} << "7 records have" << "and 2 more.";
}

// The database opens as a clean one does, then the box names each record (the
// first five) with its line and its text; a clean database gives no box, and
// opening the first again warns again.
void WindowDestinationsTest::openingWarnsOfEachRecord()
{
    QFETCH(QStringList, odd);
    QFETCH(QString, count);
    QFETCH(QString, more);
    const QString path = write("odd.csv", odd);
    for (int round = 0; round < 2; ++round) {
        BoxSeen box;
        QCOMPARE(open(path, &box), QString());
        QCOMPARE(m_window->ui->pathLE->text(), path);
        QCOMPARE(m_window->liste_finale.recordCount(), std::size_t(5 + odd.size()));
        QCOMPARE(box.title, QString("Destinations outside the vocabulary"));
        QVERIFY2(box.text.startsWith(count), qPrintable(box.text));
        QVERIFY2(box.text.contains(toQString(kInNoDestination)), qPrintable(box.text));
        const QStringList lines = box.informative.split('\n');
        const int listed = std::min(int(odd.size()), 5);
        QCOMPARE(lines.size(), listed + (more.isEmpty() ? 0 : 1));
        for (int i = 0; i < listed; ++i) {
            const QString line = "line " + QString::number(5 + i) + ": co-product \"Odd " + QString::number(i + 1) + "\"";
            QVERIFY2(lines[i].startsWith(line), qPrintable(lines[i]));
            QVERIFY2(lines[i].contains("destination \"" + odd[i] + "\""), qPrintable(lines[i]));
        }
        if (!more.isEmpty())
            QCOMPARE(lines.back(), more);

        QCOMPARE(open(write("clean.csv", {})), QString());
        QCOMPARE(m_window->liste_finale.recordCount(), std::size_t(5));
    }
}

// Escape closes the box: the database stays open just as after OK.
void WindowDestinationsTest::aClosedBoxChangesNothing()
{
    const QString path = write("odd.csv", {"Pet Food"});
    BoxSeen pressed, closed;
    QCOMPARE(open(path, &pressed), QString());
    const Opened afterOk = opened();
    QCOMPARE(open(write("clean.csv", {})), QString());
    QCOMPARE(open(path, &closed, true), QString());
    QCOMPARE(closed.title, pressed.title);
    QVERIFY(opened() == afterOk);
    QCOMPARE(afterOk.records, std::size_t(6));
}

namespace {

// A stacked bar chart's segments beyond the eight destinations, by their labels.
QStringList segmentsBeyondTheDestinations(const QtCharts::QChart *chart)
{
    const auto *series = qobject_cast<QtCharts::QAbstractBarSeries *>(chart->series().value(0));
    QStringList beyond;
    for (int s = int(destinations.size()); series && s < series->count(); ++s)
        beyond << series->barSets()[s]->label();
    return beyond;
}

// The height of bar `bar` of a stacked bar chart: its segments added up.
double barHeight(const QtCharts::QChart *chart, int bar)
{
    const auto *series = qobject_cast<QtCharts::QAbstractBarSeries *>(chart->series().value(0));
    double height = 0.0;
    for (const QtCharts::QBarSet *set : series->barSets())
        height += set->at(bar);
    return height;
}

} // namespace

// Shares by destination: a ninth row, "In no destination", and every key adds
// up to 1; by co-product, the odd ones are marked, "Pet food" shows "Pet Food".
// An item without keeps its eight rows; coming back shows the ninth again. The
// Allocation Factors tab keeps its eight sums.
void WindowDestinationsTest::analysisTabHoldsTheirShares()
{
    BoxSeen box;
    QCOMPARE(open(write("odd.csv", {"Pet Food", "Pet fod"}), &box), QString());
    const AnalysisTab *tab = m_window->ui->tab_analysis;
    for (int round = 0; round < 2; ++round) {
        m_window->ui->combobox2->setCurrentText("Charolaise");
        const QTableView *byDestination = tab->keysByDestination;
        QCOMPARE(byDestination->model()->rowCount(), int(kDestinationPlaces));
        QCOMPARE(shown(byDestination, int(kNoDestinationPlace), 0), toQString(kInNoDestination));
        for (int k = 0; k < int(kKeyCount); ++k) {
            double total = 0.0;
            for (int d = 0; d < int(kDestinationPlaces); ++d)
                total += exact(byDestination, d, 1 + k);
            QVERIFY2(std::fabs(total - 1.0) < 1e-12, allocationKeyNames[std::size_t(k)]);
            QVERIFY(exact(byDestination, int(kNoDestinationPlace), 1 + k) > 0.0);
        }
        const QTableView *byCoproduct = tab->keysByCoproduct;
        QStringList labels;
        for (int row = 0; row < byCoproduct->model()->rowCount(); ++row)
            labels << shown(byCoproduct, row, 0) + ": " + shown(byCoproduct, row, 1);
        QVERIFY2(labels.contains("Odd 1: Pet Food (in no destination)"), qPrintable(labels.join(", ")));
        QVERIFY2(labels.contains("Odd 2: Pet fod (in no destination)"), qPrintable(labels.join(", ")));
        QVERIFY2(labels.contains("Trimmings: Pet Food"), qPrintable(labels.join(", ")));
        QCOMPARE(m_window->ui->table_facteurs_par_destination->rowCount(), int(destinations.size()));
        // The key chart stacks the ninth place too, so that each bar reaches 1.
        QCOMPARE(segmentsBeyondTheDestinations(tab->keysChart->chart()), QStringList(toQString(kInNoDestination)));
        for (int k = 0; k < int(kKeyCount); ++k)
            QVERIFY2(std::fabs(barHeight(tab->keysChart->chart(), k) - 1.0) < 1e-12,
                     allocationKeyNames[std::size_t(k)]);

        m_window->ui->combobox2->setCurrentText("Limousine");
        QCOMPARE(byDestination->model()->rowCount(), int(destinations.size()));
        QCOMPARE(segmentsBeyondTheDestinations(tab->keysChart->chart()), QStringList());
    }
}

// Ticks the item of `breed` under Compare items as a user does: filter, select, Space.
void WindowDestinationsTest::tick(const QString &breed, Qt::CheckState after)
{
    AnalysisTab *tab = m_window->ui->tab_analysis;
    tab->compareFilter->clear();
    QTest::keyClicks(tab->compareFilter, breed);
    QListView *list = tab->compareList;
    QCOMPARE(list->model()->rowCount(), 1);
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_Space);
    QCOMPARE(list->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), int(after));
}

// Items compared side by side: the column "In no destination" comes with the
// first item that has such a co-product, each row adding up to 1.
void WindowDestinationsTest::comparisonAddsTheColumnWhenAnItemHasAny()
{
    BoxSeen box;
    QCOMPARE(open(write("odd.csv", {"Pet Food"}), &box), QString());
    const QTableView *comparison = m_window->ui->tab_analysis->comparison;
    const auto columns = [comparison] {
        QStringList titles;
        for (int c = 0; c < comparison->model()->columnCount(); ++c)
            titles << comparison->model()->headerData(c, Qt::Horizontal).toString();
        return titles;
    };
    tick("Limousine");
    QCOMPARE(columns().size(), 4 + int(destinations.size()));
    QVERIFY(!columns().contains(toQString(kInNoDestination)));
    tick("Charolaise");
    QCOMPARE(columns().size(), 4 + int(kDestinationPlaces));
    QCOMPARE(columns().back(), toQString(kInNoDestination));
    for (int row = 0; row < 2; ++row) {
        double total = 0.0;
        for (int d = 0; d < int(kDestinationPlaces); ++d)
            total += exact(comparison, row, 4 + d);
        QVERIFY2(std::fabs(total - 1.0) < 1e-12, qPrintable(shown(comparison, row, 1)));
    }
    // The chart stacks that place too: every bar reaches 1.
    const QtCharts::QChart *chart = m_window->ui->tab_analysis->comparisonChart->chart();
    QCOMPARE(segmentsBeyondTheDestinations(chart), QStringList(toQString(kInNoDestination)));
    for (int bar = 0; bar < 2; ++bar)
        QVERIFY2(std::fabs(barHeight(chart, bar) - 1.0) < 1e-12, qPrintable(QString::number(bar)));
    tick("Charolaise", Qt::Unchecked); // Limousine alone again
    QCOMPARE(segmentsBeyondTheDestinations(m_window->ui->tab_analysis->comparisonChart->chart()), QStringList());
}

QTEST_MAIN(WindowDestinationsTest)
#include "tst_window_destinations.moc"
