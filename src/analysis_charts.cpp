#include "analysis_charts.h"

#include "analysis_widgets.h"
#include "item_results.h"

#include <QFontMetricsF>
#include <QBrush>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QPainter>
#include <QTextDocument>
#include <QTextOption>
#include <QPen>
#include <QtCharts/QBarSet>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QLegend>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace QtCharts;

namespace carvalis {

namespace {

// Between the plot and the names, clear of the axis's tick marks, and between
// the names and the axis title.
constexpr qreal kTickRoom = 6;
constexpr qreal kGap = 4;
// Names on the left take at most this part of the chart's width before they wrap.
constexpr qreal kMostNamePart = 0.45;

// A category axis needs distinct categories; the names it no longer draws may
// repeat (two co-products of one name), so repeats are told apart invisibly.
QStringList distinctCategories(const QStringList &names)
{
    QStringList categories;
    for (const QString &name : names) {
        QString category = name;
        while (categories.contains(category))
            category += QChar(0x200B); // zero width space
        categories << category;
    }
    return categories;
}

// `text` broken into lines no wider than `width` where it can be: at a space,
// which the break takes the place of, or after a '/'. A part wider than that
// keeps a line of its own.
QString wrapAtSpaces(const QString &text, qreal width, const QFontMetricsF &metrics)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    // The parts between break places, each with what joins it to the next.
    struct Part {
        QString text, joiner;
    };
    QList<Part> parts{{}};
    for (const QChar c : text) {
        if (c == QLatin1Char(' ')) {
            parts.back().joiner = c;
            parts.append(Part{});
        } else {
            parts.back().text += c;
            if (c == QLatin1Char('/'))
                parts.append(Part{});
        }
    }
    QString wrapped = parts.front().text;
    int lineStart = 0;
    for (int i = 1; i < parts.size(); ++i) {
        const QString joined = wrapped + parts[i - 1].joiner + parts[i].text;
        if (metrics.horizontalAdvance(joined.mid(lineStart)) <= width) {
            wrapped = joined;
        } else {
            wrapped += QLatin1Char('\n');
            lineStart = int(wrapped.size());
            wrapped += parts[i].text;
        }
    }
    return wrapped;
}

qreal widestLine(const QString &text, const QFontMetricsF &metrics)
{
    qreal widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

int lineCount(const QString &text) { return int(text.count(QLatin1Char('\n'))) + 1; }

} // namespace

CategoryNames::CategoryNames(QChart *chart, QBarCategoryAxis *axis, const QFont &font, const QString &title)
    : QObject(chart), m_chart(chart), m_axis(axis), m_font(font)
{
    m_axis->setLabelsVisible(false);
    m_title = new QGraphicsSimpleTextItem(title, chart);
    m_title->setFont(font);
    m_title->setVisible(false);
    if (onLeft())
        m_title->setRotation(-90);
    m_baseMargin = onLeft() ? chart->margins().left() : chart->margins().bottom();
    connect(chart, &QChart::plotAreaChanged, this, &CategoryNames::place);
    connect(chart, &QChart::geometryChanged, this, &CategoryNames::relayout);
}

bool CategoryNames::onLeft() const { return m_axis->alignment() == Qt::AlignLeft; }

int CategoryNames::linesPerRow(const QRectF &plot) const
{
    const qreal height = plot.height() > 0 ? plot.height() : m_chart->size().height();
    return std::max(1, int(height / m_names.size() / QFontMetricsF(m_font).lineSpacing()));
}

void CategoryNames::setNames(const QStringList &names)
{
    m_names = names;
    while (m_items.size() > names.size())
        delete m_items.takeLast();
    while (m_items.size() < names.size()) {
        auto *item = new QGraphicsSimpleTextItem(m_chart);
        item->setFont(m_font);
        m_items << item;
    }
    m_title->setVisible(!names.isEmpty());
    // A chart shown may lay itself out, and place the names, as its axis changes:
    // by then there is an item for each name.
    const QStringList categories = distinctCategories(names);
    if (m_axis->categories() != categories)
        m_axis->setCategories(categories);
    relayout();
}

QStringList CategoryNames::wrapped(qreal width) const
{
    const QFontMetricsF metrics(m_font);
    QStringList lines;
    for (const QString &name : m_names)
        lines << wrapAtSpaces(name, width, metrics);
    return lines;
}

// Wraps the names to the room they have and keeps that room in the chart's margin.
void CategoryNames::relayout()
{
    const QFontMetricsF metrics(m_font);
    const QRectF plot = m_chart->plotArea();
    QMargins margins = m_chart->margins();
    int needed = m_baseMargin;
    if (!m_names.isEmpty()) {
        const qreal titleRoom = metrics.height() + kGap;
        if (onLeft()) {
            // A name wraps onto more lines only where its row has room for them;
            // in rows of one line the plot narrows instead.
            m_wrappedLines = linesPerRow(plot);
            const qreal most = m_wrappedLines > 1 ? kMostNamePart * m_chart->size().width()
                                                  : std::numeric_limits<qreal>::infinity();
            const QStringList texts = wrapped(most);
            qreal widest = 0;
            for (int i = 0; i < texts.size(); ++i) {
                m_items[i]->setText(texts[i]);
                widest = std::max(widest, widestLine(texts[i], metrics));
            }
            needed += int(std::ceil(titleRoom + kGap + widest + kTickRoom + kGap));
        } else {
            const qreal column = (plot.width() > 0 ? plot.width() : m_chart->size().width()) / m_names.size();
            m_wrappedWidth = column;
            const QStringList texts = wrapped(column - kGap);
            m_upright = std::any_of(texts.begin(), texts.end(),
                                    [&](const QString &text) { return widestLine(text, metrics) > column - kGap; });
            qreal tallest = 0;
            for (int i = 0; i < texts.size(); ++i) {
                m_items[i]->setText(m_upright ? m_names[i] : texts[i]);
                m_items[i]->setRotation(m_upright ? -90 : 0);
                tallest = std::max(tallest, m_upright ? metrics.horizontalAdvance(m_names[i])
                                                      : lineCount(texts[i]) * metrics.lineSpacing());
            }
            needed += int(std::ceil(kTickRoom + kGap + tallest + kGap + titleRoom));
        }
    }
    if (onLeft() ? margins.left() != needed : margins.bottom() != needed) {
        onLeft() ? margins.setLeft(needed) : margins.setBottom(needed);
        m_chart->setMargins(margins); // once laid out, the plot area moves and place() follows
    }
    // Placed now, by the plot drawn now: the layout runs later, and not at all
    // while the chart's tab is hidden, and when it gives back the plot area it
    // had (names taken away, then others given) nothing signals a change.
    place(plot);
}

void CategoryNames::place(const QRectF &plot)
{
    const int count = int(m_items.size());
    if (count == 0 || plot.isEmpty())
        return;
    // Rows of another height, or columns of another width, need the names
    // wrapped anew.
    if (onLeft() ? linesPerRow(plot) != m_wrappedLines : std::fabs(plot.width() / count - m_wrappedWidth) > 0.5) {
        relayout();
        return;
    }
    for (int i = 0; i < count; ++i) {
        QGraphicsSimpleTextItem *item = m_items[i];
        const QRectF text = item->boundingRect();
        const QRectF room = roomOf(i);
        if (onLeft())
            item->setPos(room.right() - text.width(), room.center().y() - text.height() / 2);
        else if (m_upright)
            item->setPos(room.center().x() - text.height() / 2, room.top() + text.width());
        else
            item->setPos(room.center().x() - text.width() / 2, room.top());
    }
    const QRectF title = m_title->boundingRect();
    if (onLeft()) {
        // Upright, just left of the widest name.
        qreal left = plot.left();
        for (const QGraphicsSimpleTextItem *item : m_items)
            left = std::min(left, item->pos().x());
        m_title->setPos(left - kGap - title.height(), plot.center().y() + title.width() / 2);
    } else {
        qreal bottom = plot.bottom();
        for (const QGraphicsSimpleTextItem *item : m_items)
            bottom = std::max(bottom, item->mapRectToParent(item->boundingRect()).bottom());
        m_title->setPos(plot.center().x() - title.width() / 2, bottom + kGap);
    }
}

QRectF CategoryNames::roomOf(int index) const
{
    const QRectF plot = m_chart->plotArea();
    const qreal count = m_names.size();
    if (onLeft()) {
        const qreal row = plot.height() / count;
        const qreal left = m_baseMargin + QFontMetricsF(m_font).height() + kGap;
        return QRectF(QPointF(left, plot.bottom() - (index + 1) * row),
                      QPointF(plot.left() - kTickRoom - kGap, plot.bottom() - index * row));
    }
    const qreal column = plot.width() / count;
    return QRectF(plot.left() + index * column, plot.bottom() + kTickRoom + kGap, column,
                  m_chart->size().height() - plot.bottom() - kTickRoom - kGap);
}

namespace {

// Round ticks over a span: the first and last at multiples of the step.
struct Ticks {
    double first, last, step;
    int intervals, decimals;
};

Ticks roundTicks(double low, double high, int most)
{
    if (!(high > low))
        high = low + 1.0;
    const double rough = (high - low) / most;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = 10 * power;
    for (const double multiple : {1.0, 2.0, 5.0})
        if (multiple * power >= rough * (1 - 1e-9)) {
            step = multiple * power;
            break;
        }
    const double first = std::floor(low / step + 1e-9) * step;
    const double last = std::ceil(high / step - 1e-9) * step;
    return {first, last, step, int(std::lround((last - first) / step)),
            std::max(0, -int(std::floor(std::log10(step) + 1e-9)))};
}

QString tickLabel(double value, int decimals) { return QString::number(value, 'f', decimals); }

} // namespace

RoundTicks::RoundTicks(QChart *chart, QValueAxis *axis, int mostIntervals)
    : QObject(chart), m_chart(chart), m_axis(axis), m_mostIntervals(mostIntervals)
{
    connect(chart, &QChart::plotAreaChanged, this, &RoundTicks::apply);
    apply();
}

void RoundTicks::setSpan(double low, double high)
{
    m_low = low;
    m_high = high;
    m_applied = -1;
    apply();
}

// The chart's axis gives each label an equal part of its length less some
// padding, and cuts a label with less room to "...": fewer ticks leave each
// more. Measured against the plot, which is shorter than the axis's own length.
int RoundTicks::intervalsWithRoom() const
{
    const QFontMetricsF metrics(m_axis->labelsFont());
    // The axis's padding on either side of a label, and the margin of its text.
    constexpr qreal kAcross = 10, kAlong = 28;
    for (int intervals = m_mostIntervals; intervals > 1; --intervals) {
        const Ticks ticks = roundTicks(m_low, m_high, intervals);
        if (m_axis->orientation() == Qt::Vertical) {
            if ((ticks.intervals + 1) * (metrics.height() + kAcross) <= m_chart->plotArea().height())
                return intervals;
            continue;
        }
        qreal widest = 0;
        for (int i = 0; i <= ticks.intervals; ++i)
            widest = std::max(widest, metrics.horizontalAdvance(tickLabel(ticks.first + i * ticks.step, ticks.decimals)));
        if ((ticks.intervals + 1) * (widest + kAlong) <= m_chart->plotArea().width())
            return intervals;
    }
    return 1;
}

void RoundTicks::apply()
{
    const int intervals = intervalsWithRoom();
    if (intervals == m_applied)
        return;
    m_applied = intervals;
    const Ticks ticks = roundTicks(m_low, m_high, intervals);
    // The axis places tick i at first + i * (max - first) / intervals; a hair
    // above `last` keeps the tick at zero from landing a rounding below it,
    // where "%.2f" would write "-0.00".
    m_axis->setRange(ticks.first, ticks.last + ticks.step * 1e-9);
    m_axis->setTickCount(ticks.intervals + 1);
    m_axis->setMinorTickCount(0);
    m_axis->setLabelFormat(QStringLiteral("%.%1f").arg(ticks.decimals));
}

void titleValueAxis(QValueAxis *axis, const QString &title, const QFont &font)
{
    axis->setTitleText(title);
    axis->setTitleFont(font);
    axis->setLabelsFont(font);
}

namespace {

// How far the last label of a value axis along the bottom (bars lying across)
// reaches right of the plot, centred on its edge: the legend keeps clear of it.
qreal lastLabelOverhang(const QChart *chart)
{
    for (QAbstractAxis *axis : chart->axes(Qt::Horizontal))
        if (const auto *values = qobject_cast<const QValueAxis *>(axis))
            return QFontMetricsF(values->labelsFont())
                       .horizontalAdvance(QString::asprintf(values->labelFormat().toLatin1().constData(), values->max())) /
                   2;
    return 0;
}

} // namespace

StackLegend::StackLegend(QChart *chart, const QList<QBarSet *> &sets, const QFont &font, Qt::Orientation bars)
    : QObject(chart), m_chart(chart)
{
    chart->legend()->setVisible(false);
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    QList<QBarSet *> read = sets; // a horizontal bar's first segment is met first, at the left
    if (bars == Qt::Vertical)
        std::reverse(read.begin(), read.end()); // a vertical one stacks its first at the bottom
    for (QBarSet *set : read) {
        auto *square = new QGraphicsRectItem(0, 0, metrics.height() * 0.7, metrics.height() * 0.7, chart);
        square->setBrush(set->color());
        square->setPen(Qt::NoPen);
        auto *label = new QGraphicsSimpleTextItem(set->label(), chart);
        label->setFont(font);
        widest = std::max(widest, metrics.horizontalAdvance(label->text()));
        m_squares << square;
        m_labels << label;
    }
    m_overhang = lastLabelOverhang(chart);
    QMargins margins = chart->margins();
    margins.setRight(margins.right() + int(std::ceil(m_overhang + kTickRoom + kGap + metrics.height() + widest)));
    chart->setMargins(margins);
    connect(chart, &QChart::plotAreaChanged, this, &StackLegend::place);
}

void StackLegend::setVisible(bool visible)
{
    for (QGraphicsItem *item : m_squares)
        item->setVisible(visible);
    for (QGraphicsItem *item : m_labels)
        item->setVisible(visible);
}

void StackLegend::place(const QRectF &plot)
{
    const qreal left = plot.right() + m_overhang + kTickRoom + kGap;
    qreal top = m_chart->margins().top();
    for (int i = 0; i < m_labels.size(); ++i) {
        const QRectF label = m_labels[i]->boundingRect();
        const QRectF square = m_squares[i]->rect();
        m_squares[i]->setPos(left, top + (label.height() - square.height()) / 2);
        m_labels[i]->setPos(left + square.width() * 1.5, top);
        top += label.height() * 1.25;
    }
}

ChartHeading::ChartHeading(QChart *chart, const QFont &font)
    : QObject(chart), m_chart(chart), m_item(new QGraphicsTextItem(chart)), m_baseMargin(chart->margins().top())
{
    m_item->setFont(font);
    m_item->document()->setDefaultTextOption(QTextOption(Qt::AlignHCenter));
    connect(chart, &QChart::geometryChanged, this, &ChartHeading::relayout);
}

void ChartHeading::setText(const QString &text)
{
    if (text == this->text())
        return;
    m_item->setPlainText(text);
    relayout();
}

QString ChartHeading::text() const { return m_item->toPlainText(); }

void ChartHeading::relayout()
{
    const qreal width = m_chart->size().width() - 2 * m_baseMargin;
    m_item->setTextWidth(std::max<qreal>(width, 1));
    m_item->setPos(m_baseMargin, m_baseMargin);
    m_item->setVisible(!text().isEmpty());
    QMargins margins = m_chart->margins();
    const int top = m_baseMargin + (text().isEmpty() ? 0 : int(std::ceil(m_item->boundingRect().height())));
    if (margins.top() != top) {
        margins.setTop(top);
        m_chart->setMargins(margins);
    }
}

namespace {

// A panel's margin all round, and its ticks' labels at most this many lines
// of them apart.
constexpr qreal kPanelMargin = 6;
constexpr qreal kTickSpacing = 1.6;
constexpr int kMostPanelIntervals = 6;

// Where a BoxPanel draws what, for its size.
struct PanelLayout {
    QStringList title;
    QRectF plot;
    Ticks ticks{};
    int count = 0; // of ticks

    qreal yOf(double value) const
    {
        return plot.bottom() - (value - ticks.first) / (ticks.last - ticks.first) * plot.height();
    }
    double tick(int i) const
    {
        const double value = ticks.first + i * ticks.step;
        return std::fabs(value) < ticks.step * 1e-9 ? 0.0 : value; // never "-0.00"
    }
};

// The label's lines, wrapped to the panel's width.
QStringList titleLinesOf(const QString &label, qreal width, const QFont &font)
{
    return wrapAtSpaces(label, width - 2 * kPanelMargin, QFontMetricsF(boldFont(font))).split(QLatin1Char('\n'));
}

// `titleRoom` lines are kept for the label, so that panels side by side put
// their plots level.
PanelLayout panelLayout(const QSizeF &size, const QFont &font, const BoxSpread &spread, int titleRoom)
{
    const QFontMetricsF metrics(font);
    const QFontMetricsF bold(boldFont(font));
    PanelLayout layout;
    layout.title = titleLinesOf(spread.label, size.width(), font);
    // Below the label, a line apart from the top tick's label, which stands
    // half a line above the plot.
    const qreal top = kPanelMargin + std::max<int>(titleRoom, int(layout.title.size())) * bold.lineSpacing() +
                      1.5 * metrics.lineSpacing();
    const qreal bottom = size.height() - kPanelMargin - metrics.height() / 2;
    if (!spread.note.isEmpty()) {
        layout.plot = QRectF(QPointF(kPanelMargin, top), QPointF(size.width() - kPanelMargin, bottom));
        return layout;
    }
    // As many ticks as their labels have room for, one above the other.
    for (int most = kMostPanelIntervals; most >= 1; --most) {
        layout.ticks = roundTicks(spread.low, spread.high, most);
        if ((layout.ticks.intervals + 1) * metrics.lineSpacing() * kTickSpacing <= bottom - top)
            break;
    }
    layout.count = layout.ticks.intervals + 1;
    qreal widest = 0;
    for (int i = 0; i < layout.count; ++i)
        widest = std::max(widest, metrics.horizontalAdvance(tickLabel(layout.tick(i), layout.ticks.decimals)));
    const qreal left = kPanelMargin + metrics.height() + kGap + widest + kTickRoom;
    layout.plot = QRectF(QPointF(left, top), QPointF(size.width() - kPanelMargin, bottom));
    return layout;
}

// The box, a quarter of the plot's width either side of its middle.
QRectF boxIn(const PanelLayout &layout, const BoxSpread &spread)
{
    const qreal half = layout.plot.width() / 4;
    return QRectF(QPointF(layout.plot.center().x() - half, layout.yOf(spread.q3)),
                  QPointF(layout.plot.center().x() + half, layout.yOf(spread.q1)));
}

} // namespace

BoxPanel::BoxPanel(const QFont &font, QWidget *parent) : QWidget(parent)
{
    setFont(font);
    setObjectName(QStringLiteral("box_panel"));
}

void BoxPanel::setSpread(const BoxSpread &spread, const QString &valueTitle)
{
    m_spread = spread;
    m_valueTitle = valueTitle;
    update();
}

QStringList BoxPanel::titleLines() const { return titleLinesOf(m_spread.label, width(), font()); }

void BoxPanel::keepTitleRoom(int lines)
{
    m_titleRoom = lines;
    update();
}

QList<double> BoxPanel::ticks() const
{
    const PanelLayout layout = panelLayout(size(), font(), m_spread, m_titleRoom);
    QList<double> values;
    for (int i = 0; i < layout.count; ++i)
        values << layout.tick(i);
    return values;
}

QRectF BoxPanel::boxRect() const
{
    if (!m_spread.note.isEmpty())
        return {};
    return boxIn(panelLayout(size(), font(), m_spread, m_titleRoom), m_spread);
}

void BoxPanel::paintEvent(QPaintEvent *)
{
    const PanelLayout layout = panelLayout(size(), font(), m_spread, m_titleRoom);
    const QFontMetricsF metrics(font());
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setFont(boldFont(font()));
    const qreal titleLine = QFontMetricsF(p.font()).lineSpacing();
    for (int i = 0; i < layout.title.size(); ++i)
        p.drawText(QRectF(0, kPanelMargin + i * titleLine, width(), titleLine), Qt::AlignHCenter | Qt::AlignTop,
                   layout.title[i]);
    p.setFont(font());
    const QRectF &plot = layout.plot;
    if (!m_spread.note.isEmpty()) {
        p.drawText(plot, Qt::AlignCenter | Qt::TextWordWrap, m_spread.note);
        return;
    }
    // The ticks: grid lines across the plot, labels left of it.
    for (int i = 0; i < layout.count; ++i) {
        const qreal y = layout.yOf(layout.tick(i));
        p.setPen(QColor(0xDD, 0xDD, 0xDD));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRectF(0, y - metrics.height() / 2, plot.left() - kTickRoom, metrics.height()),
                   Qt::AlignRight | Qt::AlignVCenter, tickLabel(layout.tick(i), layout.ticks.decimals));
    }
    p.drawLine(plot.topLeft(), plot.bottomLeft());
    // The axis title, turned a quarter left, along the plot.
    p.save();
    p.translate(kPanelMargin, plot.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-plot.height() / 2, 0, plot.height(), metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
               m_valueTitle);
    p.restore();
    // Whiskers with their ends, the box, the median across it.
    const QRectF box = boxIn(layout, m_spread);
    const qreal middle = box.center().x();
    const QColor line(robustnessColours.boxLine);
    p.setPen(QPen(line, 1));
    p.drawLine(QPointF(middle, layout.yOf(m_spread.low)), QPointF(middle, box.bottom()));
    p.drawLine(QPointF(middle, box.top()), QPointF(middle, layout.yOf(m_spread.high)));
    for (const double end : {m_spread.low, m_spread.high})
        p.drawLine(QPointF(middle - box.width() / 4, layout.yOf(end)), QPointF(middle + box.width() / 4, layout.yOf(end)));
    p.setBrush(QColor(robustnessColours.boxFill));
    p.drawRect(box);
    p.setPen(QPen(line, 2));
    p.drawLine(QPointF(box.left(), layout.yOf(m_spread.median)), QPointF(box.right(), layout.yOf(m_spread.median)));
}

BoxPanels::BoxPanels(const QFont &font, QWidget *parent) : QWidget(parent), m_heading(new QLabel(this))
{
    setFont(font);
    m_heading->setObjectName(QStringLiteral("box_panels_heading"));
    m_heading->setFont(boldFont(font));
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setWordWrap(true);
    m_heading->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
}

void BoxPanels::setSpreads(const QString &heading, const QString &valueTitle, const std::vector<BoxSpread> &spreads)
{
    m_shown = int(spreads.size());
    m_heading->setText(spreads.empty() ? QString() : heading);
    while (m_panels.size() < m_shown)
        m_panels << new BoxPanel(font(), this);
    for (int i = 0; i < m_panels.size(); ++i) {
        if (i < m_shown)
            m_panels[i]->setSpread(spreads[std::size_t(i)], valueTitle);
        m_panels[i]->setVisible(i < m_shown);
    }
    placePanels();
}

QString BoxPanels::heading() const { return m_heading->text(); }

QList<BoxPanel *> BoxPanels::panels() const { return m_panels.mid(0, m_shown); }

void BoxPanels::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placePanels();
}

// The heading across the top, the panels side by side below it, equally wide
// and a pixel apart.
void BoxPanels::placePanels()
{
    const int top = m_heading->text().isEmpty() ? 0 : m_heading->heightForWidth(width());
    m_heading->setGeometry(0, 0, width(), top);
    int titleRoom = 0;
    for (int i = 0; i < m_shown; ++i) {
        const int left = width() * i / m_shown;
        const int right = width() * (i + 1) / m_shown - 1;
        m_panels[i]->setGeometry(left, top, right - left, height() - top);
        titleRoom = std::max(titleRoom, int(m_panels[i]->titleLines().size()));
    }
    for (int i = 0; i < m_shown; ++i)
        m_panels[i]->keepTitleRoom(titleRoom);
}

void setHeading(QChart *chart, const QString &text) { chart->findChild<ChartHeading *>()->setText(text); }

void showChartFrame(QChart *chart, const QString &heading, bool drawn, bool legend)
{
    for (QAbstractAxis *axis : chart->axes())
        axis->setVisible(drawn);
    chart->legend()->setVisible(drawn && legend);
    setHeading(chart, heading);
}

} // namespace carvalis
