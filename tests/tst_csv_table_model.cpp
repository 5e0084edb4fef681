// The raw view: typing and display of the table-data reader's columns, the
// model's headers, sorting and setData.

#include "CsvTableModel.h"
#include "number_format.h"
#include "table_data.h"

#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <cstring>

using carvalis::ColumnType;

// Reads small CSV texts through readRecordText and readTableData, wraps the resulting shared table
// in a CsvTableModel and checks what the model shows: the type each column gets, how cells print,
// header names and row labels, refusals with their line, sorting and edits. The helpers turn a
// model column or its vertical header into lists, so whole columns compare at once in the model's
// current row order. Each test builds its own table, so no state passes between tests. The
// metatype declaration lets ColumnType travel in QTest data columns.
Q_DECLARE_METATYPE(ColumnType)

namespace {

// Two stages, either of which can refuse: the record reader splits the bytes, then readTableData
// types the columns. The first problem met is returned unchanged, so a refusal carries that
// stage's own message and line.
carvalis::Expected<std::shared_ptr<const carvalis::TableData>> readTable(const std::string &bytes)
{
    auto records = carvalis::readRecordText(bytes);
    if (!records)
        return records.problem();
    return carvalis::readTableData(std::move(records).value());
}

// For inputs that must load: a refusal aborts the whole test binary with its message, since no
// check could go on without the table.
std::shared_ptr<const carvalis::TableData> table(const std::string &bytes)
{
    auto read = readTable(bytes);
    if (!read)
        qFatal("test file refused: %s", read.problem().message.c_str());
    return std::move(read).value();
}

// Reads the DisplayRole text of each row in one column, in the model's current order, so after a
// sort it lists the sorted order.
QStringList columnTexts(const QAbstractItemModel &model, int column)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.data(model.index(row, column)).toString();
    return texts;
}

// Vertical header values in row order: integers for plain tables, text labels when the file
// supplies them.
QVariantList rowLabels(const QAbstractItemModel &model)
{
    QVariantList labels;
    for (int row = 0; row < model.rowCount(); ++row)
        labels << model.headerData(row, Qt::Vertical);
    return labels;
}

// The vertical header expected for a table without label cells: row numbers counted from 0.
QVariantList zeroTo(int n)
{
    QVariantList labels;
    for (int i = 0; i < n; ++i)
        labels << i;
    return labels;
}

} // namespace

class TestCsvTableModel : public QObject {
    Q_OBJECT
private slots:
    void columnTypingAndDisplay_data();
    void columnTypingAndDisplay();
    void cellNumbersFollowTheNumberSyntax_data();
    void cellNumbersFollowTheNumberSyntax();
    void headers();
    void refusals_data();
    void refusals();
    void surplusLeadingCellsLabelTheRows_data();
    void surplusLeadingCellsLabelTheRows();
    void sort_data();
    void sort();
    void sortKeepsPersistentIndexesOnTheirRows();
    void setData_data();
    void setData();
    void editedCellSortsWithItsRow();
    void modelWithoutTable();
};

void TestCsvTableModel::columnTypingAndDisplay_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("column");
    QTest::addColumn<ColumnType>("type");
    QTest::addColumn<QStringList>("texts");

    // "+7" shows as 7: an integer column prints the value, not the text as written.
    QTest::newRow("whole numbers") << QByteArray("n\n50\n742\n-3\n+7\n") << 0 << ColumnType::Integer
                                   << QStringList{"50", "742", "-3", "7"};
    // A single decimal turns the whole column Floating, and then every cell prints with at least
    // one decimal place.
    QTest::newRow("one decimal among wholes") << QByteArray("n\n50\n742\n50.5\n") << 0 << ColumnType::Floating
                                              << QStringList{"50.0", "742.0", "50.5"};
    QTest::newRow("5 beside 5.5") << QByteArray("n\n5\n5.5\n") << 0 << ColumnType::Floating
                                  << QStringList{"5.0", "5.5"};
    // An empty cell cannot be an integer, so the column becomes Floating and the missing cell
    // prints as nan.
    QTest::newRow("a missing cell among wholes") << QByteArray("k;n\na;50\nb;742\nc;\n") << 1 << ColumnType::Floating
                                                 << QStringList{"50.0", "742.0", "nan"};
    QTest::newRow("exponent and blanks") << QByteArray("n\n1e3\n 5 \n-0.012\n") << 0 << ColumnType::Floating
                                         << QStringList{"1000.0", "5.0", "-0.012"};
    // 9223372036854775808 is one past the largest signed 64-bit integer, so the column falls back
    // to double, where both values round to the same number and print alike.
    QTest::newRow("whole number past 64 bits") << QByteArray("n\n9223372036854775807\n9223372036854775808\n") << 0
                                               << ColumnType::Floating
                                               << QStringList{"9.223372036854776e+18", "9.223372036854776e+18"};
    // The most negative 64-bit value still fits, so the column stays Integer.
    QTest::newRow("smallest 64-bit whole number") << QByteArray("n\n-9223372036854775808\n0\n") << 0
                                                  << ColumnType::Integer
                                                  << QStringList{"-9223372036854775808", "0"};
    // "0.50" and " 7" would read as numbers, but "abc" makes the column Text, and text cells keep
    // their exact characters, blanks included.
    QTest::newRow("text keeps its form") << QByteArray("n\n0.50\nabc\n 7\n") << 0 << ColumnType::Text
                                         << QStringList{"0.50", "abc", " 7"};
    QTest::newRow("missing text cell") << QByteArray("k;t\n1;x\n2;\n") << 1 << ColumnType::Text
                                       << QStringList{"x", "nan"};
    QTest::newRow("quoted cells") << QByteArray("t\n\"a;b\"\n\"say \"\"hi\"\"\"\n") << 0 << ColumnType::Text
                                  << QStringList{"a;b", "say \"hi\""};
    // Rows shorter than the header are padded with missing cells, which makes column b Floating
    // even though its one value is whole.
    QTest::newRow("header longer than its rows") << QByteArray("a;b;c\n1\n2;3\n") << 1 << ColumnType::Floating
                                                 << QStringList{"nan", "3.0"};
    QTest::newRow("column that is never filled") << QByteArray("a;b;c\n1\n2;3\n") << 2 << ColumnType::Floating
                                                 << QStringList{"nan", "nan"};
    QTest::newRow("column a later row fills with text") << QByteArray("a;b\n1\n2;x\n") << 1 << ColumnType::Text
                                                        << QStringList{"nan", "x"};
    // With no rows nothing contradicts a whole number, so every column defaults to Integer.
    QTest::newRow("no row: every column whole") << QByteArray("a;b;c\n") << 2 << ColumnType::Integer
                                                << QStringList{};
    // Blank lines, CRLF ones included, are skipped before the header as well as between rows, and
    // only real rows count toward the row numbers.
    QTest::newRow("empty lines skipped anywhere") << QByteArray("\r\nn\r\n1\r\n\r\n\r\n2\r\n\r\n") << 0
                                                  << ColumnType::Integer << QStringList{"1", "2"};
}

void TestCsvTableModel::columnTypingAndDisplay()
{
    QFETCH(QByteArray, file);
    QFETCH(int, column);
    QFETCH(ColumnType, type);
    QFETCH(QStringList, texts);

    const auto data = table(file.toStdString());
    QCOMPARE(data->columnType(column), type);
    const CsvTableModel model(data);
    QCOMPARE(columnTexts(model, column), texts);
    // Without label cells, the vertical header is the row index, one entry per row.
    QCOMPARE(rowLabels(model), zeroTo(texts.size()));
}

// The table reads plain numerals by a shortcut; it must agree with the number
// syntax to the bit, and leave every other text to it.
void TestCsvTableModel::cellNumbersFollowTheNumberSyntax_data()
{
    QTest::addColumn<QByteArray>("text");
    // Each text runs through both readers; the list covers signs, leading zeros, bare points,
    // blanks, overflow, underflow, the smallest subnormal, an integer beyond double precision,
    // named values, and malformed or empty text.
    for (const char *text : {"1.5", "-0.0", "+7", "0012.50", "5.", ".5", " 5", "1e400", "-1e-400", "4.9e-324",
                             "9007199254740993", "0.1e1", "\xD9\xA1\xD9\xA2", "inf", "-NaN", "1e", "1.2.3", "abc",
                             "", "-"})
        QTest::newRow(text) << QByteArray(text);
}

void TestCsvTableModel::cellNumbersFollowTheNumberSyntax()
{
    QFETCH(QByteArray, text);
    const std::optional<double> expected = carvalis::parseNumber(text.toStdString());
    const std::optional<double> actual = carvalis::readCellNumber(text.toStdString());
    QCOMPARE(actual.has_value(), expected.has_value());
    // memcmp compares bits, so 0.0 against -0.0 or a last-bit difference fails; two NaNs pass
    // through isnan because their payloads need not match.
    if (expected)
        QVERIFY(std::memcmp(&*actual, &*expected, sizeof(double)) == 0 || (std::isnan(*actual) && std::isnan(*expected)));
}

void TestCsvTableModel::headers()
{
    // The trailing separator adds an empty fifth column name, and the two "x" names stay
    // duplicated.
    const CsvTableModel model(table("\xEF\xBB\xBFSpecies;DM  (%);x;x;\n1;2;3;4;5\n6;7;8;9;10\n"));
    QCOMPARE(model.columnCount(), 5);
    QCOMPARE(model.rowCount(), 2);
    QStringList names;
    for (int c = 0; c < model.columnCount(); ++c)
        names << model.headerData(c, Qt::Horizontal).toString();
    // The byte-order mark is dropped; every other name stays as written.
    QCOMPARE(names, (QStringList{"Species", "DM  (%)", "x", "x", ""}));
    // With no label cells, row 1's vertical header is the integer 1.
    QCOMPARE(model.headerData(1, Qt::Vertical), QVariant(1));

    // Only DisplayRole carries data: the edit, tooltip and alignment roles give an invalid
    // QVariant for headers and cells alike.
    for (int role : {int(Qt::EditRole), int(Qt::ToolTipRole), int(Qt::TextAlignmentRole)}) {
        QVERIFY(!model.headerData(0, Qt::Horizontal, role).isValid());
        QVERIFY(!model.headerData(0, Qt::Vertical, role).isValid());
        QVERIFY(!model.data(model.index(0, 0), role).isValid());
    }
    // Sections outside columns 0 to 4 and rows 0 to 1 give invalid values rather than failing.
    for (int section : {-1, 5, 99})
        QVERIFY(!model.headerData(section, Qt::Horizontal).isValid());
    for (int section : {-1, 2, 99})
        QVERIFY(!model.headerData(section, Qt::Vertical).isValid());
    QVERIFY(!model.data(QModelIndex()).isValid());
    // Cells are not flagged editable, though setData still changes them when it is called
    // directly.
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
}

void TestCsvTableModel::refusals_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("message");

    QTest::newRow("more cells than columns") << QByteArray("a;b\n1;2\n\n1;2;3\n") << 4
                                             << "3 fields, more than the 2 columns of the header";
    // The first data row has one surplus cell, taken as a row label, so a later row of 3 cells
    // exceeds 1 label plus 1 column.
    QTest::newRow("more cells than labels and columns")
        << QByteArray("a\nx;1\n\ny;2;3\n") << 4 << "3 fields, more than the 1 row label and 1 column of the header";
    QTest::newRow("nothing but empty lines") << QByteArray("\n\r\n") << 0 << "the file has no header row";
    QTest::newRow("empty file") << QByteArray() << 0 << "the file has no header row";
}

void TestCsvTableModel::refusals()
{
    QFETCH(QByteArray, file);
    QFETCH(int, line);
    QFETCH(QString, message);

    const auto read = readTable(file.toStdString());
    QVERIFY(!read);
    QCOMPARE(QString::fromStdString(read.problem().message), message);
    QCOMPARE(int(read.problem().line), line);
}

void TestCsvTableModel::surplusLeadingCellsLabelTheRows_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("firstColumn");

    // The first data row has one cell more than the header, so its leading cell becomes the row
    // label and the remaining cells fill the named columns.
    QTest::newRow("one label cell") << QByteArray("n;x\nBovine;1;2.5\nOvine;2;0.5\n") << QStringList{"n", "x"}
                                    << QStringList{"Bovine", "Ovine"} << QStringList{"1", "2"};
    // A short row has its missing label and cells shown as missing.
    QTest::newRow("two label cells, a short row")
        << QByteArray("x\nBovine;Liver;2.5\nCalf\n;Skin;1\n") << QStringList{"x"}
        << QStringList{"Bovine / Liver", "Calf / nan", "nan / Skin"} << QStringList{"2.5", "nan", "1.0"};
    // A later short row does not create labels: the first row decides, and it is as long as the
    // header.
    QTest::newRow("first row as long as the header: no labels")
        << QByteArray("n;x\n1;2\n3\n") << QStringList{"n", "x"} << QStringList{"0", "1"} << QStringList{"1", "3"};
}

void TestCsvTableModel::surplusLeadingCellsLabelTheRows()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, names);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, firstColumn);

    CsvTableModel model(table(file.toStdString()));
    QStringList shownNames;
    for (int c = 0; c < model.columnCount(); ++c)
        shownNames << model.headerData(c, Qt::Horizontal).toString();
    QCOMPARE(shownNames, names);
    QStringList shownLabels;
    for (const QVariant &label : rowLabels(model))
        shownLabels << label.toString();
    QCOMPARE(shownLabels, labels);
    QCOMPARE(columnTexts(model, 0), firstColumn);

    // Labels read from the file stay with their rows when the rows are sorted.
    if (model.headerData(0, Qt::Vertical).userType() != QMetaType::QString)
        return;
    model.sort(0, Qt::DescendingOrder);
    for (int row = 0; row < model.rowCount(); ++row) {
        // The first-column texts are unique here, so each row's original index is found from its
        // value, and its label must be the one it started with.
        const int from = firstColumn.indexOf(model.data(model.index(row, 0)).toString());
        QCOMPARE(model.headerData(row, Qt::Vertical).toString(), labels.value(from));
    }
}

// Columns: name (text), n (integer), x (floating with a missing cell); the
// integers tell the rows apart.
// U+FB00 sorts before U+1F600 by code point although not in UTF-16 order.
static const char *const kSortFile = "name;n;x\n"
                                     "b;3;2.5\n"
                                     ";1;\n"
                                     "\xF0\x9F\x98\x80;2;0.5\n"
                                     "B;10;-1\n"
                                     "\xEF\xAC\x80;20;1e2\n";

void TestCsvTableModel::sort_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<QStringList>("sorted");
    QTest::addColumn<QStringList>("integersAlongside");

    const QByteArray file(kSortFile);
    const QString ff = QString::fromUtf8("\xEF\xAC\x80"), emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    QTest::newRow("integers ascending") << file << 1 << Qt::AscendingOrder << QStringList{"1", "2", "3", "10", "20"}
                                        << QStringList{"1", "2", "3", "10", "20"};
    QTest::newRow("integers descending") << file << 1 << Qt::DescendingOrder << QStringList{"20", "10", "3", "2", "1"}
                                         << QStringList{"20", "10", "3", "2", "1"};
    // The missing x cell sorts last in both orders, so its integer 1 ends each list.
    QTest::newRow("floating ascending") << file << 2 << Qt::AscendingOrder
                                        << QStringList{"-1.0", "0.5", "2.5", "100.0", "nan"}
                                        << QStringList{"10", "2", "3", "20", "1"};
    QTest::newRow("floating descending") << file << 2 << Qt::DescendingOrder
                                         << QStringList{"100.0", "2.5", "0.5", "-1.0", "nan"}
                                         << QStringList{"20", "3", "2", "10", "1"};
    // Upper-case B comes before b, and the empty text, shown as nan, sorts last in both
    // directions.
    QTest::newRow("texts ascending") << file << 0 << Qt::AscendingOrder << QStringList{"B", "b", ff, emoji, "nan"}
                                     << QStringList{"10", "3", "20", "2", "1"};
    QTest::newRow("texts descending") << file << 0 << Qt::DescendingOrder << QStringList{emoji, ff, "b", "B", "nan"}
                                      << QStringList{"2", "20", "3", "10", "1"};
    // A shorter text sorts before longer ones that share its start, and digits compare one
    // character at a time, so "10" comes before "2".
    QTest::newRow("texts sharing their start")
        << QByteArray("t;n\nCarcass meat;1\nCarcass;2\nCarcass meat 10;3\nCarcass meat 2;4\nCarcasses;5\n") << 0
        << Qt::AscendingOrder << QStringList{"Carcass", "Carcass meat", "Carcass meat 10", "Carcass meat 2", "Carcasses"}
        << QStringList{"2", "1", "3", "4", "5"};
}

void TestCsvTableModel::sort()
{
    QFETCH(QByteArray, file);
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    QFETCH(QStringList, sorted);
    QFETCH(QStringList, integersAlongside);

    CsvTableModel model(table(file.toStdString()));
    int before = 0, after = 0;
    // Each layoutChanged must follow its own layoutAboutToBeChanged: the counters check that the
    // pair comes in order, once per sort.
    connect(&model, &QAbstractItemModel::layoutAboutToBeChanged, [&] { ++before; });
    connect(&model, &QAbstractItemModel::layoutChanged, [&] {
        QCOMPARE(after + 1, before);
        ++after;
    });
    // Sorting the other way first shows that each sort starts afresh.
    model.sort(column, order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
    model.sort(column, order);

    QCOMPARE(columnTexts(model, column), sorted);
    QCOMPARE(columnTexts(model, 1), integersAlongside);
    // Integer row labels stay 0 to 4 by position after sorting rather than moving with their rows.
    QCOMPARE(rowLabels(model), zeroTo(5));
    QCOMPARE(before, 2);
    QCOMPARE(after, 2);
}

void TestCsvTableModel::sortKeepsPersistentIndexesOnTheirRows()
{
    CsvTableModel model(table(kSortFile));
    // Row 3 holds n = 10; sorted descending as 20, 10, 3, 2, 1, it must move to row 1 and take the
    // persistent index with it.
    const QPersistentModelIndex ten = model.index(3, 1);
    model.sort(1, Qt::DescendingOrder);
    QCOMPARE(ten.row(), 1);
    QCOMPARE(ten.data().toString(), QString("10"));
}

void TestCsvTableModel::setData_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("shown");

    // Columns: i integer, f floating, t text.
    QTest::newRow("integer from text") << 0 << QVariant("42") << "42";
    QTest::newRow("integer from int") << 0 << QVariant(-7) << "-7";
    QTest::newRow("integer from whole double") << 0 << QVariant(3.0) << "3";
    QTest::newRow("integer from fraction") << 0 << QVariant(2.5) << "nan";
    QTest::newRow("integer from decimal text") << 0 << QVariant("2.5") << "nan";
    QTest::newRow("integer from empty text") << 0 << QVariant("") << "nan";
    // Floating cells print with a decimal place, so 2 shows as 2.0.
    QTest::newRow("floating from text") << 1 << QVariant("2") << "2.0";
    QTest::newRow("floating from double") << 1 << QVariant(0.1) << "0.1";
    QTest::newRow("floating from word") << 1 << QVariant("abc") << "nan";
    QTest::newRow("floating from empty text") << 1 << QVariant("") << "nan";
    QTest::newRow("text unchanged") << 2 << QVariant("0.50") << "0.50";
    // A text column stores the value's text form.
    QTest::newRow("text from int") << 2 << QVariant(5) << "5";
}

void TestCsvTableModel::setData()
{
    QFETCH(int, column);
    QFETCH(QVariant, value);
    QFETCH(QString, shown);

    CsvTableModel model(table("i;f;t\n1;1.5;x\n2;2.5;y\n"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // setData returns true even when the value is stored as missing.
    QVERIFY(model.setData(model.index(1, column), value, Qt::DisplayRole));
    QCOMPARE(model.data(model.index(1, column)).toString(), shown);
    // setData emits no dataChanged here; the edit is seen only by reading the cell again.
    QCOMPARE(changed.count(), 0);
    // Row 0 keeps its own value, so the edit touched only the cell at row 1.
    QVERIFY(model.data(model.index(0, column)).toString() != shown);
}

void TestCsvTableModel::editedCellSortsWithItsRow()
{
    CsvTableModel model(table("i;t\n1;a\n2;b\n3;c\n"));
    model.setData(model.index(0, 0), 9);
    model.setData(model.index(2, 0), "");
    // 9 sorts after 2 and the emptied cell, now missing, sorts last; the t column follows, so the
    // edited values moved with their rows.
    model.sort(0, Qt::AscendingOrder);
    QCOMPARE(columnTexts(model, 0), (QStringList{"2", "9", "nan"}));
    QCOMPARE(columnTexts(model, 1), (QStringList{"b", "a", "c"}));
}

void TestCsvTableModel::modelWithoutTable()
{
    // A model built without a table reports no rows or columns, and sorting it changes nothing.
    CsvTableModel model;
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
    QVERIFY(!model.headerData(0, Qt::Horizontal).isValid());
    model.sort(0, Qt::AscendingOrder);
    QCOMPARE(model.rowCount(), 0);
}

QTEST_GUILESS_MAIN(TestCsvTableModel)
#include "tst_csv_table_model.moc"
