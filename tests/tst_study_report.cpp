// The study report, made by carvalis-cli report and read back as a reader's
// tools read it (pdftotext, pdfinfo, pdfimages): what it cites, its numbers
// against the commands it names, the same bytes from the same inputs, tables
// that break across pages, charts drawn as vectors, and the refusals.

#include "allocation_keys.h"
#include "item_results.h"
#include "number_format.h"
#include "study_report.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <string>
#include <string_view>
#include <vector>

using namespace carvalis;
using testsupport::CliRun;
using testsupport::FixtureRecord;

namespace {

constexpr const char *kEpoch = "1800000000"; // 2027-01-15 08:00:00 UTC

// What a poppler tool writes to its stdout for `arguments`.
QString popplerOutput(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString pdfText(const QString &pdf, int page = 0)
{
    QStringList arguments{"-layout"};
    if (page > 0)
        arguments << "-f" << QString::number(page) << "-l" << QString::number(page);
    return popplerOutput("pdftotext", arguments << pdf << "-");
}

int pageCount(const QString &pdf)
{
    const QRegularExpressionMatch pages =
        QRegularExpression("^Pages:\\s+(\\d+)$", QRegularExpression::MultilineOption)
            .match(popplerOutput("pdfinfo", {pdf}));
    return pages.hasMatch() ? pages.captured(1).toInt() : 0;
}

// A row of numbers as pdftotext lays a table row out: in order, spaces between.
bool holdsInOrder(const QString &text, const std::vector<std::string> &numbers)
{
    QStringList parts;
    for (const std::string &n : numbers)
        parts << QRegularExpression::escape(QString::fromStdString(n));
    return QRegularExpression("(^|\\s)" + parts.join("\\s+") + "(\\s|$)").match(text).hasMatch();
}

// The output's rows below its header, cut into fields.
std::vector<std::vector<std::string>> tableRows(const std::string &out)
{
    std::vector<std::vector<std::string>> rows;
    const std::vector<std::string> lines = testsupport::linesOf(out);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t end; (end = lines[i].find(';', start)) != std::string::npos; start = end + 1)
            fields.push_back(lines[i].substr(start, end - start));
        fields.push_back(lines[i].substr(start));
        rows.push_back(std::move(fields));
    }
    return rows;
}

std::string readable(const std::string &exact) { return readableDecimals(*parseNumber(exact)); }

// The filled rectangles of every content stream (Qt's writer compresses them).
int filledRectangles(const QString &pdf)
{
    const QByteArray bytes = QByteArray::fromStdString(testsupport::readBytes(pdf));
    int count = 0;
    const QByteArray start("\nstream\n");
    for (int at = bytes.indexOf(start); at >= 0; at = bytes.indexOf(start, at + 1)) {
        const int end = bytes.indexOf("\nendstream", at);
        if (end < 0)
            break;
        QByteArray packed(4, '\0');
        packed[1] = 0x10; // room for a 1 MiB page, grown as needed
        packed += bytes.mid(at + start.size(), end - at - start.size());
        count += qUncompress(packed).count(" re\nf\n");
    }
    return count;
}

// Whether every object of the cross-reference table starts where it says, and
// startxref names the table: a reader that trusts them finds every object.
bool crossReferenceHolds(const QByteArray &pdf)
{
    const int startxref = pdf.lastIndexOf("startxref\n");
    const int table = pdf.mid(startxref + 10).split('\n').value(0).trimmed().toInt();
    if (startxref < 0 || !pdf.mid(table).startsWith("xref\n"))
        return false;
    const QList<QByteArray> lines = pdf.mid(table).split('\n');
    const int count = lines.value(1).split(' ').value(1).toInt();
    for (int k = 0; k < count; ++k) {
        const QByteArray entry = lines.value(2 + k);
        if (entry.size() >= 17 && entry[17] == 'n' &&
            !pdf.mid(entry.left(10).toInt()).startsWith(QByteArray::number(k) + " 0 obj"))
            return false;
    }
    return count > 0;
}

QStringList itemOptions(const ItemKey &key)
{
    return {"--species", QString::fromStdString(key.species), "--breed", QString::fromStdString(key.breed),
            "--category", QString::fromStdString(key.category), "--rearing", QString::fromStdString(key.rearing)};
}

// One item of many co-products, each its own name, spread over the destinations.
std::string largeItemDatabase(int coproducts)
{
    std::vector<FixtureRecord> records;
    for (int i = 0; i < coproducts; ++i) {
        FixtureRecord r;
        r.coproduct = "Part " + std::to_string(100 + i);
        r.destination = destinations[std::size_t(i) % 3 == 0 ? 5 : std::size_t(i) % destinations.size()];
        r.bw = "1.5";
        records.push_back(r);
    }
    return testsupport::databaseText(records);
}

} // namespace

class TestStudyReport : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_db;

    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_db = testsupport::sourcePath("examples/demo-database.csv");
        qputenv("SOURCE_DATE_EPOCH", kEpoch);
    }

    // The report's texts and numbers are those of the database and of the
    // commands its last section names, at the precision it prints.
    void reportMatchesTheCommands_data()
    {
        QTest::addColumn<QStringList>("item");
        QTest::addColumn<QStringList>("extra");
        QTest::newRow("22 co-products, burden, draws")
            << QStringList{"Bovine", "Charolaise", "Jeune Bovin", "Stall"}
            << QStringList{"--burden", "5200", "--unit", "kg CO2e", "--draws", "300", "--seed", "7", "--spread", "5"};
        QTest::newRow("Ovine, plain") << QStringList{"Ovine", "Texel", "Agneau", "Pasture"} << QStringList{};
        QTest::newRow("Calf, another destination and method")
            << QStringList{"Calf", "Prim'Holstein", "Veau de boucherie", "Stall"}
            << QStringList{"--destination", "Human food", "--method", "Economic", "--draws", "200"};
        QTest::newRow("Ovine, draws from a ranges file")
            << QStringList{"Ovine", "Texel", "Agneau", "Pasture"} << QStringList{"--draws", "150", "--ranges", "RANGES"};
        // A destination that the window spells otherwise than the database, as
        // a user would copy it from the Analysis tab.
        for (std::size_t d = 0; d < destinations.size(); ++d)
            if (std::string_view(destinations[d]) != alloc_fact_tri_destinations[d])
                QTest::newRow(qPrintable(QString("Ovine, %1 as the window spells it").arg(alloc_fact_tri_destinations[d])))
                    << QStringList{"Ovine", "Texel", "Agneau", "Pasture"}
                    << QStringList{"--destination", alloc_fact_tri_destinations[d]};
    }
    void reportMatchesTheCommands()
    {
        QFETCH(QStringList, item);
        QFETCH(QStringList, extra);
        const ItemKey key{item[0].toStdString(), item[1].toStdString(), item[2].toStdString(), item[3].toStdString()};
        const QString pdf = path("matches.pdf"), ranges = path("ranges.csv");
        const std::string rangesText = "Parameter;Of co-product;Distribution;Low;High\r\nEBWm;;triangular;0.7;1.4\r\n";
        testsupport::writeBytes(ranges, rangesText);
        extra.replaceInStrings(QRegularExpression("^RANGES$"), ranges);
        const CliRun run = testsupport::runCliCommand(QStringList{"report", m_db} + itemOptions(key) + extra +
                                                      QStringList{"--output", pdf});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.err, std::string());
        QCOMPARE(run.out, std::string());
        const QString text = pdfText(pdf);

        const QByteArray sha = QCryptographicHash::hash(QByteArray::fromStdString(testsupport::readBytes(m_db)),
                                                        QCryptographicHash::Sha256).toHex();
        QVERIFY(text.contains(QString::fromLatin1(sha)));
        // A ranges file is cited by the hash of the bytes its ranges came from.
        const QByteArray rangesSha =
            QCryptographicHash::hash(QByteArray::fromStdString(rangesText), QCryptographicHash::Sha256).toHex();
        QCOMPARE(text.contains(QString::fromLatin1(rangesSha)), extra.contains("--ranges"));
        for (const QString &name : item)
            QVERIFY2(text.contains(name), qPrintable(name));
        QVERIFY(text.contains("2027-01-15 08:00:00 UTC"));
        const auto option = [&extra](const QString &name, const QString &otherwise) {
            const qsizetype at = extra.indexOf(name);
            return at >= 0 ? extra[at + 1] : otherwise;
        };
        // The destination as the database spells it, which the command line's
        // tables write; typed as the window spells it, the report is the same, byte for byte.
        QString databaseSpelling = option("--destination", "Pet food");
        for (std::size_t d = 0; d < destinations.size(); ++d)
            if (databaseSpelling == alloc_fact_tri_destinations[d] && databaseSpelling != destinations[d]) {
                databaseSpelling = destinations[d];
                const std::string windowSpelling = testsupport::readBytes(pdf);
                extra[extra.indexOf("--destination") + 1] = databaseSpelling;
                QCOMPARE(testsupport::runCliCommand(QStringList{"report", m_db} + itemOptions(key) + extra +
                                                    QStringList{"--output", pdf}).status, 0);
                QVERIFY(testsupport::readBytes(pdf) == windowSpelling);
            }

        const CliRun keys = testsupport::runCliCommand(QStringList{"keys", m_db} + itemOptions(key));
        QCOMPARE(keys.status, 0);
        const std::vector<std::vector<std::string>> keyRows = tableRows(keys.out);
        // Six rows per co-product, keys in their order: the shares in the
        // order of the table's columns, after the co-product's name.
        for (std::size_t r = 0; r < keyRows.size(); r += kKeyCount) {
            QVERIFY2(text.contains(QString::fromStdString(keyRows[r][4])), keyRows[r][4].c_str());
            std::vector<std::string> shares;
            for (std::size_t k = 0; k < kKeyCount; ++k)
                shares.push_back(readable(keyRows[r + k][7]));
            QVERIFY2(holdsInOrder(text, shares), keyRows[r][4].c_str());
        }
        QStringList burden;
        if (extra.contains("--burden"))
            burden << "--burden" << option("--burden", "");
        const CliRun byDestination =
            testsupport::runCliCommand(QStringList{"keys", m_db, "--by", "destination"} + itemOptions(key) + burden);
        const std::vector<std::vector<std::string>> destinationRows = tableRows(byDestination.out);
        for (std::size_t r = 0; r < destinationRows.size(); r += kKeyCount) {
            std::vector<std::string> shares, burdens;
            for (std::size_t k = 0; k < kKeyCount; ++k) {
                shares.push_back(readable(destinationRows[r + k][6]));
                if (!burden.isEmpty())
                    burdens.push_back(readable(destinationRows[r + k][7]));
            }
            QVERIFY2(holdsInOrder(text, shares), destinationRows[r][4].c_str());
            QVERIFY2(burdens.empty() || holdsInOrder(text, burdens), destinationRows[r][4].c_str());
        }

        // The sensitivity: the base of the chosen share, and the lowered and
        // raised values of the parameter that moves it most.
        const QString spread = option("--spread", "10");
        const std::string destination = databaseSpelling.toStdString();
        const std::string method = option("--method", "Biophysical").toStdString();
        const CliRun sensitivity = testsupport::runCliCommand(
            QStringList{"sensitivity", m_db, "--by", "destination", "--spread", spread} + itemOptions(key));
        QCOMPARE(sensitivity.status, 0);
        std::string base, widestLowered, widestRaised, lowered;
        double widest = -1.0;
        for (const std::vector<std::string> &row : tableRows(sensitivity.out)) {
            if (row[3] != destination || row[4] != method || !row[8].empty())
                continue;
            base = row[5];
            if (row[2].starts_with("-")) {
                lowered = row[6];
                continue;
            }
            const double swing = std::fabs(*parseNumber(row[6]) - *parseNumber(lowered));
            if (swing > widest) {
                widest = swing;
                widestLowered = lowered;
                widestRaised = row[6];
            }
        }
        QVERIFY(text.contains(QRegularExpression("is\\s+" + QRegularExpression::escape(QString::fromStdString(
                                                     readable(base))) + "\\s+at\\s+base")));
        QVERIFY(holdsInOrder(text, {readable(widestLowered), readable(widestRaised)}));

        // The uncertainty, only when draws are asked for.
        QCOMPARE(text.contains("Uncertainty\n") || text.contains("6. Uncertainty"), extra.contains("--draws"));
        if (!extra.contains("--draws"))
            return;
        const CliRun uncertainty = testsupport::runCliCommand(
            QStringList{"uncertainty", m_db, "--by", "destination", "--spread", spread, "--draws",
                        option("--draws", ""), "--seed", option("--seed", "1")} + itemOptions(key) +
            (extra.contains("--ranges") ? QStringList{"--ranges", ranges} : QStringList{}));
        QCOMPARE(uncertainty.status, 0);
        for (const std::vector<std::string> &row : tableRows(uncertainty.out))
            QVERIFY2(holdsInOrder(text, {readable(row[2]), readable(row[3]), readable(row[4]), readable(row[6])}),
                     (row[0] + " " + row[1]).c_str());
    }

    // With SOURCE_DATE_EPOCH, the same inputs are the same bytes, wherever the
    // report is written, on any number of jobs and in any time zone; the time
    // is that of SOURCE_DATE_EPOCH.
    void sameInputsSameBytes()
    {
        QDir(m_dir.path()).mkdir("again");
        const QStringList arguments = QStringList{"report", m_db, "--species", "Bovine", "--breed", "Charolaise",
                                                  "--category", "Jeune Bovin", "--rearing", "Stall", "--draws", "100"};
        const QString first = path("same.pdf"), second = path("again/same.pdf");
        QCOMPARE(testsupport::runCliCommand(arguments + QStringList{"--output", first}).status, 0);
        // Another time zone changes the length of the date Qt's writer stamps,
        // which the cross-reference table must follow.
        const QByteArray zone = qgetenv("TZ");
        qputenv("TZ", "America/New_York");
        const CliRun again = testsupport::runCliCommand(arguments + QStringList{"--jobs", "1", "--output", second});
        zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone);
        QCOMPARE(again.status, 0);
        QVERIFY(testsupport::readBytes(first) == testsupport::readBytes(second));
        QVERIFY(crossReferenceHolds(QByteArray::fromStdString(testsupport::readBytes(second))));
        QVERIFY(popplerOutput("pdfinfo", {second}).contains("Jan 15 08:00:00 2027 UTC"));
    }

    // Tables break across pages with their header repeated: a large item
    // takes more pages, and the co-products' header stands on each of them.
    void largeItemTakesMorePages()
    {
        const QString small = path("small.csv"), large = path("large.csv");
        testsupport::writeBytes(small, largeItemDatabase(3));
        testsupport::writeBytes(large, largeItemDatabase(90));
        const QStringList item{"--species", "Bovine", "--breed", "Charolaise", "--category", "Boeuf",
                               "--rearing", "Pasture"};
        QCOMPARE(testsupport::runCliCommand(QStringList{"report", small} + item + QStringList{"--output", path("s.pdf")})
                     .status, 0);
        const CliRun run =
            testsupport::runCliCommand(QStringList{"report", large} + item + QStringList{"--output", path("l.pdf")});
        QCOMPARE(run.status, 0);
        const int smallPages = pageCount(path("s.pdf")), largePages = pageCount(path("l.pdf"));
        QVERIFY2(largePages > smallPages + 3, qPrintable(QString("%1 %2").arg(smallPages).arg(largePages)));
        int continued = 0;
        for (int page = 1; page <= largePages; ++page) {
            const QString text = pdfText(path("l.pdf"), page);
            if (text.contains("Co-products (continued)")) {
                ++continued;
                QVERIFY(text.contains(QRegularExpression("Co-product\\s+Destination\\s+Group of")));
            }
        }
        QVERIFY(continued >= 1);
        QVERIFY(pdfText(path("l.pdf")).contains("Part 189"));
    }

    // The charts are vector graphics with their axis titles: filled shapes in
    // the pages' drawing, no picture.
    void chartsAreVectors()
    {
        const QString pdf = path("charts.pdf");
        QCOMPARE(testsupport::runCliCommand(QStringList{"report", m_db, "--species", "Ovine", "--breed", "Texel",
                                                        "--category", "Agneau", "--rearing", "Pasture", "--draws",
                                                        "100", "--output", pdf})
                     .status, 0);
        const QString text = pdfText(pdf);
        for (const char *title : {"Allocation key", "Share of the animal's burden", "Difference from the base share",
                                  "Parameter", "Biophysical share", "Destination"})
            QVERIFY2(text.contains(title), title);
        // 48 segments of the six stacked bars, a tornado's bars, eight boxes.
        QVERIFY2(filledRectangles(pdf) > 48 + 15 + 8, qPrintable(QString::number(filledRectangles(pdf))));
        const QStringList images = popplerOutput("pdfimages", {"-list", pdf}).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(images.size(), 2); // the header lines alone
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        const QStringList goat{"--species", "Caprine", "--breed", "Charolaise", "--category", "Boeuf",
                               "--rearing", "Pasture"};
        const QStringList texel{"--species", "Ovine", "--breed", "Texel", "--category", "Agneau",
                                "--rearing", "Pasture"};
        QTest::newRow("an item that cannot be calculated")
            << QStringList{"report", "GOAT"} + goat + QStringList{"--output", "OUT"} << 1 << "Caprine";
        QTest::newRow("no such item") << QStringList{"report", "DB", "--species", "Ovine", "--breed", "None",
                                                     "--category", "Agneau", "--rearing", "Pasture", "--output", "OUT"}
                                      << 1 << "no item Ovine / None / Agneau / Pasture";
        QTest::newRow("output onto the database")
            << QStringList{"report", "DB"} + texel + QStringList{"--output", "DB"} << 2 << "is the database";
        QTest::newRow("output onto the ranges file")
            << QStringList{"report", "DB"} + texel + QStringList{"--draws", "10", "--ranges", "RANGES", "--output", "RANGES"}
            << 2 << "is the ranges file";
        QTest::newRow("no --output") << QStringList{"report", "DB"} + texel << 2
                                     << "report needs --species, --breed, --category, --rearing and --output";
        QTest::newRow("unknown destination")
            << QStringList{"report", "DB"} + texel + QStringList{"--destination", "Moon", "--output", "OUT"} << 2
            << "--destination needs one of Pet food";
        QTest::newRow("unknown method")
            << QStringList{"report", "DB"} + texel + QStringList{"--method", "Volume", "--output", "OUT"} << 2
            << "--method needs biophysical, mass or economic, not Volume";
        QTest::newRow("ranges without draws")
            << QStringList{"report", "DB"} + texel + QStringList{"--ranges", "RANGES", "--output", "OUT"} << 2
            << "report takes --ranges only with --draws";
        QTest::newRow("seed without draws")
            << QStringList{"report", "DB"} + texel + QStringList{"--seed", "7", "--output", "OUT"} << 2
            << "report takes --seed only with --draws";
        QTest::newRow("ranges naming no input")
            << QStringList{"report", "DB"} + texel + QStringList{"--draws", "10", "--ranges", "BADRANGES", "--output", "OUT"}
            << 1 << "bad-ranges.csv:2:";
    }
    void refusals()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, error);
        const QString db = path("refusals.csv"), goat = path("goat.csv"), ranges = path("ranges.csv"),
                      badRanges = path("bad-ranges.csv"), output = path("refused.pdf");
        QFile::remove(output);
        const std::string database = testsupport::readBytes(m_db);
        testsupport::writeBytes(db, database);
        FixtureRecord caprine;
        caprine.species = "Caprine";
        testsupport::writeBytes(goat, testsupport::databaseText({caprine}));
        const std::string rangesText = "Parameter;Of co-product;Distribution;Low;High\r\nEBWm;;uniform;0.9;1.1\r\n";
        testsupport::writeBytes(ranges, rangesText);
        testsupport::writeBytes(badRanges, "Parameter;Of co-product;Distribution;Low;High\r\nEBWm;Moon;uniform;0.9;1.1\r\n");
        arguments.replaceInStrings(QRegularExpression("^DB$"), db);
        arguments.replaceInStrings(QRegularExpression("^GOAT$"), goat);
        arguments.replaceInStrings(QRegularExpression("^RANGES$"), ranges);
        arguments.replaceInStrings(QRegularExpression("^BADRANGES$"), badRanges);
        arguments.replaceInStrings(QRegularExpression("^OUT$"), output);
        const CliRun run = testsupport::runCliCommand(arguments);
        QCOMPARE(run.status, status);
        QVERIFY2(QString::fromStdString(run.err).contains(error), run.err.c_str());
        QVERIFY(!QFile::exists(output));
        QVERIFY(testsupport::readBytes(db) == database);
        QVERIFY(testsupport::readBytes(ranges) == rangesText);
    }

    // The window's one call: the file written whole, its name in the command
    // that makes the report again.
    void windowCallWritesTheReport()
    {
        const Expected<OpenedDatabase> db = openDatabase(m_db);
        QVERIFY(db);
        StudyReportSettings settings;
        settings.burden = Burden{-3.5, "kg CO2e"};
        const QString pdf = path("Bovine Charolaise.pdf");
        QVERIFY(writeStudyReport(pdf, m_db, {db->liste_finale, db->stamp}, {"Bovine", "Charolaise", "Jeune Bovin", "Stall"}, settings).ok());
        const QString text = pdfText(pdf);
        QVERIFY(text.contains("--output 'Bovine Charolaise.pdf'"));
        QVERIFY(text.contains("-3.5 kg CO2e"));
        QVERIFY(!text.contains("-0.0000"));
    }

    void shellQuoting_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "Charolaise" << "Charolaise";
        QTest::newRow("space") << "Jeune Bovin" << "'Jeune Bovin'";
        QTest::newRow("quote") << "Prim'Holstein" << "'Prim'\\''Holstein'";
        QTest::newRow("dollar") << "$HOME" << "'$HOME'";
        QTest::newRow("empty") << "" << "''";
        QTest::newRow("accents") << "Île-de-France" << "'Île-de-France'";
    }
    void shellQuoting()
    {
        QFETCH(QString, word);
        QFETCH(QString, quoted);
        QCOMPARE(QString::fromStdString(shellQuoted(word.toStdString())), quoted);
        // The shell reads it back as the word.
        QProcess shell;
        shell.start("/bin/sh", {"-c", "printf %s " + quoted});
        QVERIFY(shell.waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()), word);
    }
};

QTEST_MAIN(TestStudyReport)
#include "tst_study_report.moc"
