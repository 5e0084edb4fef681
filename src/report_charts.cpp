#include "report_charts.h"

#include "number_format.h"
#include "report_pages.h"
#include "utf8_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace carvalis {

namespace {

const QColor kAxisColour(0x40, 0x40, 0x40);
const QColor kGridColour(0xDD, 0xDD, 0xDD);
const QColor kLoweredColour(0x4C, 0x72, 0xB0);
const QColor kRaisedColour(0xDD, 0x84, 0x52);
const QColor kBoxColour(0x38, 0x6E, 0xC2);

QString qText(const std::string &text) { return toQString(text); }

// Wrapping at spaces, as an int that alignment flags join.
constexpr int kWrap = Qt::TextWordWrap;

struct Lettering {
    QFont font;
    QFontMetricsF metrics;
    double gap;

    Lettering(const QFont &f, QPaintDevice *device) : font(f), metrics(f, device), gap(metrics.height() * 0.4) {}

    double lineHeight() const { return metrics.height(); }
    double wrappedHeight(const std::string &text, double width) const
    {
        return metrics.boundingRect(QRectF(0, 0, width, 1e9), kWrap | Qt::AlignHCenter, qText(text))
            .height();
    }
    double widest(const std::vector<std::string> &texts) const
    {
        double widest = 0.0;
        for (const std::string &text : texts)
            widest = std::max(widest, metrics.horizontalAdvance(qText(text)));
        return widest;
    }
};

// A value axis along the plot's side: where each value lies.
struct ValueScale {
    AxisTicks ticks;
    double from, to; // device positions of ticks.low and ticks.high

    double at(double value) const { return from + (value - ticks.low) / (ticks.high - ticks.low) * (to - from); }
};

// The axis title turned a quarter left, centred along the left edge of `band`.
void drawVerticalTitle(QPainter &p, const Lettering &l, const QRectF &band, const std::string &title)
{
    p.save();
    p.translate(band.left(), band.bottom());
    p.rotate(-90);
    p.drawText(QRectF(0, 0, band.height(), l.lineHeight()), Qt::AlignCenter, qText(title));
    p.restore();
}

// Ticks, grid lines and their texts left of a vertical value axis.
void drawVerticalAxis(QPainter &p, const Lettering &l, const QRectF &plot, const ValueScale &scale)
{
    for (std::size_t t = 0; t < scale.ticks.values.size(); ++t) {
        const double y = scale.at(scale.ticks.values[t]);
        p.setPen(QPen(kGridColour, 0));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(kAxisColour);
        p.drawText(QRectF(plot.left() - l.gap - 1e4, y - l.lineHeight() / 2, 1e4, l.lineHeight()),
                   Qt::AlignRight | Qt::AlignVCenter, qText(scale.ticks.texts[t]));
    }
    p.setPen(QPen(kAxisColour, 0));
    p.drawLine(plot.bottomLeft(), plot.topLeft());
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
}

// The categories' names under their slots, wrapped to the slot's width.
void drawCategoryNames(QPainter &p, const Lettering &l, const QRectF &plot, const std::vector<std::string> &names,
                       double namesHeight)
{
    const double slot = plot.width() / double(names.size());
    p.setPen(kAxisColour);
    for (std::size_t i = 0; i < names.size(); ++i)
        p.drawText(QRectF(plot.left() + slot * double(i) + l.gap / 2, plot.bottom() + l.gap, slot - l.gap, namesHeight),
                   kWrap | Qt::AlignHCenter | Qt::AlignTop, qText(names[i]));
}

double tallestName(const Lettering &l, const std::vector<std::string> &names, double slot)
{
    double tallest = l.lineHeight();
    for (const std::string &name : names)
        tallest = std::max(tallest, l.wrappedHeight(name, slot - l.gap));
    return tallest;
}

// The plot of a chart with vertical bars: room left for the value title and
// tick texts, below for the wrapped names and the category title, right for
// `rightRoom`.
struct VerticalFrame {
    QRectF plot;
    double namesHeight;
};

VerticalFrame verticalFrame(const Lettering &l, const QRectF &area, const AxisTicks &ticks,
                            const std::vector<std::string> &names, double rightRoom)
{
    const double left = area.left() + l.lineHeight() + l.gap + l.widest(ticks.texts) + l.gap;
    const double right = area.right() - rightRoom;
    const double slot = (right - left) / double(std::max<std::size_t>(names.size(), 1));
    const double namesHeight = tallestName(l, names, slot);
    const double bottom = area.bottom() - l.lineHeight() - l.gap - namesHeight - l.gap;
    return {QRectF(QPointF(left, area.top() + l.lineHeight() / 2), QPointF(right, bottom)), namesHeight};
}

void drawSquare(QPainter &p, const QRectF &at, const QColor &colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRect(at);
}

// A legend's entry: its colour's square, then its name, from `at` (top left).
// Returns the entry's width.
double drawLegendEntry(QPainter &p, const Lettering &l, const QPointF &at, const QColor &colour, const std::string &name)
{
    const double square = l.lineHeight() * 0.7;
    drawSquare(p, QRectF(at.x(), at.y() + (l.lineHeight() - square) / 2, square, square), colour);
    p.setPen(kAxisColour);
    p.drawText(QPointF(at.x() + square + l.gap, at.y() + l.metrics.ascent()), qText(name));
    return square + l.gap + l.metrics.horizontalAdvance(qText(name));
}

// The title under the plot, at the foot of `area`, and the one turned along its left edge.
void drawAxisTitles(QPainter &p, const Lettering &l, const QRectF &area, const QRectF &plot, const std::string &below,
                    const std::string &left)
{
    p.setPen(Qt::black);
    p.drawText(QRectF(plot.left(), area.bottom() - l.lineHeight(), plot.width(), l.lineHeight()), Qt::AlignCenter,
               qText(below));
    drawVerticalTitle(p, l, QRectF(area.left(), plot.top(), l.lineHeight(), plot.height()), left);
}

std::string tickText(double value, int decimals)
{
    std::string text = fixedDecimals(value, decimals);
    // A tick at a value that rounds to zero is zero: never "-0".
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    return text;
}

} // namespace

AxisTicks roundTicks(double low, double high, int most)
{
    if (!(high > low)) {
        const double half = low == 0.0 ? 1.0 : std::fabs(low) / 2;
        low -= half;
        high += half;
    }
    const double raw = (high - low) / double(std::max(1, most - 1));
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude;
    for (const double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * magnitude >= raw) {
            step = factor * magnitude;
            break;
        }
    const auto first = static_cast<long long>(std::floor(low / step + 1e-9));
    const auto last = static_cast<long long>(std::ceil(high / step - 1e-9));
    const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
    AxisTicks ticks;
    for (long long k = first; k <= last; ++k) {
        ticks.values.push_back(double(k) * step);
        ticks.texts.push_back(tickText(double(k) * step, decimals));
    }
    ticks.low = ticks.values.front();
    ticks.high = ticks.values.back();
    return ticks;
}

void drawStackedBars(QPainter &p, const QRectF &area, const StackedBarChart &chart, const QFont &font)
{
    const Lettering l(font, p.device());
    double tallest = 0.0;
    for (const std::vector<double> &bar : chart.values) {
        double total = 0.0;
        for (double v : bar)
            total += std::max(0.0, v);
        tallest = std::max(tallest, total);
    }
    const AxisTicks ticks = roundTicks(0.0, std::max(1.0, tallest), 6);
    const double square = l.lineHeight() * 0.7;
    const double legendWidth = square + l.gap + l.widest(chart.segments) + 2 * l.gap;
    const VerticalFrame frame = verticalFrame(l, area, ticks, chart.categories, legendWidth);
    const QRectF &plot = frame.plot;
    const ValueScale scale{ticks, plot.bottom(), plot.top()};
    p.save();
    p.setFont(font);
    drawVerticalAxis(p, l, plot, scale);
    const double slot = plot.width() / double(chart.categories.size());
    for (std::size_t c = 0; c < chart.categories.size(); ++c) {
        double base = 0.0;
        for (std::size_t s = 0; s < chart.segments.size(); ++s) {
            const double value = std::max(0.0, chart.values[c][s]);
            const QRectF bar(QPointF(plot.left() + slot * (double(c) + 0.2), scale.at(base + value)),
                             QPointF(plot.left() + slot * (double(c) + 0.8), scale.at(base)));
            drawSquare(p, bar, QColor(chart.colours[s]));
            base += value;
        }
    }
    // The legend lists the segments as the bars stack them, from the top.
    const double legendLeft = plot.right() + 2 * l.gap;
    for (std::size_t k = 0; k < chart.segments.size(); ++k) {
        const std::size_t s = chart.segments.size() - 1 - k;
        drawLegendEntry(p, l, QPointF(legendLeft, plot.top() + double(k) * l.lineHeight() * 1.3),
                        QColor(chart.colours[s]), chart.segments[s]);
    }
    drawCategoryNames(p, l, plot, chart.categories, frame.namesHeight);
    drawAxisTitles(p, l, area, plot, chart.categoryTitle, chart.valueTitle);
    p.restore();
}

void drawTornado(QPainter &p, const QRectF &area, const TornadoChart &chart, const QFont &font)
{
    const Lettering l(font, p.device());
    double low = 0.0, high = 0.0;
    for (const TornadoChart::Row &row : chart.rows)
        for (const std::optional<double> &v : {row.lowered, row.raised})
            if (v) {
                low = std::min(low, *v);
                high = std::max(high, *v);
            }
    const AxisTicks ticks = roundTicks(low, high, 7);
    // The names take at most two fifths of the width, wrapped within it.
    std::vector<std::string> labels;
    for (const TornadoChart::Row &row : chart.rows)
        labels.push_back(row.label);
    const double labelsLeft = area.left() + l.lineHeight() + l.gap;
    const double labelsWidth = std::min(l.widest(labels) + l.gap, (area.width() - labelsLeft + area.left()) * 0.4);
    const double legendHeight = l.lineHeight() * 1.5;
    const double tickRoom = l.lineHeight() + l.gap;
    const QRectF plot(QPointF(labelsLeft + labelsWidth + l.gap, area.top() + legendHeight),
                      QPointF(area.right() - l.widest({ticks.texts.back()}) / 2,
                              area.bottom() - tickRoom - l.lineHeight() - l.gap));
    const ValueScale scale{ticks, plot.left(), plot.right()};
    p.save();
    p.setFont(font);
    // Grid and tick texts under the plot.
    for (std::size_t t = 0; t < ticks.values.size(); ++t) {
        const double x = scale.at(ticks.values[t]);
        p.setPen(QPen(kGridColour, 0));
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        p.setPen(kAxisColour);
        p.drawText(QRectF(x - 5e3, plot.bottom() + l.gap / 2, 1e4, l.lineHeight()), Qt::AlignHCenter | Qt::AlignTop,
                   qText(ticks.texts[t]));
    }
    const double row = plot.height() / double(std::max<std::size_t>(chart.rows.size(), 1));
    const double zero = scale.at(0.0);
    for (std::size_t r = 0; r < chart.rows.size(); ++r) {
        const double top = plot.top() + row * double(r);
        p.setPen(kAxisColour);
        p.drawText(QRectF(labelsLeft, top, labelsWidth, row), kWrap | Qt::AlignRight | Qt::AlignVCenter,
                   qText(chart.rows[r].label));
        if (const std::optional<double> &v = chart.rows[r].lowered)
            drawSquare(p, QRectF(QPointF(std::min(zero, scale.at(*v)), top + row * 0.15),
                                 QPointF(std::max(zero, scale.at(*v)), top + row * 0.5)), kLoweredColour);
        if (const std::optional<double> &v = chart.rows[r].raised)
            drawSquare(p, QRectF(QPointF(std::min(zero, scale.at(*v)), top + row * 0.5),
                                 QPointF(std::max(zero, scale.at(*v)), top + row * 0.85)), kRaisedColour);
    }
    p.setPen(QPen(Qt::black, 0));
    p.drawLine(QPointF(zero, plot.top()), QPointF(zero, plot.bottom()));
    p.setPen(QPen(kAxisColour, 0));
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    // The legend above the plot.
    double x = plot.left();
    x += drawLegendEntry(p, l, QPointF(x, area.top()), kLoweredColour, chart.loweredName) + 2 * l.gap;
    drawLegendEntry(p, l, QPointF(x, area.top()), kRaisedColour, chart.raisedName);
    drawAxisTitles(p, l, area, plot, chart.valueTitle, chart.categoryTitle);
    p.restore();
}

void drawBoxPlot(QPainter &p, const QRectF &area, const BoxPlotChart &chart, const QFont &font)
{
    const Lettering l(font, p.device());
    std::optional<double> low, high;
    std::vector<std::string> names;
    for (const BoxPlotChart::Box &box : chart.boxes) {
        names.push_back(box.label);
        if (box.low && box.high) {
            low = std::min(low.value_or(*box.low), *box.low);
            high = std::max(high.value_or(*box.high), *box.high);
        }
    }
    const AxisTicks ticks = roundTicks(low.value_or(0.0), high.value_or(1.0), 6);
    const VerticalFrame frame = verticalFrame(l, area, ticks, names, l.gap);
    const QRectF &plot = frame.plot;
    const ValueScale scale{ticks, plot.bottom(), plot.top()};
    p.save();
    p.setFont(font);
    drawVerticalAxis(p, l, plot, scale);
    const double slot = plot.width() / double(chart.boxes.size());
    for (std::size_t b = 0; b < chart.boxes.size(); ++b) {
        const BoxPlotChart::Box &box = chart.boxes[b];
        if (!box.low || !box.q1 || !box.median || !box.q3 || !box.high)
            continue;
        const double middle = plot.left() + slot * (double(b) + 0.5);
        const double half = slot * 0.25;
        p.setPen(QPen(Qt::black, 0));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(middle, scale.at(*box.low)), QPointF(middle, scale.at(*box.q1)));
        p.drawLine(QPointF(middle, scale.at(*box.q3)), QPointF(middle, scale.at(*box.high)));
        for (const double whisker : {*box.low, *box.high})
            p.drawLine(QPointF(middle - half / 2, scale.at(whisker)), QPointF(middle + half / 2, scale.at(whisker)));
        QColor fill = kBoxColour;
        fill.setAlpha(90);
        p.setBrush(fill);
        p.drawRect(QRectF(QPointF(middle - half, scale.at(*box.q3)), QPointF(middle + half, scale.at(*box.q1))));
        p.setPen(QPen(Qt::black, 1.5 * kPoint));
        p.drawLine(QPointF(middle - half, scale.at(*box.median)), QPointF(middle + half, scale.at(*box.median)));
    }
    drawCategoryNames(p, l, plot, names, frame.namesHeight);
    drawAxisTitles(p, l, area, plot, chart.categoryTitle, chart.valueTitle);
    p.restore();
}

} // namespace carvalis
