#pragma once
// What makes the Analysis charts readable on every screen: category names drawn
// whole beside the plot (a chart's category axis cuts a name that does not fit
// its room to "..."), value axes with a title and ticks at round values, and a
// chart without data shown empty, without the axes of what it showed before.

#include <QFont>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class QGraphicsRectItem;
class QGraphicsTextItem;
class QGraphicsSimpleTextItem;
class QLabel;

namespace QtCharts {
class QBarCategoryAxis;
class QBarSet;
class QChart;
class QValueAxis;
} // namespace QtCharts

namespace carvalis {

// The names of a chart's categories, drawn by the window in its font instead of
// by `axis`: left of a horizontal bar chart's plot, one per row, or under a
// vertical one, one per column, with the axis title beside them. A name wider
// than its room is wrapped at its spaces; names that still do not fit under
// their columns (numbers of many bars) stand upright. The chart's margin keeps
// room for them, and they follow the plot area as it moves.
class CategoryNames : public QObject {
    Q_OBJECT
public:
    CategoryNames(QtCharts::QChart *chart, QtCharts::QBarCategoryAxis *axis, const QFont &font, const QString &title);

    // The names in the axis's order: from the bottom up on the left, from the
    // left on the bottom. No names takes the axis title away too.
    void setNames(const QStringList &names);
    QStringList names() const { return m_names; }

    // What is drawn, in the chart's coordinates: each name's text (lines joined
    // by '\n') and its place, and the room its row or column gives it.
    QList<QGraphicsSimpleTextItem *> nameItems() const { return m_items; }
    QGraphicsSimpleTextItem *titleItem() const { return m_title; }
    QRectF roomOf(int index) const;

private:
    bool onLeft() const;
    // How many lines of names a row of the plot has room for.
    int linesPerRow(const QRectF &plotArea) const;
    void relayout();
    void place(const QRectF &plotArea);
    // Each name broken into lines no wider than `width` where it can be.
    QStringList wrapped(qreal width) const;

    QtCharts::QChart *m_chart;
    QtCharts::QBarCategoryAxis *m_axis;
    QFont m_font;
    QStringList m_names;
    QList<QGraphicsSimpleTextItem *> m_items;
    QGraphicsSimpleTextItem *m_title;
    int m_baseMargin; // the chart's own margin on the names' side
    bool m_upright = false;
    qreal m_wrappedWidth = -1; // the columns' width when the names under them were wrapped
    int m_wrappedLines = 0;    // the lines per row when the names beside them were wrapped
};

// The ticks of a value axis at round values: from `low` to `high` widened to
// multiples of a step of 1, 2 or 5 times a power of ten, labelled with as many
// decimals as the step needs and never "-0". There are as many ticks as the
// labels have room for beside the plot, at most `mostIntervals` intervals; they
// follow the chart as it is resized.
class RoundTicks : public QObject {
    Q_OBJECT
public:
    RoundTicks(QtCharts::QChart *chart, QtCharts::QValueAxis *axis, int mostIntervals);
    void setSpan(double low, double high);

private:
    void apply();
    int intervalsWithRoom() const;

    QtCharts::QChart *m_chart;
    QtCharts::QValueAxis *m_axis;
    int m_mostIntervals;
    double m_low = 0.0, m_high = 1.0;
    int m_applied = -1; // the intervals of the ticks set
};

// A value axis titled `title`, its labels and title in `font`.
void titleValueAxis(QtCharts::QValueAxis *axis, const QString &title, const QFont &font);

// The legend of a stacked bar chart, drawn by the window right of the plot from
// the top of the chart down: its entries in the order a reader meets the
// segments of a bar, from the top one down for `bars` standing upright, from
// the left for bars lying across, each a square of the set's colour beside its
// label. (The chart's own legend lists the sets the other way up once placed,
// and when attached gets no more height than the plot beside it.)
class StackLegend : public QObject {
    Q_OBJECT
public:
    StackLegend(QtCharts::QChart *chart, const QList<QtCharts::QBarSet *> &sets, const QFont &font,
                Qt::Orientation bars = Qt::Vertical);
    void setVisible(bool visible);
    // The labels drawn, from the top down.
    QList<QGraphicsSimpleTextItem *> labelItems() const { return m_labels; }

private:
    void place(const QRectF &plotArea);

    QtCharts::QChart *m_chart;
    QList<QGraphicsRectItem *> m_squares;
    QList<QGraphicsSimpleTextItem *> m_labels;
    qreal m_overhang = 0; // of the value axis's last label, right of the plot
};

// A chart's title drawn by the window across the whole chart, wrapped onto more
// lines where it is wider (the chart's own title gets only the width beside the
// names in the margins, and cuts the rest to "..."); the chart keeps room for
// it above the plot.
class ChartHeading : public QObject {
    Q_OBJECT
public:
    ChartHeading(QtCharts::QChart *chart, const QFont &font);
    // Plain text; no text shows no title.
    void setText(const QString &text);
    QString text() const;
    QGraphicsTextItem *item() const { return m_item; }

private:
    void relayout();

    QtCharts::QChart *m_chart;
    QGraphicsTextItem *m_item;
    int m_baseMargin;
};

// The spread of one category's values as a box plot draws it: whiskers at
// `low` and `high`, the box from `q1` to `q3`, the line at the median. A box
// given a `note` has no spread to draw: its panel says the note instead.
struct BoxSpread {
    QString label;
    double low, q1, median, q3, high;
    QString note;
};

// One small box plot, drawn by the window: the category's label on top
// (wrapped, at a '/' too), a value axis of its own titled on the left, fitted
// to the whiskers and widened to round ticks as RoundTicks widens them, and
// the box in the robustness colours; or the note. Every text is drawn whole:
// a chart's axis would cut its labels to "..." in a panel this narrow.
class BoxPanel : public QWidget {
    Q_OBJECT
public:
    BoxPanel(const QFont &font, QWidget *parent = nullptr);
    void setSpread(const BoxSpread &spread, const QString &valueTitle);
    const BoxSpread &spread() const { return m_spread; }
    QString valueTitle() const { return m_valueTitle; }
    // What is drawn, in the panel's coordinates: the label's lines, the
    // ticks' values from the bottom up and the box (none of either where a
    // note is drawn).
    QStringList titleLines() const;
    QList<double> ticks() const;
    QRectF boxRect() const;
    // Keeps room for this many lines of label at the least: panels side by
    // side put their plots level.
    void keepTitleRoom(int lines);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BoxSpread m_spread{};
    QString m_valueTitle;
    int m_titleRoom = 1;
};

// Box plots side by side under a heading, one small panel per category, each
// with a value axis of its own: spreads of a few hundredths around values far
// apart are each drawn at a scale where they can be read.
class BoxPanels : public QWidget {
    Q_OBJECT
public:
    BoxPanels(const QFont &font, QWidget *parent = nullptr);
    // One panel per spread, in their order, each value axis titled
    // `valueTitle`; no spreads shows nothing, not even the heading.
    void setSpreads(const QString &heading, const QString &valueTitle, const std::vector<BoxSpread> &spreads);
    QString heading() const;
    // The panels shown, from the left.
    QList<BoxPanel *> panels() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placePanels();

    QLabel *m_heading;
    QList<BoxPanel *> m_panels; // made as first needed, hidden when not
    int m_shown = 0;
};

// The title of a chart made by plainChart (analysis_widgets); no text shows none.
void setHeading(QtCharts::QChart *chart, const QString &text);

// Shows `heading` (none for a chart without data), and the axes and the
// legend (`legend` whether the chart has one) where something is `drawn`: a
// chart without bars shows no axes of what it showed before.
void showChartFrame(QtCharts::QChart *chart, const QString &heading, bool drawn, bool legend);

} // namespace carvalis
