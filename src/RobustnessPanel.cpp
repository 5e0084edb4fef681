/*
 * A Qt panel that studies how robust one item's results are, in two parts. The first is a
 * sensitivity study that reruns the calculation with each parameter lowered and raised by a typed
 * spread, shown as a tornado chart and a table. The second is an uncertainty study of random
 * draws, shown as a table and one box plot per destination. showItem resets both parts and starts
 * the sensitivity at once. Later spread edits restart it after a pause in typing, set by a
 * single-shot timer, while draws start only on Run or Enter. Each study is handed to a worker
 * object and comes back through its finished signal. The sensitivity result is kept in
 * m_sensitivity; the draws result goes into m_draws, paired with the settings saved in m_running
 * when the run started, and the shown… accessors expose only results that succeeded.
 */
#include "RobustnessPanel.h"

#include "destination_check.h"
#include "item_parameters.h"
#include "item_results.h"
#include "number_format.h"
#include "analysis_charts.h"
#include "analysis_widgets.h"
#include "message_boxes.h"
#include "table_fitting.h"
#include "utf8_text.h"

#include <QComboBox>
#include <QPalette>
#include <QPen>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QHorizontalBarSeries>
#include <QtCharts/QLegend>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>

using namespace carvalis;
using namespace QtCharts;

namespace {

// Starting text of the draws field; it still has to pass readDraws, which also bounds it by
// kMostDraws.
constexpr int kDefaultDraws = 1000;
// How long typing must pause before the sensitivity runs: long enough to span
// the keystrokes of "12.5", short enough to feel immediate.
constexpr int kTypingPauseMs = 300;

// A whole number of draws, from 1 up.
std::optional<std::size_t> readDraws(const QString &text)
{
    const std::optional<double> value = parseNumber(text);
    // The negated range test also refuses NaN, whose comparisons are all false. The floor test
    // refuses fractions, so a value of 12.5 gives nothing while 12 gives 12.
    if (!value || !(*value >= 1.0 && *value <= static_cast<double>(kMostDraws)) || std::floor(*value) != *value)
        return std::nullopt;
    // The cast is exact, because the value is whole and lies between 1 and kMostDraws.
    return static_cast<std::size_t>(*value);
}

// "10%" or "2.5%": a spread as the sensitivity's changes write it, unsigned.
QString spreadText(double percent) { return toQString(changeText(percent, true)).mid(1); }

// The tornado's bars of one side, in the colour of that side on screen and in print.
QBarSet *tornadoBars(const char *colour)
{
    // The set gets no label here; showTornado names it once a study is shown. The series takes
    // ownership when the set is appended.
    auto *set = new QBarSet(QString());
    set->setColor(QColor(colour));
    set->setBorderColor(QColor(colour));
    return set;
}

// What a destination's panel says instead of a box when its draws have no
// spread to draw: every draw equal, or the 95 % interval a single value.
QString noSpreadNote(const Summary &s)
{
    // An empty text means the 95 % interval has width, and the panel draws a box. showBoxPlot
    // calls this only for summaries that have a median.
    if (*s.p2_5 != *s.p97_5)
        return QString();
    const QString value = toQString(readableDecimals(*s.p50));
    // A zero or missing standard deviation means all draws were equal. Otherwise the draws do
    // vary, but only outside the 95 % tails.
    if (!s.standardDeviation || *s.standardDeviation == 0.0)
        return QStringLiteral("No spread: every draw gives %1").arg(value);
    return QStringLiteral("No spread within the 95 % interval, which is %1 alone").arg(value);
}

// "1000 draws, spread 10%, seed 1": what made a set of draws.
QString settingsText(const DrawSettings &settings)
{
    // The running note and the shown-draws note both use this, so the settings are worded the same
    // way in both.
    return QStringLiteral("%1 draws, spread %2, seed %3")
        .arg(settings.draws)
        .arg(spreadText(settings.spread))
        .arg(settings.seed);
}

} // namespace

// Both build steps must create every widget, worker and model before showItem runs, because
// showItem reads all of them. With no records, showItem leaves both parts empty and Run disabled.
RobustnessPanel::RobustnessPanel(const ScaleRatios &ratios, const QFont &font, QWidget *parent)
    : QWidget(parent), m_ratios(ratios)
{
    setFont(font);
    const QFont titleFont = boldFont(font);
    buildSensitivityPart(titleFont);
    buildUncertaintyPart(titleFont);
    showItem({});
}

void RobustnessPanel::buildSensitivityPart(const QFont &titleFont)
{
    const ScaleRatios &r = m_ratios;
    caption(this, QStringLiteral("Sensitivity: each parameter lowered and raised by the spread"), r.scaled(20, 0, 900, 25),
            titleFont);
    caption(this, QStringLiteral("Spread (%)"), r.scaled(20, 30, 100, 28), font());
    spreadField = placed<QLineEdit>(this, "robustness_spread", r.scaled(125, 30, 80, 28));
    // A fresh item gets a sensitivity at 10 % without typing. This is set before textChanged is
    // connected, so it starts nothing by itself.
    spreadField->setText(QStringLiteral("10"));
    caption(this, QStringLiteral("Destination"), r.scaled(220, 30, 100, 28), font());
    // Its current index is used directly as the study's destination index in
    // refreshSensitivityView and showTornado.
    destinationChoice = choiceList(this, "robustness_destination", r.scaled(325, 30, 240, 28), alloc_fact_tri_destinations);
    caption(this, QStringLiteral("Method"), r.scaled(580, 30, 70, 28), font());
    // Its current index is used directly as the study's method index.
    methodChoice = choiceList(this, "robustness_method", r.scaled(655, 30, 160, 28), kMethodNames);
    sensitivityNote = placed<QLabel>(this, "robustness_sensitivity_note", r.scaled(20, 62, 900, 40));
    // Plain text, so that problem messages containing < or & are shown literally rather than read
    // as markup.
    sensitivityNote->setTextFormat(Qt::PlainText);
    sensitivityNote->setWordWrap(true);
    sensitivityNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_tornadoSeries = new QHorizontalBarSeries;
    // The width is relative to the category, so neighbouring parameters keep a thin gap between
    // their rows.
    m_tornadoSeries->setBarWidth(0.9);
    m_loweredBars = tornadoBars(robustnessColours.lowered);
    m_raisedBars = tornadoBars(robustnessColours.raised);
    // A row draws its first set lowest: the lowered bar stands above the
    // raised one, as in the printed report.
    m_tornadoSeries->append(m_raisedBars);
    m_tornadoSeries->append(m_loweredBars);
    QChart *chart = plainChart(font());
    chart->addSeries(m_tornadoSeries);
    auto *parameterAxis = new QBarCategoryAxis;
    chart->addAxis(parameterAxis, Qt::AlignLeft);
    m_tornadoSeries->attachAxis(parameterAxis);
    m_tornadoValues = new QValueAxis;
    titleValueAxis(m_tornadoValues, QStringLiteral("Change in share"), font());
    chart->addAxis(m_tornadoValues, Qt::AlignBottom);
    m_tornadoSeries->attachAxis(m_tornadoValues);
    m_tornadoTicks = new RoundTicks(chart, m_tornadoValues, 8);
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->legend()->setReverseMarkers(true); // lowered, then raised, from the top, as the bars stand
    // showTornado hands this the row names, listed from the bottom row up.
    m_tornadoNames = new CategoryNames(chart, parameterAxis, font(), QStringLiteral("Parameter, widest swing on top"));
    tornadoChart = chartView(this, "robustness_tornado", r.scaled(20, 105, 900, 415));
    replaceChart(tornadoChart, chart);

    m_sensitivityModel = new ResultTableModel(this);
    sensitivityView = resultTableView(this, "robustness_sensitivity", r.scaled(20, 525, 900, 165), m_sensitivityModel);

    sensitivityWorker = new SensitivityWorker(this);
    // refreshSensitivity stops and restarts this timer on every edit, so only the last pause
    // triggers a run. Typing "12.5" with keys under 300 ms apart gives one run, at 12.5.
    m_typingPause = new QTimer(this);
    m_typingPause->setSingleShot(true);
    m_typingPause->setInterval(kTypingPauseMs);
    connect(m_typingPause, &QTimer::timeout, this, &RobustnessPanel::startSensitivityNow);
    connect(sensitivityWorker, &SensitivityWorker::finished, this, &RobustnessPanel::sensitivityFinished);
    // Connected only now, because refreshSensitivity reads runButton and m_worker, which
    // buildUncertaintyPart creates later.
    connect(spreadField, &QLineEdit::textChanged, this, &RobustnessPanel::refreshSensitivity);
    // Enter skips the pause. It uses the m_pendingSpread that the textChanged handler has already
    // set.
    onEnter(spreadField, [this] { startSensitivityNow(); });
    // The spread is part of the draw settings, so changing it marks the shown draws as made with
    // other settings.
    connect(spreadField, &QLineEdit::textChanged, this, &RobustnessPanel::showDrawsSettings);
    // Destination and method only pick what is read from the stored study, which holds every pair,
    // so no new run starts.
    connect(destinationChoice, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &RobustnessPanel::refreshSensitivityView);
    connect(methodChoice, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &RobustnessPanel::refreshSensitivityView);
}

void RobustnessPanel::buildUncertaintyPart(const QFont &titleFont)
{
    const ScaleRatios &r = m_ratios;
    caption(this, QStringLiteral("Uncertainty: every parameter drawn at once, uniformly within the spread"),
            r.scaled(940, 0, 910, 25), titleFont);
    caption(this, QStringLiteral("Draws"), r.scaled(940, 30, 60, 28), font());
    drawsField = placed<QLineEdit>(this, "robustness_draws", r.scaled(1005, 30, 100, 28));
    drawsField->setText(QString::number(kDefaultDraws));
    runButton = placed<QPushButton>(this, "robustness_run", r.scaled(1115, 30, 100, 28));
    runButton->setText(QStringLiteral("Run"));
    cancelButton = placed<QPushButton>(this, "robustness_cancel", r.scaled(1225, 30, 100, 28));
    cancelButton->setText(QStringLiteral("Cancel"));
    progress = placed<QProgressBar>(this, "robustness_progress", r.scaled(1340, 30, 510, 28));
    // %v and %m stand for the bar's value and maximum; runDraws sets the maximum to the number of
    // draws.
    progress->setFormat(QStringLiteral("%v of %m draws"));
    uncertaintyNote = placed<QLabel>(this, "robustness_uncertainty_note", r.scaled(940, 62, 910, 40));
    uncertaintyNote->setTextFormat(Qt::PlainText);
    uncertaintyNote->setWordWrap(true);
    uncertaintyNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    drawsSettingsNote = placed<QLabel>(this, "robustness_draws_settings", r.scaled(940, 105, 910, 22));
    drawsSettingsNote->setTextFormat(Qt::PlainText);

    m_uncertaintyModel = new ResultTableModel(this);
    uncertaintyView = resultTableView(this, "robustness_uncertainty", r.scaled(940, 130, 910, 190), m_uncertaintyModel);

    caption(this, QStringLiteral("Box plot of the method"), r.scaled(940, 325, 200, 28), font());
    boxMethodChoice = choiceList(this, "robustness_box_method", r.scaled(1145, 325, 160, 28), kMethodNames);
    boxPlot = new BoxPanels(font(), this);
    boxPlot->setObjectName(QStringLiteral("robustness_box_plot"));
    boxPlot->setGeometry(r.scaled(940, 358, 910, 332));

    m_worker = new UncertaintyWorker(this);
    m_progressTimer = new QTimer(this);
    // The worker's finished-draw count is polled every 100 ms instead of being reported per draw.
    // The timer runs only while showRunning(true) holds.
    m_progressTimer->setInterval(100);
    connect(m_progressTimer, &QTimer::timeout, this, [this] { progress->setValue(int(m_worker->finishedDraws())); });
    connect(runButton, &QPushButton::clicked, this, &RobustnessPanel::runDraws);
    // Enter bypasses the Run button's enabled state, which is why runDraws repeats the button's
    // checks.
    onEnter(drawsField, [this] { runDraws(); });
    connect(cancelButton, &QPushButton::clicked, this, &RobustnessPanel::cancelDraws);
    // Editing the draws may make the shown draws stale, and showDrawsSettings marks them so.
    connect(drawsField, &QLineEdit::textChanged, this, &RobustnessPanel::showDrawsSettings);
    // Changing the box method only redraws from m_draws; the draws are not run again.
    connect(boxMethodChoice, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &RobustnessPanel::showBoxPlot);
    connect(m_worker, &UncertaintyWorker::finished, this, &RobustnessPanel::drawsFinished);
}

QList<QWidget *> RobustnessPanel::tabStops() const
{
    // Keyboard stops in the order they appear on screen: the sensitivity part on the left first,
    // then the uncertainty part.
    return {spreadField, destinationChoice, methodChoice, sensitivityView, drawsField,
            runButton,   cancelButton,      uncertaintyView, boxMethodChoice};
}

std::optional<double> RobustnessPanel::spread() const
{
    // Values from 0 to 100 inclusive pass; the negated form also refuses NaN. Typing 150 gives
    // nothing, and the note then states the accepted range.
    const std::optional<double> value = parseNumber(spreadField->text());
    if (!value || !(*value >= 0.0 && *value <= 100.0))
        return std::nullopt;
    return value;
}

std::optional<DrawSettings> RobustnessPanel::typedDrawSettings() const
{
    const std::optional<double> percent = spread();
    const std::optional<std::size_t> draws = readDraws(drawsField->text());
    if (!percent || !draws)
        return std::nullopt;
    // The seed is always kSeed, so identical typed texts give equal settings, which
    // showDrawsSettings relies on when it compares them.
    return DrawSettings{*percent, *draws, kSeed};
}

void RobustnessPanel::showItem(const std::vector<CoproductRecord> &records)
{
    m_records = records;
    // A run still going was started for the previous item's records, so its result must not reach
    // this item.
    if (m_worker->isRunning())
        m_worker->abandon();
    // Dropping the shown draws makes showBoxPlot and showDrawsSettings below show nothing.
    m_draws.reset();
    m_uncertaintyModel->setTable({});
    progress->reset();
    uncertaintyNote->clear();
    // Recomputes the Run button's state for the new records.
    showRunning(false);
    showBoxPlot();
    showDrawsSettings();
    // This must come first: it abandons any older sensitivity run and sets m_pendingSpread,
    // without which startSensitivityNow would do nothing.
    refreshSensitivity();
    startSensitivityNow(); // another item is not typing: no pause to wait for
}

// Another spread or item: what was shown no longer answers the settings, so it
// goes at once, and a run of the new ones waits for a pause in typing. A run
// still going is for older settings: it is stopped and its result dropped.
void RobustnessPanel::refreshSensitivity()
{
    m_typingPause->stop();
    // The worker's current run was for the previous settings and is abandoned.
    sensitivityWorker->abandon();
    // Clearing the result makes refreshSensitivityView show the calculating note and an empty
    // table until the new result arrives.
    m_sensitivity.reset();
    // Stays empty when there are no records or the spread does not parse, so the timer is not
    // started and startSensitivityNow returns at once.
    m_pendingSpread = m_records.empty() ? std::nullopt : spread();
    if (m_pendingSpread)
        m_typingPause->start();
    // The same rule showRunning applies: records, a valid spread, and no draws running.
    runButton->setEnabled(!m_records.empty() && spread() && !m_worker->isRunning());
    refreshSensitivityView();
}

void RobustnessPanel::startSensitivityNow()
{
    // Nothing is pending after a result has arrived, or when there are no records or the spread is
    // invalid.
    if (!m_pendingSpread || sensitivityWorker->isRunning())
        return;
    m_typingPause->stop();
    sensitivityWorker->start(m_records, *m_pendingSpread);
}

void RobustnessPanel::sensitivityFinished(const SharedSensitivityResult &result)
{
    // Once a result is in, Enter does nothing until the spread is edited again and sets a new
    // pending value.
    m_pendingSpread.reset();
    // Kept even when it failed; the views check study.ok() and explain the failure in the note.
    m_sensitivity = result;
    refreshSensitivityView();
    // Only a failure flagged as thrown also gets a dialog; other failures appear only in the note.
    if (result->threw)
        warn(this, QStringLiteral("Sensitivity failed"), QStringLiteral("The sensitivity could not be calculated."),
             toQString(result->study.problem().message));
    // Emitted for failures as well as successes.
    emit sensitivityShown();
}

std::optional<double> RobustnessPanel::shownSensitivitySpread() const
{
    // Nothing while a run is pending, because refreshSensitivity clears m_sensitivity on every
    // change.
    if (!m_sensitivity || !m_sensitivity->study.ok())
        return std::nullopt;
    return m_sensitivity->spread;
}

std::optional<DrawSettings> RobustnessPanel::shownDrawSettings() const
{
    if (!m_draws)
        return std::nullopt;
    return m_draws->settings;
}

std::shared_ptr<const SensitivityStudy> RobustnessPanel::shownSensitivity() const
{
    if (!m_sensitivity || !m_sensitivity->study.ok())
        return nullptr;
    // The returned pointer keeps the whole result alive, so it stays valid after the panel
    // replaces m_sensitivity.
    return {m_sensitivity, &*m_sensitivity->study}; // shares the result it is part of
}

std::shared_ptr<const UncertaintyStudy> RobustnessPanel::shownDraws() const
{
    if (!m_draws)
        return nullptr;
    // Copies the study into a new object, so later runs do not change what a caller holds.
    return std::make_shared<const UncertaintyStudy>(m_draws->study);
}

void RobustnessPanel::refreshSensitivityView()
{
    // Stays empty without a successful study; the note and the tornado then explain why or stay
    // blank.
    std::vector<ParameterSwing> ranking;
    if (m_sensitivity && m_sensitivity->study.ok()) {
        const auto destination = std::size_t(destinationChoice->currentIndex());
        const auto method = std::size_t(methodChoice->currentIndex());
        const SensitivityStudy &study = *m_sensitivity->study;
        ranking = rankBySwing(study, destination, method);
        m_sensitivityModel->setTable(sensitivityTable(study, ranking, m_records, destination, method));
    } else {
        m_sensitivityModel->setTable({});
    }
    // Columns are fitted anew, since each destination and method changes the widths of the
    // figures.
    sensitivityView->resizeColumnsToContents();
    showSensitivityNote(ranking);
    showTornado(ranking);
}

// Why nothing is shown, or what the chart leaves out: the parameters whose runs
// failed, and a share that no parameter moves.
void RobustnessPanel::showSensitivityNote(const std::vector<ParameterSwing> &ranking)
{
    if (m_records.empty()) {
        sensitivityNote->clear(); // the tab's heading says why
        return;
    }
    // Must come before the next test: an invalid spread leaves m_pendingSpread empty, and the next
    // branch reads it.
    if (!spread()) {
        sensitivityNote->setText(QStringLiteral("The spread must be a number from 0 to 100, written like 10 or 2.5"));
        return;
    }
    if (!m_sensitivity) {
        // Names the lowered and raised changes of the spread the pending run uses.
        sensitivityNote->setText(QStringLiteral("Calculating the sensitivity at %1 and %2\u2026")
                                     .arg(toQString(changeText(*m_pendingSpread, false)),
                                          toQString(changeText(*m_pendingSpread, true))));
        return;
    }
    if (!m_sensitivity->study.ok()) {
        sensitivityNote->setText(QStringLiteral("The sensitivity cannot be calculated: ") +
                                 toQString(withBriefNumbers(m_sensitivity->study.problem().message)));
        return;
    }
    const double percent = m_sensitivity->spread;
    QStringList lines;
    // The same row selection as showTornado, so the note and the chart agree on whether anything
    // moves.
    if (tornadoRows(ranking, kTornadoBars, kFailedTornadoBars).moving == 0)
        lines << QStringLiteral("Nothing moves the %1 share of %2: no parameter changes it at %3 or %4.")
                     .arg(methodChoice->currentText(), destinationChoice->currentText(),
                          toQString(changeText(percent, false)), toQString(changeText(percent, true)));
    if (const std::size_t failed = failedCount(ranking); failed > 0) {
        // Failed parameters are ranked at the end, so this is the first failed one as the table
        // lists it.
        const auto first = std::find_if(ranking.begin(), ranking.end(), [](const ParameterSwing &s) { return s.failed(); });
        // Each swing's parameter index points into this list, which is built from the number of
        // records.
        const std::vector<ItemParameter> parameters = itemParameters(m_records.size());
        lines << QStringLiteral("%1 of %2 parameters failed in a run (marked %3, ranked apart at the end of the "
                                "table); the first, %4 at %5")
                     .arg(failed)
                     .arg(ranking.size())
                     .arg(QStringLiteral("\u2717"))
                     .arg(toQString(parameterLabel(parameters[first->parameter], m_records)),
                          toQString(withBriefNumbers(first->problem)));
    }
    // An empty list clears the label. The tooltip shows the full text when the label cuts it off.
    sensitivityNote->setText(lines.join(QLatin1Char('\n')));
    sensitivityNote->setToolTip(sensitivityNote->text());
}

// The widest swings on top, each parameter with its lowered and its raised bar,
// both drawn from the base share; below them, ranked apart, the parameters whose
// runs failed, marked, with the bar of a run that computed. A parameter that
// does not move the share has no bar: fifteen zero bars would say nothing.
void RobustnessPanel::showTornado(const std::vector<ParameterSwing> &ranking)
{
    // Picks indices into ranking: up to kTornadoBars ranked rows, then up to kFailedTornadoBars
    // failed ones.
    const TornadoRows shownRows = tornadoRows(ranking, kTornadoBars, kFailedTornadoBars);
    const std::size_t moved = shownRows.moving, failed = shownRows.failed;
    const std::size_t failedRows = shownRows.failedShown, rankedRows = shownRows.ranked;
    std::vector<const ParameterSwing *> rows; // top to bottom
    for (std::size_t i : shownRows.rows)
        rows.push_back(&ranking[i]);

    // Empties both sets so the new rows do not pile on the previous ones.
    for (QBarSet *set : m_tornadoSeries->barSets())
        set->remove(0, set->count());
    QStringList names; // from the bottom up, as the axis counts its categories
    const std::vector<ItemParameter> parameters = itemParameters(m_records.size());
    const bool shown = m_sensitivity && m_sensitivity->study.ok();
    const double percent = shown ? m_sensitivity->spread : 0.0;
    double widest = 0.0;
    // Walking from the bottom up matches the category order the axis uses.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        const ParameterSwing &swing = **row;
        const QString name = toQString(parameterLabel(parameters[swing.parameter], m_records));
        if (swing.failed())
            names << QStringLiteral("\u2717 %1: failed at %2").arg(name, toQString(swing.failedChanges(percent)));
        else
            names << QString::number(std::size_t(row.base() - rows.begin())) + QStringLiteral(". ") + name;
        // A side that failed has no difference and gets a zero bar, which keeps both sets aligned
        // with the names.
        m_loweredBars->append(swing.loweredDifference.value_or(0.0));
        m_raisedBars->append(swing.raisedDifference.value_or(0.0));
        widest = std::max({widest, std::fabs(swing.loweredDifference.value_or(0.0)),
                           std::fabs(swing.raisedDifference.value_or(0.0))});
    }
    m_tornadoNames->setNames(names);
    // Keeps the axis from having zero width when every bar is zero or there are no rows.
    if (widest == 0.0)
        widest = 1e-3; // only failed runs: no bar to scale to
    // A symmetric span keeps zero, the base share, in the middle of the chart.
    m_tornadoTicks->setSpan(-widest, widest);
    // Without a successful study the chart stays without a heading, and the legend labels are left
    // unset.
    if (!shown) {
        showChartFrame(tornadoChart->chart(), QString(), false, true);
        return;
    }
    m_loweredBars->setLabel(toQString(changeText(percent, false)));
    m_raisedBars->setLabel(toQString(changeText(percent, true)));
    const auto destination = std::size_t(destinationChoice->currentIndex());
    const auto method = std::size_t(methodChoice->currentIndex());
    // The base share of the chosen destination and method, followed by the lowered and raised
    // changes.
    QString title = QStringLiteral("%1 share of %2 (base %3), each parameter at %4 and %5:\n")
                        .arg(methodChoice->currentText(), destinationChoice->currentText(),
                             toQString(readableDecimals(m_sensitivity->study->base[destination][method])),
                             toQString(changeText(percent, false)), toQString(changeText(percent, true)));
    // rankedRows counts only parameters that move the share, not the failed rows below them.
    title += moved == 0 ? QStringLiteral("nothing moves it")
                        : QStringLiteral("the %1 parameters that move it most").arg(rankedRows);
    if (failed > 0)
        title += QStringLiteral(", below them %1 of the %2 whose runs failed").arg(failedRows).arg(failed);
    // Nothing to draw: the heading says why, without axes around an empty plot.
    showChartFrame(tornadoChart->chart(), title, !rows.empty(), true);
}

void RobustnessPanel::runDraws()
{
    // Repeats the Run button's checks, because Enter in the draws field reaches this function even
    // when the button is disabled.
    if (m_records.empty() || !spread() || m_worker->isRunning())
        return;
    // The spread is known to be valid here, so only the draws text can fail.
    const std::optional<DrawSettings> settings = typedDrawSettings();
    if (!settings) {
        uncertaintyNote->setText(QStringLiteral("Draws must be a whole number from 1 to %1, written like 1000")
                                     .arg(toQString(withThousands(kMostDraws))));
        return;
    }
    // When checkUncertaintyFits refuses the destination count and draws for availableMemory(), its
    // message goes in the note and nothing starts.
    if (const Outcome fits = checkUncertaintyFits(destinations.size(), settings->draws, availableMemory()); !fits) {
        uncertaintyNote->setText(toQString(fits.problem().message));
        return;
    }
    // The spread field stays editable during a run, so the settings the run started with are kept
    // here for drawsFinished.
    m_running = *settings;
    // Lets drawsFinished tell a user's stop from a failure.
    m_cancelled = false;
    progress->setRange(0, int(settings->draws));
    progress->setValue(0);
    uncertaintyNote->setText(QStringLiteral("Running %1").arg(settingsText(*settings)));
    // One uniform range per parameter of these records, each set by the spread.
    m_worker->start(m_records, uniformRanges(itemParameters(m_records.size()).size(), settings->spread),
                    settings->draws, settings->seed);
    showRunning(true);
}

void RobustnessPanel::cancelDraws()
{
    if (m_worker->isRunning()) {
        // Set first, so that drawsFinished, whenever it comes, counts the stop as the user's.
        m_cancelled = true;
        m_worker->cancel();
    }
}

void RobustnessPanel::drawsFinished(const SharedUncertaintyOutcome &outcome)
{
    // Re-enables the draws field and Run, and stops polling the progress.
    showRunning(false);
    if (!outcome->ok()) {
        // The bar showed how far the stopped run got; what it stands beside now
        // is the previous run, or nothing.
        progress->reset();
        uncertaintyNote->setText(
            (m_draws ? QStringLiteral("Stopped (the results shown are those of the previous run): ")
                     : QStringLiteral("Stopped: ")) +
            toQString(withBriefNumbers(outcome->problem().message)));
        // A stop the user asked for needs no dialog.
        if (!m_cancelled)
            warn(this, QStringLiteral("Uncertainty failed"), QStringLiteral("The draws could not be completed."),
                 toQString(outcome->problem().message));
        // Emitted on failure as well, so listeners learn the run is over either way.
        emit drawsEnded();
        return;
    }
    // The results are paired with the settings the run started with, not the ones typed now.
    m_draws = ShownDraws{**outcome, m_running};
    const UncertaintyStudy &study = m_draws->study;
    progress->setValue(progress->maximum());
    m_uncertaintyModel->setTable(uncertaintyTable(study, m_draws->settings));
    uncertaintyView->resizeColumnsToContents();
    QString note = QStringLiteral("%1 draws computed, %2 failed").arg(study.draws).arg(study.failed);
    // firstFailedDraw counts from 0, so the note counts from 1: index 0 reads "draw 1".
    if (study.firstFailure)
        note += QStringLiteral("; draw %1 first: ").arg(*study.firstFailedDraw + 1) +
                toQString(withBriefNumbers(study.firstFailure->message));
    uncertaintyNote->setText(note);
    uncertaintyNote->setToolTip(note);
    showBoxPlot();
    showDrawsSettings();
    emit drawsEnded();
}

// The settings of the draws shown beside them; once a setting typed differs,
// they are marked, in red, as the draws of those earlier settings.
void RobustnessPanel::showDrawsSettings()
{
    if (!m_draws) {
        drawsSettingsNote->clear();
        return;
    }
    // Invalid typed settings give an empty optional, which never equals the shown settings. Typing
    // 500 after a run of 1000 marks the draws in red and bold.
    const bool current = typedDrawSettings() == m_draws->settings;
    QString text = QStringLiteral("Draws shown: ") + settingsText(m_draws->settings);
    if (!current)
        text += QStringLiteral(", not the settings typed above: Run to draw again");
    drawsSettingsNote->setText(text);
    drawsSettingsNote->setToolTip(text);
    // Starts from the panel's palette, so that current settings drop an earlier red.
    QPalette palette = this->palette();
    if (!current)
        palette.setColor(QPalette::WindowText, QColor("#B00020"));
    drawsSettingsNote->setPalette(palette);
    drawsSettingsNote->setFont(current ? font() : boldFont(font()));
}

// Whiskers at the 2.5 % and 97.5 % quantiles, the box from the first to the
// third quartile, the line at the median; one panel per destination, in the
// order of the tables, each with its own axis: the destinations' shares lie
// far apart, their spreads are a few hundredths.
void RobustnessPanel::showBoxPlot()
{
    const auto method = std::size_t(boxMethodChoice->currentIndex());
    std::vector<BoxSpread> spreads;
    if (m_draws) {
        const UncertaintyStudy &study = m_draws->study;
        for (std::size_t d = 0; d < study.summaries.size(); ++d) {
            const Summary &s = study.summaries[d][method];
            // A destination without a median has no box to draw and is left out.
            if (!s.p50)
                continue;
            spreads.push_back({toQString(destinationPlaceLabel(d)), *s.p2_5, *s.p25, *s.p50, *s.p75,
                               *s.p97_5, noSpreadNote(s)});
        }
    }
    // Without draws the heading is empty, and the box panels show nothing.
    const QString heading =
        m_draws ? QStringLiteral("%1 shares by destination: %2\nwhiskers at 95 % of the draws, the box at the middle "
                                 "half, the line at the median; each destination at its own scale")
                      .arg(boxMethodChoice->currentText(), settingsText(m_draws->settings))
                : QString();
    boxPlot->setSpreads(heading, QStringLiteral("Share (%1)").arg(boxMethodChoice->currentText()), spreads);
}

void RobustnessPanel::showRunning(bool running)
{
    runButton->setEnabled(!running && !m_records.empty() && spread());
    cancelButton->setEnabled(running);
    // Only the draws field is locked during a run; the spread stays editable, which is why
    // runDraws saves m_running.
    drawsField->setEnabled(!running);
    if (running)
        m_progressTimer->start();
    else
        m_progressTimer->stop();
}

std::vector<ResultTable> RobustnessPanel::shownTables() const
{
    std::vector<ResultTable> tables;
    // Only tables with rows are returned; an empty part contributes nothing.
    for (const ResultTableModel *model : {m_sensitivityModel, m_uncertaintyModel})
        if (!model->table().rows.empty())
            tables.push_back(model->table());
    return tables;
}
