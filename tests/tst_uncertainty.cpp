// The Monte Carlo study: reproducible draws whatever the number of jobs, exact
// statistics where nothing varies, ranges files refused with their lines, and
// failing draws counted.

#include "database_file.h"
#include "item_lists.h"
#include "item_parameters.h"
#include "item_results.h"
#include "number_format.h"
#include "record_io.h"
#include "test_support.h"
#include "uncertainty.h"

#include <QTemporaryDir>
#include <QtTest>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace carvalis;
using testsupport::CliRun;
using testsupport::FixtureRecord;

// Registers std::string and std::vector<double> with Qt's meta-type system, so that
// QTest::addColumn and QFETCH can carry them as data-row columns in summaries, rangesFile and
// rangesRefusals.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<double>)

namespace {

// The four key fields must name the same item as demoItemOptions. Several tests compare library
// results computed from m_demo with what the command prints for those options.
const ItemKey kDemoItem{"Bovine", "Charolaise", "Jeune Bovin", "Stall"};

// Opens the demo database and keeps this item's records. If opening fails it returns an empty
// vector, which initTestCase then refuses through its size check, so later tests never index into
// nothing.
std::vector<CoproductRecord> demoItem()
{
    const Expected<OpenedDatabase> db = openDatabase(testsupport::sourcePath("examples/demo-database.csv"));
    return db ? itemRecords(db->liste_finale, kDemoItem) : std::vector<CoproductRecord>{};
}

// The command-line form of kDemoItem. It is appended to each uncertainty command so that the
// command works on the same records as m_demo.
QStringList demoItemOptions()
{
    return {"--species", "Bovine", "--breed", "Charolaise", "--category", "Jeune Bovin", "--rearing", "Stall"};
}

QString demoDatabase() { return testsupport::sourcePath("examples/demo-database.csv"); }

// Compares the 64-bit patterns rather than the values. QCOMPARE on doubles allows a fuzzy margin,
// whereas this demands every bit, so it also tells 0.0 from -0.0 and a one-ulp drift from
// equality.
bool sameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Applies the ranges text to ranges in place and returns any problem as an optional. An empty
// optional means the text was accepted.
std::optional<Problem> rangesProblem(const std::string &text, const std::vector<CoproductRecord> &records,
                                     std::vector<FactorRange> &ranges)
{
    return testsupport::problemOf(applyRangesText(text, records, ranges));
}

} // namespace

// Each slot with a _data companion runs once per row. The rows rely on m_demo, filled once by
// initTestCase, and the command tests write their files into m_dir.
class TestUncertainty : public QObject {
    Q_OBJECT

private:
    // Scratch directory for output and ranges files. rangesFile and rangesRefusals both write
    // ranges.csv here, and each row overwrites the last.
    QTemporaryDir m_dir;
    std::vector<CoproductRecord> m_demo;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_demo = demoItem();
        // Later tests hard-code 22 results, as in itemParameters(22), 1 + 22 * 3 table lines and
        // uncertaintyBytes(22, 1000). A change in the demo item therefore has to fail here first.
        QCOMPARE(m_demo.size(), std::size_t{22});
    }

    // The numbers of the documented generator, worked out apart from this code:
    // a change of generator changes every published result, so it must be seen.
    void generatorIsTheDocumentedOne_data()
    {
        QTest::addColumn<quint64>("seed");
        QTest::addColumn<quint64>("draw");
        QTest::addColumn<quint64>("first");
        QTest::addColumn<quint64>("second");
        QTest::addColumn<double>("thirdUniform");
        // Each row fixes, for a seed and a draw index, the first two raw 64-bit outputs and the
        // third output taken as a uniform double. All three are compared exactly, so any change in
        // the stream shows.
        QTest::newRow("seed 1, draw 0") << quint64(1) << quint64(0) << quint64(0xbed39bb864d51ef8ULL)
                                        << quint64(0x2570d86f5d876711ULL) << 0.7032363585636475;
        QTest::newRow("seed 1, draw 1") << quint64(1) << quint64(1) << quint64(0x7599be53a9c3c19fULL)
                                        << quint64(0xe60b38bddd9b7254ULL) << 0.42558698157706;
        QTest::newRow("seed 42, draw 7") << quint64(42) << quint64(7) << quint64(0xb3c8e43fcd21f77dULL)
                                         << quint64(0xe8f1392c55a95b30ULL) << 0.34006562023469644;
    }

    void generatorIsTheDocumentedOne()
    {
        QFETCH(quint64, seed);
        QFETCH(quint64, draw);
        QFETCH(quint64, first);
        QFETCH(quint64, second);
        QFETCH(double, thirdUniform);
        // The generator is built from the seed and the draw index together. A draw's numbers
        // therefore do not depend on which job runs it or in what order.
        DrawRandom random(seed, draw);
        QCOMPARE(quint64(random.next()), first);
        QCOMPARE(quint64(random.next()), second);
        // The uniform is checked bit for bit, because a fuzzy compare would hide a change in how
        // 64 bits become a double.
        QVERIFY(sameBits(random.uniform(), thirdUniform));
    }

    void factors_data()
    {
        QTest::addColumn<int>("distribution");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("u");
        QTest::addColumn<double>("factor");
        // The rows follow low + u × (high − low) for uniform, and for triangular the inverse
        // distribution function with its mode at 1. For 0.5 to 1.5 the split lies at u = (1 − 0.5)
        // / 1 = 0.5. So u = 0.125 gives 0.5 + √(0.125 × 1 × 0.5) = 0.75, and u = 0.875 gives 1.5 −
        // √(0.125 × 1 × 0.5) = 1.25.
        const int uniform = int(Distribution::Uniform), triangular = int(Distribution::Triangular);
        QTest::newRow("uniform, lowest") << uniform << 0.9 << 1.1 << 0.0 << 0.9;
        QTest::newRow("uniform, middle") << uniform << 0.5 << 1.5 << 0.5 << 1.0;
        QTest::newRow("uniform, no spread") << uniform << 1.0 << 1.0 << 0.73 << 1.0;
        QTest::newRow("triangular, lowest") << triangular << 0.5 << 1.5 << 0.0 << 0.5;
        QTest::newRow("triangular, at the mode") << triangular << 0.5 << 1.5 << 0.5 << 1.0;
        QTest::newRow("triangular, lower side") << triangular << 0.5 << 1.5 << 0.125 << 0.75;
        QTest::newRow("triangular, upper side") << triangular << 0.5 << 1.5 << 0.875 << 1.25;
        // With Low at 1 the split (1 − 1) / 1 is 0, so every u takes the upper side: 2 − √(0.25 ×
        // 1 × 1) = 1.5. The next row mirrors it, with the split at 1 and 0 + √(0.25 × 1 × 1) =
        // 0.5.
        QTest::newRow("triangular, mode at low") << triangular << 1.0 << 2.0 << 0.75 << 1.5;
        QTest::newRow("triangular, mode at high") << triangular << 0.0 << 1.0 << 0.25 << 0.5;
        // When Low equals High, the factor must be that value whatever u is, for both
        // distributions.
        QTest::newRow("triangular, no spread") << triangular << 1.0 << 1.0 << 0.3 << 1.0;
    }

    void factors()
    {
        QFETCH(int, distribution);
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(double, u);
        QFETCH(double, factor);
        QCOMPARE(factorFor(FactorRange{Distribution(distribution), low, high}, u), factor);
    }

    // Whatever bounds a double can hold, a triangular factor lies in [Low, High]
    // and is the inverse distribution function's value: where (High - Low) ×
    // (High - 1) overflows, the factor must not be -inf.
    void triangularFactorsStayWithinTheirBounds_data()
    {
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        const double largest = std::numeric_limits<double>::max();
        // 1.4e154 squared is about 1.96e308, above the largest double (about 1.8e308). So (High −
        // Low) × (High − 1) overflows to infinity here, although each term alone is finite.
        QTest::newRow("High 1.4e154") << 0.5 << 1.4e154;
        QTest::newRow("Low 0, High 1.4e154") << 0.0 << 1.4e154;
        QTest::newRow("High the largest double") << 0.5 << largest;
        QTest::newRow("Low 1, High the largest double") << 1.0 << largest;
        QTest::newRow("Low 1, High 1e20") << 1.0 << 1e20;
        // The least subnormal Low and a High one ulp above 1 probe the other extreme, where the
        // split point or High − 1 is nearly 0.
        QTest::newRow("Low the least subnormal") << std::numeric_limits<double>::denorm_min() << 2.0;
        QTest::newRow("High one step above 1") << 0.5 << std::nextafter(1.0, 2.0);
    }

    void triangularFactorsStayWithinTheirBounds()
    {
        QFETCH(double, low);
        QFETCH(double, high);
        const FactorRange range{Distribution::Triangular, low, high};
        // Above the mode, the factor by a grouping that cannot overflow.
        const auto upperSide = [&](double u) {
            // Each of the three square roots is at most about √High, and their product at most
            // about High. So nothing overflows where the product taken under a single root would.
            return high - std::sqrt(1.0 - u) * std::sqrt(high - low) * std::sqrt(high - 1.0);
        };
        // 0x1p-53 is 2⁻⁵³, and 1 − 0x1p-53 is the largest double below 1. The extreme u values are
        // thus probed besides the 10,000 generated from seed 3.
        std::vector<double> us{0.0, 0x1p-53, 0.25, 0.5, 0.75, 1.0 - 0x1p-53};
        DrawRandom random(3, 0);
        for (int i = 0; i < 10'000; ++i)
            us.push_back(random.uniform());
        for (const double u : us) {
            const double factor = factorFor(range, u);
            // The bounds are checked for every u, including those never compared with the
            // reference.
            if (!(low <= factor && factor <= high))
                QFAIL(qPrintable(QString("u = %1 gives %2").arg(u, 0, 'g', 17).arg(factor, 0, 'g', 17)));
            // Only u on the upper side of the split, and also at least 0.75, are compared with
            // upperSide. Below that, only the bounds are checked.
            if (u >= 0.75 && u >= (1.0 - low) / (high - low)) {
                const double expected = upperSide(u);
                // The allowance scales with High, since near the largest double an absolute
                // tolerance would be smaller than one ulp.
                if (std::abs(factor - expected) > 1e-14 * high)
                    QFAIL(qPrintable(QString("u = %1 gives %2, not %3")
                                         .arg(u, 0, 'g', 17).arg(factor, 0, 'g', 17).arg(expected, 0, 'g', 17)));
            }
        }
    }

    // For ordinary ranges, every bit of a triangular factor is what the formula
    // gave before overflow was guarded against: published results stay as they were.
    void ordinaryTriangularFactorsAreUnchanged_data()
    {
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::newRow("0.5 to 1.5") << 0.5 << 1.5;
        QTest::newRow("0.9 to 1.1") << 0.9 << 1.1;
        QTest::newRow("0.8 to 1.3") << 0.8 << 1.3;
        QTest::newRow("0.999 to 1.001") << 0.999 << 1.001;
        QTest::newRow("0 to 1, the mode at High") << 0.0 << 1.0;
        QTest::newRow("1 to 2, the mode at Low") << 1.0 << 2.0;
        QTest::newRow("0.1 to 10") << 0.1 << 10.0;
        QTest::newRow("0.01 to 1000") << 0.01 << 1000.0;
    }

    void ordinaryTriangularFactorsAreUnchanged()
    {
        QFETCH(double, low);
        QFETCH(double, high);
        // A reference copy of the single-root formula with the mode c fixed at 1. Its products can
        // overflow for huge bounds, so it is used only on the ordinary ranges of this test.
        const auto formerFactor = [](double a, double b, double u) {
            const double c = 1.0;
            if (u < (c - a) / (b - a))
                return a + std::sqrt((u * (b - a)) * (c - a));
            return b - std::sqrt(((1.0 - u) * (b - a)) * (b - c));
        };
        // Two extreme u values plus 200,000 generated from seed 11. A single differing bit fails
        // the row and names that u.
        std::vector<double> us{0.0, 0x1p-53, 1.0 - 0x1p-53};
        DrawRandom random(11, 0);
        for (int i = 0; i < 200'000; ++i)
            us.push_back(random.uniform());
        for (const double u : us)
            if (!sameBits(factorFor(FactorRange{Distribution::Triangular, low, high}, u), formerFactor(low, high, u)))
                QFAIL(qPrintable(QString("u = %1 changed").arg(u, 0, 'g', 17)));
    }

    void summaries_data()
    {
        QTest::addColumn<std::vector<double>>("values");
        QTest::addColumn<double>("mean");
        QTest::addColumn<double>("deviation"); // NaN: none
        QTest::addColumn<double>("p2_5");
        QTest::addColumn<double>("p50");
        QTest::addColumn<double>("p97_5");
        // Summed naively, 1000 times 0.1 divided by 1000 is not 0.1.
        QTest::newRow("1000 equal values") << std::vector<double>(1000, 0.1) << 0.1 << 0.0 << 0.1 << 0.1 << 0.1;
        // 1/3 has no exact binary form, so seven equal thirds catch a mean that drifts by one ulp.
        // The mean is compared with sameBits.
        QTest::newRow("7 equal thirds") << std::vector<double>(7, 1.0 / 3) << 1.0 / 3 << 0.0 << 1.0 / 3 << 1.0 / 3
                                        << 1.0 / 3;
        // A single value has no standard deviation, which the NaN in the row marks. Its three
        // percentiles all collapse to that value.
        QTest::newRow("one value") << std::vector<double>{0.25} << 0.25 << std::nan("") << 0.25 << 0.25 << 0.25;
        // Sorted, the values are 1, 2, 3, 4 and the mean is 2.5. The squared deviations 2.25 +
        // 0.25 + 0.25 + 2.25 = 5, divided by n − 1 = 3, give √(5/3). Percentiles interpolate at
        // position p × (n − 1): 0.075 gives 1.075, 1.5 gives 2.5 and 2.925 gives 3.925.
        QTest::newRow("four values, any order") << std::vector<double>{4, 1, 3, 2} << 2.5 << std::sqrt(5.0 / 3)
                                                << 1.075 << 2.5 << 3.925;
    }

    void summaries()
    {
        QFETCH(std::vector<double>, values);
        QFETCH(double, mean);
        QFETCH(double, deviation);
        QFETCH(double, p2_5);
        QFETCH(double, p50);
        QFETCH(double, p97_5);
        const Summary s = summarise(values);
        // Mean and median must match bit for bit. The deviation and the outer percentiles go
        // through QCOMPARE's fuzzy double comparison.
        QVERIFY(sameBits(*s.mean, mean));
        // The NaN in the deviation column decides whether a deviation must exist at all.
        QCOMPARE(s.standardDeviation.has_value(), !std::isnan(deviation));
        if (s.standardDeviation)
            QCOMPARE(*s.standardDeviation, deviation);
        QCOMPARE(*s.p2_5, p2_5);
        QVERIFY(sameBits(*s.p50, p50));
        QCOMPARE(*s.p97_5, p97_5);
        // An empty sample yields no mean rather than a division by zero count.
        QVERIFY(!summarise({}).mean);
    }

    // A run whose draws would not fit in memory is refused before it starts,
    // with its need and what would fit.
    void runsThatWouldNotFitAreRefused_data()
    {
        QTest::addColumn<qulonglong>("results");
        QTest::addColumn<qulonglong>("draws");
        QTest::addColumn<qulonglong>("available");
        QTest::addColumn<QString>("message"); // empty: the run fits
        // The figures agree with 22 × 24 + 16 = 544 bytes per draw. So 1000 draws need exactly
        // 544,000 bytes and just fit. With one byte fewer, 543,999 / 544 leaves room for 999 whole
        // draws.
        QTest::newRow("just fits") << 22ull << 1000ull << 544'000ull << QString();
        QTest::newRow("one byte short")
            << 22ull << 1000ull << 543'999ull
            << "an uncertainty run of 1,000 draws over 22 results needs about 544.0 kB of memory (24 bytes per result "
               "and draw), more than the 544.0 kB left: at most 999 draws fit, or the 1,000 draws by destination "
               "(--by destination)";
        // By the same reckoning, 2000 × 24 + 16 = 48,016 bytes per draw, or about 48.0 GB for a
        // million draws. And 4,000,000,000 / 48,016 leaves 83,305 whole draws.
        QTest::newRow("2,000 co-products, a million draws")
            << 2000ull << 1'000'000ull << 4'000'000'000ull
            << "an uncertainty run of 1,000,000 draws over 2,000 results needs about 48.0 GB of memory (24 bytes per "
               "result and draw), more than the 4.0 GB left: at most 83,305 draws fit, or the 1,000,000 draws by "
               "destination (--by destination)";
        // Here 8 × 24 + 16 = 208 bytes per draw already exceed the 100 available, so the message
        // stops at "not even one draw fits". The sizes are shown in kB of 1000 bytes, so 2080
        // bytes read as 2.1 kB and 100 as 0.1 kB.
        QTest::newRow("by destination, not even one draw")
            << 8ull << 10ull << 100ull
            << "an uncertainty run of 10 draws over 8 results needs about 2.1 kB of memory (24 bytes per result and "
               "draw), more than the 0.1 kB left: not even one draw fits";
    }

    void runsThatWouldNotFitAreRefused()
    {
        QFETCH(qulonglong, results);
        QFETCH(qulonglong, draws);
        QFETCH(qulonglong, available);
        QFETCH(QString, message);
        // A fixed check of the byte count itself, the same for every row.
        QCOMPARE(uncertaintyBytes(22, 1000), std::uint64_t{544'000});
        const Outcome fits = checkUncertaintyFits(results, draws, available);
        QCOMPARE(QString::fromStdString(fits ? std::string() : fits.problem().message), message);
        if (!fits)
            QCOMPARE(fits.problem().kind, ProblemKind::File);
        // When the available memory is unknown (nullopt), every row's run is accepted.
        QVERIFY(checkUncertaintyFits(results, draws, std::nullopt).ok());
    }

    // With a spread of 0 every draw is the point result, and so is every statistic.
    void spreadZeroGivesThePointResult_data()
    {
        QTest::addColumn<int>("grouping");
        QTest::newRow("by co-product") << int(ResultGrouping::ByCoproduct);
        QTest::newRow("by destination") << int(ResultGrouping::ByDestination);
    }

    void spreadZeroGivesThePointResult()
    {
        QFETCH(int, grouping);
        const ResultLayout layout(m_demo, ResultGrouping(grouping));
        // The point result for each result and method, grouped by the same layout, is the
        // reference that every statistic must equal.
        const std::vector<MethodShares> point = layout.shares(*calculateBySpecies(m_demo));
        // In rangesFile a spread of 10 gives Low 0.9 and High 1.1, so a spread of 0 gives Low =
        // High = 1 for every parameter. Every factor is then 1 and every draw repeats the point
        // result.
        const std::vector<FactorRange> ranges = uniformRanges(itemParameters(m_demo.size()).size(), 0.0);
        const Expected<UncertaintyStudy> study = runUncertainty(m_demo, ranges, 300, 7, layout, 2);
        QVERIFY(study.ok());
        QCOMPARE(study->draws, std::size_t{300});
        QCOMPARE(study->failed, std::size_t{0});
        for (std::size_t r = 0; r < point.size(); ++r) {
            // Three methods per result, matching the three table rows per result that the command
            // prints.
            for (std::size_t m = 0; m < 3; ++m) {
                const Summary &s = study->summaries[r][m];
                for (const std::optional<double> &statistic : {s.mean, s.p2_5, s.p50, s.p97_5})
                    QVERIFY(sameBits(*statistic, point[r][m]));
                // The deviation of identical draws must be 0.
                QCOMPARE(*s.standardDeviation, 0.0);
            }
        }
    }

    void oneAndTwoJobsGiveTheSameBytes_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("by co-product") << QStringList{"--draws", "400", "--spread", "20"};
        QTest::newRow("by destination, wide spread")
            << QStringList{"--draws", "300", "--spread", "60", "--by", "destination"};
    }

    void oneAndTwoJobsGiveTheSameBytes()
    {
        QFETCH(QStringList, options);
        // The runs differ only in --jobs, and stdout and stderr must be byte-identical. Splitting
        // the draws across jobs may therefore change no result and no message.
        const QStringList command = QStringList{"uncertainty", demoDatabase()} + demoItemOptions() + options;
        const CliRun one = testsupport::runCliCommand(command + QStringList{"--jobs", "1"});
        const CliRun two = testsupport::runCliCommand(command + QStringList{"--jobs", "2"});
        QCOMPARE(one.status, 0);
        QCOMPARE(two.status, 0);
        QVERIFY(one.out == two.out);
        QVERIFY(one.err == two.err);
        // Another seed must change the output. Otherwise the equality above could come from a seed
        // that is ignored.
        const CliRun otherSeed = testsupport::runCliCommand(command + QStringList{"--seed", "99"});
        QCOMPARE(otherSeed.status, 0);
        QVERIFY(otherSeed.out != one.out);
    }

    void commandTable()
    {
        // No --draws, --seed or --spread is given, so the command uses its defaults.
        const CliRun run = testsupport::runCliCommand(QStringList{"uncertainty", demoDatabase()} + demoItemOptions());
        QCOMPARE(run.status, 0);
        QCOMPARE(run.err, std::string());
        const std::vector<std::string> lines = testsupport::linesOf(run.out);
        QCOMPARE(QString::fromStdString(lines.front()),
                 QString("Co-product;Method;Mean;Standard deviation;P2.5;P50;P97.5;Draws;Failed draws"));
        // One header line plus one row per method for each of the 22 co-products.
        QCOMPARE(lines.size(), std::size_t{1 + 22 * 3});
        // The defaults: 1000 draws, seed 1, spread 10 %.
        const ResultLayout layout(m_demo, ResultGrouping::ByCoproduct);
        // Rebuilds the table through the library with the default values and requires the same
        // bytes as the command's output.
        const Expected<UncertaintyStudy> study = runUncertainty(
            m_demo, uniformRanges(itemParameters(22).size(), 10.0), 1000, 1, layout, 1);
        QVERIFY(study.ok());
        RecordWriter expected;
        addUncertaintyHeader(expected, layout);
        addUncertaintyRows(expected, *study, layout);
        QVERIFY(run.out == expected.bytes());
        // On the first data row, all 1000 draws succeeded and none failed.
        QVERIFY(lines[1].ends_with(";1000;0"));

        // With --output the table goes to the file and stdout stays empty. The file must hold the
        // same bytes as the printed table.
        const QString output = m_dir.filePath("uncertainty.csv");
        const CliRun toFile =
            testsupport::runCliCommand(QStringList{"uncertainty", demoDatabase(), "--output", output} + demoItemOptions());
        QCOMPARE(toFile.status, 0);
        QCOMPARE(toFile.out, std::string());
        QVERIFY(testsupport::readBytes(output) == run.out);
    }

    // A spread of 100 % lets factors reach 0: some draws fail, are counted, and
    // the first is named.
    void failingDrawsAreCounted()
    {
        const ResultLayout layout(m_demo, ResultGrouping::ByDestination);
        // A spread of 100 gives Low 0 and High 2 for every parameter, so some factors come close
        // to 0 and their draws fail.
        const Expected<UncertaintyStudy> study =
            runUncertainty(m_demo, uniformRanges(itemParameters(22).size(), 100.0), 200, 1, layout, 2);
        QVERIFY(study.ok());
        QVERIFY(study->failed > 0);
        QVERIFY(study->draws > 0);
        // draws counts only the successful draws. Together with failed it makes the 200 requested.
        QCOMPARE(study->draws + study->failed, std::size_t{200});
        QVERIFY(study->firstFailure.has_value());

        // The command runs with the default seed 1, the same as the library run above, so its
        // counts must equal the study's.
        const CliRun run = testsupport::runCliCommand(QStringList{"uncertainty", demoDatabase(), "--spread", "100", "--draws",
                                                           "200", "--by", "destination"}
                                               + demoItemOptions());
        QCOMPARE(run.status, 0);
        const std::string counts = ";" + std::to_string(study->draws) + ";" + std::to_string(study->failed);
        const std::vector<std::string> lines = testsupport::linesOf(run.out);
        // Grouped by destination, the table has 8 results × 3 methods plus the header.
        QCOMPARE(lines.size(), std::size_t{1 + 8 * 3});
        for (std::size_t i = 1; i < lines.size(); ++i)
            QVERIFY(lines[i].ends_with(counts));
        // The failure is a warning on stderr while the exit status stays 0. firstFailedDraw counts
        // from 0, so the message adds 1 to it.
        QCOMPARE(QString::fromStdString(run.err),
                 QString::fromStdString("carvalis-cli: Bovine / Charolaise / Jeune Bovin / Stall: "
                                        + std::to_string(study->failed) + " of 200 draws failed; the first, draw "
                                        + std::to_string(*study->firstFailedDraw + 1) + ": "
                                        + study->firstFailure->message + "\n"));
    }

    void rangesFile_data()
    {
        QTest::addColumn<std::string>("header");
        // The header and every row end in CR LF.
        const std::string header = "Parameter;Of co-product;Distribution;Low;High\r\n";
        QTest::newRow("as written") << header;
        // As spreadsheet programs save "CSV UTF-8".
        QTest::newRow("after a byte-order mark") << "\xEF\xBB\xBF" + header;
    }

    void rangesFile()
    {
        QFETCH(std::string, header);
        std::vector<FactorRange> ranges = uniformRanges(itemParameters(22).size(), 10.0);
        // The name of co-product index 3 of the demo item. The row naming it must set only that
        // co-product's Value.
        const std::string coproduct = m_demo[3][Coproduct];
        // An item parameter leaves Of co-product empty, while a co-product parameter names one.
        const std::string text = header + "Gompertz Coeff.;;triangular;0.8;1.3\r\n"
                                 "Value;" + coproduct + ";uniform;0.5;2\r\n";
        QVERIFY(!rangesProblem(text, m_demo, ranges));
        const std::vector<ItemParameter> parameters = itemParameters(22);
        for (std::size_t k = 0; k < parameters.size(); ++k) {
            const FactorRange &range = ranges[k];
            // The test relies on Gompertz Coeff. being parameter 0 in itemParameters order.
            if (k == 0) {
                QVERIFY(range.distribution == Distribution::Triangular && range.low == 0.8 && range.high == 1.3);
            } else if (parameters[k].coproduct == 3 && parameters[k].field == Value) {
                QVERIFY(range.distribution == Distribution::Uniform && range.low == 0.5 && range.high == 2.0);
            } else {
                // Parameters the file does not name keep the 10 % default, 1 − 0.1 to 1.1.
                QVERIFY(range.distribution == Distribution::Uniform && range.low == 1.0 - 0.1 && range.high == 1.1);
            }
        }

        // The command reads the file alike.
        const QString path = m_dir.filePath("ranges.csv");
        testsupport::writeBytes(path, text);
        // --draws 10 keeps the run short. The command must accept the same file with no message at
        // all.
        const CliRun run = testsupport::runCliCommand(
            QStringList{"uncertainty", demoDatabase(), "--ranges", path, "--draws", "10"} + demoItemOptions());
        QCOMPARE(QString::fromStdString(run.err), QString());
        QCOMPARE(run.status, 0);
    }

    void rangesRefusals_data()
    {
        QTest::addColumn<std::string>("rows");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("message");
        const std::string good = "EBW0;;uniform;0.9;1.1\r\n";
        QTest::newRow("header") << std::string("Parameter;Of co-product;Distribution;Low\r\n") << 1
                                << "the header must be Parameter;Of co-product;Distribution;Low;High";
        QTest::newRow("header, empty line") << std::string("\r\n") << 1
                                            << "the header must be Parameter;Of co-product;Distribution;Low;High";
        QTest::newRow("header, empty file") << std::string() << 1
                                            << "the header must be Parameter;Of co-product;Distribution;Low;High";
        // Refused at the first line end, before the rest is split.
        QTest::newRow("header, a run of line ends") << std::string(10'000'000, '\n') << 1
                                                    << "the header must be Parameter;Of co-product;Distribution;Low;High";
        QTest::newRow("a run of line ends after the header")
            << std::string(10'000'000, '\n') << 2
            << "0 fields where a row has 5: Parameter;Of co-product;Distribution;Low;High";
        QTest::newRow("field count") << good + "EBWm;;uniform;0.9\r\n" << 3
                                     << "4 fields where a row has 5: Parameter;Of co-product;Distribution;Low;High";
        QTest::newRow("water takes no part") << good + "Water (%);Blood;uniform;0.9;1.1\r\n" << 3
                                             << "\"Water (%)\" is not a parameter that takes part in the calculation";
        QTest::newRow("FATsl takes no part") << std::string("FATsl;;uniform;0.9;1.1\r\n") << 2
                                             << "\"FATsl\" is not a parameter that takes part in the calculation";
        QTest::newRow("item parameter of a co-product")
            << std::string("Rwp;Blood;uniform;0.9;1.1\r\n") << 2
            << "\"Rwp\" is a parameter of the item: its Of co-product must be empty";
        QTest::newRow("co-product parameter without one")
            << good + "BW (%);;uniform;0.9;1.1\r\n" << 3
            << "\"BW (%)\" is a parameter of each co-product: Of co-product must name one";
        QTest::newRow("no such co-product") << std::string("Value;Horns;uniform;0.9;1.1\r\n") << 2
                                            << "the item has no co-product \"Horns\"";
        QTest::newRow("distribution") << good + "EBWm;;normal;0.9;1.1\r\n" << 3
                                      << "the distribution \"normal\" is neither \"uniform\" nor \"triangular\"";
        // A decimal comma is refused: "0,9" is not a number.
        QTest::newRow("low not a number") << std::string("EBWm;;uniform;0,9;1.1\r\n") << 2 << "Low \"0,9\" is not a number";
        QTest::newRow("high infinite") << std::string("EBWm;;uniform;0.9;inf\r\n") << 2 << "High \"inf\" is not a finite number";
        QTest::newRow("negative factor") << std::string("EBWm;;uniform;-0.5;1.1\r\n") << 2
                                         << "Low \"-0.5\" is below 0: a factor cannot be negative";
        QTest::newRow("low above high") << std::string("EBWm;;uniform;1.2;1.1\r\n") << 2 << "Low \"1.2\" is above High \"1.1\"";
        // The mode sits at 1, so a triangular range must satisfy Low ≤ 1 ≤ High. Here 1.1 to 1.5
        // is refused, although it would pass as uniform.
        QTest::newRow("triangular without 1")
            << std::string("EBWm;;triangular;1.1;1.5\r\n") << 2
            << "a triangular distribution has its mode at 1, so Low must be at most 1 and High at least 1";
        QTest::newRow("set twice") << good + "EBWm;;uniform;0.9;1.1\r\n" + good << 4
                                   << "\"EBW0\" is set already on line 2";
    }

    void rangesRefusals()
    {
        QFETCH(std::string, rows);
        QFETCH(int, line);
        QFETCH(QString, message);
        const std::string header = message.startsWith("the header") ? "" : "Parameter;Of co-product;Distribution;Low;High\r\n";
        std::vector<FactorRange> ranges = uniformRanges(itemParameters(22).size(), 10.0);
        const std::vector<FactorRange> before = ranges;
        const std::optional<Problem> problem = rangesProblem(header + rows, m_demo, ranges);
        QVERIFY(problem.has_value());
        QCOMPARE(QString::fromStdString(problem->message), message);
        QCOMPARE(int(problem->line), line);
        // Only the size and entry 1 are compared with the copy taken before.
        QVERIFY(ranges.size() == before.size() && ranges[1].low == before[1].low); // left as it was

        // The command names the file and the line, and writes nothing.
        const QString path = m_dir.filePath("ranges.csv");
        testsupport::writeBytes(path, header + rows);
        const CliRun run = testsupport::runCliCommand(QStringList{"uncertainty", demoDatabase(), "--ranges", path}
                                               + demoItemOptions());
        // Content refused in a ranges file exits with 1, unlike the status 2 of refused arguments.
        // Nothing is written to stdout, and the message is prefixed with path:line.
        QCOMPARE(run.status, 1);
        QCOMPARE(run.out, std::string());
        QCOMPARE(QString::fromStdString(run.err),
                 "carvalis-cli: " + path + ":" + QString::number(line) + ": " + message + "\n");
    }

    void refusedArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // --draws accepts whole numbers from 1 to 1000000 only, so 0 and 2.5 are both refused with
        // status 2.
        QTest::newRow("no draws") << QStringList{"--draws", "0"} << 2
                                  << "--draws needs a whole number from 1 to 1000000, not 0";
        QTest::newRow("draws not whole") << QStringList{"--draws", "2.5"} << 2
                                         << "--draws needs a whole number from 1 to 1000000, not 2.5";
        // 18446744073709551616 is 2⁶⁴, one past the largest unsigned 64-bit value.
        QTest::newRow("seed too large") << QStringList{"--seed", "18446744073709551616"} << 2
                                        << "--seed needs a whole number from 0 to 18446744073709551615";
        QTest::newRow("jobs") << QStringList{"--jobs", "two"} << 2 << "--jobs needs a whole number from 1 to 1024";
        QTest::newRow("missing ranges file") << QStringList{"--ranges", "/nonexistent/ranges.csv"} << 2
                                             << "/nonexistent/ranges.csv: no such file";
        // An ordinary file whose reading fails (its first page is never mapped):
        // the system's fault, not the content's.
        QTest::newRow("ranges file that cannot be read") << QStringList{"--ranges", "/proc/self/mem"} << 2
                                                         << "/proc/self/mem: the file cannot be read";
    }

    void refusedArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, message);
        const CliRun run = testsupport::runCliCommand(QStringList{"uncertainty", demoDatabase()} + demoItemOptions() + arguments);
        QCOMPARE(run.status, status);
        QCOMPARE(run.out, std::string());
        // The output must contain the message rather than equal it, so any prefix before it is
        // allowed. On failure, stderr is shown.
        QVERIFY2(QString::fromStdString(run.err).contains(message), run.err.c_str());
    }
};

// QTEST_GUILESS_MAIN builds main around a QCoreApplication. The moc include supplies the
// meta-object code for the Q_OBJECT class defined in this .cpp.
QTEST_GUILESS_MAIN(TestUncertainty)
#include "tst_uncertainty.moc"
