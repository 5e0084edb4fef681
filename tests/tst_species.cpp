// A species with a calculation of its own: the item's results and both studies
// must go by that calculation, the studies' base and every changed run or draw
// alike. Were a run to fall back on the shared calculation, a spread of 0 would
// show differences from the base.

#include "database_file.h"
#include "item_lists.h"
#include "sensitivity.h"
#include "species.h"
#include "test_support.h"
#include "uncertainty.h"

#include <QtTest>

#include <bit>
#include <cstdint>
#include <vector>

using namespace carvalis;

namespace {

// Every method shares the item by BW alone, which the shared model never does.
Expected<Alloc_fact> sharesByBW(const ItemInputs &inputs)
{
    // Each share is that co-product's BW over the sum of all BW, so the shares add to 1: BW of 300
    // and 100 give 0.75 and 0.25. The same vector fills all six methods of Alloc_fact, which is
    // what makes its results tell apart from the shared model.
    double total = 0.0;
    for (const CoproductFigures &c : inputs.coproducts)
        total += c.BW;
    std::vector<double> shares;
    for (const CoproductFigures &c : inputs.coproducts)
        shares.push_back(c.BW / total);
    return Alloc_fact{shares, shares, shares, shares, shares, shares};
}

// "Bovine" standing in with that calculation.
constexpr std::array<SpeciesEntry, 1> kBovineByBW = {{{"Bovine", sharesByBW}}};

// If the database does not open, this returns an empty list, so the count check in initTestCase
// fails instead of later code reading records that are not there.
std::vector<CoproductRecord> demoItem()
{
    const Expected<OpenedDatabase> db = openDatabase(testsupport::sourcePath("examples/demo-database.csv"));
    return db ? itemRecords(db->liste_finale, ItemKey{"Bovine", "Charolaise", "Jeune Bovin", "Stall"})
              : std::vector<CoproductRecord>{};
}

// Compares the bit patterns of the doubles rather than their values, so a difference in the last
// bit fails where == could pass, and -0.0 and 0.0 count as different. Only the outer sizes are
// checked; each row is walked by the length of a's row.
bool sameBits(const std::vector<MethodShares> &a, const std::vector<MethodShares> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t r = 0; r < a.size(); ++r)
        for (std::size_t m = 0; m < a[r].size(); ++m)
            if (std::bit_cast<std::uint64_t>(a[r][m]) != std::bit_cast<std::uint64_t>(b[r][m]))
                return false;
    return true;
}

} // namespace

class TestSpecies : public QObject {
    Q_OBJECT

private:
    // Filled once in initTestCase and read by every test slot, as are m_inputs and m_standIn.
    std::vector<CoproductRecord> m_demo;
    ItemInputs m_inputs;
    std::vector<MethodShares> m_standIn; // the stand-in's shares of the demo item, by co-product

private slots:
    void initTestCase()
    {
        m_demo = demoItem();
        QCOMPARE(m_demo.size(), std::size_t{22});
        Expected<ItemInputs> inputs = readItemInputs(m_demo);
        QVERIFY(inputs.ok());
        // m_inputs has to be set here, before sharesByBW and every later slot read it.
        m_inputs = std::move(*inputs);
        const ResultLayout layout(m_demo, ResultGrouping::ByCoproduct);
        m_standIn = layout.shares(*sharesByBW(m_inputs));
        const Expected<Alloc_fact> byTable = calculateBySpecies(m_demo, kBovineByBW);
        QVERIFY(byTable.ok());
        // Both checks are needed. This one shows that the table's function reaches the result
        // unchanged. The next shows that the shared calculation gives other shares for this item,
        // so a run that fell back on it would be caught.
        QVERIFY(sameBits(layout.shares(*byTable), m_standIn));
        QVERIFY(!sameBits(layout.shares(*calculateBySpecies(m_demo)), m_standIn));
    }

    void sensitivityRunsGoByTheSpeciesCalculation_data()
    {
        QTest::addColumn<double>("spread");
        // With a spread of 0, every changed figure equals its base, so each run must also match
        // study->base bit for bit.
        QTest::newRow("0%") << 0.0;
        QTest::newRow("10%") << 10.0;
    }

    void sensitivityRunsGoByTheSpeciesCalculation()
    {
        QFETCH(double, spread);
        const ResultLayout layout(m_demo, ResultGrouping::ByCoproduct);
        const Expected<SensitivityStudy> study = runSensitivity(m_demo, spread, layout, 2, {}, kBovineByBW);
        QVERIFY(study.ok());
        QVERIFY(sameBits(study->base, m_standIn));
        QCOMPARE(study->runs.size(), 2 * (10 + 5 * m_demo.size()));
        for (const SensitivityRun &run : study->runs) {
            // Each run's change is redone on a copy. figureOf returns a reference into changed, so
            // m_inputs stays as read, and the expected shares come from sharesByBW on the changed
            // figures.
            ItemInputs changed = m_inputs;
            double &figure = figureOf(changed, run.parameter);
            figure = changedValue(figure, spread, run.raised);
            QVERIFY(run.results.ok());
            // The failure message names the parameter whose run went astray.
            QVERIFY2(sameBits(*run.results, layout.shares(*sharesByBW(changed))),
                     QByteArray::fromStdString(parameterTitle(run.parameter)));
            if (spread == 0.0)
                QVERIFY(sameBits(*run.results, study->base));
        }
    }

    void drawsGoByTheSpeciesCalculation()
    {
        const ResultLayout layout(m_demo, ResultGrouping::ByCoproduct);
        // Every range has width 0, so each draw keeps the base figures and all 50 results should
        // equal m_standIn.
        const std::vector<FactorRange> ranges = uniformRanges(itemParameters(m_demo.size()).size(), 0.0);
        const Expected<UncertaintyStudy> study = runUncertainty(m_demo, ranges, 50, 7, layout, 2, {}, kBovineByBW);
        QVERIFY(study.ok());
        QCOMPARE(study->draws, std::size_t{50});
        QCOMPARE(study->failed, std::size_t{0});
        std::vector<MethodShares> means(m_standIn.size()), lowest(m_standIn.size()), highest(m_standIn.size());
        for (std::size_t r = 0; r < m_standIn.size(); ++r) {
            for (std::size_t m = 0; m < kMethodNames.size(); ++m) {
                means[r][m] = *study->summaries[r][m].mean;
                lowest[r][m] = *study->summaries[r][m].p2_5;
                highest[r][m] = *study->summaries[r][m].p97_5;
            }
        }
        // Mean and both percentiles must match bit for bit, which fails if even one draw went
        // through the shared calculation.
        QVERIFY(sameBits(means, m_standIn));
        QVERIFY(sameBits(lowest, m_standIn));
        QVERIFY(sameBits(highest, m_standIn));
    }
};

QTEST_GUILESS_MAIN(TestSpecies)
#include "tst_species.moc"
