// The window's two background workers, one shape: the latest run wins, and
// every run ends in one word to the window, even when handing its result back
// fails (queuing it takes memory). Run by themselves, then in the real window,
// where the failure is told and the buttons come back.

#include "AnalysisTab.h"
#include "AppWindow.h"
#include "RobustnessPanel.h"
#include "sensitivity_worker.h"
#include "test_support.h"
#include "uncertainty_worker.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using namespace carvalis;
using namespace testsupport;

namespace {

constexpr int kWait = 60000;
const QString kUndelivered = "the results could not be handed on: not enough memory";

// Holds the runs that a test starts until it lets them go (or they are asked to stop).
struct Gate {
    std::atomic<bool> open{false};
    void wait(const RunControl &control) const
    {
        while (!open && !control.stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
};

// Either worker behind one face: a run ends in the problem named for it, once
// the gate opens; what the worker tells is read back from its finished() signal.
class Worker {
public:
    enum class Kind { Sensitivity, Uncertainty };

    explicit Worker(Kind kind) : m_kind(kind)
    {
        if (kind == Kind::Sensitivity) {
            m_sensitivity = std::make_unique<SensitivityWorker>();
            m_spy = std::make_unique<QSignalSpy>(m_sensitivity.get(), &SensitivityWorker::finished);
        } else {
            m_uncertainty = std::make_unique<UncertaintyWorker>();
            m_spy = std::make_unique<QSignalSpy>(m_uncertainty.get(), &UncertaintyWorker::finished);
        }
    }

    void start(const std::string &name, std::shared_ptr<Gate> gate)
    {
        if (m_kind == Kind::Sensitivity) {
            m_sensitivity->setStudy([name, gate](const std::vector<CoproductRecord> &, double, const RunControl &control)
                                        -> Expected<SensitivityStudy> {
                gate->wait(control);
                return Problem{name};
            });
            m_sensitivity->start({}, 10.0);
        } else {
            m_uncertainty->startStudy([name, gate](const RunControl &control) -> UncertaintyOutcome {
                gate->wait(control);
                return Problem{name};
            });
        }
    }
    void abandon() { m_kind == Kind::Sensitivity ? m_sensitivity->abandon() : m_uncertainty->abandon(); }
    bool isRunning() const
    {
        return m_kind == Kind::Sensitivity ? m_sensitivity->isRunning() : m_uncertainty->isRunning();
    }
    void failNextDeliveries(int count)
    {
        m_kind == Kind::Sensitivity ? m_sensitivity->failNextDeliveries(count)
                                    : m_uncertainty->failNextDeliveries(count);
    }
    // The problems told by finished(), in order.
    QStringList told() const
    {
        QStringList problems;
        for (const QList<QVariant> &arguments : *m_spy) {
            const Problem &problem = m_kind == Kind::Sensitivity
                                         ? arguments[0].value<SharedSensitivityResult>()->study.problem()
                                         : arguments[0].value<SharedUncertaintyOutcome>()->problem();
            problems << QString::fromStdString(problem.message);
        }
        return problems;
    }
    int finishedCount() const { return int(m_spy->count()); }
    // Destroys the worker: every run is stopped and its thread waited for.
    void destroy()
    {
        m_spy.reset();
        m_sensitivity.reset();
        m_uncertainty.reset();
    }

private:
    Kind m_kind;
    std::unique_ptr<SensitivityWorker> m_sensitivity;
    std::unique_ptr<UncertaintyWorker> m_uncertainty;
    std::unique_ptr<QSignalSpy> m_spy;
};

void addBothWorkers()
{
    QTest::addColumn<Worker::Kind>("kind");
    QTest::newRow("sensitivity") << Worker::Kind::Sensitivity;
    QTest::newRow("uncertainty") << Worker::Kind::Uncertainty;
}

} // namespace

Q_DECLARE_METATYPE(Worker::Kind)

class WorkersTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { verifyRequestedLocale(); }

    void theLatestRunWins_data() { addBothWorkers(); }

    // A run started while another goes drops the older one's end, whichever
    // ends first; the worker is running until the latest has ended.
    void theLatestRunWins()
    {
        QFETCH(Worker::Kind, kind);
        Worker worker(kind);
        const auto first = std::make_shared<Gate>();
        const auto second = std::make_shared<Gate>();
        worker.start("first", first);
        worker.start("second", second);
        QVERIFY(worker.isRunning());
        first->open = true;
        QTest::qWait(50); // room for the first run's end to arrive, were it not dropped
        QCOMPARE(worker.finishedCount(), 0);
        QVERIFY(worker.isRunning());
        second->open = true;
        QTRY_COMPARE_WITH_TIMEOUT(worker.finishedCount(), 1, kWait);
        QCOMPARE(worker.told(), QStringList{"second"});
        QVERIFY(!worker.isRunning());
    }

    void aDeliveryThatFailsIsTheRunsFailure_data()
    {
        QTest::addColumn<Worker::Kind>("kind");
        QTest::addColumn<int>("failures");
        for (const auto &[kind, name] : {std::pair{Worker::Kind::Sensitivity, "sensitivity"},
                                         std::pair{Worker::Kind::Uncertainty, "uncertainty"}}) {
            QTest::addRow("%s, the result not handed back", name) << kind << 1;
            QTest::addRow("%s, nor its failure at first", name) << kind << 3;
        }
    }

    // The result that cannot be queued ends the run as its failure, told once;
    // the worker is then free for the next run.
    void aDeliveryThatFailsIsTheRunsFailure()
    {
        QFETCH(Worker::Kind, kind);
        QFETCH(int, failures);
        Worker worker(kind);
        worker.failNextDeliveries(failures);
        const auto gate = std::make_shared<Gate>();
        gate->open = true;
        worker.start("computed", gate);
        QTRY_COMPARE_WITH_TIMEOUT(worker.finishedCount(), 1, kWait);
        QCOMPARE(worker.told(), QStringList{kUndelivered});
        QVERIFY(!worker.isRunning());
        worker.start("again", gate);
        QTRY_COMPARE_WITH_TIMEOUT(worker.finishedCount(), 2, kWait);
        QCOMPARE(worker.told(), (QStringList{kUndelivered, "again"}));
    }

    void anAbandonedRunThatCannotDeliverEnds_data() { addBothWorkers(); }

    // Nobody waits for an abandoned run: its failed delivery is not tried
    // again, and the worker closes without waiting on it.
    void anAbandonedRunThatCannotDeliverEnds()
    {
        QFETCH(Worker::Kind, kind);
        Worker worker(kind);
        const auto gate = std::make_shared<Gate>();
        worker.start("abandoned", gate);
        worker.abandon();
        QVERIFY(!worker.isRunning());
        worker.failNextDeliveries(1'000'000);
        gate->open = true;
        QTest::qWait(50);
        QCOMPARE(worker.finishedCount(), 0);
        worker.destroy(); // returns: the thread has given up
    }

    // In the window: draws whose result cannot be handed back are told as the
    // run's failure, Run comes back, and the next run shows its draws.
    void drawsThatCannotBeHandedBackAreToldAndRunComesBack()
    {
        AppWindow window(ScaleRatios::fromScreenSize(1920, 1200));
        RobustnessPanel *panel = openExample(window);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->sensitivityPending(), kWait);
        auto *worker = panel->findChild<UncertaintyWorker *>();
        QVERIFY(worker);
        for (int round = 0; round < 2; ++round) {
            worker->failNextDeliveries(1);
            BoxSeen box;
            answerNextBox(box);
            QSignalSpy ended(panel, &RobustnessPanel::drawsEnded);
            panel->drawsField->clear();
            QTest::keyClicks(panel->drawsField, "40");
            panel->runButton->click();
            QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kWait);
            QCOMPARE(box.title, QString("Uncertainty failed"));
            QCOMPARE(box.informative, kUndelivered);
            QCOMPARE(panel->uncertaintyNote->text(), "Stopped: " + kUndelivered);
            QVERIFY(panel->runButton->isEnabled());
            QVERIFY(!panel->cancelButton->isEnabled());
            QVERIFY(!worker->isRunning());
        }
        QSignalSpy ended(panel, &RobustnessPanel::drawsEnded);
        panel->runButton->click();
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kWait);
        QCOMPARE(panel->uncertaintyNote->text().left(19), QString("40 draws computed, "));
        QVERIFY(panel->uncertaintyView->model()->rowCount() > 0);
        QVERIFY(panel->runButton->isEnabled());
    }

    // The sensitivity likewise: told in a box and in the note, and the next
    // spread typed is calculated and shown.
    void aSensitivityThatCannotBeHandedBackIsTold()
    {
        AppWindow window(ScaleRatios::fromScreenSize(1920, 1200));
        RobustnessPanel *panel = openExample(window);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->sensitivityPending(), kWait);
        panel->sensitivityWorker->failNextDeliveries(2);
        BoxSeen box;
        answerNextBox(box);
        typeSpread(panel, "15");
        QTRY_COMPARE_WITH_TIMEOUT(box.title, QString("Sensitivity failed"), kWait);
        QCOMPARE(box.informative, kUndelivered);
        QCOMPARE(panel->sensitivityNote->text(), "The sensitivity cannot be calculated: " + kUndelivered);
        QCOMPARE(panel->sensitivityView->model()->rowCount(), 0);
        QVERIFY(!panel->sensitivityWorker->isRunning());
        typeSpread(panel, "20");
        QVERIFY(panel->sensitivityView->model()->rowCount() > 0);
        QCOMPARE(panel->shownSensitivitySpread(), std::optional<double>(20.0));
    }

private:
    // The example opened as a user opens it; its first sensitivity runs on.
    static RobustnessPanel *openExample(AppWindow &window)
    {
        chooseFileInNextDialog(sourcePath("examples/demo-database.csv"));
        window.ui->pushButton->click();
        return window.ui->tab_analysis->robustness;
    }

    static void typeSpread(RobustnessPanel *panel, const QString &spread)
    {
        panel->spreadField->clear();
        QTest::keyClicks(panel->spreadField, spread);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->sensitivityPending(), kWait);
    }
};

QTEST_MAIN(WorkersTest)
#include "tst_workers.moc"
