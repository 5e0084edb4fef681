#include "allocation_chart.h"

#include <QColor>
#include <QFontMetricsF>

#include <algorithm>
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
// attached legend would be centred vertically, so it is detached, the right
// margin keeps room for its widest label, and it follows the plot area.
void placeLegendTopRight(QChart *chart)
{
    QLegend *legend = chart->legend();
    legend->setVisible(true);
    legend->detachFromChart();
    legend->setAlignment(Qt::AlignRight);
    const QFontMetricsF metrics(legend->font());
    qreal widest = 0;
    for (const char *label : alloc_fact_tri_destinations)
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromUtf8(label)));
    const qreal width = widest + 4 * metrics.height(); // marker, spacing and borders
    const qreal gap = metrics.height();
    QMargins margins = chart->margins();
    margins.setRight(margins.right() + static_cast<int>(width + gap));
    chart->setMargins(margins);
    // Eight entries, each a marker row with the legend's spacing.
    const qreal height = alloc_fact_tri_destinations.size() * (metrics.height() + 8) + 2 * gap;
    QObject::connect(chart, &QChart::plotAreaChanged, legend, [chart, legend, width, height, gap](const QRectF &plotArea) {
        // Level with the plot's top edge, or higher when a small chart has no room below it.
        const qreal top = std::max(0.0, std::min(plotArea.top(), chart->size().height() - height));
        legend->setGeometry(QRectF(plotArea.right() + gap, top, width, height));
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
