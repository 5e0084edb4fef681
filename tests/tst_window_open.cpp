// Opening a database in the real window: the button, the file dialog, the raw
// view, the grouped database and both species lists; refused files change nothing.

#include "AppWindow.h"
#include "test_support.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace testsupport;

namespace {

// Everything an opening replaces, to compare before and after.
struct OpenedState {
    // rawRows and rawColumns start at -1 so that "no model in the raw view" differs from an empty
    // model. The defaulted operator== compares every member.
    QString path;
    int rawRows = -1, rawColumns = -1;
    QString firstRawCell;
    std::size_t records = 0, groups = 0;
    QStringList species, templateSpecies, rearing;
    bool operator==(const OpenedState &) const = default;
};

OpenedState stateOf(const AppWindow &window)
{
    OpenedState s;
    s.path = window.ui->pathLE->text();
    // Before any opening the raw view may have no model, and the raw fields then keep their
    // defaults.
    if (const QAbstractItemModel *model = window.ui->csvTv->model()) {
        s.rawRows = model->rowCount();
        s.rawColumns = model->columnCount();
        // On a model with no rows index(0, 1) is invalid, and its data converts to an empty
        // string.
        s.firstRawCell = model->index(0, 1).data().toString();
    }
    s.records = window.liste_finale.recordCount();
    s.groups = window.liste_finale.groupCount();
    s.species = entries(window.ui->combobox_especes_tab_2);
    s.templateSpecies = entries(window.ui->combobox4);
    s.rearing = entries(window.ui->combobox7);
    return s;
}

} // namespace

// init creates a new window for each test. m_dir is a member of the test object, so it lasts for
// the whole run and files written by one test stay until the end.
class WindowOpenTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { verifyRequestedLocale(); }
    void init();
    void cleanup();
    void openingTheExampleFillsEverything();
    void aSecondFileReplacesEverything();
    void aHeaderOnlyFileGivesEmptyLists();
    void aRefusedFileNamesItsLineAndChangesNothing_data();
    void aRefusedFileNamesItsLineAndChangesNothing();
    void aCancelledDialogChangesNothing();
    void theCursorIsRestoredAfterARefusal();
    void theRawViewIsMarkedSortedOnlyOnceTheUserSorts();

private:
    void open(const QString &path);

    std::unique_ptr<AppWindow> m_window;
    QTemporaryDir m_dir;
};

void WindowOpenTest::init()
{
    m_window = std::make_unique<AppWindow>(carvalis::ScaleRatios::fromScreenSize(1920, 1200));
}

void WindowOpenTest::cleanup() { m_window.reset(); }

void WindowOpenTest::open(const QString &path)
{
    // The file for the next dialog is set before the click that opens the dialog.
    chooseFileInNextDialog(path);
    m_window->ui->pushButton->click();
}

void WindowOpenTest::openingTheExampleFillsEverything()
{
    const QString path = sourcePath("examples/demo-database.csv");
    open(path);

    QCOMPARE(m_window->ui->pathLE->text(), path);
    const QAbstractItemModel *raw = m_window->ui->csvTv->model();
    QVERIFY(raw != nullptr);
    // The raw view keeps all 26 columns. The header of column 9 is compared with its double space,
    // exactly as stored.
    QCOMPARE(raw->columnCount(), 26);
    QCOMPARE(raw->headerData(9, Qt::Horizontal).toString(), QString("DM  (%)"));
    // The raw view has one row per record of the grouped database.
    QCOMPARE(static_cast<std::size_t>(raw->rowCount()), m_window->liste_finale.recordCount());
    QVERIFY(m_window->liste_finale.groupCount() > 3);

    // Species in the order of the grouped database, the same in both lists.
    const QStringList species = entries(m_window->ui->combobox_especes_tab_2);
    // The species list holds three entries, and the template species list must hold the same ones
    // in the same order.
    QCOMPARE(species, QStringList({"Bovine", "Calf", "Ovine"}));
    QCOMPARE(entries(m_window->ui->combobox4), species);
    // The first item of the grouped database is the one selected on both sides.
    for (QComboBox *list : {m_window->ui->combobox2, m_window->ui->combobox3, m_window->ui->combobox7,
                            m_window->ui->combobox5, m_window->ui->combobox6, m_window->ui->combobox8})
        QVERIFY2(list->count() > 0, qPrintable(list->objectName()));
    // field(0, 1) and field(0, 3) are the breed and rearing texts of the first grouped record.
    // combobox8 must show the same rearing as combobox7.
    QCOMPARE(m_window->ui->combobox2->currentText().toStdString(), std::string(m_window->liste_finale.field(0, 1)));
    QCOMPARE(m_window->ui->combobox7->currentText().toStdString(), std::string(m_window->liste_finale.field(0, 3)));
    QCOMPARE(m_window->ui->combobox8->currentText(), m_window->ui->combobox7->currentText());
    QVERIFY(!m_window->facteurs.empty());
}

void WindowOpenTest::aSecondFileReplacesEverything()
{
    open(sourcePath("examples/demo-database.csv"));
    FixtureRecord ovine;
    ovine.species = "Ovine";
    ovine.breed = "Lacaune";
    ovine.bw = "100";
    // The eleven growth values are set apart from the defaults for the Ovine record.
    ovine.growth = {"0.03", "5", "65", "39", "0.01", "0.25", "0.33", "3.5", "55.352", "49.167", "0.0107"};
    const QString second = m_dir.filePath("second.csv");
    writeBytes(second, databaseText({ovine}));
    // The second opening has to replace everything from the demo file. Each check below would keep
    // a stale value if any part were only appended.
    open(second);

    const OpenedState s = stateOf(*m_window);
    QCOMPARE(s.path, second);
    QCOMPARE(s.rawRows, 1);
    QCOMPARE(s.firstRawCell, QString("Lacaune"));
    QCOMPARE(s.records, std::size_t{1});
    QCOMPARE(s.species, QStringList{"Ovine"});
    QCOMPARE(s.templateSpecies, QStringList{"Ovine"});
    QCOMPARE(entries(m_window->ui->combobox2), QStringList{"Lacaune"});
    // One record gives one results row.
    QCOMPARE(m_window->facteurs.size(), std::size_t{1});
}

void WindowOpenTest::aHeaderOnlyFileGivesEmptyLists()
{
    open(sourcePath("examples/demo-database.csv"));
    const QString path = m_dir.filePath("header.csv");
    // databaseText with no records writes the header line alone.
    writeBytes(path, databaseText({}));
    open(path);

    const OpenedState s = stateOf(*m_window);
    QCOMPARE(s.rawRows, 0);
    // The column count still comes from the header, even when there are no rows.
    QCOMPARE(s.rawColumns, 26);
    QCOMPARE(s.records, std::size_t{0});
    QVERIFY(s.species.isEmpty() && s.templateSpecies.isEmpty() && s.rearing.isEmpty());
    QCOMPARE(m_window->ui->combobox8->count(), 0);
    QVERIFY(m_window->facteurs.empty());
}

void WindowOpenTest::aRefusedFileNamesItsLineAndChangesNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    const std::string good = databaseText({FixtureRecord{}, FixtureRecord{}, FixtureRecord{}});
    std::string shortRecord = good;
    // The third record (line 4) loses its last field, ";0.53".
    shortRecord.erase(shortRecord.size() - 7, 5);
    QTest::newRow("25 fields on line 4") << QByteArray::fromStdString(shortRecord)
                                         << "line 4: 25 fields, 26 expected";
    std::string latin1 = good;
    latin1.replace(latin1.find("Charolaise"), 10, "Charolais\xe9");
    QTest::newRow("not UTF-8") << QByteArray::fromStdString(latin1) << "line 2:";
    QTest::newRow("empty last line") << QByteArray::fromStdString(good + "\r\n") << "line 5: empty line";
}

void WindowOpenTest::aRefusedFileNamesItsLineAndChangesNothing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    open(sourcePath("examples/demo-database.csv"));
    // The state comes from a good opening, so an unchanged state after the refusal means nothing
    // was partly replaced.
    const OpenedState before = stateOf(*m_window);
    const std::size_t shownRows = m_window->facteurs.size();

    const QString path = m_dir.filePath("refused.csv");
    writeBytes(path, bytes.toStdString());
    BoxSeen box;
    answerNextBox(box);
    open(path);

    // The box must name both the file and the line at fault.
    QVERIFY2(box.informative.contains(path), qPrintable(box.informative));
    QVERIFY2(box.informative.contains(expected), qPrintable(box.informative));
    QVERIFY(stateOf(*m_window) == before);
    QCOMPARE(m_window->facteurs.size(), shownRows);
}

void WindowOpenTest::aCancelledDialogChangesNothing()
{
    open(sourcePath("examples/demo-database.csv"));
    const OpenedState before = stateOf(*m_window);
    // The empty choice stands for a cancel; the state taken before must still hold.
    open(QString());
    QVERIFY(stateOf(*m_window) == before);
}

void WindowOpenTest::theCursorIsRestoredAfterARefusal()
{
    const QString path = m_dir.filePath("bad.csv");
    // The second line has three fields against 26 expected, so the file is refused.
    writeBytes(path, "header\r\nonly;three;fields\r\n");
    BoxSeen box;
    answerNextBox(box);
    open(path);
    QVERIFY(!box.title.isEmpty());
    // A null override cursor means that any cursor pushed during the opening was popped again on
    // the refusal path.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// Rows stand in file order until a column header is clicked, and the header
// marks no column as sorted meanwhile; a new opening starts unsorted again.
void WindowOpenTest::theRawViewIsMarkedSortedOnlyOnceTheUserSorts()
{
    FixtureRecord a, b, c;
    // File order Tail, Bones, Meat differs from the sorted order Bones, Meat, Tail, so a sort is
    // visible.
    a.coproduct = "Tail";
    b.coproduct = "Bones";
    c.coproduct = "Meat";
    const QString path = m_dir.filePath("three.csv");
    writeBytes(path, databaseText({a, b, c}));
    // Showing the raw view's tab gives the header a real geometry, so the mouse click lands on a
    // section.
    m_window->ui->tabWidget->setCurrentWidget(m_window->ui->tab);
    QTableView *view = m_window->ui->csvTv;
    QHeaderView *header = view->horizontalHeader();
    // Column 4 of the raw view holds the co-product.
    const auto coproducts = [view] {
        QStringList texts;
        for (int r = 0; r < view->model()->rowCount(); ++r)
            texts << view->model()->index(r, 4).data().toString();
        return texts;
    };

    open(path);
    // -1 means no section shows a sort indicator.
    QCOMPARE(header->sortIndicatorSection(), -1);
    QCOMPARE(coproducts(), QStringList({"Tail", "Bones", "Meat"}));

    // The point is the centre of section 4 in viewport coordinates, which the header click
    // expects.
    const QPoint middle(header->sectionViewportPosition(4) + header->sectionSize(4) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
    QCOMPARE(header->sortIndicatorSection(), 4);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(coproducts(), QStringList({"Bones", "Meat", "Tail"}));

    // Reopening the same path must clear both the sort indicator and the sorted order.
    open(path);
    QCOMPARE(header->sortIndicatorSection(), -1);
    QCOMPARE(coproducts(), QStringList({"Tail", "Bones", "Meat"}));
    // After the reset, the same click again sorts column 4 ascending.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
    QCOMPARE(coproducts(), QStringList({"Bones", "Meat", "Tail"}));
}

QTEST_MAIN(WindowOpenTest)
#include "tst_window_open.moc"
