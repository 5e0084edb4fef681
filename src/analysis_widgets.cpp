#include "analysis_widgets.h"

#include "analysis_charts.h"
#include "analysis_models.h"
#include "table_fitting.h"

#include <QComboBox>
#include <QGraphicsLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>

namespace carvalis {

QLabel *caption(QWidget *parent, const QString &text, const QRect &place, const QFont &font)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(place);
    label->setFont(font);
    return label;
}

QComboBox *choiceList(QWidget *parent, const char *name, const QRect &place, std::span<const char *const> entries)
{
    auto *list = placed<QComboBox>(parent, name, place);
    for (const char *entry : entries)
        list->addItem(QString::fromUtf8(entry));
    return list;
}

QTableView *resultTableView(QWidget *parent, const char *name, const QRect &place, ResultTableModel *model)
{
    auto *view = placed<QTableView>(parent, name, place);
    view->setModel(model);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->setVisible(false);
    fitRowsToFont(view);
    // A long table is sized from its first rows only.
    view->horizontalHeader()->setResizeContentsPrecision(50);
    return view;
}

QtCharts::QChart *plainChart(const QFont &font)
{
    auto *chart = new QtCharts::QChart;
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(8, 8, 24, 8));
    chart->setAnimationOptions(QtCharts::QChart::NoAnimation);
    new ChartHeading(chart, boldFont(font));
    chart->legend()->setFont(font);
    // Eight destinations stand one above the other in a chart 200 pixels high
    // on the smallest screens: the legend keeps no padding of its own.
    chart->legend()->layout()->setContentsMargins(0, 0, 0, 0);
    return chart;
}

QFont boldFont(const QFont &font)
{
    QFont bold = font;
    bold.setBold(true);
    return bold;
}

void replaceChart(QtCharts::QChartView *view, QtCharts::QChart *chart)
{
    QtCharts::QChart *blank = view->chart();
    view->setChart(chart);
    delete blank;
}

} // namespace carvalis
