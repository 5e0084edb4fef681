#include "allocation_chart.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QGraphicsLayout>

#include <algorithm>
#include <cmath>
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

const char *const chartTitle = "Facteurs d'allocation des coproduits de la viande";

namespace {

// The chart's lettering and spacing, in pixels, on a 1920 x 1200 screen where the
// chart is 900 x 250. A chart of eight legend entries is only 150 pixels high on
// a 1280 x 720 screen, so every size shrinks with the chart, by the smaller of the
// two chart ratios: texts then keep their share of the chart whichever side
// shrinks more, and the legend's eight rows always fit its height.
struct Lettering {
    QFont title, labels, legend;
    qreal margin; // between the chart's edge and its contents, and before the legend

    explicit Lettering(const ScaleRatios &ratios)
    {
        const double scale = std::min(ratios.ratio_largeur2, ratios.ratio_hauteur2);
        const auto pixels = [scale](double design) {
            return std::max(1, static_cast<int>(std::lround(design * scale)));
        };
        title.setPixelSize(pixels(15));
        title.setBold(true);
        labels.setPixelSize(pixels(12));
        legend.setPixelSize(pixels(12));
        margin = pixels(8);
    }
};

// The room that the legend's entries take in one column: each entry is its label
// beside a square marker half a text line high. The legend pads both by a few
// pixels of its own (under 8 on either side), which `padding` covers.
QSizeF legendEntriesSize(const QFont &font)
{
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    for (const char *label : alloc_fact_tri_destinations)
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromUtf8(label)));
    const qreal padding = 8;
    const qreal entryWidth = widest + metrics.height() / 2 + 2 * padding;
    const qreal entryHeight = std::ceil(metrics.height()) + padding;
    return {std::ceil(entryWidth), alloc_fact_tri_destinations.size() * entryHeight};
}

// The legend stands just right of the plot area (clear of the value axis's last
// tick label), level with its top edge. An attached legend would be centred
// vertically, so it is detached, the right margin keeps room for it, and it
// follows the plot area; it rises when the chart has too little room below the
// plot's top.
void placeLegendTopRight(QChart *chart, const Lettering &lettering)
{
    // The last tick label of the value axis is centred on the plot's right edge.
    const qreal gap = lettering.margin + QFontMetricsF(lettering.labels).horizontalAdvance(QStringLiteral("0.00")) / 2;
    QLegend *legend = chart->legend();
    legend->setVisible(true);
    legend->detachFromChart();
    legend->setAlignment(Qt::AlignRight);
    legend->setFont(lettering.legend);
    legend->layout()->setContentsMargins(0, 0, 0, 0);
    const QSizeF size = legendEntriesSize(lettering.legend);
    QMargins margins = chart->margins();
    margins.setRight(margins.right() + static_cast<int>(std::ceil(size.width() + gap)));
    chart->setMargins(margins);
    QObject::connect(chart, &QChart::plotAreaChanged, legend, [chart, legend, size, gap](const QRectF &plotArea) {
        const qreal top = std::max(0.0, std::min(plotArea.top(), chart->size().height() - size.height()));
        legend->setGeometry(QRectF(QPointF(plotArea.right() + gap, top), size));
        legend->update();
    });
}

} // namespace

QBarSet *destinationBarSet(std::size_t destination)
{
    auto *set = new QBarSet(QString::fromUtf8(alloc_fact_tri_destinations[destination]));
    set->setColor(QColor(destinationColours[destination]));
    set->setBorderColor(QColor(destinationColours[destination]));
    return set;
}

QChart *buildAllocationChart(const AllocFactTri &alloc_fact_tri, const ScaleRatios &ratios)
{
    const Lettering lettering(ratios);

    auto *series = new QHorizontalStackedBarSeries;
    for (std::size_t d = 0; d < alloc_fact_tri.size(); ++d) {
        // One set per destination; its three values are the segments of the three bars.
        QBarSet *set = destinationBarSet(d);
        for (double sum : alloc_fact_tri[d])
            set->append(sum);
        series->append(set);
    }

    auto *chart = new QChart;
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    const int margin = static_cast<int>(lettering.margin);
    chart->setMargins(QMargins(margin, margin, margin, margin));
    chart->addSeries(series);
    chart->setTitle(QString::fromUtf8(chartTitle));
    chart->setTitleFont(lettering.title);

    auto *methods = new QBarCategoryAxis;
    for (const char *label : facteurs_graphe)
        methods->append(QString::fromUtf8(label));
    methods->setLabelsFont(lettering.labels);
    chart->addAxis(methods, Qt::AlignLeft);
    series->attachAxis(methods);

    auto *values = new QValueAxis;
    values->setLabelsFont(lettering.labels);
    chart->addAxis(values, Qt::AlignBottom);
    series->attachAxis(values);

    placeLegendTopRight(chart, lettering);
    return chart;
}

} // namespace carvalis
