// The ';'-separated record format: how the reader splits bytes into records and
// fields, where it fails, and how the writer quotes so that its output reads back.

#include "record_io.h"

#include <QStringList>
#include <QtTest>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using carvalis::readRecordText;
using carvalis::RecordStore;
using carvalis::RecordWriter;

namespace {

using Records = QList<QStringList>;

// Turns the store into Qt lists, one QStringList per record from fields(r), so that QCOMPARE can
// print both sides when they differ.
Records recordsOf(const RecordStore &store)
{
    Records out;
    for (std::size_t r = 0; r < store.recordCount(); ++r) {
        QStringList fields;
        for (const std::string &field : store.fields(r))
            fields << QString::fromStdString(field);
        out << fields;
    }
    return out;
}

// Built from the pointer and the size rather than from a C string, so bytes after an embedded zero
// byte still reach the reader.
std::string stdString(const QByteArray &bytes) { return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())); }

// Writes the records through RecordWriter as UTF-8 and returns its bytes, so the writer can be
// tested on the same Records type the reader's results are given in.
QByteArray written(const Records &records)
{
    RecordWriter writer;
    for (const QStringList &record : records) {
        std::vector<std::string> utf8;
        for (const QString &field : record)
            utf8.push_back(field.toStdString());
        // The views point into utf8, which stays alive until the end of this loop body and so for
        // the whole call.
        writer.addRecord(std::vector<std::string_view>(utf8.begin(), utf8.end()));
    }
    return QByteArray::fromStdString(writer.bytes());
}

// The reading rules applied one character at a time, with nothing clever: what
// the reader must agree with on any text. Empty when a quote is never closed.
std::optional<Records> readOneByOne(const std::string &s)
{
    Records records;
    std::size_t i = 0;
    // A CR directly followed by LF is one line end and moves two places; any other CR or LF moves
    // one. So "\n\r" counts as two line ends.
    const auto skipLineEnd = [&] { i += s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1; };
    // A field ends at the end of the text, at a separator, or at either line-end character.
    const auto endsField = [&] { return i == s.size() || s[i] == ';' || s[i] == '\r' || s[i] == '\n'; };
    while (i < s.size()) {
        QStringList record;
        // A line end at the start of a record gives a record with no fields at all, as "a\n\nb"
        // reads as {a}, {}, {b}.
        if (s[i] == '\r' || s[i] == '\n') {
            skipLineEnd();
            records << record;
            continue;
        }
        for (;;) {
            std::string field;
            // A quote opens a quoted field only as the field's first character; anywhere later it
            // falls to the plain loop below and is kept as text.
            if (i < s.size() && s[i] == '"') {
                for (++i;;) {
                    // Reaching the end of the text inside quotes is the one failure these rules
                    // know.
                    if (i == s.size())
                        return std::nullopt;
                    // Tested before the closing-quote case, so that "" inside quotes gives one
                    // literal quote instead of closing the field.
                    if (s[i] == '"' && i + 1 < s.size() && s[i + 1] == '"') {
                        field += '"';
                        i += 2;
                    } else if (s[i] == '"') {
                        ++i;
                        break;
                    } else if (s[i] == '\r' || s[i] == '\n') {
                        // Every line end inside quotes becomes one LF. Since skipLineEnd takes CR
                        // LF together, "a\r\nb" gives "a\nb", not "a\n\nb".
                        field += '\n';
                        skipLineEnd();
                    } else {
                        field += s[i++];
                    }
                }
            }
            // Collects an unquoted field, and also whatever follows a closing quote. So "\"ab\"cd"
            // gives abcd.
            while (!endsField())
                field += s[i++];
            record << QString::fromStdString(field);
            // A separator always starts another field, even at the end of the line, so "a;" gives
            // {"a", ""}.
            if (i < s.size() && s[i] == ';') {
                ++i;
                continue;
            }
            // A line end closes the record. At the end of the text there is nothing to skip, and
            // the outer loop then stops, so a final line end starts no record.
            if (i < s.size())
                skipLineEnd();
            break;
        }
        records << record;
    }
    return records;
}

// Reduces any comparison result to -1, 0 or 1, so only compareFields' sign is checked, not its
// size.
int sign(int c) { return (c > 0) - (c < 0); }

// Whether every way of finding a record's fields agrees with fields(): one at a
// time from the record's start or from its marks, all at once, as a joined span,
// and in comparisons, which must order records as lists of fields even where a
// field holds a ';' or a byte below it.
bool fieldsFoundAlike(const RecordStore &store)
{
    // One vector is handed to splitFields for every record.
    std::vector<std::string_view> split;
    for (std::size_t r = 0; r < store.recordCount(); ++r) {
        const std::vector<std::string> fields = store.fields(r);
        store.splitFields(r, split);
        if (std::vector<std::string>(split.begin(), split.end()) != fields)
            return false;
        const int n = store.fieldCount(r);
        // The marks are taken once per record and passed to markedField for each of its fields.
        const std::vector<std::uint32_t> marks = store.fieldMarks(r);
        for (int f = 0; f < n; ++f)
            if (store.field(r, f) != fields[static_cast<std::size_t>(f)] ||
                store.markedField(r, marks, f) != fields[static_cast<std::size_t>(f)])
                return false;
        // Every run of fields from first to last must read as those fields joined by ';'. For
        // {"a", "b", "c"}, the span from 0 to 1 is "a;b".
        for (int first = 0; first < n; ++first) {
            std::string joined = fields[static_cast<std::size_t>(first)];
            for (int last = first; last < n; ++last) {
                if (last > first)
                    joined += ';' + fields[static_cast<std::size_t>(last)];
                if (store.fieldSpan(r, first, last) != joined)
                    return false;
                // Given a span and the index of its last field, fieldAfterSpan must yield the
                // field that follows.
                if (last + 1 < n &&
                    store.fieldAfterSpan(r, store.fieldSpan(r, first, last), last) != fields[static_cast<std::size_t>(last) + 1])
                    return false;
            }
        }
        // Each record is compared with every record, itself included, over each prefix up to the
        // shorter field count. Take {"a", "b"} and {"a!", "c"} at last = 1: as lists "a" < "a!"
        // gives -1, while the joined texts "a;b" and "a!;c" would give +1, since '!' is below ';'.
        for (std::size_t other = 0; other < store.recordCount(); ++other) {
            const int m = std::min(n, store.fieldCount(other));
            const std::vector<std::string> otherFields = store.fields(other);
            for (int last = 0; last < m; ++last) {
                const std::vector<std::string> a(fields.begin(), fields.begin() + last + 1);
                const std::vector<std::string> b(otherFields.begin(), otherFields.begin() + last + 1);
                if (sign(store.compareFields(r, other, 0, last)) != (a < b ? -1 : (b < a ? 1 : 0)))
                    return false;
            }
        }
    }
    return true;
}

} // namespace

// The slots are defined below. QtTest runs private slots in declaration order, and each _data slot
// fills the rows for the slot of the same name without the suffix.
class TestRecordIo : public QObject {
    Q_OBJECT

private slots:
    void readsRecords_data();
    void readsRecords();
    void numbersTheLineOfEachRecord_data();
    void numbersTheLineOfEachRecord();
    void readsRandomTextsLikeTheRules();
    void refusesBrokenText_data();
    void refusesBrokenText();

    void writesFields_data();
    void writesFields();
    void writesNumbersInShortestForm();
    void writtenRecordsReadBack_data();
    void writtenRecordsReadBack();
    void coproductRecordReadsBack();
};

void TestRecordIo::readsRecords_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Records>("expected");

    // Line ends.
    QTest::newRow("LF") << QByteArray("a;b\nc;d\n") << Records{{"a", "b"}, {"c", "d"}};
    QTest::newRow("CR LF") << QByteArray("a;b\r\nc;d\r\n") << Records{{"a", "b"}, {"c", "d"}};
    QTest::newRow("CR alone") << QByteArray("a;b\rc;d\r") << Records{{"a", "b"}, {"c", "d"}};
    QTest::newRow("mixed line ends") << QByteArray("a\rb\nc\r\nd") << Records{{"a"}, {"b"}, {"c"}, {"d"}};
    // Only CR directly followed by LF pairs up, so LF then CR makes an empty record between a and
    // b.
    QTest::newRow("LF CR is two line ends") << QByteArray("a\n\rb") << Records{{"a"}, {}, {"b"}};
    QTest::newRow("no final line end") << QByteArray("a;b\nc") << Records{{"a", "b"}, {"c"}};
    QTest::newRow("final line end starts no record") << QByteArray("a\r\n") << Records{{"a"}};
    // The first CR LF ends {a}; the second is an empty line of its own and gives an empty record.
    QTest::newRow("final empty line") << QByteArray("a\r\n\r\n") << Records{{"a"}, {}};
    QTest::newRow("empty line inside") << QByteArray("a\n\nb\n") << Records{{"a"}, {}, {"b"}};
    QTest::newRow("empty file") << QByteArray("") << Records{};
    QTest::newRow("line end alone") << QByteArray("\r\n") << Records{{}};

    // Separators and blanks.
    QTest::newRow("semicolon alone") << QByteArray(";") << Records{{"", ""}};
    QTest::newRow("semicolons only") << QByteArray(";;\n") << Records{{"", "", ""}};
    QTest::newRow("trailing semicolon") << QByteArray("a;\n") << Records{{"a", ""}};
    QTest::newRow("blanks kept") << QByteArray(" a ; b\t\n") << Records{{" a ", " b\t"}};

    // Quoting.
    QTest::newRow("quoted separator") << QByteArray("\"a;b\";c") << Records{{"a;b", "c"}};
    QTest::newRow("doubled quotes") << QByteArray("\"say \"\"hi\"\"\"") << Records{{"say \"hi\""}};
    QTest::newRow("empty quoted field") << QByteArray("\"\";x") << Records{{"", "x"}};
    QTest::newRow("a quote alone, quoted") << QByteArray("\"\"\"\"\n") << Records{{"\""}};
    QTest::newRow("LF inside quotes") << QByteArray("\"a\nb\";c\nd") << Records{{"a\nb", "c"}, {"d"}};
    QTest::newRow("CR LF inside quotes reads as LF") << QByteArray("\"a\r\nb\"\r\n") << Records{{"a\nb"}};
    QTest::newRow("CR inside quotes reads as LF") << QByteArray("\"a\rb\"\r") << Records{{"a\nb"}};
    QTest::newRow("empty lines inside quotes") << QByteArray("\"a\r\n\r\n\nb\"") << Records{{"a\n\n\nb"}};
    QTest::newRow("quoted fields between plain ones")
        << QByteArray("a;\"b;c\"d;e\r\nf;\"g\"\r\n\"\";h")
        << Records{{"a", "b;cd", "e"}, {"f", "g"}, {"", "h"}};
    QTest::newRow("every field quoted") << QByteArray("\"x\";\"y\"\"z\";\"w\"\n\"1\";2")
                                        << Records{{"x", "y\"z", "w"}, {"1", "2"}};
    QTest::newRow("text after the closing quote") << QByteArray("\"ab\"cd;e") << Records{{"abcd", "e"}};
    QTest::newRow("quote after the closing quote") << QByteArray("\"ab\"c\"d") << Records{{"abc\"d"}};
    QTest::newRow("quote inside a field is ordinary") << QByteArray("a\"b;c\"") << Records{{"a\"b", "c\""}};
    // The blank before the quote means the quote is not a field's first character, so the ';'
    // inside separates.
    QTest::newRow("quote after a blank is ordinary") << QByteArray(" \"a;b\"") << Records{{" \"a", "b\""}};
    QTest::newRow("lone quote in a field") << QByteArray("5\"\n6") << Records{{"5\""}, {"6"}};

    // Records of more fields than one mark spans: fields found from the marks.
    const auto numbered = [](int count, const char *first) {
        // Builds one line "first;f1;f2;…" followed by a record "x". The expected first field is
        // first with its quotes removed, so "\"f;0\"" is expected as "f;0".
        QByteArray line = first;
        Records expected{{QString(first).remove('"')}};
        for (int f = 1; f < count; ++f) {
            line += ";f" + QByteArray::number(f);
            expected[0] << "f" + QString::number(f);
        }
        return std::make_pair(line + "\r\nx\r\n", expected << QStringList{"x"});
    };
    for (const int count : {64, 65, 129, 200}) {
        const auto [line, expected] = numbered(count, "f0");
        QTest::addRow("%d fields", count) << line << expected;
    }
    const auto [quoted, quotedRecords] = numbered(129, "\"f;0\"");
    QTest::newRow("129 fields, a quoted one holding ';'") << quoted << quotedRecords;
    // 129 separators give 130 empty fields in one record.
    QTest::newRow("130 empty fields") << QByteArray(129, ';') << Records{QStringList(QVector<QString>(130).toList())};

    // Text beyond ASCII.
    QTest::newRow("byte-order mark stays in the first field")
        << QByteArray("\xEF\xBB\xBFSpecies;Breed\r\nx\r\n") << Records{{"\uFEFFSpecies", "Breed"}, {"x"}};
    // The byte-order mark is read as U+FEFF in the first field, so the quote after it is not at
    // the field's start and stays ordinary.
    QTest::newRow("byte-order mark before a quote leaves the field unquoted")
        << QByteArray("\xEF\xBB\xBF\"a;b\"") << Records{{"\uFEFF\"a", "b\""}};
    QTest::newRow("accents and beyond the BMP")
        << QByteArray("Vache de r\xC3\xA9" "forme;\xF0\x9D\x84\x9E\n")
        << Records{{QString::fromUtf8("Vache de r\xC3\xA9" "forme"), QString::fromUtf8("\xF0\x9D\x84\x9E")}};
}

void TestRecordIo::readsRecords()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Records, expected);
    const auto store = readRecordText(stdString(bytes));
    // The problem's message is read only when reading failed; on success an empty text is passed.
    QVERIFY2(store.ok(), store.ok() ? "" : store.problem().message.c_str());
    QCOMPARE(recordsOf(**store), expected);
    QVERIFY(fieldsFoundAlike(**store));
}

void TestRecordIo::numbersTheLineOfEachRecord_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<uint>>("lines");

    // Records are numbered by the line they start on. Each of LF, CR LF and lone CR ends one line.
    QTest::newRow("one line each") << QByteArray("a\nb\r\nc\rd") << QList<uint>{1, 2, 3, 4};
    QTest::newRow("empty lines count") << QByteArray("a\n\n\r\nb") << QList<uint>{1, 2, 3, 4};
    QTest::newRow("after a quoted LF") << QByteArray("\"x\ny\";1\nz") << QList<uint>{1, 3};
    QTest::newRow("after quoted CR LF and CR")
        << QByteArray("h\r\n\"x\r\ny\r\";1\r\nz\r\n") << QList<uint>{1, 2, 5};
}

void TestRecordIo::numbersTheLineOfEachRecord()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<uint>, lines);
    const auto store = readRecordText(stdString(bytes));
    QVERIFY(store.ok());
    QList<uint> actual;
    for (std::size_t r = 0; r < (*store)->recordCount(); ++r)
        actual << (*store)->line(r);
    QCOMPARE(actual, lines);
}

// Compares readRecordText with readOneByOne on 20000 random texts. The seed is fixed, so every run
// draws the same texts.
void TestRecordIo::readsRandomTextsLikeTheRules()
{
    // Few kinds of characters, often the special ones, and texts long enough to
    // cross the blocks in which the reader looks for field ends.
    const std::vector<std::string> pieces{"a", "bc", "\xC3\xA9", "\xF0\x9D\x84\x9E", ";", ";", "\"", "\"",
                                          "\r", "\n", "\r\n", " ", "!", "0123456789abcdef"};
    std::mt19937 random(99);
    for (int sample = 0; sample < 20000; ++sample) {
        std::string text;
        // Between 0 and 39 pieces per text, so the empty text is among the samples.
        const int length = static_cast<int>(random() % 40);
        for (int k = 0; k < length; ++k)
            text += pieces[random() % pieces.size()];
        const std::optional<Records> expected = readOneByOne(text);
        const auto store = readRecordText(text);
        // Both must agree on whether the text is refused, and the failing text is printed if they
        // don't.
        QVERIFY2(store.ok() == expected.has_value(), text.c_str());
        if (expected && recordsOf(**store) != *expected)
            QFAIL(qPrintable("differs on " + QString::fromStdString(text).toHtmlEscaped()));
        if (expected && !fieldsFoundAlike(**store))
            QFAIL(qPrintable("fields found apart differ on " + QString::fromStdString(text).toHtmlEscaped()));
    }
}

void TestRecordIo::refusesBrokenText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<uint>("line");
    QTest::addColumn<QString>("saying");

    QTest::newRow("unclosed quote") << QByteArray("a\nb;\"open\nmore\n") << 2u << "never closed";
    QTest::newRow("unclosed quote after a multi-line field")
        << QByteArray("\"x\r\ny\"\r\n\"z") << 3u << "never closed";
    // The doubled quote is consumed as a literal quote, after which the text ends inside quotes.
    QTest::newRow("unclosed quote after doubled quotes") << QByteArray("\"a\"\"") << 1u << "never closed";
    QTest::newRow("invalid byte") << QByteArray("ok\nok\n\xFF\n") << 3u << "UTF-8";
    QTest::newRow("invalid byte after CR lines") << QByteArray("a\r\r\n;\xFF") << 3u << "UTF-8";
    QTest::newRow("invalid byte inside a quoted field") << QByteArray("a;\"x\ny\xC3(\"") << 2u << "UTF-8";
    QTest::newRow("Latin-1 accent") << QByteArray("Vache de r\xE9" "forme") << 1u << "UTF-8";
    QTest::newRow("overlong form") << QByteArray("\xC0\xAF") << 1u << "UTF-8";
    QTest::newRow("surrogate") << QByteArray("x\n\xED\xA0\x80") << 2u << "UTF-8";
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << 1u << "UTF-8";
    QTest::newRow("truncated at the end") << QByteArray("a\n\xE2\x82") << 2u << "UTF-8";
}

void TestRecordIo::refusesBrokenText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(uint, line);
    QFETCH(QString, saying);
    const auto store = readRecordText(stdString(bytes));
    QVERIFY(!store.ok());
    QCOMPARE(store.problem().line, line);
    QVERIFY2(QString::fromStdString(store.problem().message).contains(saying), store.problem().message.c_str());
}

// The writer ends every record with CR LF. The rows show which fields it quotes and which it
// leaves plain.
void TestRecordIo::writesFields_data()
{
    QTest::addColumn<Records>("records");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("plain") << Records{{"a", "b"}, {"c"}} << QByteArray("a;b\r\nc\r\n");
    QTest::newRow("separator quoted") << Records{{"a;b", "c"}} << QByteArray("\"a;b\";c\r\n");
    QTest::newRow("quote doubled") << Records{{"say \"hi\""}} << QByteArray("\"say \"\"hi\"\"\"\r\n");
    QTest::newRow("line ends quoted") << Records{{"a\nb", "c\r", "\r\n"}} << QByteArray("\"a\nb\";\"c\r\";\"\r\n\"\r\n");
    // Blanks, tabs and empty fields need no quotes, since the reader keeps them as they are.
    QTest::newRow("blanks and empty unquoted") << Records{{" a ", "", "\t"}} << QByteArray(" a ;;\t\r\n");
    QTest::newRow("two empty fields") << Records{{"", ""}} << QByteArray(";\r\n");
    QTest::newRow("no byte-order mark, UTF-8 kept")
        << Records{{QString::fromUtf8("r\xC3\xA9" "forme"), QString::fromUtf8("\xF0\x9D\x84\x9E")}}
        << QByteArray("r\xC3\xA9" "forme;\xF0\x9D\x84\x9E\r\n");
}

void TestRecordIo::writesFields()
{
    QFETCH(Records, records);
    QFETCH(QByteArray, expected);
    QCOMPARE(written(records), expected);
}

// Numbers go through addNumber and come out as expected below: whole values with ".0", very small
// ones in exponent form, negative zero with its sign, and 0.1 + 0.2 with every digit needed to
// tell it apart.
void TestRecordIo::writesNumbersInShortestForm()
{
    RecordWriter writer;
    writer.addText("Bovine");
    writer.addNumber(742);
    writer.addNumber(0.00001);
    writer.addNumber(-0.0);
    writer.addNumber(0.1 + 0.2);
    writer.endRecord();
    writer.addNumber(50);
    writer.endRecord();
    QCOMPARE(QByteArray::fromStdString(writer.takeBytes()),
             QByteArray("Bovine;742.0;1e-05;-0.0;0.30000000000000004\r\n50.0\r\n"));
}

// The readBack column differs from the written records only where a field holds CR, because the
// reader turns every line end inside quotes into one LF.
void TestRecordIo::writtenRecordsReadBack_data()
{
    QTest::addColumn<Records>("records");
    QTest::addColumn<Records>("readBack");

    // Fields that need quotes next to fields that must not be changed: lone quotes and separators,
    // leading and trailing blanks, empty fields, text beyond the BMP, and U+FEFF at the start of a
    // field that is not the file's first.
    const Records awkward{
        {";", "\"", "\"\"", "a;b\"c", "\"quoted\"", "x\"", " lead", "trail ", " ", ""},
        {"", "", ""},
        {QString::fromUtf8("\xF0\x9D\x84\x9E clef"), QString::fromUtf8("\xF0\x9D\x94\x85ovine;\xF0\x9F\x90\x84")},
        {"\uFEFFmark", "tab\there"},
    };
    QTest::newRow("awkward fields") << awkward << awkward;
    // "\n\r" comes back as two LFs, since LF followed by CR is two line ends.
    QTest::newRow("line ends come back as LF")
        << Records{{"a\nb", "c\rd", "e\r\nf", "\r", "\n\r"}, {"after"}}
        << Records{{"a\nb", "c\nd", "e\nf", "\n", "\n\n"}, {"after"}};
}

void TestRecordIo::writtenRecordsReadBack()
{
    QFETCH(Records, records);
    QFETCH(Records, readBack);
    const auto store = readRecordText(stdString(written(records)));
    QVERIFY(store.ok());
    QCOMPARE(recordsOf(**store), readBack);
}

// A CoproductRecord goes in through addRecord; every third field holds a separator and quotes, so
// it must be quoted to read back.
void TestRecordIo::coproductRecordReadsBack()
{
    carvalis::CoproductRecord record;
    for (std::size_t f = 0; f < record.size(); ++f)
        record[f] = std::to_string(f) + (f % 3 == 0 ? "; \"x\"" : "");
    RecordWriter writer;
    // Written twice, to check that the first record's end does not run into the second.
    writer.addRecord(record);
    writer.addRecord(record);
    const auto store = readRecordText(writer.takeBytes());
    QVERIFY(store.ok());
    QCOMPARE((*store)->recordCount(), std::size_t{2});
    for (std::size_t r = 0; r < 2; ++r)
        QVERIFY((*store)->fields(r) == std::vector<std::string>(record.begin(), record.end()));
}

// The .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestRecordIo)
#include "tst_record_io.moc"
