// Opening a database file: one read, both rule sets, and the problem's line and
// words when the file is refused.

#include "database_file.h"
#include "record_io.h"
#include "test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One 26-field record of an item whose co-product is `coproduct`.
std::string record(const std::string &species, const std::string &coproduct, int fields = carvalis::kFieldCount)
{
    // The values run in the order of the kFieldCount fields, so `species` lands in the Species
    // field and `coproduct` in the Coproduct field that the tests read back; the rest are fixed
    // texts and numbers shared by every record.
    std::vector<std::string> values = {species, "Charolaise", "Jeune Bovin", "Pasture", coproduct, "Human food",
                                       "Liver", "1.5", "70.5", "29.5", "4", "19", "0.012", "50", "1000", "742",
                                       "0.06", "0.3", "0.45", "3", "55.352", "49.167", "0.17", "2.013", "1200",
                                       "0.53"};
    // resize pads with "x" when `fields` is above the list's length and drops trailing values when
    // it is below, so record(..., 25) gives a short line and record(..., 27) a long one.
    values.resize(static_cast<std::size_t>(fields), "x");
    carvalis::RecordWriter writer;
    // The string_views point into `values`, which outlives addRecord. bytes() then returns the
    // record as one finished line, which is why records can be joined by plain concatenation.
    writer.addRecord(std::vector<std::string_view>(values.begin(), values.end()));
    return writer.bytes();
}

// Writes the first `names` titles from titres as one record. headerWithFewerNamesThanFields passes
// 25 so the header is one name shorter than every record.
std::string header(int names = carvalis::kFieldCount)
{
    carvalis::RecordWriter writer;
    for (int f = 0; f < names; ++f)
        writer.addText(carvalis::titres[static_cast<std::size_t>(f)]);
    writer.endRecord();
    return writer.bytes();
}

} // namespace

// Each slot writes its own file into m_dir. Several rows reuse one file name ("names.csv",
// "first.csv"), and each write replaces the previous file.
class TestDatabaseFile : public QObject {
    Q_OBJECT
private slots:
    void goodFile();
    void headerOnly();
    void headerWithFewerNamesThanFields();
    void aHeaderOfManyNamesIsReadWhole_data();
    void aHeaderOfManyNamesIsReadWhole();
    void refusedFiles_data();
    void refusedFiles();
    void describeProblem_data();
    void describeProblem();

private:
    // The folder and every file written into it are removed when the test object is destroyed
    // after the run.
    QTemporaryDir m_dir;
};

// Four records in file order Ovine, Bovine Liver, Bovine Heart, Bovine Heart, read once into both
// the grouped list and the raw table.
void TestDatabaseFile::goodFile()
{
    const QString path = m_dir.filePath("good.csv");
    testsupport::writeBytes(path, header() + record("Ovine", "Skin") + record("Bovine", "Liver") +
                                      record("Bovine", "Heart") + record("Bovine", "Heart"));
    const auto opened = carvalis::openDatabase(path);
    // problem() is only read in the false branch, so the message is built only when opening
    // failed.
    QVERIFY2(opened, opened ? "" : opened.problem().message.c_str());

    // The duplicated Heart record is still counted: recordCount is 4, not 3.
    QCOMPARE(opened->recordCount, std::size_t{4});
    // The three Bovine records share their four identification texts and form one group; the Ovine
    // record forms the other, giving 2.
    QCOMPARE(opened->liste_finale.groupCount(), std::size_t{2});
    // Grouped row 0 is Bovine Heart although the file begins with Ovine. Bovine sorts before Ovine
    // and Heart before Liver, so the grouping reorders the file.
    QCOMPARE(opened->liste_finale.field(0, carvalis::Coproduct), "Heart");
    // The species list is sorted and holds each species once, even though Bovine appears three
    // times.
    QCOMPARE(opened->liste_especes, (std::vector<std::string>{"Bovine", "Ovine"}));

    const carvalis::TableData &table = *opened->table;
    QCOMPARE(table.rowCount(), std::size_t{4});
    QCOMPARE(table.columnCount(), carvalis::kFieldCount);
    // The name keeps the two spaces of its title, so column names are taken from the header as
    // written.
    QCOMPARE(table.columnName(9), "DM  (%)");
    // The raw view keeps file order.
    QCOMPARE(table.cellText(0, carvalis::Species), "Ovine");
    QCOMPARE(table.line(3), std::uint32_t{5});
    // Column types come from the cells: a column of texts is Text, one of whole numbers Integer,
    // and one with decimals Floating.
    QCOMPARE(table.columnType(carvalis::Species), carvalis::ColumnType::Text);
    QCOMPARE(table.columnType(carvalis::EBW0), carvalis::ColumnType::Integer);
    QCOMPARE(table.columnType(carvalis::BW), carvalis::ColumnType::Floating);
}

// A header with no record is accepted. Both views come back empty of rows, but the table still has
// all 26 named columns.
void TestDatabaseFile::headerOnly()
{
    const QString path = m_dir.filePath("header.csv");
    testsupport::writeBytes(path, header());
    const auto opened = carvalis::openDatabase(path);
    QVERIFY(opened);
    QCOMPARE(opened->recordCount, std::size_t{0});
    QCOMPARE(opened->liste_finale.groupCount(), std::size_t{0});
    QVERIFY(opened->liste_especes.empty());
    QCOMPARE(opened->table->rowCount(), std::size_t{0});
    QCOMPARE(opened->table->columnCount(), carvalis::kFieldCount);
    // Column 25 is the last of the 26, so every header name is kept even with no row.
    QCOMPARE(opened->table->columnName(25), "Carcass Yield");
}

// The grouping drops the header whatever it holds; the raw view takes the
// surplus leading field as the rows' labels.
void TestDatabaseFile::headerWithFewerNamesThanFields()
{
    // The header has 25 names while each record has 26 fields.
    const QString path = m_dir.filePath("names.csv");
    testsupport::writeBytes(path, header(25) + record("Bovine", "Liver") + record("Ovine", "Skin"));
    const auto opened = carvalis::openDatabase(path);
    QVERIFY2(opened, opened ? "" : opened.problem().message.c_str());
    QCOMPARE(opened->recordCount, std::size_t{2});
    QCOMPARE(opened->liste_especes, (std::vector<std::string>{"Bovine", "Ovine"}));

    const carvalis::TableData &table = *opened->table;
    // The column count follows the header (25), not the records (26).
    QCOMPARE(table.columnCount(), 25);
    QCOMPARE(table.labelCellCount(), 1);
    // The surplus leading field, the Species value, is the row's label, so row 1 is labelled
    // "Ovine".
    QCOMPARE(table.rowLabel(1), "Ovine");
    // Column 0 takes the first title "Species" but holds the breed "Charolaise": the names sit one
    // field to the right of where the grouping reads the data.
    QCOMPARE(table.columnName(0), "Species");
    QCOMPARE(table.cellText(0, 0), "Charolaise");
}

// A header of 250,000 names, each one asked for, before two records: the names
// in place, the columns no record fills typed as missing cells.
void TestDatabaseFile::aHeaderOfManyNamesIsReadWhole_data()
{
    // The header row under test, written without its line end; aHeaderOfManyNamesIsReadWhole adds
    // "\r\n".
    QTest::addColumn<QByteArray>("headerLine");
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<bool>("numbered"); // name k is "nk"; otherwise every name is empty
    QTest::addColumn<int>("records");

    // With kNames names, each row builds one header line of about two megabytes of text.
    constexpr int kNames = 250'000;
    QByteArray numbered = "n0";
    for (int k = 1; k < kNames; ++k)
        numbered += ";n" + QByteArray::number(k);
    // kNames - 1 separators split the line into kNames fields, all of them empty names.
    const QByteArray separators(kNames - 1, ';');
    QTest::newRow("separators only") << separators << "" << false << 2;
    // With no record, the columns are typed without any cell to look at.
    QTest::newRow("separators only, no record") << separators << "" << false << 0;
    QTest::newRow("numbered names") << numbered << "n0" << true << 2;
    // The byte-order mark must be skipped rather than kept in the first name, which stays "n0".
    QTest::newRow("after a byte-order mark") << "\xEF\xBB\xBF" + numbered << "n0" << true << 2;
    // mid(2) drops "n0", so the rest still starts with ";n1". The quotes are removed and the ';'
    // inside them does not split the name.
    QTest::newRow("the first name quoted, holding ';'")
        << "\"n;0\"" + numbered.mid(2) << "n;0" << true << 2;
}

void TestDatabaseFile::aHeaderOfManyNamesIsReadWhole()
{
    QFETCH(QByteArray, headerLine);
    QFETCH(QString, firstName);
    QFETCH(bool, numbered);
    QFETCH(int, records);
    const QString path = m_dir.filePath("names.csv");
    // With records == 0 only the header and its "\r\n" are written.
    testsupport::writeBytes(path, headerLine.toStdString() + "\r\n" +
                                      (records == 0 ? "" : record("Bovine", "Liver") + record("Ovine", "Skin")));
    const auto opened = carvalis::openDatabase(path);
    QVERIFY2(opened, opened ? "" : opened.problem().message.c_str());
    // The 26-field records pass under a 250,000-name header: the table takes rows of up to the
    // header's count, while the grouping wants exactly 26 fields.
    QCOMPARE(opened->recordCount, std::size_t(records));

    const carvalis::TableData &table = *opened->table;
    const int columns = table.columnCount();
    QCOMPARE(columns, 250'000);
    // The view is not assumed to end in a NUL, so its size is passed explicitly to fromUtf8.
    const auto name = [&table](int c) {
        const std::string_view text = table.columnName(c);
        return QString::fromUtf8(text.data(), int(text.size()));
    };
    // One QFAIL on the first wrong name, rather than 250,000 QCOMPAREs, keeps the log to a single
    // line that names the column.
    for (int c = 0; c < columns; ++c) {
        // Column 0 expects firstName; every other column expects "n" followed by its index when
        // numbered, and the empty string otherwise.
        const QString expected = c == 0 ? firstName : numbered ? "n" + QString::number(c) : QString();
        if (name(c) != expected)
            QFAIL(qPrintable(QString("column %1 is named \"%2\"").arg(c).arg(name(c))));
    }
    QCOMPARE(table.rowCount(), std::size_t(records));
    if (records == 0) {
        // With no row at all, even the last column is typed Integer.
        QCOMPARE(table.columnType(columns - 1), carvalis::ColumnType::Integer);
        return;
    }
    QCOMPARE(table.columnType(carvalis::Species), carvalis::ColumnType::Text);
    QCOMPARE(table.columnType(carvalis::EBW0), carvalis::ColumnType::Integer);
    QCOMPARE(table.cellText(1, carvalis::Coproduct), "Skin");
    // kFieldCount is the first column past the records' 26 fields, and columns - 1 is the last. No
    // row fills either, so both are Floating and show "nan".
    for (const int c : {carvalis::kFieldCount, columns - 1}) {
        QCOMPARE(table.columnType(c), carvalis::ColumnType::Floating);
        QCOMPARE(table.displayText(1, c), "nan");
    }
}

void TestDatabaseFile::refusedFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("line");
    // The message is matched as a prefix in refusedFiles, so the text after it may change freely.
    QTest::addColumn<QString>("message"); // the start of it

    const auto bytes = [](const std::string &s) { return QByteArray::fromStdString(s); };
    const std::string good = header() + record("Bovine", "Liver");

    QTest::newRow("25 fields on line 4")
        << "short.csv" << bytes(good + record("Bovine", "Heart") + record("Bovine", "Skin", 25)) << 4
        << "25 fields, 26 expected";
    QTest::newRow("not UTF-8") << "latin1.csv" << bytes(good + record("Bovine", "C\xE6ur")) << 3
                               << "the text is not UTF-8";
    QTest::newRow("empty last line") << "trailing.csv" << bytes(good + "\r\n") << 3
                                     << "empty line, 26 fields expected";
    QTest::newRow("empty line in the middle") << "middle.csv" << bytes(good + "\r\n" + record("Ovine", "Skin"))
                                              << 3 << "empty line, 26 fields expected";
    QTest::newRow("unclosed quote") << "quote.csv" << bytes(good + "\"Bovine;x\r\n" + record("Ovine", "Skin"))
                                    << 3 << "a quoted field is never closed";
    // Unlike the short case, the long case names the header's column count, because the table is
    // the rule that refuses it.
    QTest::newRow("27 fields") << "long.csv" << bytes(good + record("Bovine", "Skin", 27)) << 3
                               << "27 fields, more than the 26 columns of the header";
    // Of several faults, the one on the earliest line, whichever rule finds it.
    QTest::newRow("25 fields on line 3, 27 on line 5")
        << "first.csv" << bytes(good + record("Bovine", "Skin", 25) + record("Bovine", "Heart") + record("Ovine", "Skin", 27))
        << 3 << "25 fields, 26 expected";
    QTest::newRow("27 fields on line 3, not UTF-8 on line 4")
        << "first.csv" << bytes(good + record("Bovine", "Skin", 27) + record("Bovine", "C\xE6ur")) << 3
        << "27 fields, more than the 26 columns of the header";
    QTest::newRow("not UTF-8 on line 2, 25 fields on line 3")
        << "first.csv" << bytes(header() + record("Bovine", "C\xE6ur") + record("Bovine", "Skin", 25)) << 2
        << "the text is not UTF-8";
    QTest::newRow("empty line 3, unclosed quote on line 4")
        << "first.csv" << bytes(good + "\r\n\"Bovine;x\r\n") << 3 << "empty line, 26 fields expected";
    QTest::newRow("empty file") << "empty.csv" << QByteArray("") << 0 << "the file has no header row";
    // No bytes are given because refusedFiles never writes "absent.csv", so the path does not
    // exist.
    QTest::newRow("missing file") << "absent.csv" << QByteArray() << 0 << "the file cannot be opened";
    // refusedFiles creates a folder under this name instead of writing a file.
    QTest::newRow("folder") << "folder" << QByteArray() << 0 << "this is a folder, not a file";
}

void TestDatabaseFile::refusedFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, line);
    QFETCH(QString, message);

    const QString path = m_dir.filePath(name);
    // The name decides the setup: "folder" becomes a directory, "absent.csv" is left out, and
    // every other name gets its bytes.
    if (name == "folder")
        QVERIFY(QDir(m_dir.path()).mkpath(name));
    else if (name != "absent.csv")
        testsupport::writeBytes(path, bytes.toStdString());

    const auto opened = carvalis::openDatabase(path);
    // On failure only problem() is read; the result is never dereferenced.
    QVERIFY(!opened);
    const QString actual = QString::fromStdString(opened.problem().message);
    QVERIFY2(actual.startsWith(message), qPrintable(actual));
    QCOMPARE(int(opened.problem().line), line);
}

void TestDatabaseFile::describeProblem_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("forBox");
    QTest::addColumn<QString>("forTerminal");

    QTest::newRow("with a line") << 4 << "db.csv: line 4: 25 fields, 26 expected" << "db.csv:4: 25 fields, 26 expected";
    QTest::newRow("without a line") << 0 << "db.csv: 25 fields, 26 expected" << "db.csv: 25 fields, 26 expected";
}

void TestDatabaseFile::describeProblem()
{
    QFETCH(int, line);
    QFETCH(QString, forBox);
    QFETCH(QString, forTerminal);

    // A Problem is built from its message and line, the line as std::uint32_t.
    const carvalis::Problem problem{"25 fields, 26 expected", static_cast<std::uint32_t>(line)};
    QCOMPARE(QString::fromStdString(carvalis::describeProblem("db.csv", problem)), forBox);
    QCOMPARE(QString::fromStdString(carvalis::describeProblemTerse("db.csv", problem)), forTerminal);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so no widget is created.
QTEST_GUILESS_MAIN(TestDatabaseFile)
#include "tst_database_file.moc"
