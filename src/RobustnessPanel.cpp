#include "RobustnessPanel.h"

#include "item_parameters.h"
#include "number_format.h"
#include "analysis_widgets.h"
#include "table_fitting.h"
#include "utf8_text.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSet>
#include <QtCharts/QBoxPlotSeries>
#include <QtCharts/QBoxSet>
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

constexpr int kDefaultDraws = 1000;
// Enough for any study a window user waits for. The command line's limit is not
// this one: carvalis-cli's --draws takes at most 1,000,000.
constexpr double kMostDraws = 10'000'000;

// A whole number of draws, from 1 up.
std::optional<std::size_t> readDraws(const QString &text)
{
    const std::optional<double> value = parseNumber(text);
    if (!value || !(*value >= 1.0 && *value <= kMostDraws) || std::floor(*value) != *value)
        return std::nullopt;
    return static_cast<std::size_t>(*value);
}

} // namespace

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
    spreadField->setText(QStringLiteral("10"));
    caption(this, QStringLiteral("Destination"), r.scaled(220, 30, 100, 28), font());
    destinationChoice = choiceList(this, "robustness_destination", r.scaled(325, 30, 240, 28), destinations);
    caption(this, QStringLiteral("Method"), r.scaled(580, 30, 70, 28), font());
    methodChoice = choiceList(this, "robustness_method", r.scaled(655, 30, 160, 28), kMethodNames);
    sensitivityNote = placed<QLabel>(this, "robustness_sensitivity_note", r.scaled(20, 62, 900, 22));
    sensitivityNote->setTextFormat(Qt::PlainText);

    m_tornadoSeries = new QHorizontalBarSeries;
    m_tornadoSeries->setBarWidth(0.9);
    for (const QColor &colour : {QColor("#4E79A7"), QColor("#E15759")}) {
        auto *set = new QBarSet(QString());
        set->setColor(colour);
        set->setBorderColor(colour);
        m_tornadoSeries->append(set);
    }
    QChart *chart = plainChart(font());
    chart->addSeries(m_tornadoSeries);
    m_tornadoAxis = new QBarCategoryAxis;
    // Fifteen names one above the other: in a smaller font, lest they be cut short.
    QFont names = font();
    names.setPointSizeF(font().pointSizeF() * 0.7);
    m_tornadoAxis->setLabelsFont(names);
    chart->addAxis(m_tornadoAxis, Qt::AlignLeft);
    m_tornadoSeries->attachAxis(m_tornadoAxis);
    m_tornadoValues = new QValueAxis;
    m_tornadoValues->setLabelsFont(smallerFont(font()));
    chart->addAxis(m_tornadoValues, Qt::AlignBottom);
    m_tornadoSeries->attachAxis(m_tornadoValues);
    chart->legend()->setAlignment(Qt::AlignRight);
    tornadoChart = placed<QChartView>(this, "robustness_tornado", r.scaled(20, 88, 900, 432));
    replaceChart(tornadoChart, chart);

    m_sensitivityModel = new ResultTableModel(this);
    sensitivityView = resultTableView(this, "robustness_sensitivity", r.scaled(20, 525, 900, 165), m_sensitivityModel);

    connect(spreadField, &QLineEdit::textChanged, this, &RobustnessPanel::refreshSensitivity);
    connect(destinationChoice, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &RobustnessPanel::refreshSensitivityView);
    connect(methodChoice, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
        refreshSensitivityView();
        showBoxPlot();
    });
}

void RobustnessPanel::buildUncertaintyPart(const QFont &titleFont)
{
    const ScaleRatios &r = m_ratios;
    caption(this, QStringLiteral("Uncertainty: every parameter drawn at once within the spread"),
            r.scaled(940, 0, 940, 25), titleFont);
    caption(this, QStringLiteral("Draws"), r.scaled(940, 30, 60, 28), font());
    drawsField = placed<QLineEdit>(this, "robustness_draws", r.scaled(1005, 30, 100, 28));
    drawsField->setText(QString::number(kDefaultDraws));
    runButton = placed<QPushButton>(this, "robustness_run", r.scaled(1115, 30, 100, 28));
    runButton->setText(QStringLiteral("Run"));
    cancelButton = placed<QPushButton>(this, "robustness_cancel", r.scaled(1225, 30, 100, 28));
    cancelButton->setText(QStringLiteral("Cancel"));
    progress = placed<QProgressBar>(this, "robustness_progress", r.scaled(1340, 30, 540, 28));
    uncertaintyNote = placed<QLabel>(this, "robustness_uncertainty_note", r.scaled(940, 62, 940, 22));
    uncertaintyNote->setTextFormat(Qt::PlainText);

    m_uncertaintyModel = new ResultTableModel(this);
    uncertaintyView = resultTableView(this, "robustness_uncertainty", r.scaled(940, 88, 940, 230), m_uncertaintyModel);

    m_boxSeries = new QBoxPlotSeries;
    QChart *chart = plainChart(font());
    chart->addSeries(m_boxSeries);
    chart->legend()->setVisible(false);
    auto *categories = new QBarCategoryAxis;
    categories->setLabelsFont(smallerFont(font()));
    for (const char *name : destinations)
        categories->append(QString::fromUtf8(name));
    chart->addAxis(categories, Qt::AlignBottom);
    m_boxSeries->attachAxis(categories);
    m_boxValues = new QValueAxis;
    m_boxValues->setLabelsFont(smallerFont(font()));
    m_boxValues->setRange(0, 1);
    chart->addAxis(m_boxValues, Qt::AlignLeft);
    m_boxSeries->attachAxis(m_boxValues);
    boxPlot = placed<QChartView>(this, "robustness_box_plot", r.scaled(940, 325, 940, 365));
    replaceChart(boxPlot, chart);

    m_worker = new UncertaintyWorker(this);
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(100);
    connect(m_progressTimer, &QTimer::timeout, this, [this] { progress->setValue(int(m_worker->finishedDraws())); });
    connect(runButton, &QPushButton::clicked, this, &RobustnessPanel::runDraws);
    connect(cancelButton, &QPushButton::clicked, this, &RobustnessPanel::cancelDraws);
    connect(m_worker, &UncertaintyWorker::finished, this, &RobustnessPanel::drawsFinished);
}

std::optional<double> RobustnessPanel::spread() const
{
    const std::optional<double> value = parseNumber(spreadField->text());
    if (!value || !(*value >= 0.0 && *value <= 100.0))
        return std::nullopt;
    return value;
}

void RobustnessPanel::showItem(const std::vector<CoproductRecord> &records)
{
    m_records = records;
    if (m_worker->isRunning())
        m_worker->abandon();
    m_uncertainty.reset();
    m_uncertaintyModel->setTable({});
    progress->setValue(0);
    uncertaintyNote->clear();
    showRunning(false);
    showBoxPlot();
    refreshSensitivity();
}

void RobustnessPanel::refreshSensitivity()
{
    const std::optional<double> percent = spread();
    if (m_records.empty() || !percent)
        m_sensitivity.reset();
    else
        m_sensitivity = runSensitivity(m_records, *percent, ResultLayout(m_records, ResultGrouping::ByDestination),
                                       defaultJobCount());
    runButton->setEnabled(!m_records.empty() && percent && !m_worker->isRunning());
    refreshSensitivityView();
}

void RobustnessPanel::refreshSensitivityView()
{
    const bool shown = m_sensitivity && m_sensitivity->ok();
    if (m_records.empty())
        sensitivityNote->setText(QStringLiteral("No item shown"));
    else if (!spread())
        sensitivityNote->setText(QStringLiteral("The spread must be a number from 0 to 100, written like 10 or 2.5"));
    else if (!shown)
        sensitivityNote->setText(QStringLiteral("The sensitivity cannot be calculated: ") +
                                 toQString(m_sensitivity->problem().message));
    else
        sensitivityNote->clear();
    std::vector<ParameterSwing> ranking;
    if (shown) {
        const auto result = std::size_t(destinationChoice->currentIndex());
        const auto method = std::size_t(methodChoice->currentIndex());
        ranking = rankBySwing(**m_sensitivity, result, method);
        m_sensitivityModel->setTable(sensitivityTable(**m_sensitivity, ranking, m_records,
                                                      ResultLayout(m_records, ResultGrouping::ByDestination), result,
                                                      method));
    } else {
        m_sensitivityModel->setTable({});
    }
    sensitivityView->resizeColumnsToContents();
    showTornado(ranking);
}

// The widest swing on top; each parameter has its lowered and its raised bar,
// both drawn from the base share.
void RobustnessPanel::showTornado(const std::vector<ParameterSwing> &ranking)
{
    const int bars = int(std::min<std::size_t>(ranking.size(), kTornadoBars));
    QList<QBarSet *> sets = m_tornadoSeries->barSets();
    for (QBarSet *set : sets)
        set->remove(0, set->count());
    QStringList labels;
    const std::vector<ItemParameter> parameters = itemParameters(m_records.size());
    double widest = 0.0;
    for (int i = bars - 1; i >= 0; --i) {
        const ParameterSwing &swing = ranking[std::size_t(i)];
        labels << QString::number(i + 1) + QStringLiteral(". ") +
                      toQString(parameterLabel(parameters[swing.parameter], m_records));
        sets[0]->append(swing.loweredDifference.value_or(0.0));
        sets[1]->append(swing.raisedDifference.value_or(0.0));
        widest = std::max({widest, std::fabs(swing.loweredDifference.value_or(0.0)),
                           std::fabs(swing.raisedDifference.value_or(0.0))});
    }
    m_tornadoAxis->setCategories(labels);
    if (widest == 0.0)
        widest = 1e-3;
    m_tornadoValues->setRange(-widest * 1.1, widest * 1.1);
    m_tornadoValues->applyNiceNumbers();
    const bool shown = m_sensitivity && m_sensitivity->ok();
    const std::optional<double> percent = spread();
    if (shown) {
        sets[0]->setLabel(QString::fromStdString(changeText(*percent, false)));
        sets[1]->setLabel(QString::fromStdString(changeText(*percent, true)));
        const auto result = std::size_t(destinationChoice->currentIndex());
        const auto method = std::size_t(methodChoice->currentIndex());
        tornadoChart->chart()->setTitle(
            QStringLiteral("%1 share of %2 (base %3): change by the %4 parameters that move it most")
                .arg(methodChoice->currentText(), destinationChoice->currentText(),
                     toQString(fourDecimals((**m_sensitivity).base[result][method])))
                .arg(bars));
    } else {
        tornadoChart->chart()->setTitle(QString());
    }
}

void RobustnessPanel::runDraws()
{
    const std::optional<double> percent = spread();
    const std::optional<std::size_t> draws = readDraws(drawsField->text());
    if (m_records.empty() || !percent)
        return;
    if (!draws) {
        uncertaintyNote->setText(QStringLiteral("Draws must be a whole number from 1, written like 1000"));
        return;
    }
    progress->setRange(0, int(*draws));
    progress->setValue(0);
    uncertaintyNote->setText(QStringLiteral("Running %1 draws with a spread of %2%")
                                 .arg(*draws)
                                 .arg(toQString(shortestRoundTrip(*percent))));
    m_worker->start(m_records, uniformRanges(itemParameters(m_records.size()).size(), *percent), *draws, kSeed);
    showRunning(true);
}

void RobustnessPanel::cancelDraws()
{
    if (m_worker->isRunning())
        m_worker->cancel();
}

void RobustnessPanel::drawsFinished(const SharedUncertaintyOutcome &outcome)
{
    showRunning(false);
    if (!outcome->ok()) {
        uncertaintyNote->setText(
            (m_uncertainty ? QStringLiteral("Stopped (the results shown are those of the previous run): ")
                           : QStringLiteral("Stopped: ")) +
            toQString(outcome->problem().message));
        emit drawsEnded();
        return;
    }
    m_uncertainty = **outcome;
    progress->setValue(progress->maximum());
    m_uncertaintyModel->setTable(uncertaintyTable(*m_uncertainty, ResultLayout(m_records, ResultGrouping::ByDestination)));
    uncertaintyView->resizeColumnsToContents();
    QString note = QStringLiteral("%1 draws computed, %2 failed").arg(m_uncertainty->draws).arg(m_uncertainty->failed);
    if (m_uncertainty->firstFailure)
        note += QStringLiteral("; draw %1 first: ").arg(*m_uncertainty->firstFailedDraw + 1) +
                toQString(m_uncertainty->firstFailure->message);
    uncertaintyNote->setText(note);
    showBoxPlot();
    emit drawsEnded();
}

// Whiskers at the 2.5 % and 97.5 % quantiles, the box from the first to the
// third quartile, the line at the median.
void RobustnessPanel::showBoxPlot()
{
    m_boxSeries->clear();
    const auto method = std::size_t(methodChoice->currentIndex());
    double top = 0.0;
    if (m_uncertainty) {
        for (std::size_t d = 0; d < m_uncertainty->summaries.size(); ++d) {
            const Summary &s = m_uncertainty->summaries[d][method];
            if (!s.p50)
                continue;
            auto *box = new QBoxSet(*s.p2_5, *s.p25, *s.p50, *s.p75, *s.p97_5, QString::fromUtf8(destinations[d]));
            m_boxSeries->append(box);
            top = std::max(top, *s.p97_5);
        }
    }
    m_boxValues->setRange(0, top > 0.0 ? std::min(1.0, top * 1.1) : 1.0);
    boxPlot->chart()->setTitle(m_uncertainty ? methodChoice->currentText() +
                                                   QStringLiteral(" shares by destination: 95 % of the draws between "
                                                                  "the whiskers, half in the box")
                                             : QString());
}

void RobustnessPanel::showRunning(bool running)
{
    runButton->setEnabled(!running && !m_records.empty() && spread());
    cancelButton->setEnabled(running);
    drawsField->setEnabled(!running);
    if (running)
        m_progressTimer->start();
    else
        m_progressTimer->stop();
}

std::vector<ResultTable> RobustnessPanel::shownTables() const
{
    std::vector<ResultTable> tables;
    for (const ResultTableModel *model : {m_sensitivityModel, m_uncertaintyModel})
        if (!model->table().rows.empty())
            tables.push_back(model->table());
    return tables;
}
