/*
 * Draws the report's three chart kinds, stacked bars, a tornado and a grid of box plots, with a
 * QPainter into a given rectangle. Each chart first measures its texts through Lettering, carves a
 * plot rectangle out of the area, and maps values to device positions with a ValueScale built on
 * the round ticks of roundTicks. It then draws grid, axis and tick texts, the data, the legend and
 * the axis titles. Every draw saves the painter's state on entry and restores it at the end.
 * tornadoHeight and boxPlotHeight give the height an area should have for its chart, measured the
 * same way the draw functions lay it out.
 */
#include "report_charts.h"

#include "item_results.h"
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
// A tornado's name takes at most this many lines; the tables give it whole.
constexpr std::size_t kMostLabelLines = 4;
// Box plot panels side by side, and the height of one, in points.
constexpr std::size_t kPanelsAcross = 4;
constexpr double kPanelHeight = 135.0;

QString qText(const std::string &text) { return toQString(text); }

// Wrapping at spaces, as an int that alignment flags join.
constexpr int kWrap = Qt::TextWordWrap;

// A font together with its metrics on the device being drawn to, so that measurements match what
// is painted; `gap`, 0.4 of a line height, is the spacing used between every part of a chart.
struct Lettering {
    QFont font;
    QFontMetricsF metrics;
    double gap;

    Lettering(const QFont &f, QPaintDevice *device) : font(f), metrics(f, device), gap(metrics.height() * 0.4) {}

    double lineHeight() const { return metrics.height(); }
    double wrappedHeight(const std::string &text, double width) const
    {
        // The rectangle is 1e9 tall so that only the width limits the text and the returned height
        // is that of all its wrapped lines.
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

    // Linear map from the tick range to device positions; `from` may lie below `to`. Example:
    // ticks 0 to 10 and from 500, to 100 give 5 → 500 + 0.5 × (100 − 500) = 300, so larger values
    // sit higher.
    double at(double value) const { return from + (value - ticks.low) / (ticks.high - ticks.low) * (to - from); }
};

// The axis title turned a quarter left, centred along the left edge of `band`.
void drawVerticalTitle(QPainter &p, const Lettering &l, const QRectF &band, const std::string &title)
{
    // After translating to the band's bottom left and turning by −90°, x runs up the band, so a
    // rectangle as long as the band is tall holds the centred title; restore undoes the turn for
    // later drawing.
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
        // A pen of width 0 is cosmetic in Qt: one device pixel wide under any transform.
        p.setPen(QPen(kGridColour, 0));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(kAxisColour);
        // A 1e4-wide rectangle ending a gap left of the plot, right-aligned, puts every tick text
        // flush against the axis whatever its width.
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
    // The plot is split into equal slots, one per name, each name wrapped to its slot less a gap.
    const double slot = plot.width() / double(names.size());
    p.setPen(kAxisColour);
    for (std::size_t i = 0; i < names.size(); ++i)
        p.drawText(QRectF(plot.left() + slot * double(i) + l.gap / 2, plot.bottom() + l.gap, slot - l.gap, namesHeight),
                   kWrap | Qt::AlignHCenter | Qt::AlignTop, qText(names[i]));
}

// At least one line tall, so a chart whose names are all short or empty still keeps a row for
// them.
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
    // From the left: a line for the turned value title, a gap, the widest tick text, and another
    // gap.
    const double left = area.left() + l.lineHeight() + l.gap + l.widest(ticks.texts) + l.gap;
    const double right = area.right() - rightRoom;
    // With no categories the slot is the whole width, which avoids a division by zero.
    const double slot = (right - left) / double(std::max<std::size_t>(names.size(), 1));
    const double namesHeight = tallestName(l, names, slot);
    const double bottom = area.bottom() - l.lineHeight() - l.gap - namesHeight - l.gap;
    // The plot starts half a line down so the text of the top tick, centred on it, stays inside
    // the area.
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
    // The square is 0.7 of a line and centred on the line's height; the text is drawn at its
    // baseline, one ascent below `at`.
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
    // An empty or inverted range is widened by half of |low| each way, or by 1 around zero: low =
    // high = 4 gives 2 to 6.
    if (!(high > low)) {
        const double half = low == 0.0 ? 1.0 : std::fabs(low) / 2;
        low -= half;
        high += half;
    }
    // `most` ticks span most − 1 intervals; the step is the smallest of 1, 2, 5 or 10 times the
    // power of ten at or below this raw step that still covers it.
    const double raw = (high - low) / double(std::max(1, most - 1));
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude;
    for (const double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * magnitude >= raw) {
            step = factor * magnitude;
            break;
        }
    // Example: 0 to 37 with most 6 gives raw 7.4, magnitude 1, step 10, ticks 0, 10, 20, 30, 40.
    // The 1e-9 keeps a bound already on a multiple of the step, but off by rounding, from adding a
    // tick.
    const auto first = static_cast<long long>(std::floor(low / step + 1e-9));
    const auto last = static_cast<long long>(std::ceil(high / step - 1e-9));
    // Decimals follow the step's power of ten: step 0.05 gives floor(−1.30) = −2, so 2 decimals;
    // steps of 1 or more give none.
    const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
    AxisTicks ticks;
    for (long long k = first; k <= last; ++k) {
        ticks.values.push_back(double(k) * step);
        ticks.texts.push_back(tickText(double(k) * step, decimals));
    }
    // The axis runs from the outermost ticks, which enclose [low, high].
    ticks.low = ticks.values.front();
    ticks.high = ticks.values.back();
    return ticks;
}

void drawStackedBars(QPainter &p, const QRectF &area, const StackedBarChart &chart, const QFont &font)
{
    const Lettering l(font, p.device());
    double tallest = 0.0;
    // The tallest stack, with negative values counted as zero just as they are drawn.
    for (const std::vector<double> &bar : chart.values) {
        double total = 0.0;
        for (double v : bar)
            total += std::max(0.0, v);
        tallest = std::max(tallest, total);
    }
    // At least 1, so an all-zero chart still gets an axis of round ticks.
    const AxisTicks ticks = roundTicks(0.0, std::max(1.0, tallest), 6);
    const double square = l.lineHeight() * 0.7;
    // Room right of the plot for the legend: square, gap, widest segment name, and two gaps.
    const double legendWidth = square + l.gap + l.widest(chart.segments) + 2 * l.gap;
    const VerticalFrame frame = verticalFrame(l, area, ticks, chart.categories, legendWidth);
    const QRectF &plot = frame.plot;
    // Bottom to top, so larger values stand higher.
    const ValueScale scale{ticks, plot.bottom(), plot.top()};
    p.save();
    p.setFont(font);
    drawVerticalAxis(p, l, plot, scale);
    // Each bar fills the middle 60% of its slot, from 0.2 to 0.8 of it.
    const double slot = plot.width() / double(chart.categories.size());
    for (std::size_t c = 0; c < chart.categories.size(); ++c) {
        double base = 0.0;
        for (std::size_t s = 0; s < chart.segments.size(); ++s) {
            // `values` must hold one row per category and one value per segment, and `colours` one
            // colour per segment.
            const double value = std::max(0.0, chart.values[c][s]);
            // Each segment runs from the running total `base` up to base + value, so the first
            // segment sits at the bottom.
            const QRectF bar(QPointF(plot.left() + slot * (double(c) + 0.2), scale.at(base + value)),
                             QPointF(plot.left() + slot * (double(c) + 0.8), scale.at(base)));
            drawSquare(p, bar, QColor(chart.colours[s]));
            base += value;
        }
    }
    // The legend lists the segments as the bars stack them, from the top.
    const double legendLeft = plot.right() + 2 * l.gap;
    for (std::size_t k = 0; k < chart.segments.size(); ++k) {
        // Walking the segments backwards puts the last stacked, topmost segment first, with
        // entries 1.3 lines apart.
        const std::size_t s = chart.segments.size() - 1 - k;
        drawLegendEntry(p, l, QPointF(legendLeft, plot.top() + double(k) * l.lineHeight() * 1.3),
                        QColor(chart.colours[s]), chart.segments[s]);
    }
    drawCategoryNames(p, l, plot, chart.categories, frame.namesHeight);
    drawAxisTitles(p, l, area, plot, chart.categoryTitle, chart.valueTitle);
    p.restore();
}

namespace {

// `text` wrapped to `width` in at most `most` lines: cut in its middle, with
// an ellipsis, where it would take more.
WrappedText shortWrapped(const std::string &text, const QFont &font, double width, Qt::Alignment alignment,
                         QPaintDevice *device, std::size_t most)
{
    // While the text takes more than `most` lines it is elided in the middle to 10% less room per
    // pass, starting from `most` widths; at a quarter width the loop stops, so a very narrow text
    // may keep more lines.
    WrappedText wrapped(text, font, width, alignment, device);
    const QFontMetricsF metrics(font, device);
    for (double room = width * double(most); wrapped.lineCount() > most && room > width / 4; room *= 0.9)
        wrapped = WrappedText(toUtf8(metrics.elidedText(qText(text), Qt::ElideMiddle, room)), font, width, alignment,
                              device);
    return wrapped;
}

// Where the tornado's names and rows lie across `area`.
struct TornadoLayout {
    // labelsLeft skips a line and a gap for the turned category title; tickRoom is a line and a
    // gap under the plot.
    double labelsLeft, labelsWidth, legendHeight, tickRoom;
    std::vector<WrappedText> labels;
    // One entry per row plus one: the last entry is the rows' total height, so row r spans
    // rowTops[r] to rowTops[r + 1].
    std::vector<double> rowTops; // from the plot's top, then its height
};

TornadoLayout tornadoLayout(QPaintDevice *device, double left, double width, const TornadoChart &chart,
                            const Lettering &l)
{
    TornadoLayout t;
    std::vector<std::string> labels;
    for (const TornadoChart::Row &row : chart.rows)
        labels.push_back(row.label);
    // The names take at most two fifths of the width, wrapped within it.
    t.labelsLeft = left + l.lineHeight() + l.gap;
    // The widest name plus a gap, but never more than 40% of what is left after the title column.
    t.labelsWidth = std::min(l.widest(labels) + l.gap, (width - l.lineHeight() - l.gap) * 0.4);
    t.legendHeight = l.lineHeight() * 1.5;
    t.tickRoom = l.lineHeight() + l.gap;
    // Each row is at least 2.1 lines tall, or its wrapped name plus a gap when that is taller.
    const double least = l.lineHeight() * 2.1;
    double top = 0.0;
    for (const std::string &label : labels) {
        t.labels.push_back(shortWrapped(label, l.font, t.labelsWidth, Qt::AlignRight, device, kMostLabelLines));
        t.rowTops.push_back(top);
        top += std::max(least, t.labels.back().height() + l.gap);
    }
    t.rowTops.push_back(top);
    return t;
}

} // namespace

double tornadoHeight(QPaintDevice *device, double width, const TornadoChart &chart, const QFont &font)
{
    const Lettering l(font, device);
    const TornadoLayout t = tornadoLayout(device, 0.0, width, chart, l);
    // The same parts drawTornado takes from its area: legend, rows, tick texts and the value title
    // with its gap, so an area of this height draws the rows unstretched.
    return t.legendHeight + t.rowTops.back() + t.tickRoom + l.lineHeight() + l.gap;
}

void drawTornado(QPainter &p, const QRectF &area, const TornadoChart &chart, const QFont &font)
{
    const Lettering l(font, p.device());
    // Both bounds start at 0, so the axis always holds the zero the bars grow from; missing runs
    // add nothing.
    double low = 0.0, high = 0.0;
    for (const TornadoChart::Row &row : chart.rows)
        for (const std::optional<double> &v : {row.lowered, row.raised})
            if (v) {
                low = std::min(low, *v);
                high = std::max(high, *v);
            }
    const AxisTicks ticks = roundTicks(low, high, 7);
    const TornadoLayout t = tornadoLayout(p.device(), area.left(), area.width(), chart, l);
    // Half the last tick text's width is kept free on the right so that text, centred on its tick,
    // stays inside the area.
    const QRectF plot(QPointF(t.labelsLeft + t.labelsWidth + l.gap, area.top() + t.legendHeight),
                      QPointF(area.right() - l.widest({ticks.texts.back()}) / 2,
                              area.bottom() - t.tickRoom - l.lineHeight() - l.gap));
    const ValueScale scale{ticks, plot.left(), plot.right()};
    // Rows as tall as their names; the plot shares its height among them.
    const double stretch = t.rowTops.back() > 0.0 ? plot.height() / t.rowTops.back() : 1.0;
    const QColor lowered(robustnessColours.lowered), raised(robustnessColours.raised);
    p.save();
    p.setFont(font);
    // Grid and tick texts under the plot.
    for (std::size_t i = 0; i < ticks.values.size(); ++i) {
        const double x = scale.at(ticks.values[i]);
        p.setPen(QPen(kGridColour, 0));
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        p.setPen(kAxisColour);
        // A 1e4-wide rectangle centred on x, so each tick text is centred under its grid line.
        p.drawText(QRectF(x - 5e3, plot.bottom() + l.gap / 2, 1e4, l.lineHeight()), Qt::AlignHCenter | Qt::AlignTop,
                   qText(ticks.texts[i]));
    }
    const double zero = scale.at(0.0);
    for (std::size_t r = 0; r < chart.rows.size(); ++r) {
        const double top = plot.top() + t.rowTops[r] * stretch;
        const double row = (t.rowTops[r + 1] - t.rowTops[r]) * stretch;
        p.setPen(kAxisColour);
        t.labels[r].draw(p, QPointF(t.labelsLeft, top + (row - t.labels[r].height()) / 2));
        // Each bar at most a line high, the pair centred on its name.
        const double bar = std::min(row * 0.35, l.lineHeight());
        const double middle = top + row / 2;
        // Taking the smaller and larger of zero and the value lets negative values reach left of
        // zero.
        if (const std::optional<double> &v = chart.rows[r].lowered)
            drawSquare(p, QRectF(QPointF(std::min(zero, scale.at(*v)), middle - bar),
                                 QPointF(std::max(zero, scale.at(*v)), middle)), lowered);
        if (const std::optional<double> &v = chart.rows[r].raised)
            drawSquare(p, QRectF(QPointF(std::min(zero, scale.at(*v)), middle),
                                 QPointF(std::max(zero, scale.at(*v)), middle + bar)), raised);
    }
    p.setPen(QPen(Qt::black, 0));
    p.drawLine(QPointF(zero, plot.top()), QPointF(zero, plot.bottom()));
    p.setPen(QPen(kAxisColour, 0));
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    // The legend above the plot: lowered, then raised, as on screen.
    double x = plot.left();
    // drawLegendEntry returns the entry's width, which places the raised entry two gaps after the
    // lowered one.
    x += drawLegendEntry(p, l, QPointF(x, area.top()), lowered, chart.loweredName) + 2 * l.gap;
    drawLegendEntry(p, l, QPointF(x, area.top()), raised, chart.raisedName);
    // On the tornado the values run below the plot and the row names along the side, so the titles
    // swap roles.
    drawAxisTitles(p, l, area, plot, chart.valueTitle, chart.categoryTitle);
    p.restore();
}

namespace {

// Rows of four panels, rounded up: 5 boxes give 2 rows.
std::size_t panelRows(const BoxPlotChart &chart) { return (chart.boxes.size() + kPanelsAcross - 1) / kPanelsAcross; }

// One destination's panel: its name on top, its own axis on the left, its box.
void drawBoxPanel(QPainter &p, const Lettering &l, const QRectF &panel, const BoxPlotChart::Box &box,
                  const std::string &valueTitle)
{
    // The destination's name is kept to 2 lines, elided in the middle past that.
    const WrappedText title = shortWrapped(box.label, l.font, panel.width() - l.gap, Qt::AlignHCenter, p.device(), 2);
    p.setPen(Qt::black);
    title.draw(p, QPointF(panel.left() + l.gap / 2, panel.top()));
    const QRectF body(QPointF(panel.left(), panel.top() + title.height() + l.gap), panel.bottomRight());
    // Writes a message wrapped to the body and centred in it vertically, in place of the box.
    const auto note = [&](const std::string &text) {
        p.setPen(kAxisColour);
        const WrappedText said(text, l.font, body.width() - 2 * l.gap, Qt::AlignHCenter, p.device());
        said.draw(p, QPointF(body.left() + l.gap, body.center().y() - said.height() / 2));
    };
    // Any missing statistic leaves the panel with a note only.
    if (!box.low || !box.q1 || !box.median || !box.q3 || !box.high) {
        note("No draw computed");
        return;
    }
    // Equal whiskers give no span to scale, so the panel states the median instead.
    if (*box.low == *box.high) {
        note("Does not vary: every draw gives " + readableDecimals(*box.median));
        return;
    }
    // Each panel gets its own axis of up to 5 round ticks fitted to its whiskers.
    const AxisTicks ticks = roundTicks(*box.low, *box.high, 5);
    const QRectF plot(QPointF(body.left() + l.lineHeight() + l.gap + l.widest(ticks.texts) + l.gap,
                              body.top() + l.lineHeight() / 2),
                      QPointF(body.right() - l.gap * 2, body.bottom() - l.lineHeight() / 2));
    const ValueScale scale{ticks, plot.bottom(), plot.top()};
    drawVerticalAxis(p, l, plot, scale);
    // With the left edge from drawVerticalAxis, these three lines close the frame around the plot.
    p.setPen(QPen(kAxisColour, 0));
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.topLeft(), plot.topRight());
    p.drawLine(plot.bottomRight(), plot.topRight());
    drawVerticalTitle(p, l, QRectF(body.left(), plot.top(), l.lineHeight(), plot.height()), valueTitle);
    const double middle = plot.center().x();
    // The box is 2·half wide: a quarter of the plot's width on each side of the middle, but at
    // most 2.5 lines; the whisker caps are half the box's width.
    const double half = std::min(plot.width() * 0.25, l.lineHeight() * 2.5);
    const QColor line(robustnessColours.boxLine);
    // kPoint is the number of device units in one point, so the stems are 0.75 pt wide.
    p.setPen(QPen(line, 0.75 * kPoint));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(middle, scale.at(*box.low)), QPointF(middle, scale.at(*box.q1)));
    p.drawLine(QPointF(middle, scale.at(*box.q3)), QPointF(middle, scale.at(*box.high)));
    for (const double whisker : {*box.low, *box.high})
        p.drawLine(QPointF(middle - half / 2, scale.at(whisker)), QPointF(middle + half / 2, scale.at(whisker)));
    p.setBrush(QColor(robustnessColours.boxFill));
    // The box runs from the third quartile at the top to the first at the bottom, filled, and the
    // median line is then drawn over it at 1.5 pt.
    p.drawRect(QRectF(QPointF(middle - half, scale.at(*box.q3)), QPointF(middle + half, scale.at(*box.q1))));
    p.setPen(QPen(line, 1.5 * kPoint));
    p.drawLine(QPointF(middle - half, scale.at(*box.median)), QPointF(middle + half, scale.at(*box.median)));
}

} // namespace

double boxPlotHeight(QPaintDevice *, double, const BoxPlotChart &chart, const QFont &)
{
    // A fixed 135 points per row of panels, whatever the width or font; no boxes give a height of
    // 0.
    return double(panelRows(chart)) * kPanelHeight * kPoint;
}

void drawBoxPlot(QPainter &p, const QRectF &area, const BoxPlotChart &chart, const QFont &font)
{
    const Lettering l(font, p.device());
    // At least one row, so an empty chart does not divide by zero.
    const std::size_t rows = std::max<std::size_t>(panelRows(chart), 1);
    const double width = area.width() / double(kPanelsAcross);
    const double height = area.height() / double(rows);
    p.save();
    p.setFont(font);
    for (std::size_t b = 0; b < chart.boxes.size(); ++b) {
        // Box b goes to column b % 4 and row b / 4 of the grid, inset by a gap on every side.
        const QRectF panel(area.left() + width * double(b % kPanelsAcross) + l.gap,
                           area.top() + height * double(b / kPanelsAcross) + l.gap, width - 2 * l.gap,
                           height - 2 * l.gap);
        drawBoxPanel(p, l, panel, chart.boxes[b], chart.valueTitle);
    }
    p.restore();
}

} // namespace carvalis
