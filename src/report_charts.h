#pragma once
// The report's charts, drawn as vector graphics with a QPainter: the stacked bars
// of the allocation keys, the sensitivity's tornado and the draws' box plot. Each
// titles its axes, puts its ticks at round values and writes every name whole,
// wrapped where it needs to be.

#include <QFont>
#include <QRectF>

#include <optional>
#include <string>
#include <vector>

class QPainter;
class QPaintDevice;

namespace carvalis {

// Vertical bars, one per category, each stacked from its segments' values
// (bottom first), a legend naming the segments from the top down.
struct StackedBarChart {
    std::vector<std::string> categories;
    std::vector<std::string> segments;
    std::vector<const char *> colours;      // per segment, "#RRGGBB"
    std::vector<std::vector<double>> values; // [category][segment]
    std::string categoryTitle, valueTitle;
};

// Horizontal bars from 0, the widest first: per row a lowered and a raised bar
// (none where that run failed), in the robustness colours. Each row is as tall
// as its name needs, wrapped to at most a few lines (the tables give it whole).
struct TornadoChart {
    struct Row {
        std::string label;
        std::optional<double> lowered, raised;
    };
    std::vector<Row> rows;
    std::string loweredName, raisedName; // "-10%", "+10%"
    std::string categoryTitle, valueTitle;
};

// One small panel per category, each with its own value axis fitted to its
// whiskers: whiskers from low to high, the box from the first to the third
// quartile, a line at the median. A category whose values do not vary says so,
// with its value; one without values says that none computed.
struct BoxPlotChart {
    struct Box {
        std::string label;
        std::optional<double> low, q1, median, q3, high;
    };
    std::vector<Box> boxes;
    std::string valueTitle; // of each panel's axis
};

// Each draws into `area` (device units) with `font` for its texts.
void drawStackedBars(QPainter &painter, const QRectF &area, const StackedBarChart &chart, const QFont &font);
void drawTornado(QPainter &painter, const QRectF &area, const TornadoChart &chart, const QFont &font);
void drawBoxPlot(QPainter &painter, const QRectF &area, const BoxPlotChart &chart, const QFont &font);

// The heights (device units) the tornado and the box plot need across `width`.
double tornadoHeight(QPaintDevice *device, double width, const TornadoChart &chart, const QFont &font);
double boxPlotHeight(QPaintDevice *device, double width, const BoxPlotChart &chart, const QFont &font);

// Ticks at round values (1, 2 or 5 times a power of ten) covering [low, high],
// and their texts with as many decimals as the step needs (never "-0").
struct AxisTicks {
    std::vector<double> values;
    std::vector<std::string> texts;
    double low = 0.0, high = 1.0;
};
AxisTicks roundTicks(double low, double high, int most = 6);

} // namespace carvalis
