// Co-products whose destination is none of the eight, through carvalis-cli as a
// user runs it: check names each record with its line and exits 0, and every
// table by destination (keys, sensitivity, uncertainty, the study report) adds
// their shares in a last row, "In no destination", so that each key adds up to 1.

#include "allocation_keys.h"
#include "destination_check.h"
#include "item_parameters.h"
#include "number_format.h"
#include "test_support.h"
#include "utf8_text.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <bit>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

using namespace carvalis;
using testsupport::CliRun;
using testsupport::FixtureRecord;

namespace {

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// The odd destinations given to the item's last co-products, Tripe then Spleen.
const char *const kOddNames[] = {"Tripe", "Spleen"};

// Two items: Charolaise, whose co-products Tripe and Spleen take `odd` as their
// destinations (the first ones), and Limousine, every destination known. Tripe
// is on line 5 of the file, Spleen on line 6.
std::string database(const QStringList &odd)
{
    std::vector<FixtureRecord> records(7);
    const auto set = [&](std::size_t i, const char *coproduct, std::string destination, const char *bw,
                         const char *value) {
        records[i].coproduct = coproduct;
        records[i].destination = std::move(destination);
        records[i].bw = bw;
        records[i].value = value;
    };
    set(0, "Meat", "Human food", "50", "900");
    set(1, "Trimmings", "Pet food", "10", "600");
    set(2, "Hide", "Skin tannery C3", "8", "400");
    set(3, kOddNames[0], odd.size() > 0 ? odd[0].toStdString() : "Human food", "6", "300");
    set(4, kOddNames[1], odd.size() > 1 ? odd[1].toStdString() : "Pet food", "2", "100");
    set(5, "Meat", "Human food", "70", "950");
    set(6, "Bones", "PAP C3", "10", "40");
    for (std::size_t i = 5; i < records.size(); ++i)
        records[i].breed = "Limousine";
    return testsupport::databaseText(records);
}

QStringList itemOptions(const char *breed)
{
    return {"--species", "Bovine", "--breed", breed, "--category", "Boeuf", "--rearing", "Pasture"};
}

double number(const std::string &text) { return parseNumber(text).value(); }

// Per key (or method), the shares of the co-products in no destination added
// in record order, from `keys` by co-product (Co-product;Destination;Key;Share
// after the item's four texts).
std::map<std::string, double> noDestinationShares(const std::string &byCoproduct, const char *breed)
{
    std::map<std::string, double> sums;
    for (const std::vector<std::string> &row : testsupport::tableRows(byCoproduct))
        if (row[1] == breed && inNoDestination(row[5]))
            sums[row[6]] += number(row[7]);
    return sums;
}

constexpr double kRounding = 1e-12;

} // namespace

class CliDestinationsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString write(const QStringList &odd)
    {
        const QString path = m_dir.filePath("base.csv");
        testsupport::writeBytes(path, database(odd));
        return path;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void checkWarnsOfEachRecord_data();
    void checkWarnsOfEachRecord();
    void tablesByDestinationAddUpToOne_data();
    void keysByDestination();
    void keysByDestination_data() { tablesByDestinationAddUpToOne_data(); }
    void sensitivityByDestination();
    void sensitivityByDestination_data() { tablesByDestinationAddUpToOne_data(); }
    void uncertaintyByDestination();
    void uncertaintyByDestination_data() { tablesByDestinationAddUpToOne_data(); }
    void tablesOfAnItemWithoutAreAsBefore();
    void reportRowNoteAndLabels();
};

void CliDestinationsTest::checkWarnsOfEachRecord_data()
{
    QTest::addColumn<QStringList>("odd");
    QTest::newRow("none") << QStringList();
    QTest::newRow("capital F") << QStringList{"Pet Food"};
    QTest::newRow("typo and capital") << QStringList{"Pet Food", "Pet fod"};
    QTest::newRow("empty") << QStringList{""};
    QTest::newRow("a trailing blank") << QStringList{"Human food "};
}

// The database opens as before (the same counts, exit 0); each record in no
// destination is one warning on stderr with its line, co-product and text.
void CliDestinationsTest::checkWarnsOfEachRecord()
{
    QFETCH(QStringList, odd);
    const QString path = write(odd);
    const CliRun run = testsupport::runCliCommand({"check", path});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, std::string("7 records, 2 items, 2 groups, 1 species\n"));
    const QStringList lines = QString::fromStdString(run.err).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), odd.size());
    for (int i = 0; i < odd.size(); ++i) {
        const QString where = path + ":" + QString::number(5 + i) + ": warning: ";
        const auto said = std::find_if(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(where); });
        QVERIFY2(said != lines.end(), qPrintable(run.err.empty() ? QString("nothing said") : lines.join('\n')));
        QVERIFY2(said->contains("\"" + odd[i] + "\""), qPrintable(*said));
        QVERIFY2(said->contains(QString("\"") + kOddNames[i] + "\""), qPrintable(*said));
        QVERIFY2(said->contains("no destination"), qPrintable(*said));
    }
}

void CliDestinationsTest::tablesByDestinationAddUpToOne_data()
{
    QTest::addColumn<QStringList>("odd");
    QTest::newRow("capital F") << QStringList{"Pet Food"};
    QTest::newRow("typo") << QStringList{"Pet fod"};
    QTest::newRow("typo and capital") << QStringList{"Pet Food", "Pet fod"};
}

// Nine places, the last "In no destination" holding the odd co-products' shares
// added in record order; every key adds up to 1.
void CliDestinationsTest::keysByDestination()
{
    QFETCH(QStringList, odd);
    const QString path = write(odd);
    const CliRun byCoproduct = testsupport::runCliCommand(QStringList{"keys", path} + itemOptions("Charolaise"));
    const CliRun run =
        testsupport::runCliCommand(QStringList{"keys", path, "--by", "destination"} + itemOptions("Charolaise"));
    QCOMPARE(byCoproduct.status, 0);
    QCOMPARE(run.status, 0);
    const std::vector<std::vector<std::string>> rows = testsupport::tableRows(run.out);
    QCOMPARE(rows.size(), kDestinationPlaces * kKeyCount);
    const std::map<std::string, double> expected = noDestinationShares(byCoproduct.out, "Charolaise");
    std::map<std::string, double> totals;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string &place = rows[r][4], &key = rows[r][5];
        QCOMPARE(place, std::string(destinationPlaceName(r / kKeyCount)));
        totals[key] += number(rows[r][6]);
        if (place == kInNoDestination)
            QCOMPARE(bits(number(rows[r][6])), bits(expected.at(key)));
    }
    QCOMPARE(totals.size(), kKeyCount);
    for (const auto &[key, total] : totals)
        QVERIFY2(std::fabs(total - 1.0) < kRounding, qPrintable(QString::fromStdString(key) + ": " +
                                                                 QString::number(total, 'g', 17)));
    QVERIFY(expected.at("Biophysical") > 0.0);
}

// Every run that computed gives shares that add up to 1 over the nine places, per
// method; the base of "In no destination" is the odd co-products' shares.
void CliDestinationsTest::sensitivityByDestination()
{
    QFETCH(QStringList, odd);
    const QString path = write(odd);
    const CliRun byCoproduct = testsupport::runCliCommand(QStringList{"keys", path} + itemOptions("Charolaise"));
    const CliRun run = testsupport::runCliCommand(QStringList{"sensitivity", path, "--by", "destination"} +
                                                  itemOptions("Charolaise"));
    QCOMPARE(run.status, 0);
    const std::map<std::string, double> expected = noDestinationShares(byCoproduct.out, "Charolaise");
    // Parameter;Of co-product;Change;Destination;Method;Base;Value;Difference;Problem
    std::map<std::tuple<std::string, std::string, std::string, std::string>, std::vector<std::string>> places;
    std::map<std::tuple<std::string, std::string, std::string, std::string>, double> totals;
    for (const std::vector<std::string> &row : testsupport::tableRows(run.out)) {
        QVERIFY2(row[8].empty(), row[8].c_str());
        const auto run = std::make_tuple(row[0], row[1], row[2], row[4]);
        places[run].push_back(row[3]);
        totals[run] += number(row[6]);
        if (row[3] == kInNoDestination)
            QCOMPARE(bits(number(row[5])), bits(expected.at(row[4])));
    }
    QVERIFY(!places.empty());
    for (const auto &[run, names] : places) {
        QCOMPARE(names.size(), kDestinationPlaces);
        QCOMPARE(names.back(), std::string(kInNoDestination));
        QVERIFY2(std::fabs(totals[run] - 1.0) < kRounding, qPrintable(QString::number(totals[run], 'g', 17)));
    }
}

// With no spread every draw is the point result: the mean of "In no
// destination" is the odd co-products' shares; the means add up to 1.
void CliDestinationsTest::uncertaintyByDestination()
{
    QFETCH(QStringList, odd);
    const QString path = write(odd);
    const CliRun byCoproduct = testsupport::runCliCommand(QStringList{"keys", path} + itemOptions("Charolaise"));
    const CliRun run = testsupport::runCliCommand(
        QStringList{"uncertainty", path, "--by", "destination", "--draws", "3", "--spread", "0"} +
        itemOptions("Charolaise"));
    QCOMPARE(run.status, 0);
    const std::map<std::string, double> expected = noDestinationShares(byCoproduct.out, "Charolaise");
    // Destination;Method;Mean;Standard deviation;P2.5;P50;P97.5;Draws;Failed draws
    const std::vector<std::vector<std::string>> rows = testsupport::tableRows(run.out);
    QCOMPARE(rows.size(), kDestinationPlaces * kMethodNames.size());
    std::map<std::string, double> totals;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        QCOMPARE(rows[r][0], std::string(destinationPlaceName(r / kMethodNames.size())));
        totals[rows[r][1]] += number(rows[r][2]);
        if (rows[r][0] == kInNoDestination)
            QCOMPARE(bits(number(rows[r][2])), bits(expected.at(rows[r][1])));
    }
    for (const auto &[method, total] : totals)
        QVERIFY2(std::fabs(total - 1.0) < kRounding, method.c_str());
}

// An item whose destinations are all known keeps its eight places, in every
// table, though another item of the database has a co-product in none.
void CliDestinationsTest::tablesOfAnItemWithoutAreAsBefore()
{
    const QString path = write({"Pet Food"});
    const QStringList item = itemOptions("Limousine");
    const std::vector<std::pair<QStringList, std::size_t>> tables = {
        {QStringList{"keys", path, "--by", "destination"} + item, destinations.size() * kKeyCount},
        {QStringList{"uncertainty", path, "--by", "destination", "--draws", "2"} + item,
         destinations.size() * kMethodNames.size()},
    };
    for (const auto &[arguments, rowCount] : tables) {
        const CliRun run = testsupport::runCliCommand(arguments);
        QCOMPARE(run.status, 0);
        QCOMPARE(testsupport::tableRows(run.out).size(), rowCount);
        QVERIFY(run.out.find(kInNoDestination) == std::string::npos);
    }
    const CliRun sensitivity =
        testsupport::runCliCommand(QStringList{"sensitivity", path, "--by", "destination"} + item);
    QCOMPARE(sensitivity.status, 0);
    QVERIFY(sensitivity.out.find(kInNoDestination) == std::string::npos);
}

// The report's table by destination has the row, each key adding up to 1 at the
// precision printed; a note names the co-products and their texts; the tables by
// co-product mark them, and "Pet food" records keep the label "Pet Food".
void CliDestinationsTest::reportRowNoteAndLabels()
{
    qputenv("SOURCE_DATE_EPOCH", "1800000000");
    const QString path = write({"Pet Food", "Pet fod"});
    const QString pdf = m_dir.filePath("report.pdf");
    const CliRun run =
        testsupport::runCliCommand(QStringList{"report", path, "--output", pdf} + itemOptions("Charolaise"));
    QCOMPARE(run.status, 0);
    QProcess pdftotext;
    pdftotext.start("pdftotext", {"-layout", pdf, "-"});
    QVERIFY(pdftotext.waitForFinished(60000));
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    const QStringList lines = text.split('\n');

    const int header = int(lines.indexOf(QRegularExpression("^\\s*Destination\\s+Biophysical.*")));
    QVERIFY(header >= 0);
    const QRegularExpression row("^\\s*(\\S.*?)\\s{2,}((?:\\d\\.\\d{4}\\s*){6})$");
    QStringList places;
    std::vector<double> totals(kKeyCount, 0.0);
    for (int l = header + 1; l < lines.size(); ++l) {
        const QRegularExpressionMatch m = row.match(lines[l]);
        if (!m.hasMatch())
            continue;
        places << m.captured(1);
        const QStringList numbers = m.captured(2).split(' ', Qt::SkipEmptyParts);
        for (std::size_t k = 0; k < kKeyCount; ++k)
            totals[k] += numbers[int(k)].toDouble();
        if (places.size() == int(kDestinationPlaces))
            break;
    }
    QCOMPARE(places.size(), int(kDestinationPlaces));
    QCOMPARE(places.front(), QString("Pet Food"));
    QCOMPARE(places.back(), toQString(kInNoDestination));
    // Nine numbers rounded to four decimals each.
    for (double total : totals)
        QVERIFY2(std::fabs(total - 1.0) <= 9 * 0.00005 + kRounding, qPrintable(QString::number(total, 'g', 17)));

    const QString flat = text.simplified();
    QVERIFY2(flat.contains("In no destination holds the shares"), qPrintable(flat));
    QVERIFY(flat.contains("Tripe, destination \"Pet Food\""));
    QVERIFY(flat.contains("Spleen, destination \"Pet fod\""));
    // In the shares by co-product; the inputs before them show the file's texts.
    const QStringList shares = lines.mid(int(lines.indexOf(QRegularExpression("^\\s*Shares by co-product.*"))));
    QVERIFY(shares.size() < lines.size());
    const auto lineOf = [&shares](const QString &coproduct) {
        return shares.filter(QRegularExpression("^\\s*" + coproduct + "\\s{2,}\\S")).value(0).simplified();
    };
    QVERIFY2(lineOf("Tripe").contains("Pet Food (in no destination)"), qPrintable(lineOf("Tripe")));
    QVERIFY2(lineOf("Spleen").contains("Pet fod (in no destination)"), qPrintable(lineOf("Spleen")));
    QVERIFY2(lineOf("Trimmings").contains("Pet Food") && !lineOf("Trimmings").contains("in no destination"),
             qPrintable(lineOf("Trimmings")));
}

QTEST_MAIN(CliDestinationsTest)
#include "tst_cli_destinations.moc"
