#include "analysis_widgets.h"

#include "analysis_charts.h"
#include "analysis_models.h"
#include "number_format.h"
#include "table_fitting.h"
#include "utf8_text.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QGraphicsLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>

#include <algorithm>

namespace carvalis {

namespace {

// Runs an action for the keys it is for, which then go no further; those keys
// are claimed before any shortcut of the window can take them.
class KeyAction : public QObject {
public:
    KeyAction(QWidget *widget, std::function<bool(const QKeyEvent &)> isFor, std::function<void()> action)
        : QObject(widget), m_isFor(std::move(isFor)), m_action(std::move(action))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        if (!m_isFor(*static_cast<QKeyEvent *>(event)))
            return false;
        event->accept();
        if (event->type() == QEvent::KeyPress)
            m_action();
        return true;
    }

private:
    std::function<bool(const QKeyEvent &)> m_isFor;
    std::function<void()> m_action;
};

// A cell as copied: a number with every digit, a text on one line.
QString copiedCell(const QModelIndex &index)
{
    const QVariant value = index.data(Qt::UserRole);
    if (value.type() == QVariant::Double)
        return toQString(exactForReader(value.toDouble()));
    QString text = value.toString();
    for (QChar &c : text)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    return text;
}

} // namespace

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
    view->setTabKeyNavigation(false);
    view->verticalHeader()->setVisible(false);
    fitRowsToFont(view);
    // A long table is sized from its first rows only.
    view->horizontalHeader()->setResizeContentsPrecision(50);
    new KeyAction(
        view, [](const QKeyEvent &key) { return key.matches(QKeySequence::Copy); },
        [view] { QGuiApplication::clipboard()->setText(selectedCellsText(view)); });
    return view;
}

QString selectedCellsText(const QTableView *view)
{
    QModelIndexList cells = view->selectionModel()->selectedIndexes();
    if (cells.isEmpty() && view->currentIndex().isValid())
        cells << view->currentIndex();
    if (cells.isEmpty())
        return {};
    int top = cells[0].row(), bottom = top, left = cells[0].column(), right = left;
    for (const QModelIndex &cell : cells) {
        top = std::min(top, cell.row());
        bottom = std::max(bottom, cell.row());
        left = std::min(left, cell.column());
        right = std::max(right, cell.column());
    }
    QVector<QStringList> grid(bottom - top + 1, QStringList());
    for (QStringList &row : grid)
        for (int column = left; column <= right; ++column)
            row << QString();
    for (const QModelIndex &cell : cells)
        grid[cell.row() - top][cell.column() - left] = copiedCell(cell);
    QString text;
    for (const QStringList &row : grid)
        text += row.join(QLatin1Char('\t')) + QLatin1Char('\n');
    return text;
}

QtCharts::QChartView *chartView(QWidget *parent, const char *name, const QRect &place)
{
    auto *view = placed<QtCharts::QChartView>(parent, name, place);
    view->setFocusPolicy(Qt::NoFocus);
    return view;
}

void onEnter(QLineEdit *field, std::function<void()> action)
{
    new KeyAction(
        field, [](const QKeyEvent &key) { return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter; },
        std::move(action));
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
