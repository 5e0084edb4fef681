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
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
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

std::string readable(const std::string &exact) { return readableDecimals(*parseNumber(exact)); }
std::string significant(const std::string &exact) { return significantDigits(*parseNumber(exact)); }

// The commands of "To reproduce" as a reader copies them from the PDF, each
// whole with its broken lines; the footer of a page a command runs over is
// not part of it.
QStringList printedCommands(const QString &pdf)
{
    // A page break is a form feed before the next page's first line.
    const QStringList lines = popplerOutput("pdftotext", {pdf, "-"}).remove('\f').split('\n');
    const QRegularExpression foot("study report \u00B7|^page \\d+$");
    QStringList commands;
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith("carvalis-cli "))
            continue;
        QString command = lines[i];
        while (command.endsWith('\\') && ++i < lines.size()) {
            if (lines[i].trimmed().isEmpty() || foot.match(lines[i]).hasMatch())
                continue;
            command += '\n' + lines[i];
        }
        commands << command;
    }
    return commands;
}

// The words pdftotext finds on each page that reach past the text area
// (15 mm margins of an A4 page), with where they lie.
QStringList wordsOffThePage(const QString &pdf)
{
    const QString html = popplerOutput("pdftotext", {"-bbox", pdf, "-"});
    const QRegularExpression word(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>");
    constexpr double kWidth = 595.28, kHeight = 841.89, kMargin = 42.52, kSlack = 1.0;
    QStringList off;
    for (auto match = word.globalMatch(html); match.hasNext();) {
        const QRegularExpressionMatch m = match.next();
        const double x0 = m.captured(1).toDouble(), y0 = m.captured(2).toDouble(), x1 = m.captured(3).toDouble(),
                     y1 = m.captured(4).toDouble();
        if (x0 < kMargin - kSlack || x1 > kWidth - kMargin + kSlack || y0 < kMargin - kSlack ||
            y1 > kHeight - kMargin + kSlack)
            off << QString("%1 at %2,%3-%4,%5").arg(m.captured(5).left(20)).arg(x0).arg(y0).arg(x1).arg(y1);
    }
    return off;
}

// A computable item of three co-products of `breed`, named as given.
std::vector<FixtureRecord> threeCoproducts(const std::string &breed, const std::vector<std::string> &names)
{
    std::vector<FixtureRecord> records;
    const char *const kinds[][2] = {{"Human food", "40"}, {"Pet food", "25"}, {"C1-C2 for disposal", "10"}};
    for (std::size_t i = 0; i < names.size(); ++i) {
        FixtureRecord r;
        r.breed = breed;
        r.coproduct = names[i];
        r.destination = kinds[i % 3][0];
        r.bw = kinds[i % 3][1];
        records.push_back(r);
    }
    return records;
}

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
        const std::vector<std::vector<std::string>> keyRows = testsupport::tableRows(keys.out);
        // Six rows per co-product, keys in their order: the shares in the
        // order of the table's columns, after the co-product's name, with four
        // decimals; the factors per kg with four significant digits.
        for (std::size_t r = 0; r < keyRows.size(); r += kKeyCount) {
            QVERIFY2(text.contains(QString::fromStdString(keyRows[r][4])), keyRows[r][4].c_str());
            std::vector<std::string> shares, perKg;
            for (std::size_t k = 0; k < kKeyCount; ++k) {
                shares.push_back(readable(keyRows[r + k][7]));
                perKg.push_back(significant(keyRows[r + k][8]));
            }
            QVERIFY2(holdsInOrder(text, shares), keyRows[r][4].c_str());
            QVERIFY2(holdsInOrder(text, perKg), keyRows[r][4].c_str());
        }
        QStringList burden;
        if (extra.contains("--burden"))
            burden << "--burden" << option("--burden", "");
        const CliRun byDestination =
            testsupport::runCliCommand(QStringList{"keys", m_db, "--by", "destination"} + itemOptions(key) + burden);
        const std::vector<std::vector<std::string>> destinationRows = testsupport::tableRows(byDestination.out);
        for (std::size_t r = 0; r < destinationRows.size(); r += kKeyCount) {
            std::vector<std::string> shares, burdens;
            for (std::size_t k = 0; k < kKeyCount; ++k) {
                shares.push_back(readable(destinationRows[r + k][6]));
                if (!burden.isEmpty())
                    burdens.push_back(significant(destinationRows[r + k][7]));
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
        std::string base, widestLowered, widestRaised, widestSwing, lowered, loweredDifference;
        double widest = -1.0;
        for (const std::vector<std::string> &row : testsupport::tableRows(sensitivity.out)) {
            if (row[3] != destination || row[4] != method || !row[8].empty())
                continue;
            base = row[5];
            if (row[2].starts_with("-")) {
                lowered = row[6];
                loweredDifference = row[7];
                continue;
            }
            // As the swing is reckoned: the distance between the two differences.
            const double swing = std::fabs(*parseNumber(row[7]) - *parseNumber(loweredDifference));
            if (swing > widest) {
                widest = swing;
                widestLowered = lowered;
                widestRaised = row[6];
                widestSwing = significantDigits(swing);
            }
        }
        QVERIFY(text.contains(QRegularExpression("is\\s+" + QRegularExpression::escape(QString::fromStdString(
                                                     readable(base))) + "\\s+at\\s+base")));
        // The shares with four decimals, the swing with four significant digits.
        QVERIFY(holdsInOrder(text, {readable(widestLowered), readable(widestRaised), widestSwing}));

        // The uncertainty, only when draws are asked for.
        QCOMPARE(text.contains("Uncertainty\n") || text.contains("6. Uncertainty"), extra.contains("--draws"));
        if (!extra.contains("--draws"))
            return;
        const CliRun uncertainty = testsupport::runCliCommand(
            QStringList{"uncertainty", m_db, "--by", "destination", "--spread", spread, "--draws",
                        option("--draws", ""), "--seed", option("--seed", "1")} + itemOptions(key) +
            (extra.contains("--ranges") ? QStringList{"--ranges", ranges} : QStringList{}));
        QCOMPARE(uncertainty.status, 0);
        for (const std::vector<std::string> &row : testsupport::tableRows(uncertainty.out))
            QVERIFY2(holdsInOrder(text, {readable(row[2]), significant(row[3]), readable(row[4]), readable(row[6])}),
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
        // The box plot: a panel per destination, each with its own titled axis;
        // those whose draws do not vary (nothing goes to them) say so.
        for (const char *title : {"Allocation key", "Share of the animal's burden", "Difference from the base share",
                                  "Parameter", "Share (Biophysical)", "Pet Food", "Does not vary"})
            QVERIFY2(text.contains(title), title);
        QCOMPARE(text.count("Share (Biophysical)"), 6);
        // 48 segments of the six stacked bars, a tornado's bars, eight boxes.
        QVERIFY2(filledRectangles(pdf) > 48 + 15 + 8, qPrintable(QString::number(filledRectangles(pdf))));
        const QStringList images = popplerOutput("pdfimages", {"-list", pdf}).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(images.size(), 2); // the header lines alone
    }

    // Made with relative paths, as the README shows it, the report prints
    // commands that run as printed from another folder (by `sh`, or by bash
    // where a name needs $'…'), and give the numbers it prints: its own
    // command writes the same bytes.
    void printedCommandsRunFromAnyFolder_data()
    {
        QTest::addColumn<QString>("breed"); // empty: the example database's Texel
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("shell");
        const QStringList draws{"--draws", "40", "--ranges", "data/ranges.csv", "--burden", "5200", "--unit", "kg CO2e"};
        QTest::newRow("the example, a ranges file, a burden") << QString() << draws << "sh";
        QTest::newRow("a breed of 10,000 characters") << QString(10000, 'x') << QStringList{} << "sh";
        QTest::newRow("a control character and a right-to-left override")
            << QString::fromUtf8("c\x01t \u202Eleft'\\") << QStringList{"--draws", "20"} << "bash";
    }
    void printedCommandsRunFromAnyFolder()
    {
        QFETCH(QString, breed);
        QFETCH(QStringList, extra);
        QFETCH(QString, shell);
        QTemporaryDir made, elsewhere;
        QVERIFY(QDir(made.path()).mkdir("data"));
        const std::string database =
            breed.isEmpty() ? testsupport::readBytes(m_db)
                            : testsupport::databaseText(threeCoproducts(breed.toStdString(), {"Meat", "Bone", "Blood"}));
        testsupport::writeBytes(made.filePath("data/demo.csv"), database);
        testsupport::writeBytes(made.filePath("data/ranges.csv"),
                                "Parameter;Of co-product;Distribution;Low;High\r\nEBWm;;triangular;0.7;1.4\r\n");
        const ItemKey key = breed.isEmpty() ? ItemKey{"Ovine", "Texel", "Agneau", "Pasture"}
                                            : ItemKey{"Bovine", breed.toStdString(), "Boeuf", "Pasture"};
        const testsupport::CliRun report = testsupport::runInFolder(made.path(), testsupport::cliPath(),
                                       QStringList{"report", "data/demo.csv"} + itemOptions(key) + extra +
                                           QStringList{"--output", "study.pdf"});
        QCOMPARE(report.status, 0);
        const QString pdf = made.filePath("study.pdf");
        const QString text = pdfText(pdf);
        const QStringList commands = printedCommands(pdf);
        QCOMPARE(commands.size(), extra.contains("--draws") ? 5 : 4);
        const QString databasePath = QFileInfo(made.filePath("data/demo.csv")).absoluteFilePath();
        const QString sha = QCryptographicHash::hash(QByteArray::fromStdString(database), QCryptographicHash::Sha256).toHex();
        QVERIFY2(text.contains(sha), qPrintable(sha + "\n" + text.left(1500)));
        for (const QString &command : commands) {
            QVERIFY2(!command.contains("data/demo.csv") || command.contains(databasePath), qPrintable(command));
            const testsupport::CliRun run = testsupport::runInFolder(elsewhere.path(), shell, {"-c", command});
            QVERIFY2(run.status == 0, qPrintable(command.left(300) + "\n" + QString::fromStdString(run.err)));
            const std::vector<std::vector<std::string>> rows = testsupport::tableRows(run.out);
            if (command.contains(" keys ") && !command.contains("--by destination")) {
                QCOMPARE(rows.size(), kKeyCount * (breed.isEmpty() ? 15 : 3));
                for (std::size_t r = 0; r < rows.size(); r += kKeyCount) {
                    std::vector<std::string> shares, perKg;
                    for (std::size_t k = 0; k < kKeyCount; ++k) {
                        shares.push_back(readable(rows[r + k][7]));
                        perKg.push_back(significant(rows[r + k][8]));
                    }
                    QVERIFY2(holdsInOrder(text, shares) && holdsInOrder(text, perKg), rows[r][4].c_str());
                }
            } else if (command.contains(" uncertainty ")) {
                for (const std::vector<std::string> &row : rows)
                    QVERIFY2(holdsInOrder(text, {readable(row[2]), significant(row[3]), readable(row[4])}),
                             (row[0] + " " + row[1]).c_str());
            } else if (command.contains(" report ")) {
                QVERIFY(testsupport::readBytes(QDir(elsewhere.path()).filePath("study.pdf")) ==
                        testsupport::readBytes(pdf));
            }
        }
        // Names isolated from the words around them: the date of every page's
        // footer reads in order, whatever the name holds.
        for (int page = 1; page <= pageCount(pdf); ++page)
            QVERIFY2(pdfText(pdf, page).contains("2027-01-15 08:00:00 UTC"), qPrintable(QString::number(page)));
    }

    // The sensitivity ranks the parameters that move the chosen share, and
    // counts them as the sensitivity command's rows do.
    void rankedParametersAreThoseThatMove_data()
    {
        QTest::addColumn<QStringList>("item");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("spread");
        QTest::newRow("Texel, human food by mass") << QStringList{"Ovine", "Texel", "Agneau", "Pasture"} << "Human food"
                                                   << "Mass" << "10";
        QTest::newRow("Texel, pet food by biophysical") << QStringList{"Ovine", "Texel", "Agneau", "Pasture"}
                                                        << "Pet food" << "Biophysical" << "10";
        QTest::newRow("Charolais, economic, 2.5 %") << QStringList{"Bovine", "Charolaise", "Jeune Bovin", "Stall"}
                                                    << "Human food" << "Economic" << "2.5";
        QTest::newRow("a share nothing moves") << QStringList{"Ovine", "Texel", "Agneau", "Pasture"}
                                               << "Spreading/Compost" << "Mass" << "10";
    }
    void rankedParametersAreThoseThatMove()
    {
        QFETCH(QStringList, item);
        QFETCH(QString, destination);
        QFETCH(QString, method);
        QFETCH(QString, spread);
        const ItemKey key{item[0].toStdString(), item[1].toStdString(), item[2].toStdString(), item[3].toStdString()};
        const QString pdf = path("ranked.pdf");
        QCOMPARE(testsupport::runCliCommand(QStringList{"report", m_db} + itemOptions(key) +
                                            QStringList{"--destination", destination, "--method", method, "--spread",
                                                        spread, "--output", pdf})
                     .status, 0);
        const CliRun sensitivity = testsupport::runCliCommand(
            QStringList{"sensitivity", m_db, "--by", "destination", "--spread", spread} + itemOptions(key));
        QCOMPARE(sensitivity.status, 0);
        // A parameter moves the share when its raised run gives another share
        // than its lowered one.
        std::map<std::string, std::string> lowered;
        int moving = 0;
        for (const std::vector<std::string> &row : testsupport::tableRows(sensitivity.out)) {
            if (row[3] != destination.toStdString() || row[4] != method.toStdString() || !row[8].empty())
                continue;
            const std::string parameter = row[0] + "/" + row[1];
            if (row[2].starts_with("-"))
                lowered[parameter] = row[7];
            else
                moving += *parseNumber(row[7]) != *parseNumber(lowered.at(parameter));
        }
        const QString text = pdfText(pdf).simplified();
        const int ranked = std::min(moving, 15);
        if (moving == 0)
            QVERIFY2(text.contains("at base. No parameter moves it."), qPrintable(text));
        else
            QVERIFY2(text.contains(QString("at base. %1 of the").arg(moving)), qPrintable(text));
        if (ranked == 1)
            QVERIFY(text.contains("The chart shows the parameter that moves it most"));
        else if (ranked > 1)
            QVERIFY(text.contains(QString("The chart shows the %1 parameters that move it most").arg(ranked)));
        // The table of the widest swings has a row for each, none of them 0.
        QCOMPARE(text.contains("The widest swings"), moving > 0);
        QVERIFY(!text.contains(QRegularExpression("Gompertz Coeff\\. 0\\.\\d{4} 0\\.\\d{4} 0\\.0000 ")));
    }

    // Two co-products of one name are told apart by their lines in the file,
    // in every table and in the tornado, as the command line names them.
    void sharedNamesAreToldApart()
    {
        const QString db = path("shared.csv"), pdf = path("shared.pdf");
        // Lines 2 to 4: Meat, Bone, then Meat again.
        std::vector<FixtureRecord> records = threeCoproducts("Charolaise", {"Meat", "Bone", "Meat"});
        records[2].destination = "Human food";
        testsupport::writeBytes(db, testsupport::databaseText(records));
        QCOMPARE(testsupport::runCliCommand(QStringList{"report", db} + itemOptions({"Bovine", "Charolaise", "Boeuf",
                                                                                      "Pasture"}) +
                                            QStringList{"--destination", "Human food", "--burden", "100", "--output", pdf})
                     .status, 0);
        // Read in the order drawn, so that a name wrapped in its cell reads whole.
        const QString text = popplerOutput("pdftotext", {"-raw", pdf, "-"}).simplified();
        // The inputs, the shares, the factors per kg and three footprint tables;
        // the sensitivity's table and tornado name the parameters of each.
        for (const char *name : {"Meat (line 2)", "Meat (line 4)"})
            QVERIFY2(text.count(name) >= 5 + 2, qPrintable(QString("%1: %2").arg(name).arg(text.count(name))));
        QVERIFY(text.contains(QRegularExpression("BW \\(%\\) of Meat \\(line [24]\\)")));
        QVERIFY(!text.contains(QRegularExpression("Meat(?! \\(line [24]\\))")));
    }

    // Long names, a long unit without spaces and a long breed wrap where they
    // must: every word and every number stays within the page's text area.
    void nothingFallsOffThePage_data()
    {
        QTest::addColumn<QString>("breed");
        QTest::addColumn<QString>("coproduct");
        QTest::addColumn<QString>("unit");
        QTest::newRow("a unit without spaces") << "Charolaise" << "Meat" << "mPt_(ReCiPe2016_Endpoint)";
        QTest::newRow("a unit of 5,000 characters") << "Charolaise" << "Meat" << QString(5000, 'u');
        QTest::newRow("co-products of 100 characters")
            << "Charolaise" << QString("Carcass trimmings for rendering %1 ").repeated(4).left(100) << "kg CO2e";
        QTest::newRow("a breed of 10,000 characters") << QString(10000, 'b') << "Meat" << "kg";
    }
    void nothingFallsOffThePage()
    {
        QFETCH(QString, breed);
        QFETCH(QString, coproduct);
        QFETCH(QString, unit);
        const QString db = path("long.csv"), pdf = path("long.pdf");
        std::vector<std::string> names;
        for (int i = 0; i < 6; ++i)
            names.push_back(coproduct.toStdString() + " " + std::to_string(i));
        testsupport::writeBytes(db, testsupport::databaseText(threeCoproducts(breed.toStdString(), names)));
        const ItemKey key{"Bovine", breed.toStdString(), "Boeuf", "Pasture"};
        QCOMPARE(testsupport::runCliCommand(QStringList{"report", db} + itemOptions(key) +
                                            QStringList{"--burden", "5200", "--unit", unit, "--draws", "20",
                                                        "--output", pdf})
                     .status, 0);
        const QStringList off = wordsOffThePage(pdf);
        QVERIFY2(off.isEmpty(), qPrintable(off.mid(0, 5).join('\n')));
        // Every burden and burden per kg of every co-product, in its row.
        const QString text = pdfText(pdf);
        const CliRun keys = testsupport::runCliCommand(QStringList{"keys", db, "--burden", "5200"} + itemOptions(key));
        QCOMPARE(keys.status, 0);
        const std::vector<std::vector<std::string>> rows = testsupport::tableRows(keys.out);
        QCOMPARE(rows.size(), names.size() * kKeyCount);
        for (std::size_t r = 0; r < rows.size(); r += kKeyCount) {
            std::vector<std::string> burdens, perKg;
            for (std::size_t k = 0; k < kKeyCount; ++k) {
                burdens.push_back(significant(rows[r + k][9]));
                perKg.push_back(significant(rows[r + k][10]));
            }
            QVERIFY2(holdsInOrder(text, burdens) && holdsInOrder(text, perKg), rows[r][4].c_str());
        }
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
        // Characters that print nothing are shown, byte by byte, for bash to read back.
        QTest::newRow("a control character") << "c\x01t" << "$'c\\x01t'";
        QTest::newRow("a right-to-left override") << "Te\u202Exel" << "$'Te\\xE2\\x80\\xAExel'";
        QTest::newRow("beside a quote and a backslash") << "it's\\\n" << "$'it\\'s\\\\\\x0A'";
    }
    void shellQuoting()
    {
        QFETCH(QString, word);
        QFETCH(QString, quoted);
        QCOMPARE(QString::fromStdString(shellQuoted(word.toStdString())), quoted);
        // The shell reads it back as the word.
        QProcess shell;
        shell.start(quoted.startsWith("$'") ? "bash" : "/bin/sh", {"-c", "printf %s " + quoted});
        QVERIFY(shell.waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()), word);
    }
};

QTEST_MAIN(TestStudyReport)
#include "tst_study_report.moc"
