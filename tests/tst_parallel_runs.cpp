// The runner of background work: every task once, results in task order
// whatever the number of threads and however uneven the tasks, no task started
// beyond the window, a stop from a delivery or from outside honoured, and a
// task's or a delivery's exception back as a problem.

#include "parallel_runs.h"
#include "uncertainty_worker.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <new>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>

using namespace carvalis;

Q_DECLARE_METATYPE(carvalis::ProblemKind)

namespace {

// What is thrown where in exceptionsComeBackAsProblems.
enum class Thrower { TaskError, TaskOutOfMemory, TaskNonStandard, DeliveryError };

} // namespace

Q_DECLARE_METATYPE(Thrower)

class TestParallelRuns : public QObject {
    Q_OBJECT

private slots:
    void deliversInTaskOrder_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<unsigned>("jobs");
        QTest::newRow("no tasks") << 0 << 2u;
        QTest::newRow("one job") << 300 << 1u;
        QTest::newRow("zero jobs count as one") << 10 << 0u;
        QTest::newRow("two jobs, many windows") << 300 << 2u;
        QTest::newRow("more jobs than tasks") << 3 << 8u;
    }

    // Tasks of uneven cost finish out of order; they are delivered in order,
    // each once, none started more than a window ahead of the next delivery.
    void deliversInTaskOrder()
    {
        QFETCH(int, count);
        QFETCH(unsigned, jobs);
        std::vector<std::atomic<int>> calls(static_cast<std::size_t>(count));
        std::atomic<std::size_t> delivered{0}, finished{0};
        std::atomic<bool> beyondWindow{false};
        std::vector<std::size_t> order;
        std::vector<std::string> results;
        const Expected<RunEnd> end = runInOrder(
            static_cast<std::size_t>(count), jobs,
            [&](std::size_t i) {
                ++calls[i];
                if (i >= delivered.load() + windowSize(jobs))
                    beyondWindow = true;
                if (i % 7 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(300));
                return std::to_string(i * i);
            },
            [&](std::size_t i, std::string result) {
                order.push_back(i);
                results.push_back(std::move(result));
                ++delivered;
                return true;
            },
            RunControl{{}, &finished});
        QVERIFY(end.ok());
        QCOMPARE(*end, RunEnd::Complete);
        QCOMPARE(order.size(), std::size_t(count));
        for (std::size_t i = 0; i < order.size(); ++i) {
            QCOMPARE(order[i], i);
            QCOMPARE(results[i], std::to_string(i * i));
            QCOMPARE(calls[i].load(), 1);
        }
        QVERIFY(!beyondWindow);
        QCOMPARE(finished.load(), std::size_t(count));
    }

    void twoJobsUseTwoThreads()
    {
        std::atomic<int> waiting{0};
        // Each task waits until both have started: one thread alone would never finish.
        const auto bothStarted = [&](std::size_t) {
            ++waiting;
            for (int spin = 0; waiting.load() < 2 && spin < 5'000'000; ++spin)
                std::this_thread::yield();
            return waiting.load();
        };
        const Expected<std::vector<int>> results = resultsInOrder(2, 2, bothStarted, {}, "cancelled");
        QVERIFY(results.ok());
        QCOMPARE(*results, (std::vector<int>{2, 2}));
    }

    void sideBySide_data()
    {
        QTest::addColumn<unsigned>("jobs");
        QTest::addColumn<bool>("oneThrows");
        QTest::newRow("one job") << 1u << false;
        QTest::newRow("two jobs") << 2u << false;
        QTest::newRow("two jobs, one task throws") << 2u << true;
    }

    // Every task runs once, whatever the jobs; a task's exception is the run's
    // problem, and no task runs twice.
    void sideBySide()
    {
        QFETCH(unsigned, jobs);
        QFETCH(bool, oneThrows);
        std::vector<std::atomic<int>> calls(3);
        const Outcome ran = runSideBySide(jobs, {[&] { ++calls[0]; },
                                                 [&] {
                                                     ++calls[1];
                                                     if (oneThrows)
                                                         throw std::runtime_error("the second");
                                                 },
                                                 [&] { ++calls[2]; }});
        QCOMPARE(ran.ok(), !oneThrows);
        if (oneThrows)
            QCOMPARE(ran.problem().message, std::string("the calculation stopped on an unexpected error: the second"));
        for (const std::atomic<int> &count : calls)
            QVERIFY(oneThrows ? count <= 1 : count == 1);
        QCOMPARE(calls[1].load(), 1);
    }

    void stops_data()
    {
        QTest::addColumn<unsigned>("jobs");
        QTest::addColumn<bool>("fromOutside");
        QTest::newRow("a delivery refuses, one job") << 1u << false;
        QTest::newRow("a delivery refuses, two jobs") << 2u << false;
        QTest::newRow("a stop from another thread, one job") << 1u << true;
        QTest::newRow("a stop from another thread, two jobs") << 2u << true;
    }

    // A refusal ends the run at the fifth delivery: only the tasks under way or
    // in the window by then were started. A stop requested by another thread
    // once five tasks are done ends it long before the last task.
    void stops()
    {
        QFETCH(unsigned, jobs);
        QFETCH(bool, fromOutside);
        std::stop_source cancel;
        std::atomic<std::size_t> computed{0};
        std::size_t delivered = 0;
        std::jthread canceller;
        if (fromOutside)
            canceller = std::jthread([&](std::stop_token own) {
                while (computed.load() < 5 && !own.stop_requested())
                    std::this_thread::yield();
                cancel.request_stop();
            });
        const Expected<RunEnd> end = runInOrder(
            10000, jobs,
            [&](std::size_t i) {
                ++computed;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                return i;
            },
            [&](std::size_t, std::size_t) { return ++delivered < 5 || fromOutside; },
            RunControl{cancel.get_token(), nullptr});
        QVERIFY(end.ok());
        QCOMPARE(*end, RunEnd::Stopped);
        if (fromOutside) {
            QVERIFY(computed < 10000);
        } else {
            QCOMPARE(delivered, std::size_t(5));
            QVERIFY(computed <= 5 + windowSize(jobs) + jobs);
        }
    }

    // A stop requested before the run starts no task, and the results are the
    // problem the caller named.
    void stoppedBeforeTheStart()
    {
        std::stop_source cancel;
        cancel.request_stop();
        std::atomic<std::size_t> computed{0};
        const Expected<std::vector<std::size_t>> results = resultsInOrder(
            100, 2, [&](std::size_t i) { return ++computed + i; }, RunControl{cancel.get_token(), nullptr},
            "the run was cancelled");
        QVERIFY(!results.ok());
        QCOMPARE(results.problem().message, std::string("the run was cancelled"));
        QCOMPARE(computed.load(), std::size_t(0));
    }

    void exceptionsComeBackAsProblems_data()
    {
        QTest::addColumn<Thrower>("thrower");
        QTest::addColumn<unsigned>("jobs");
        QTest::addColumn<ProblemKind>("kind");
        QTest::addColumn<QString>("message");
        for (unsigned jobs : {1u, 2u}) {
            QTest::addRow("a task's error, %u jobs", jobs)
                << Thrower::TaskError << jobs << ProblemKind::Data
                << "the calculation stopped on an unexpected error: task 150";
            QTest::addRow("a task out of memory, %u jobs", jobs)
                << Thrower::TaskOutOfMemory << jobs << ProblemKind::File << "not enough memory for this calculation";
            QTest::addRow("a task throws no standard exception, %u jobs", jobs)
                << Thrower::TaskNonStandard << jobs << ProblemKind::Data
                << "the calculation stopped on an unexpected error";
            QTest::addRow("a delivery's error, %u jobs", jobs)
                << Thrower::DeliveryError << jobs << ProblemKind::Data
                << "the calculation stopped on an unexpected error: delivering 150";
        }
    }

    // The run ends with the problem once every thread has ended; what came
    // before was delivered, nothing after.
    void exceptionsComeBackAsProblems()
    {
        QFETCH(Thrower, thrower);
        QFETCH(unsigned, jobs);
        QFETCH(ProblemKind, kind);
        QFETCH(QString, message);
        const auto task = [thrower](std::size_t i) {
            if (i == 150 && thrower == Thrower::TaskError)
                throw std::runtime_error("task 150");
            if (i == 150 && thrower == Thrower::TaskOutOfMemory)
                throw std::bad_alloc();
            if (i == 150 && thrower == Thrower::TaskNonStandard)
                throw 150;
            return i;
        };
        std::size_t delivered = 0;
        const Expected<RunEnd> end = runInOrder(1000, jobs, task, [&](std::size_t i, std::size_t) {
            if (i == 150 && thrower == Thrower::DeliveryError)
                throw std::runtime_error("delivering 150");
            ++delivered;
            return true;
        });
        QVERIFY(!end.ok());
        QCOMPARE(QString::fromStdString(end.problem().message), message);
        QCOMPARE(end.problem().kind, kind);
        QVERIFY(delivered <= 150);
    }

    // Work on a thread of its own (the window's draws) never ends the process
    // by what it throws: the barrier, and the worker's thread behind it, hand
    // it back as the problem of the outcome.
    void backgroundExceptionsBecomeProblems_data()
    {
        QTest::addColumn<Thrower>("thrower");
        QTest::addColumn<bool>("onTheWorker");
        QTest::addColumn<ProblemKind>("kind");
        QTest::addColumn<QString>("message");
        for (bool onTheWorker : {false, true}) {
            const char *where = onTheWorker ? "the window's draw thread" : "the barrier";
            QTest::addRow("%s, an error", where) << Thrower::TaskError << onTheWorker << ProblemKind::Data
                                                 << "the calculation stopped on an unexpected error: task 150";
            QTest::addRow("%s, out of memory", where) << Thrower::TaskOutOfMemory << onTheWorker << ProblemKind::File
                                                      << "not enough memory for this calculation";
            QTest::addRow("%s, no standard exception", where) << Thrower::TaskNonStandard << onTheWorker
                                                              << ProblemKind::Data
                                                              << "the calculation stopped on an unexpected error";
        }
    }

    void backgroundExceptionsBecomeProblems()
    {
        QFETCH(Thrower, thrower);
        QFETCH(bool, onTheWorker);
        QFETCH(ProblemKind, kind);
        QFETCH(QString, message);
        const auto study = [thrower](const RunControl &) -> UncertaintyOutcome {
            if (thrower == Thrower::TaskError)
                throw std::runtime_error("task 150");
            if (thrower == Thrower::TaskOutOfMemory)
                throw std::bad_alloc();
            throw 150;
        };
        std::optional<UncertaintyOutcome> outcome;
        if (onTheWorker) {
            UncertaintyWorker worker;
            QSignalSpy finished(&worker, &UncertaintyWorker::finished);
            worker.startStudy(study);
            QVERIFY(finished.wait(10'000));
            outcome = *finished.front().front().value<SharedUncertaintyOutcome>();
            QVERIFY(!worker.isRunning());
        } else {
            outcome = withProblemBarrier([&] { return study(RunControl{}); });
        }
        QVERIFY(!outcome->ok());
        QCOMPARE(QString::fromStdString(outcome->problem().message), message);
        QCOMPARE(outcome->problem().kind, kind);
    }
};

QTEST_GUILESS_MAIN(TestParallelRuns)
#include "tst_parallel_runs.moc"
