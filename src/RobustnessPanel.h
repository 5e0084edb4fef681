#pragma once
// How robust the item's shares are, in the Analysis tab: a tornado chart and
// table of the parameters that move one destination's share most when each is
// lowered and raised by a spread, and the Monte Carlo draws of every parameter
// at once, run in the background, as a table and a box plot per destination.
// The numbers come from the core (sensitivity, uncertainty); the panel only
// shows them.

#include "analysis_models.h"
#include "coproduct_record.h"
#include "robustness_tables.h"
#include "screen_scale.h"
#include "sensitivity_worker.h"
#include "uncertainty_worker.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QTimer;

namespace carvalis {
class BoxPanels;
class CategoryNames;
class RoundTicks;
} // namespace carvalis

namespace QtCharts {
class QBarSet;
class QChartView;
class QHorizontalBarSeries;
class QValueAxis;
} // namespace QtCharts

class RobustnessPanel : public QWidget {
    Q_OBJECT
public:
    // Draw i's numbers depend on this seed and i alone, as on the command line.
    static constexpr std::uint64_t kSeed = 1;
    static constexpr std::size_t kTornadoBars = 15;
    // Of those rows, at most this many for parameters whose runs failed; the
    // table lists them all.
    static constexpr std::size_t kFailedTornadoBars = 5;

    RobustnessPanel(const carvalis::ScaleRatios &ratios, const QFont &font, QWidget *parent = nullptr);

    // The item shown on Allocation Factors; no records empties the panel. A run
    // still going is for the previous item: it is cancelled and its draws dropped.
    void showItem(const std::vector<carvalis::CoproductRecord> &records);
    // The spread typed, when it is a number from 0 to 100.
    std::optional<double> spread() const;
    // The spread of the sensitivity shown, when one is shown; while a run is
    // pending nothing is shown.
    std::optional<double> shownSensitivitySpread() const;
    // What made the draws shown, when some are.
    std::optional<carvalis::DrawSettings> shownDrawSettings() const;
    // The studies shown, for the study report to take rather than make again;
    // none when none is shown.
    std::shared_ptr<const carvalis::SensitivityStudy> shownSensitivity() const;
    std::shared_ptr<const carvalis::UncertaintyStudy> shownDraws() const;
    // A sensitivity run is waiting for a pause in typing or computing.
    bool sensitivityPending() const { return m_pendingSpread.has_value(); }
    // The sensitivity and uncertainty tables, when they hold rows.
    std::vector<carvalis::ResultTable> shownTables() const;
    // The widgets Tab stops at, in the order they are read on screen.
    QList<QWidget *> tabStops() const;

    QLineEdit *spreadField = nullptr;
    QComboBox *destinationChoice = nullptr;
    QComboBox *methodChoice = nullptr;
    QLabel *sensitivityNote = nullptr;
    QtCharts::QChartView *tornadoChart = nullptr;
    QTableView *sensitivityView = nullptr;
    QLineEdit *drawsField = nullptr;
    QPushButton *runButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QProgressBar *progress = nullptr;
    QLabel *uncertaintyNote = nullptr;
    // What made the draws shown (spread, draws, seed), and whether the settings
    // typed since differ from them.
    QLabel *drawsSettingsNote = nullptr;
    QTableView *uncertaintyView = nullptr;
    // The method whose shares the box plot shows, chosen apart from the sensitivity's.
    QComboBox *boxMethodChoice = nullptr;
    // One panel per destination, each at the scale of its own spread.
    carvalis::BoxPanels *boxPlot = nullptr;
    SensitivityWorker *sensitivityWorker = nullptr;

public slots:
    void runDraws();
    void cancelDraws();

signals:
    // The draws have ended: computed, failed or cancelled.
    void drawsEnded();
    // A sensitivity run has ended and what it gave is shown.
    void sensitivityShown();

private:
    void buildSensitivityPart(const QFont &titleFont);
    void buildUncertaintyPart(const QFont &titleFont);
    void refreshSensitivity();
    void startSensitivityNow();
    void sensitivityFinished(const SharedSensitivityResult &result);
    void refreshSensitivityView();
    void showSensitivityNote(const std::vector<carvalis::ParameterSwing> &ranking);
    void showTornado(const std::vector<carvalis::ParameterSwing> &ranking);
    void showBoxPlot();
    void showDrawsSettings();
    void drawsFinished(const SharedUncertaintyOutcome &outcome);
    void showRunning(bool running);
    // The settings that Run would use now, when the fields hold valid ones.
    std::optional<carvalis::DrawSettings> typedDrawSettings() const;

    carvalis::ScaleRatios m_ratios;
    std::vector<carvalis::CoproductRecord> m_records;
    // The sensitivity shown, with the spread that made it; the spread of the
    // run waiting for a pause in typing or computing.
    SharedSensitivityResult m_sensitivity;
    std::optional<double> m_pendingSpread;
    QTimer *m_typingPause = nullptr;
    // The draws shown and what made them; the settings of the run going.
    struct ShownDraws {
        carvalis::UncertaintyStudy study;
        carvalis::DrawSettings settings;
    };
    std::optional<ShownDraws> m_draws;
    carvalis::DrawSettings m_running;
    // Whether Cancel stopped the run going: a run that ends in a problem
    // otherwise failed, and says so in a box.
    bool m_cancelled = false;

    carvalis::ResultTableModel *m_sensitivityModel = nullptr;
    carvalis::ResultTableModel *m_uncertaintyModel = nullptr;
    QtCharts::QHorizontalBarSeries *m_tornadoSeries = nullptr;
    QtCharts::QBarSet *m_loweredBars = nullptr;
    QtCharts::QBarSet *m_raisedBars = nullptr;
    carvalis::CategoryNames *m_tornadoNames = nullptr;
    carvalis::RoundTicks *m_tornadoTicks = nullptr;
    QtCharts::QValueAxis *m_tornadoValues = nullptr;
    UncertaintyWorker *m_worker = nullptr;
    QTimer *m_progressTimer = nullptr;
};
