// Starting the window with a database named on the command line, through the
// start-up that main() runs: the file opens as "Open Database" opens it, and a
// file that does not open is reported in the same box over an empty window.

#include "AppWindow.h"
#include "startup.h"
#include "test_support.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace testsupport;

namespace {

// What an opening shows, to compare a start-up with a click on "Open Database".
struct ShownDatabase {
    // Path, raw table size, record and group counts, combo entries and result rows together make
    // up what an opening puts on screen. The defaulted operator== compares them field by field.
    QString path;
    // -1 stays when the raw table has no model, so an empty window differs from a model with zero
    // rows.
    int rawRows = -1, rawColumns = -1;
    std::size_t records = 0, groups = 0;
    QStringList species, breeds, rearing, templateSpecies, templateRearing;
    std::size_t resultRows = 0;
    bool operator==(const ShownDatabase &) const = default;
};

ShownDatabase shownBy(const AppWindow &window)
{
    ShownDatabase s;
    // Reads the window's widgets and data directly, so it works the same on a window opened by a
    // click or by start-up.
    s.path = window.ui->pathLE->text();
    if (const QAbstractItemModel *model = window.ui->csvTv->model()) {
        s.rawRows = model->rowCount();
        s.rawColumns = model->columnCount();
    }
    s.records = window.liste_finale.recordCount();
    s.groups = window.liste_finale.groupCount();
    s.species = entries(window.ui->combobox_especes_tab_2);
    s.breeds = entries(window.ui->combobox2);
    s.rearing = entries(window.ui->combobox7);
    s.templateSpecies = entries(window.ui->combobox4);
    s.templateRearing = entries(window.ui->combobox8);
    s.resultRows = window.facteurs.size();
    return s;
}

QString describe(const ShownDatabase &s)
{
    // Used only in failure messages. It leaves out the breed, rearing and template lists, so two
    // states can differ in ways this text does not show.
    return QString("path %1, raw %2x%3, %4 records, %5 groups, species [%6], %7 result rows")
        .arg(s.path)
        .arg(s.rawRows)
        .arg(s.rawColumns)
        .arg(s.records)
        .arg(s.groups)
        .arg(s.species.join(", "))
        .arg(s.resultRows);
}

} // namespace

class StartupFileTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void aDatabaseArgumentOpensAsOpenDatabaseDoes_data();
    void aDatabaseArgumentOpensAsOpenDatabaseDoes();
    void noArgumentStartsEmpty();
    void aFileThatDoesNotOpenIsReportedOverAnEmptyWindow_data();
    void aFileThatDoesNotOpenIsReportedOverAnEmptyWindow();

private:
    QTemporaryDir m_dir;
    QString m_startDirectory;
};

// The relative-path row changes the working directory. Saving it here and restoring it in cleanup
// keeps later tests' relative paths from resolving elsewhere.
void StartupFileTest::init() { m_startDirectory = QDir::currentPath(); }

void StartupFileTest::cleanup() { QDir::setCurrent(m_startDirectory); }

void StartupFileTest::aDatabaseArgumentOpensAsOpenDatabaseDoes_data()
{
    QTest::addColumn<QString>("workingDirectory");
    QTest::addColumn<QStringList>("arguments");

    const QString example = sourcePath("examples/demo-database.csv");
    QTest::newRow("absolute path") << QString() << QStringList{example};
    // A shell passes the path as typed; the field shows it absolute, as the dialog gives it.
    QTest::newRow("relative path") << sourcePath("examples") << QStringList{"demo-database.csv"};
    // The second argument names a file that does not exist. The test expects no box, so this row
    // shows that only the first argument is opened.
    QTest::newRow("only the first of two") << QString() << QStringList{example, m_dir.filePath("missing.csv")};
}

void StartupFileTest::aDatabaseArgumentOpensAsOpenDatabaseDoes()
{
    QFETCH(QString, workingDirectory);
    QFETCH(QStringList, arguments);
    const QString example = sourcePath("examples/demo-database.csv");

    // The same file opened by the button, for reference.
    const std::unique_ptr<AppWindow> clicked = startWindow({});
    chooseFileInNextDialog(example);
    clicked->ui->pushButton->click();
    const ShownDatabase expected = shownBy(*clicked);
    QCOMPARE(expected.path, example);
    QVERIFY2(expected.records > 0 && expected.resultRows > 0, qPrintable(describe(expected)));

    if (!workingDirectory.isEmpty())
        QVERIFY(QDir::setCurrent(workingDirectory));
    // With an empty script, any modal window shown during start-up is listed in unexpected.
    ModalScript noWindow({});
    const std::unique_ptr<AppWindow> started = startWindow(arguments);
    QVERIFY2(noWindow.unexpected.isEmpty(), qPrintable(noWindow.unexpected.join(", ")));
    QVERIFY(started->isVisible());
    const ShownDatabase shown = shownBy(*started);
    // Whole-state equality, including path, so a relative argument must show the same absolute
    // path the dialog gave.
    QVERIFY2(shown == expected, qPrintable(describe(shown) + "\nexpected " + describe(expected)));
    QCOMPARE(started->ui->combobox2->currentText(), clicked->ui->combobox2->currentText());
    QCOMPARE(started->ui->combobox7->currentText(), clicked->ui->combobox7->currentText());
    // Start-up must not leave a busy cursor set once it has finished.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void StartupFileTest::noArgumentStartsEmpty()
{
    // Nothing should pop up either when no file is named.
    ModalScript noWindow({});
    const std::unique_ptr<AppWindow> window = startWindow({});
    QVERIFY2(noWindow.unexpected.isEmpty(), qPrintable(noWindow.unexpected.join(", ")));
    QVERIFY(window->isVisible());
    QVERIFY(window->ui->pathLE->text().isEmpty());
    QCOMPARE(window->ui->csvTv->model(), nullptr);
    QCOMPARE(window->ui->combobox_especes_tab_2->count(), 0);
}

void StartupFileTest::aFileThatDoesNotOpenIsReportedOverAnEmptyWindow_data()
{
    QTest::addColumn<QByteArray>("bytes"); // what the file holds; a null array leaves it absent
    QTest::addColumn<QString>("reason");

    // Three default records; erase removes the five characters that end two before the end,
    // cutting the last field of the third record.
    std::string shortRecord = databaseText({FixtureRecord{}, FixtureRecord{}, FixtureRecord{}});
    // The third record (line 4) loses its last field, ";0.53".
    shortRecord.erase(shortRecord.size() - 7, 5);
    QTest::newRow("refused") << QByteArray::fromStdString(shortRecord) << "line 4: 25 fields, 26 expected";
    // A null array, as opposed to an empty one, means no file is written at all.
    QTest::newRow("missing") << QByteArray() << "the file cannot be opened";
}

void StartupFileTest::aFileThatDoesNotOpenIsReportedOverAnEmptyWindow()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const QString path = m_dir.filePath("database.csv");
    // Removes whatever an earlier row wrote, so the "missing" row really finds no file.
    QFile::remove(path);
    if (!bytes.isNull())
        writeBytes(path, bytes.toStdString());

    BoxSeen box;
    // Records the next message box and answers it, so the start-up does not block.
    answerNextBox(box);
    const std::unique_ptr<AppWindow> window = startWindow({path});

    QCOMPARE(box.title, QString("Cannot open the database"));
    QCOMPARE(box.text, QString("The database cannot be opened."));
    // The informative text starts with the path and a colon, followed by the reason.
    QVERIFY2(box.informative.startsWith(path + ": "), qPrintable(box.informative));
    QVERIFY2(box.informative.contains(reason), qPrintable(box.informative));
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    // The window stays, empty...
    QVERIFY(window->isVisible());
    // Every field must stay at the value a fresh window has, so nothing of the failed file is left
    // behind.
    const ShownDatabase empty = shownBy(*window);
    QVERIFY(empty.path.isEmpty());
    QCOMPARE(empty.rawRows, -1);
    QCOMPARE(empty.records, std::size_t{0});
    QVERIFY(empty.species.isEmpty() && empty.templateSpecies.isEmpty());
    QCOMPARE(empty.resultRows, std::size_t{0});

    // ...and usable: "Open Database" then opens the example.
    const QString example = sourcePath("examples/demo-database.csv");
    // Opening after a failure shows that the failed start-up left the window in a state the button
    // can still use.
    chooseFileInNextDialog(example);
    window->ui->pushButton->click();
    QCOMPARE(window->ui->pathLE->text(), example);
    QCOMPARE(entries(window->ui->combobox_especes_tab_2), QStringList({"Bovine", "Calf", "Ovine"}));
    QVERIFY(!window->facteurs.empty());
}

QTEST_MAIN(StartupFileTest)
#include "tst_startup_file.moc"
