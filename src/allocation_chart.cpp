#include "allocation_chart.h"

#include <QColor>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QHorizontalStackedBarSeries>
#include <QtCharts/QLegend>
#include <QtCharts/QValueAxis>

using namespace QtCharts;

namespace carvalis {

const std::array<const char *, 3> facteurs_graphe = {
    "Allocation biophysique", "Allocation massique", "Allocation économique",
};

const std::array<const char *, 8> destinationColours = {
    "#C23859", "#C238B5", "#8C38C2", "#386EC2", "#38C2A5", "#98C238", "#C29838", "#C24938",
};

const char *const chartTitle = "Facteurs d'allocation des coproduits de la viande";

namespace {

// The legend stands just right of the plot area, level with its top edge. An
// attached legend would be centred vertically, so it is detached, room is kept
// for it in the right margin, and it follows the plot area.
void placeLegendTopRight(QChart *chart)
{
    QLegend *legend = chart->legend();
    legend->setAlignment(Qt::AlignRight);
    legend->setVisible(true);
    legend->detachFromChart();
    const QSizeF size = legend->effectiveSizeHint(Qt::PreferredSize);
    const int gap = 10;
    QMargins margins = chart->margins();
    margins.setRight(margins.right() + static_cast<int>(size.width()) + gap);
    chart->setMargins(margins);
    QObject::connect(chart, &QChart::plotAreaChanged, legend, [legend, gap](const QRectF &plotArea) {
        const QSizeF hint = legend->effectiveSizeHint(Qt::PreferredSize);
        legend->setGeometry(QRectF(plotArea.right() + gap, plotArea.top(), hint.width(), hint.height()));
        legend->update();
    });
}

} // namespace

QChart *buildAllocationChart(const AllocFactTri &alloc_fact_tri)
{
    auto *series = new QHorizontalStackedBarSeries;
    for (std::size_t d = 0; d < alloc_fact_tri.size(); ++d) {
        // One set per destination; its three values are the segments of the three bars.
        auto *set = new QBarSet(QString::fromUtf8(alloc_fact_tri_destinations[d]));
        for (double sum : alloc_fact_tri[d])
            set->append(sum);
        set->setColor(QColor(destinationColours[d]));
        set->setBorderColor(QColor(destinationColours[d]));
        series->append(set);
    }

    auto *chart = new QChart;
    chart->addSeries(series);
    chart->setTitle(QString::fromUtf8(chartTitle));

    auto *methods = new QBarCategoryAxis;
    for (const char *label : facteurs_graphe)
        methods->append(QString::fromUtf8(label));
    chart->addAxis(methods, Qt::AlignLeft);
    series->attachAxis(methods);

    auto *values = new QValueAxis;
    chart->addAxis(values, Qt::AlignBottom);
    series->attachAxis(values);

    placeLegendTopRight(chart);
    return chart;
}

} // namespace carvalis
