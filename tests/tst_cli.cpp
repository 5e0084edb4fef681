// The built carvalis-cli, run as a user would: its stdout bytes, its stderr lines,
// its exit statuses and the files it writes, on small databases written here.

#include "allocation.h"
#include "cli_settings.h"
#include "coproduct_record.h"
#include "database_file.h"
#include "item_lists.h"
#include "item_results.h"
#include "number_format.h"
#include "record_io.h"
#include "test_support.h"
#include "workbook_export.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>


#include <clocale>
#include <map>
#include <string>
#include <vector>

using namespace carvalis;

// Lets data-driven rows carry std::string columns, so expected stdout and stderr bytes can be
// compared with QCOMPARE and QTEST without any conversion.
Q_DECLARE_METATYPE(std::string)

namespace {

// ---- Fixture ---------------------------------------------------------------

struct CoproductRow {
    // Each row gives the co-product's own texts as recordOf reads them: name, destination, tissue
    // group, BW, lipids, proteins and value. recordOf fills every other field from the species'
    // growth list or from constants.
    const char *name, *destination, *tissues, *bw, *lipids, *proteins, *value;
};

// One item of the fixture: its four-part key and its co-products. recordsOf and expectedRows keep
// the co-products in this order, so it must match the order in which the tool lists an item's
// rows.
struct Item {
    ItemKey key;
    std::vector<CoproductRow> coproducts; // in co-product name order
};

// Growth fields 12 to 22 and the carcass yield (field 25) of a typical animal.
const std::vector<const char *> kBovineGrowth = {"0.012", "50", "1000", "742", "0.06", "0.3",
                                                 "0.45",  "3",  "55.352", "49.167", "0.17", "0.53"};
// Same layout as kBovineGrowth. recordOf picks it only when the species is exactly "Ovine", so the
// Porcine item also gets the Bovine values.
const std::vector<const char *> kOvineGrowth = {"0.03", "5", "65", "39", "0.01", "0.25",
                                                "0.33", "3.5", "55.352", "49.167", "0.0107", "0.48"};

// Builds a full record from an item key and a co-product row. Water 70 and DM 30 are the same for
// every co-product, so only BW, lipids, proteins and value tell co-products apart.
CoproductRecord recordOf(const ItemKey &key, const CoproductRow &c)
{
    const std::vector<const char *> &growth = key.species == "Ovine" ? kOvineGrowth : kBovineGrowth;
    CoproductRecord r;
    r[Species] = key.species;
    r[Breed] = key.breed;
    r[Category] = key.category;
    r[RearingMethod] = key.rearing;
    r[Coproduct] = c.name;
    r[Destination] = c.destination;
    r[TissueGroup] = c.tissues;
    r[BW] = c.bw;
    r[Water] = "70";
    r[DryMatter] = "30";
    r[Lipids] = c.lipids;
    r[Proteins] = c.proteins;
    // Copies the growth list into fields GompertzCoeff to ActCoeff, taking entry f - GompertzCoeff
    // for each field. The list's last entry is kept for CarcassYield, so the list needs one more
    // entry than that span of fields.
    for (int f = GompertzCoeff; f <= ActCoeff; ++f)
        r[static_cast<std::size_t>(f)] = growth[static_cast<std::size_t>(f - GompertzCoeff)];
    // The tissue group is compared as a std::string because c.tissues is a const char*, and == on
    // two pointers would compare addresses, not texts.
    r[EnergyForMaint] = std::string(c.tissues) == "Carcass" ? "0.354" : "0.613";
    r[Value] = c.value;
    r[CarcassYield] = growth.back();
    return r;
}

// One record per co-product, in the item's order.
std::vector<CoproductRecord> recordsOf(const Item &item)
{
    std::vector<CoproductRecord> records;
    for (const CoproductRow &c : item.coproducts)
        records.push_back(recordOf(item.key, c));
    return records;
}

// Four items in grouped order: two of one group (the first one worth nothing, so
// its economic allocation cannot be calculated), a breed holding ';', and a
// species without a calculation. 8 records, 4 items, 3 groups, 3 species.
const Item kPasture{{"Bovine", "Charolaise", "Jeune Bovin", "Pasture"},
                    {{"Bones", "PAP C3", "Carcass", "40", "18", "22", "0"},
                     {"Meat", "Human food", "Carcass", "60", "8", "20.5", "0"}}};
// The only Bovine item with nonzero values. initTestCase checks that it calculates, and stallRows
// relies on that.
const Item kStall{{"Bovine", "Charolaise", "Jeune Bovin", "Stall"},
                  {{"Blood", "PAP C3", "whole body", "4", "0.2", "17.5", "30"},
                   {"Hide", "Skin tannery C3", "whole body", "8", "3", "32", "450"},
                   {"Meat", "Human food", "Carcass", "88", "8", "20.5", "5200"}}};
// The breed holds ';', the field separator, so the tool must quote it wherever it writes the
// breed, and a --breed filter must match the whole field.
const Item kTexel{{"Ovine", "Texel;Sud", "Agneau", "Pasture"},
                  {{"Meat", "Human food", "Carcass", "85", "10", "19", "7000"},
                   {"Skin", "Skin tannery C3", "whole body", "15", "3", "30", "300"}}};
// A species the calculation does not know, so compute reports this item on stderr.
const Item kPorc{{"Porcine", "Large White", "Porc", "Stall"},
                 {{"Meat", "Human food", "Carcass", "100", "10", "20", "3000"}}};
// Grouped order. firstLineOf walks this list, and databaseBytes writes it in reverse, so both
// depend on this order.
const std::vector<Item> kItems = {kPasture, kStall, kTexel, kPorc};

// The database file: the header, then every record in the reverse of grouped
// order, so the tool's own sorting shows.
std::string databaseBytes(const std::vector<Item> &items)
{
    // Flattens every item's records in grouped order before they are written back to front.
    std::vector<CoproductRecord> records;
    for (const Item &item : items)
        for (CoproductRecord &r : recordsOf(item))
            records.push_back(std::move(r));
    RecordWriter out;
    out.addRecord(std::vector<std::string_view>(titres.begin(), titres.end()));
    for (auto r = records.rbegin(); r != records.rend(); ++r)
        out.addRecord(*r);
    return out.takeBytes();
}

// The exact header compute writes, with CRLF line ends: four item texts, co-product, destination,
// then six factors.
const std::string kComputeHeader =
    "Species;Breed;Category;Rearing Method;Co-product;Destination;Biophysical allocation;Mass allocation;"
    "Economic allocation;Biophysical allocation per kg;Mass allocation per kg;Economic allocation per kg\r\n";

// The item as the tool names it in its stderr lines: the four texts joined by " / ".
std::string itemName(const ItemKey &k) { return k.species + " / " + k.breed + " / " + k.category + " / " + k.rearing; }

// The rows that compute must write for an item: `prefix` is the item's four
// texts as they must appear, quoting included.
std::string expectedRows(const Item &item, const std::string &prefix)
{
    // Computes the expected rows with the same library the tool calls, so the test can compare
    // stdout byte for byte rather than within a tolerance.
    const std::vector<CoproductRecord> records = recordsOf(item);
    const Expected<Alloc_fact> alloc = calculateBySpecies(records);
    // For an item that cannot be calculated, returns a text that no correct tool output can equal,
    // so a mistaken expectation shows up as a failing comparison.
    if (!alloc)
        return "cannot be calculated: " + alloc.problem().message;
    std::string rows;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The prefix carries the item's quoting. The co-product name and destination are appended
        // unquoted; none of the fixture's names holds ';'.
        rows += prefix + records[i][Coproduct] + ';' + records[i][Destination];
        // The factors in header order: biophysical, mass, economic, then the three per-kg lists in
        // the same order. Each is written by shortestRoundTrip, the formatter whose bytes the tool
        // must match.
        for (const std::vector<double> *list :
             {&alloc->Biophys_alloc_fact, &alloc->Mass_alloc_fact, &alloc->Eco_alloc_fact,
              &alloc->Biophys_alloc_fact_kg, &alloc->Mass_alloc_fact_kg, &alloc->Eco_alloc_fact_kg})
            rows += ';' + shortestRoundTrip((*list)[i]);
        rows += "\r\n";
    }
    return rows;
}

// Plain prefix: no field of this item needs quoting.
std::string stallRows() { return expectedRows(kStall, "Bovine;Charolaise;Jeune Bovin;Stall;"); }
// Only the breed is quoted, because it holds the separator.
std::string texelRows() { return expectedRows(kTexel, "Ovine;\"Texel;Sud\";Agneau;Pasture;"); }

// The line of the file that holds the item's first record in grouped order: the
// records stand in reverse order, from line 2 on.
int firstLineOf(const Item &item)
{
    int line = 9;
    for (const Item &other : kItems) {
        if (other.key == item.key)
            return line;
        line -= static_cast<int>(other.coproducts.size());
    }
    // Reached only for an item outside kItems. The starting value 9 is tied to kItems' 8 records.
    return 0;
}

// The stderr line of an item that cannot be calculated, in the database `db`.
std::string failureLine(const QString &db, const Item &item)
{
    // Takes the message from the library itself, so the test fixes the line format and the file
    // line, not the wording. "(calculated)" stands in the text when the item does calculate, so
    // such a call can never match the tool's output.
    const Expected<Alloc_fact> alloc = calculateBySpecies(recordsOf(item));
    return "carvalis-cli: " + db.toStdString() + ':' + std::to_string(firstLineOf(item)) + ": " + itemName(item.key) +
           ": " + (alloc ? "(calculated)" : alloc.problem().message) + "\n";
}

// ---- Running the tool ------------------------------------------------------

struct Run {
    // Stays -1 on a timeout or a crash, so any comparison with 0, 1 or 2 fails.
    int status = -1; // -1: crashed or did not finish
    std::string out, err;
};

// Runs the built tool. LC_ALL is overridden only when a locale is given; otherwise the child
// inherits the test process's environment, SOURCE_DATE_EPOCH included.
Run runCli(const QStringList &arguments, const QString &locale = QString())
{
    QProcess process;
    if (!locale.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LC_ALL", locale);
        process.setProcessEnvironment(env);
    }
    // Standard input is the null device, so a tool that tried to read it would see end of file
    // instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(testsupport::cliPath(), arguments);
    Run run;
    // Waits up to 120 s. A run that does not finish in that time returns -1 with empty output.
    if (!process.waitForFinished(120000))
        return run;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    // Only a normal exit yields the exit code.
    if (process.exitStatus() == QProcess::NormalExit)
        run.status = process.exitCode();
    return run;
}

using testsupport::Package;
using testsupport::readPackage;

// An item of `count` co-products, "C0000" on, in grouped order; the one named
// `faulty`, if any, has a BW that is not a number.
std::vector<CoproductRecord> largeItem(int count, int faulty = -1)
{
    // Cycles through kStall's three co-products, so every record has nonzero values and the item
    // calculates unless one BW is spoiled.
    const ItemKey key{"Bovine", "Blonde", "Vache", "Stall"};
    std::vector<CoproductRecord> records;
    for (int i = 0; i < count; ++i) {
        CoproductRecord r = recordOf(key, kStall.coproducts[std::size_t(i) % kStall.coproducts.size()]);
        // Four digits padded with '0' (7 gives "C0007"), so name order equals index order for
        // counts below 10000.
        r[Coproduct] = QString("C%1").arg(i, 4, 10, QChar('0')).toStdString();
        // A BW that is not a number, in the one record given by `faulty`.
        if (i == faulty)
            r[BW] = "x";
        records.push_back(r);
    }
    return records;
}

// The database of those records, written in reverse: the item's first record in
// grouped order stands on the last line.
std::string databaseOf(const std::vector<CoproductRecord> &records)
{
    // Same layout as databaseBytes for one record list. records[0] lands on the last file line,
    // count + 1.
    RecordWriter out;
    out.addRecord(std::vector<std::string_view>(titres.begin(), titres.end()));
    for (auto r = records.rbegin(); r != records.rend(); ++r)
        out.addRecord(*r);
    return out.takeBytes();
}

// The texts of the cells of one sheet of a workbook written row by row, by cell.
std::map<QString, QString> inlineTexts(const std::string &xml)
{
    // Maps each cell reference, the r attribute of a <c> element, to the text of its <t> element.
    // Each <t> is credited to the last <c> seen; cells without a <t> never enter the map, so its
    // size counts text cells only.
    std::map<QString, QString> texts;
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    QString cell;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        // name() is the local name, so a namespace prefix on the element does not matter.
        if (reader.name() == QLatin1String("c"))
            cell = reader.attributes().value("r").toString();
        else if (reader.name() == QLatin1String("t"))
            texts[cell] = reader.readElementText();
    }
    return texts;
}

} // namespace

// Runs the built tool as a child process against files written into one temporary folder.
class TestCli : public QObject {
    Q_OBJECT

private:
    // One folder for the whole test case. It is removed when the object is destroyed.
    QTemporaryDir m_dir;
    // Path of base.csv, written in initTestCase. Every row that names "DB" is replaced by this
    // path.
    QString m_db;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Writes the bytes and returns the full path, so callers can pass the result straight to the
    // tool.
    QString writeFile(const QString &name, const std::string &bytes) const
    {
        testsupport::writeBytes(path(name), bytes);
        return path(name);
    }
    // A database whose fourth line is a record of 25 fields: the first record
    // spans lines 2 and 3 through a quoted line end.
    QString refusedDatabase() const
    {
        CoproductRecord spanning = recordOf(kStall.key, kStall.coproducts[0]);
        spanning[Coproduct] = "Blood\nfresh";
        RecordWriter out;
        out.addRecord(std::vector<std::string_view>(titres.begin(), titres.end()));
        out.addRecord(spanning);
        const CoproductRecord full = recordOf(kStall.key, kStall.coproducts[1]);
        for (int f = 0; f < kFieldCount - 1; ++f)
            out.addText(full[static_cast<std::size_t>(f)]);
        out.endRecord();
        return writeFile("refused.csv", out.takeBytes());
    }

private slots:
    // Checks the tool is built, writes the shared database, and confirms the fixture's premises
    // with the library before any run.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(QFileInfo(testsupport::cliPath()).isExecutable(), qPrintable(testsupport::cliPath()));
        m_db = writeFile("base.csv", databaseBytes(kItems));
        // The fixture is what the comments say: two items fail, two calculate.
        QVERIFY(!calculateBySpecies(recordsOf(kPasture)));
        QVERIFY(!calculateBySpecies(recordsOf(kPorc)));
        QVERIFY(calculateBySpecies(recordsOf(kStall)));
        QVERIFY(calculateBySpecies(recordsOf(kTexel)));
    }

    // 8 records and 4 items. The two Charolaise items differ only by rearing method, which leaves
    // 3 groups. Stderr must stay empty.
    void checkCountsRecordsItemsGroupsSpecies()
    {
        const Run run = runCli({"check", m_db});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out, std::string("8 records, 4 items, 3 groups, 3 species\n"));
        QCOMPARE(run.err, std::string());
    }

    // Items come out in grouped order although the file holds them reversed, with the breed
    // holding ';' quoted and each item's count of co-products last.
    void itemsListsGroupedOrderWithQuoting()
    {
        const Run run = runCli({"items", m_db});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out, std::string("Species;Breed;Category;Rearing Method;Co-products\r\n"
                                      "Bovine;Charolaise;Jeune Bovin;Pasture;2\r\n"
                                      "Bovine;Charolaise;Jeune Bovin;Stall;3\r\n"
                                      "Ovine;\"Texel;Sud\";Agneau;Pasture;2\r\n"
                                      "Porcine;Large White;Porc;Stall;1\r\n"));
        QCOMPARE(run.err, std::string());
    }

    // Every item that can be calculated is written; each one that cannot is one
    // stderr line, and makes the exit status 1.
    void computeWritesEveryItemAndReportsFailures()
    {
        // Status 1 because two items fail. Stdout still carries both calculable items in grouped
        // order, and stderr has one line per failing item, in that order too.
        const Run run = runCli({"compute", m_db});
        QCOMPARE(run.status, 1);
        QCOMPARE(run.out, kComputeHeader + stallRows() + texelRows());
        QCOMPARE(run.err, failureLine(m_db, kPasture) + failureLine(m_db, kPorc));
        // Checks the Porcine message on its own, apart from failureLine, which copies the
        // library's message.
        QVERIFY(run.err.find("no calculation exists for the species \"Porcine\"") != std::string::npos);
    }

    // Filters match whole fields exactly. A wrong case, a trailing blank or part of a breed
    // matches nothing, which gives status 1, empty stdout and one message.
    void computeFilters_data()
    {
        QTest::addColumn<QStringList>("filters");
        QTest::addColumn<int>("status");
        QTest::addColumn<std::string>("out");
        QTest::addColumn<std::string>("err");
        // The value holds ';' and must be taken as one breed, not split.
        QTest::newRow("breed holding ;") << QStringList{"--breed", "Texel;Sud"} << 0 << kComputeHeader + texelRows()
                                         << std::string();
        QTest::newRow("species and rearing") << QStringList{"--species", "Bovine", "--rearing", "Stall"} << 0
                                             << kComputeHeader + stallRows() << std::string();
        // The order of the filter options makes no difference.
        QTest::newRow("all four") << QStringList{"--rearing", "Stall", "--category", "Jeune Bovin", "--breed",
                                                 "Charolaise", "--species", "Bovine"}
                                  << 0 << kComputeHeader + stallRows() << std::string();
        // "Jeune Bovin" selects both Charolaise items. One writes rows, the other is reported, and
        // the status is 1.
        QTest::newRow("one of two failing") << QStringList{"--category", "Jeune Bovin"} << 1
                                            << kComputeHeader + stallRows() << failureLine(m_db, kPasture);
        const std::string none = "carvalis-cli: no item matches the filters given\n";
        QTest::newRow("case counts") << QStringList{"--species", "bovine"} << 1 << std::string() << none;
        QTest::newRow("blanks count") << QStringList{"--category", "Agneau "} << 1 << std::string() << none;
        QTest::newRow("half of a breed") << QStringList{"--breed", "Texel"} << 1 << std::string() << none;
    }
    // QTEST compares each result with the data column of that name.
    void computeFilters()
    {
        QFETCH(QStringList, filters);
        QFETCH(int, status);
        const Run run = runCli(QStringList{"compute", m_db} + filters);
        QCOMPARE(run.status, status);
        QTEST(run.out, "out");
        QTEST(run.err, "err");
    }

    void computeOutputIsWrittenWholeOrNotAtAll()
    {
        const QString output = path("results.csv");
        // With --output, stdout stays empty and the file holds exactly what stdout would have
        // held.
        Run run = runCli({"compute", m_db, "--species", "Ovine", "--output", output});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out, std::string());
        QCOMPARE(testsupport::readBytes(output), kComputeHeader + texelRows());

        // No item: the file already there is left as it was.
        run = runCli({"compute", m_db, "--species", "Caprine", "--output", output});
        // Status 1 for no matching item, and the file from the earlier run keeps its bytes.
        QCOMPARE(run.status, 1);
        QCOMPARE(testsupport::readBytes(output), kComputeHeader + texelRows());

        const QString inMissingFolder = path("missing/results.csv");
        run = runCli({"compute", m_db, "--species", "Ovine", "--output", inMissingFolder});
        // A folder that does not exist is a file problem, status 2. The message starts with the
        // output path and no file is created.
        QCOMPARE(run.status, 2);
        QCOMPARE(run.out, std::string());
        QVERIFY2(run.err.starts_with("carvalis-cli: " + inMissingFolder.toStdString() + ": "), run.err.c_str());
        QVERIFY(!QFileInfo::exists(inMissingFolder));

        run = runCli({"compute", m_db, "--species", "Ovine", "--output", m_dir.path()});
        // An existing folder as output is refused with status 2 and is left a folder.
        QCOMPARE(run.status, 2);
        QVERIFY(QFileInfo(m_dir.path()).isDir());
    }

    // The line is the file's line where the faulty record starts, not its rank.
    void refusedFileNamesTheLine_data()
    {
        QTest::addColumn<QString>("command");
        for (const char *command : {"check", "items", "compute"})
            QTest::newRow(command) << QString(command);
    }
    // check, items and compute all read the file the same way, so each must refuse it with the
    // same message.
    void refusedFileNamesTheLine()
    {
        QFETCH(QString, command);
        const QString refused = refusedDatabase();
        const Run run = runCli({command, refused});
        // Status 1 for a refused file, with nothing on stdout.
        QCOMPARE(run.status, 1);
        QCOMPARE(run.out, std::string());
        QCOMPARE(run.err, "carvalis-cli: " + refused.toStdString() + ":4: 25 fields, 26 expected\n");
    }

    void exitStatus_data()
    {
        // DB, REFUSED, MISSING and OUT stand for files of the temporary folder.
        QTest::addColumn<QStringList>("arguments");
        // 0 for success, 1 for data problems (refused file, no matching item), 2 for usage errors
        // and files that cannot be opened or written.
        QTest::addColumn<int>("status");
        QTest::newRow("check") << QStringList{"check", "DB"} << 0;
        QTest::newRow("export") << QStringList{"export", "DB", "--species", "Bovine", "--breed", "Charolaise",
                                               "--category", "Jeune Bovin", "--rearing", "Stall", "--output", "OUT"}
                                << 0;
        QTest::newRow("--help") << QStringList{"--help"} << 0;
        QTest::newRow("--version") << QStringList{"--version"} << 0;
        QTest::newRow("refused file") << QStringList{"check", "REFUSED"} << 1;
        QTest::newRow("no item matches") << QStringList{"compute", "DB", "--species", "Caprine"} << 1;
        QTest::newRow("missing file") << QStringList{"items", "MISSING"} << 2;
        // A folder given as the database is status 2, like a missing file.
        QTest::newRow("folder as database") << QStringList{"check", "."} << 2;
        QTest::newRow("nothing") << QStringList{} << 2;
        QTest::newRow("unknown command") << QStringList{"calculate", "DB"} << 2;
        QTest::newRow("unknown option") << QStringList{"compute", "DB", "--colour", "red"} << 2;
        QTest::newRow("option without value") << QStringList{"compute", "DB", "--species"} << 2;
        QTest::newRow("option twice") << QStringList{"compute", "DB", "--species", "Ovine", "--species", "Bovine"}
                                      << 2;
        QTest::newRow("stray argument") << QStringList{"check", "DB", "DB"} << 2;
        // The database must come right after the command, before any option.
        QTest::newRow("options before DATABASE") << QStringList{"compute", "--species", "Ovine", "DB"} << 2;
        QTest::newRow("items --output") << QStringList{"items", "DB", "--output", "OUT"} << 2;
        QTest::newRow("check with a filter") << QStringList{"check", "DB", "--species", "Ovine"} << 2;
        QTest::newRow("export without --output") << QStringList{"export", "DB", "--species", "Ovine", "--breed",
                                                                "Texel;Sud", "--category", "Agneau", "--rearing",
                                                                "Pasture"}
                                                 << 2;
        QTest::newRow("--help with more") << QStringList{"--help", "check"} << 2;
        QTest::newRow("no DATABASE") << QStringList{"check"} << 2;
    }
    // Each placeholder argument is swapped for its file by exact match; every other argument is
    // passed as written.
    void exitStatus()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        const std::map<QString, QString> files = {
            {"DB", m_db}, {"REFUSED", refusedDatabase()}, {"MISSING", path("missing.csv")}, {"OUT", path("out.xlsx")}};
        for (QString &argument : arguments)
            if (const auto file = files.find(argument); file != files.end())
                argument = file->second;
        const Run run = runCli(arguments);
        QCOMPARE(run.status, status);
        if (status == 0) {
            // export writes only its file, so it alone may leave stdout empty on success.
            QVERIFY(!run.out.empty() || arguments.first() == "export");
            QCOMPARE(run.err, std::string());
        } else {
            // A failing run writes nothing on stdout and starts its message with the tool's name.
            QCOMPARE(run.out, std::string());
            QVERIFY2(run.err.starts_with("carvalis-cli: "), run.err.c_str());
        }
        // Removes the workbook so the next row's export starts without it.
        QFile::remove(path("out.xlsx"));
    }

    void fullStandardOutputIsAFileProblem_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("check") << QStringList{"check", "DB"};
        QTest::newRow("items") << QStringList{"items", "DB"};
        QTest::newRow("compute") << QStringList{"compute", "DB", "--species", "Ovine"};
        QTest::newRow("--help") << QStringList{"--help"};
    }
    // Does not use runCli, because stdout must go to a file rather than a pipe.
    void fullStandardOutputIsAFileProblem()
    {
        // On systems that have it, /dev/full fails every write with "no space left", so output
        // cannot be written whatever the command.
        if (!QFileInfo::exists("/dev/full"))
            QSKIP("this system has no /dev/full");
        QFETCH(QStringList, arguments);
        arguments.replaceInStrings(QRegularExpression("^DB$"), m_db);
        QProcess process;
        process.setStandardOutputFile("/dev/full");
        process.start(testsupport::cliPath(), arguments);
        QVERIFY(process.waitForFinished(60000));
        // A stdout that cannot be written counts as a file problem, status 2, with one fixed
        // message on stderr.
        QCOMPARE(process.exitCode(), 2);
        QCOMPARE(process.readAllStandardError(), QByteArray("carvalis-cli: cannot write to the standard output\n"));
    }

    void nonUtf8ArgumentIsAUsageError()
    {
        QProcess shell;
        // The shell passes the tool's path as $0 and builds the file name from a printf escape, so
        // the argument holds a byte that is not valid UTF-8. QProcess itself could not pass such
        // an argument.
        shell.start("/bin/sh", {"-c", "exec \"$0\" check \"$(printf 'd\\351.csv')\"", testsupport::cliPath()});
        QVERIFY(shell.waitForFinished(60000));
        QCOMPARE(shell.exitCode(), 2);
        QVERIFY(shell.readAllStandardError().startsWith("carvalis-cli: an argument is not UTF-8 text\n"));
    }

    // The same workbook as the window's export, bar the creation time.
    void exportWritesTheWindowsWorkbook()
    {
        // A name that is not ASCII, so the output path must reach the file system intact.
        const QString output = path("Charolaise élevage.xlsx");
        const Run run = runCli({"export", m_db, "--species", "Bovine", "--breed", "Charolaise", "--category",
                                "Jeune Bovin", "--rearing", "Stall", "--output", output});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out, std::string());
        QCOMPARE(run.err, std::string());
        QVERIFY(testsupport::readBytes(output).starts_with("PK\x03\x04"));

        // Builds the same item's workbook in-process through writeWorkbook, to compare the two
        // packages part by part.
        const Expected<OpenedDatabase> db = openDatabase(m_db);
        QVERIFY(db);
        const Expected<ItemResults> results = computeItemResults(itemRecords(db->liste_finale, kStall.key));
        QVERIFY(results);
        const QString direct = path("direct.xlsx");
        QVERIFY(writeWorkbook(direct, *results).ok());

        Package fromCli = readPackage(output);
        Package fromWindowCode = readPackage(direct);
        QVERIFY(fromCli.count("xl/workbook.xml") == 1);
        // The workbook part must exist once and name the "AF by destination" sheet, so the
        // comparison below is not between two empty packages.
        QVERIFY(fromCli["xl/workbook.xml"].find("AF by destination") != std::string::npos);
        // core.xml holds the creation time, so it is dropped from both; every other part must be
        // byte-equal.
        fromCli.erase("docProps/core.xml");
        fromWindowCode.erase("docProps/core.xml");
        QVERIFY(fromCli == fromWindowCode);
    }

    // A large item is read where it lies and its workbook written row by row: a
    // fault deep in it is told as for a small item, with the line of the item's
    // first record; once mended, its workbook holds every record and every row
    // of results, texts inline.
    void largeItemIsReadInPlace()
    {
        // 200 more records than kStreamedWorkbookRows, with the spoiled BW 50 records from the
        // end.
        const int count = int(kStreamedWorkbookRows) + 200;
        const std::vector<CoproductRecord> faulty = largeItem(count, count - 50);
        const QString faultyDb = writeFile("large faulty.csv", databaseOf(faulty));
        // The library refuses the item too, and its message names the spoiled co-product in
        // quotes.
        const Expected<Alloc_fact> refused = calculateBySpecies(faulty);
        QVERIFY(!refused);
        QVERIFY(refused.problem().message.find("\"C" + std::to_string(count - 50) + "\"") != std::string::npos);
        // The file line given is count + 1, where records[0] stands after the reversed write: the
        // item's first record, not the spoiled one.
        const std::string told = "carvalis-cli: " + faultyDb.toStdString() + ':' + std::to_string(count + 1) +
                                 ": Bovine / Blonde / Vache / Stall: " + refused.problem().message + "\n";
        const QStringList item{"--species", "Bovine", "--breed", "Blonde", "--category", "Vache", "--rearing", "Stall"};
        const Run computed = runCli({"compute", faultyDb});
        QCOMPARE(computed.status, 1);
        QCOMPARE(computed.err, told);
        const Run exported = runCli(QStringList{"export", faultyDb} + item + QStringList{"--output", path("no.xlsx")});
        QCOMPARE(exported.status, 1);
        QCOMPARE(exported.err, told);
        // A refused export leaves no workbook behind.
        QVERIFY(!QFileInfo::exists(path("no.xlsx")));

        const std::vector<CoproductRecord> mended = largeItem(count);
        const QString db = writeFile("large.csv", databaseOf(mended));
        const QString output = path("large.xlsx");
        const Run run = runCli(QStringList{"export", db} + item + QStringList{"--output", output});
        QCOMPARE(run.err, std::string());
        QCOMPARE(run.status, 0);
        Package package = readPackage(output);
        // sheet1 holds the records and sheet2 the results, every text written inline.
        const std::map<QString, QString> records = inlineTexts(package["xl/worksheets/sheet1.xml"]);
        const std::map<QString, QString> results = inlineTexts(package["xl/worksheets/sheet2.xml"]);
        // The expected text of each result cell, built by the same library call the tool makes.
        const std::vector<FacteursRow> facteurs = buildFacteurs(mended, *calculateBySpecies(mended));
        // One row per record plus the header, each with kFieldCount text cells.
        QCOMPARE(records.size(), std::size_t(kFieldCount) * std::size_t(count + 1));
        // Eight text cells for each of count + 1 rows, plus 2 further text cells elsewhere in the
        // sheet.
        QCOMPARE(results.size(), std::size_t(8) * std::size_t(count + 1) + 2);
        for (int i = 0; i < count; ++i) {
            for (int f = 0; f < kFieldCount; ++f) {
                // A single column letter 'A' + f holds only while kFieldCount is at most 26.
                // Record i sits on row i + 2, below the header.
                const QString ref = QString(QChar('A' + f)) + QString::number(i + 2);
                QCOMPARE(records.at(ref), QString::fromStdString(mended[std::size_t(i)][std::size_t(f)]));
            }
            for (int col = 0; col < 8; ++col) {
                // Result rows start one row lower than record rows, on row 3.
                const QString ref = QString(QChar('A' + col)) + QString::number(i + 3);
                QCOMPARE(results.at(ref), QString::fromStdString(facteurs[std::size_t(i)][std::size_t(col)]));
            }
        }
    }

    void exportRefusals_data()
    {
        QTest::addColumn<QStringList>("item");
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("status");
        // Only the end of stderr is checked. An empty text matches any message, so the unwritable
        // row checks just the prefix and the status.
        QTest::addColumn<std::string>("err");
        const QStringList stall{"--species", "Bovine", "--breed", "Charolaise", "--category", "Jeune Bovin",
                                "--rearing", "Stall"};
        QTest::newRow("missing item") << QStringList{"--species", "Bovine", "--breed", "Charolaise", "--category",
                                                     "Jeune Bovin", "--rearing", "Feedlot"}
                                      << "item.xlsx" << 1
                                      << std::string(": no item Bovine / Charolaise / Jeune Bovin / Feedlot\n");
        QTest::newRow("item failing") << QStringList{"--species", "Porcine", "--breed", "Large White", "--category",
                                                     "Porc", "--rearing", "Stall"}
                                      << "item.xlsx" << 1 << failureLine(m_db, kPorc);
        // An output folder that does not exist is a file problem, status 2.
        QTest::newRow("unwritable") << stall << "missing/item.xlsx" << 2 << std::string();
    }
    void exportRefusals()
    {
        QFETCH(QStringList, item);
        QFETCH(QString, output);
        QFETCH(int, status);
        QFETCH(std::string, err);
        // A fresh folder for each row, so an empty listing after the run proves nothing was
        // created there, temporary files included.
        const QTemporaryDir folder;
        const Run run = runCli(QStringList{"export", m_db} + item + QStringList{"--output", folder.filePath(output)});
        QCOMPARE(run.status, status);
        QCOMPARE(run.out, std::string());
        QVERIFY2(run.err.ends_with(err) && run.err.starts_with("carvalis-cli: "), run.err.c_str());
        // Not even a temporary file is left behind.
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // Numbers and file names do not depend on the locale: the same bytes under
    // each, with a database and an output whose names are not ASCII.
    void computeUnderEveryLocale_data()
    {
        QTest::addColumn<QString>("locale");
        for (const char *locale : {"C", "C.UTF-8", "fr_FR.UTF-8"})
            QTest::newRow(locale) << QString(locale);
    }
    void computeUnderEveryLocale()
    {
        QFETCH(QString, locale);
        // Probes whether the locale exists by setting it in the test process, then resets LC_ALL
        // from the environment so this test keeps its own locale.
        if (locale == "fr_FR.UTF-8") {
            const bool installed = std::setlocale(LC_ALL, "fr_FR.UTF-8") != nullptr;
            std::setlocale(LC_ALL, "");
            if (!installed)
                QSKIP("the fr_FR.UTF-8 locale is not installed (scripts/install-deps.sh generates it)");
        }
        // Folder and file names that are not ASCII; the tool must open and write them the same
        // under each locale.
        QVERIFY(QDir(m_dir.path()).mkpath("données bœuf"));
        const QString database = path("données bœuf/base é.csv");
        // QFile::copy does not overwrite, so a copy already made by an earlier row counts as
        // success.
        QVERIFY(QFile::copy(m_db, database) || QFileInfo::exists(database));
        const QString output = path("données bœuf/résultats " + locale + ".csv");

        const Run run = runCli({"compute", database, "--category", "Agneau", "--breed", "Texel;Sud"}, locale);
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out, kComputeHeader + texelRows());
        // Status 1 because of the failing items, yet the file still holds both calculable items in
        // grouped order.
        QCOMPARE(runCli({"compute", database, "--output", output}, locale).status, 1);
        QCOMPARE(testsupport::readBytes(output), kComputeHeader + stallRows() + texelRows());
        QCOMPARE(runCli({"check", database}, locale).out, std::string("8 records, 4 items, 3 groups, 3 species\n"));
    }

    void commandHelpIsItsUsage_data()
    {
        QTest::addColumn<QString>("command");
        // One row per command, taken from the tool's own command list, so a new command gets this
        // check too.
        for (const std::string_view name : commandNames())
            QTest::newRow(std::string(name).c_str()) << QString::fromUtf8(name.data(), int(name.size()));
    }

    // "COMMAND --help" is the usage of that command alone: its forms, its own
    // paragraph, then what every command shares, each line as the whole help has it.
    void commandHelpIsItsUsage()
    {
        QFETCH(QString, command);
        const Run run = runCli({command, "--help"});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.err, std::string());
        const Run whole = runCli({"--help"});
        QCOMPARE(whole.status, 0);
        // The whole help is split on '\n'. Each line of a command's help must also appear as a
        // complete line there.
        const QStringList lines = QString::fromStdString(run.out).split('\n');
        QCOMPARE(lines.first(), QString("usage:"));
        const QString form = "  carvalis-cli " + command + " ";
        QVERIFY2(lines[1].startsWith(form), qPrintable(lines[1]));
        // The usage form may go on over lines indented by at least three spaces, up to the first
        // blank line.
        int l = 2;
        for (; !lines[l].isEmpty(); ++l) // the form goes on over more indented lines
            QVERIFY2(lines[l].startsWith("   "), qPrintable(lines[l]));
        // The paragraph after the form starts with the command's name: the command's own
        // paragraph.
        QVERIFY2(lines[l + 1].startsWith(command + " "), qPrintable(lines[l + 1]));
        for (const QString &line : lines)
            if (!line.isEmpty())
                QVERIFY2(QString::fromStdString(whole.out).contains(line + "\n"), qPrintable(line));
        // The help ends with the whole help's last paragraph, the text after its last blank line,
        // which all commands share.
        QVERIFY(QString::fromStdString(run.out).endsWith(QString::fromStdString(whole.out).section("\n\n", -1)));
    }

    void reportOptionsThatNeedAnother_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("message");
        QTest::newRow("--unit without --burden") << QStringList{"--unit", "kg CO2e"}
                                                 << "report takes --unit only with --burden";
        // With --burden the options are accepted, so the run goes on to read the database and
        // fails to find the item, status 1.
        QTest::newRow("--unit with --burden") << QStringList{"--unit", "kg CO2e", "--burden", "5", "--species", "Caprine"}
                                              << "no item Caprine / B / C / R";
    }

    // A unit alone would change nothing in the report: refused as --seed
    // without --draws is, before the database is read.
    void reportOptionsThatNeedAnother()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, message);
        QStringList arguments{"report", m_db, "--breed", "B", "--category", "C", "--rearing", "R",
                              "--output", path("report.pdf")};
        // Adds a species only when the row gives none, so the row's own --species is not given
        // twice.
        if (!options.contains("--species"))
            arguments << "--species" << "S";
        const Run run = runCli(arguments + options);
        // Status 2 marks a refusal before the database is read; 1 marks a failure after reading
        // it.
        QCOMPARE(run.status, message.startsWith("report takes") ? 2 : 1);
        QVERIFY2(QString::fromStdString(run.err).contains(message), run.err.c_str());
        // No report file in either case.
        QVERIFY(!QFileInfo::exists(path("report.pdf")));
    }

    void numbersOfOptionsInTheDatabasesSyntax_data()
    {
        // Options written as the database may write numbers, and the same
        // options in plain ASCII digits.
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<QStringList>("plain");
        QTest::newRow("--burden, a blank before") << QStringList{"--burden", " 5"} << QStringList{"--burden", "5"};
        QTest::newRow("--burden, full-width") << QStringList{"--burden", "\uFF15"} << QStringList{"--burden", "5"};
        // Negative zero must behave as 0; the test below also checks that "-0.0" never reaches the
        // output.
        QTest::newRow("--burden -0") << QStringList{"--burden", "-0"} << QStringList{"--burden", "0"};
        QTest::newRow("--burden -0.0") << QStringList{"--burden", "-0.0"} << QStringList{"--burden", "0"};
        QTest::newRow("--jobs, a blank before") << QStringList{"--jobs", " 2"} << QStringList{"--jobs", "2"};
        QTest::newRow("--jobs, Arabic-Indic") << QStringList{"--jobs", "\u0662"} << QStringList{"--jobs", "2"};
        QTest::newRow("--jobs 2.0") << QStringList{"--jobs", "2.0"} << QStringList{"--jobs", "2"};
        QTest::newRow("--jobs +1e0") << QStringList{"--jobs", "+1e0"} << QStringList{"--jobs", "1"};
        QTest::newRow("--shard, blanks and full-width") << QStringList{"--shard", " \uFF12/ 2 "}
                                                        << QStringList{"--shard", "2/2"};
    }

    // One number syntax for every option, the database's: a number the database
    // would read is read the same on the command line.
    void numbersOfOptionsInTheDatabasesSyntax()
    {
        QFETCH(QStringList, written);
        QFETCH(QStringList, plain);
        // keys by destination for Bovine Stall, the only item here that calculates, so every row
        // ends with status 0.
        const QStringList keys{"keys", m_db, "--species", "Bovine", "--rearing", "Stall", "--by", "destination"};
        const Run asWritten = runCli(keys + written);
        const Run asPlain = runCli(keys + plain);
        QCOMPARE(asWritten.status, 0);
        QCOMPARE(asWritten.err, std::string());
        QCOMPARE(asPlain.status, 0);
        // The outputs are byte-equal, so each written form was read as the same number.
        QCOMPARE(asWritten.out, asPlain.out);
        QVERIFY(asWritten.out.find("-0.0") == std::string::npos);
    }

    void numbersThatAreNotWholeOrInRangeAreRefused_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("message");
        // "DB" becomes a file that does not exist. A missing database is status 2 as well, so the
        // check that stderr starts with the option message shows the option is refused before the
        // database is opened.
        const QStringList keys{"keys", "DB"};
        const QStringList draws{"uncertainty", "DB", "--species", "S", "--breed", "B", "--category", "C",
                                "--rearing", "R"};
        QTest::newRow("--jobs 1.5") << keys + QStringList{"--jobs", "1.5"}
                                    << "--jobs needs a whole number from 1 to 1024, not 1.5";
        QTest::newRow("--jobs -1") << keys + QStringList{"--jobs", "-1"}
                                   << "--jobs needs a whole number from 1 to 1024, not -1";
        QTest::newRow("--jobs nan") << keys + QStringList{"--jobs", "nan"}
                                    << "--jobs needs a whole number from 1 to 1024, not nan";
        QTest::newRow("--jobs inf") << keys + QStringList{"--jobs", "inf"}
                                    << "--jobs needs a whole number from 1 to 1024, not inf";
        QTest::newRow("--shard 1.5/2") << keys + QStringList{"--shard", "1.5/2"}
                                       << "--shard needs K/N, whole numbers with 1 <= K <= N, not 1.5/2";
        QTest::newRow("--draws 0.0") << draws + QStringList{"--draws", "0.0"}
                                     << "--draws needs a whole number from 1 to 1000000, not 0.0";
        // Past 2^53 a number is read from its digits, never rounded into range.
        QTest::newRow("--seed 2^64 with a blank") << draws + QStringList{"--seed", " 18446744073709551616"}
                                                  << "--seed needs a whole number from 0 to 18446744073709551615";
        // This decimal is the double nearest 2^64, so a reader that converted it to a double could
        // round it into range.
        QTest::newRow("--seed 2^64 written 1.8446744073709552e19")
            << draws + QStringList{"--seed", "1.8446744073709552e19"}
            << "--seed needs a whole number from 0 to 18446744073709551615";
    }

    void numbersThatAreNotWholeOrInRangeAreRefused()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, message);
        // Rows may name the database anywhere, so the placeholder is replaced by exact match in
        // the whole list.
        options.replaceInStrings(QRegularExpression("^DB$"), path("missing.csv"));
        const Run run = runCli(options);
        QCOMPARE(run.status, 2);
        QCOMPARE(run.out, std::string());
        QVERIFY2(QString::fromStdString(run.err).startsWith("carvalis-cli: " + message), run.err.c_str());
    }

    void sourceDateEpochHoldsAFourDigitYear_data()
    {
        // The value set as SOURCE_DATE_EPOCH, as raw bytes.
        QTest::addColumn<QByteArray>("epoch");
        QTest::addColumn<QString>("lastChange"); // empty: refused
        // Row names give the meaning of each value; the expected text is the lastChange every olca
        // entry must carry.
        QTest::newRow("the last second of 9999") << QByteArray("253402300799") << "9999-12-31T23:59:59Z";
        QTest::newRow("a blank before") << QByteArray(" 1714979289") << "2024-05-06T07:08:09Z";
        QTest::newRow("the first second of 10000") << QByteArray("253402300800") << QString();
        QTest::newRow("the largest 64-bit number") << QByteArray("9223372036854775807") << QString();
        QTest::newRow("before 1970") << QByteArray("-1") << QString();
    }

    // A time that no four-digit year holds would be written wrong, or wrap to
    // 1969: refused as a usage error, before anything is written.
    void sourceDateEpochHoldsAFourDigitYear()
    {
        QFETCH(QByteArray, epoch);
        QFETCH(QString, lastChange);
        const QString package = path("dated.zip");
        // Removes any package from an earlier row, so the existence check below concerns this run
        // only.
        QFile::remove(package);
        // runCli passes no custom environment here, so the child inherits this variable from the
        // test process.
        qputenv("SOURCE_DATE_EPOCH", epoch);
        const Run run = runCli({"olca", m_db, "--species", "Bovine", "--rearing", "Stall", "--output", package});
        // Unset before any check, so a failing comparison cannot leave the variable set for later
        // tests.
        qunsetenv("SOURCE_DATE_EPOCH");
        if (lastChange.isEmpty()) {
            QCOMPARE(run.status, 2);
            QVERIFY2(run.err.starts_with("carvalis-cli: SOURCE_DATE_EPOCH"), run.err.c_str());
            QVERIFY(!QFileInfo::exists(package));
            return;
        }
        QCOMPARE(run.status, 0);
        const testsupport::OlcaPackage read = testsupport::readOlcaPackage(package);
        QVERIFY(!read.entries.empty());
        // Every entry of the package carries the same lastChange, taken from the epoch.
        for (const auto &[name, json] : read.entries)
            QCOMPARE(json["lastChange"].toString(), lastChange);
    }
};

// Runs the test case with a core application and no GUI.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
