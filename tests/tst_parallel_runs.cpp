// The task runner: every task once, results in task order whatever the number
// of threads, a cancelled run reported as such, a task's exception passed on.

#include "parallel_runs.h"

#include <QtTest>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace carvalis;

class TestParallelRuns : public QObject {
    Q_OBJECT

private slots:
    void resultsInTaskOrder_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<unsigned>("jobs");
        QTest::newRow("no tasks") << 0 << 2u;
        QTest::newRow("one job") << 1000 << 1u;
        QTest::newRow("zero jobs count as one") << 10 << 0u;
        QTest::newRow("two jobs") << 1000 << 2u;
        QTest::newRow("more jobs than tasks") << 3 << 8u;
    }

    void resultsInTaskOrder()
    {
        QFETCH(int, count);
        QFETCH(unsigned, jobs);
        std::vector<std::atomic<int>> calls(static_cast<std::size_t>(count));
        RunControl control;
        const auto results = runInOrder(
            static_cast<std::size_t>(count), jobs,
            [&](std::size_t i) {
                ++calls[i];
                return std::to_string(i * i);
            },
            &control);
        QVERIFY(results.has_value());
        QCOMPARE(results->size(), static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < results->size(); ++i) {
            QCOMPARE((*results)[i], std::to_string(i * i));
            QCOMPARE(calls[i].load(), 1);
        }
        QCOMPARE(control.finished.load(), static_cast<std::size_t>(count));
    }

    void twoJobsUseTwoThreads()
    {
        std::atomic<int> waiting{0};
        // Each task waits until both have started: one thread alone would never finish.
        const bool done = runTasks(2, 2, [&](std::size_t) {
            ++waiting;
            for (int spin = 0; waiting.load() < 2 && spin < 5'000'000; ++spin)
                std::this_thread::yield();
        });
        QVERIFY(done);
        QCOMPARE(waiting.load(), 2);
    }

    void cancelStopsBeforeTheNextTask()
    {
        RunControl control;
        const auto results = runInOrder(
            1000, 2,
            [&](std::size_t i) {
                if (i == 10)
                    control.cancel = true;
                return i;
            },
            &control);
        QVERIFY(!results.has_value());
        QVERIFY(control.finished.load() < 1000);
    }

    void exceptionIsPassedOn()
    {
        bool thrown = false;
        try {
            runTasks(100, 2, [](std::size_t i) {
                if (i == 42)
                    throw std::runtime_error("task 42");
            });
        } catch (const std::runtime_error &error) {
            thrown = std::string(error.what()) == "task 42";
        }
        QVERIFY(thrown);
    }
};

QTEST_GUILESS_MAIN(TestParallelRuns)
#include "tst_parallel_runs.moc"
