#pragma once
// Widgets placed as the form places its own: named, at a scaled place (the form
// and the Analysis tab alike), and the Analysis tab's captions, drop-down lists,
// tables that show a result model read-only, and the look its charts share.

#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <span>

class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;

namespace QtCharts {
class QChart;
class QChartView;
} // namespace QtCharts

namespace carvalis {

class ResultTableModel;

// A widget of kind W on `parent`, named and at its scaled place.
template <class W>
W *placed(QWidget *parent, const char *name, const QRect &place)
{
    auto *widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(place);
    return widget;
}

QLabel *caption(QWidget *parent, const QString &text, const QRect &place, const QFont &font);

// A drop-down list of `entries`, in their order, named and at its scaled place.
QComboBox *choiceList(QWidget *parent, const char *name, const QRect &place, std::span<const char *const> entries);

// A read-only view of `model` whose rows are one line of its font high and
// whose first column (the co-product, destination or parameter that names a
// row) stays in place while the others scroll sideways. Tab leaves it (the
// arrow keys move within it), and the copy key copies the cells selected
// (selectedCellsText).
QTableView *resultTableView(QWidget *parent, const char *name, const QRect &place, ResultTableModel *model);

// The cells selected in `view` as a spreadsheet pastes them: one line per row
// of the selection's bounds, cells apart by tabs, every number with every digit
// ('.' as decimal mark), a cell outside the selection empty. When every column
// selected is selected whole (the whole table among them), a first line names
// those columns.
QString selectedCellsText(const QTableView *view);

// A chart view, named and at its scaled place, that Tab passes over.
QtCharts::QChartView *chartView(QWidget *parent, const char *name, const QRect &place);

// From now on Return or Enter in `field` runs `action`, and goes no further:
// in the window, a dialog, it would press the default button as well.
void onEnter(QLineEdit *field, std::function<void()> action);

// A chart with a heading (ChartHeading, set by setHeading) in `font` made bold,
// a legend in `font`, square corners, no animation, and room on the right for
// the last axis label beside the legend. The caller adds the series and axes.
QtCharts::QChart *plainChart(const QFont &font);

// `font` made bold, for the Analysis tab's titles and its charts' titles.
QFont boldFont(const QFont &font);

// Shows `chart` in `view` and deletes the chart the view showed before, which
// the view lets go of.
void replaceChart(QtCharts::QChartView *view, QtCharts::QChart *chart);

} // namespace carvalis
