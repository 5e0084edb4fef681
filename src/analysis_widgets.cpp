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
#include <QScrollBar>
#include <QTableView>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>

#include <algorithm>
#include <vector>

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

// A text on one line, as a cell of a pasted block must be.
QString oneLine(QString text)
{
    for (QChar &c : text)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    return text;
}

// A cell as copied: a number with every digit, a text on one line.
QString copiedCell(const QModelIndex &index)
{
    const QVariant value = index.data(Qt::UserRole);
    if (value.type() == QVariant::Double)
        return toQString(exactForReader(value.toDouble()));
    return oneLine(value.toString());
}

// A table view whose first column stays in place while the others scroll
// sideways, so that every row can still be told by its co-product or
// destination: a second view of the same model and selection, showing that
// column alone, laid over the first column of this one.
class FrozenColumnView : public QTableView {
public:
    explicit FrozenColumnView(QWidget *parent) : QTableView(parent), m_frozen(new QTableView(this))
    {
        // Scrolled by the pixel: by the column, the first one scrolled under the
        // frozen one would hide the second.
        setHorizontalScrollMode(ScrollPerPixel);
        m_frozen->setObjectName(QStringLiteral("frozen_column"));
        m_frozen->setFrameShape(QFrame::NoFrame);
        m_frozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_frozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_frozen->setVerticalScrollMode(verticalScrollMode());
        m_frozen->verticalHeader()->setVisible(false);
        m_frozen->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        m_frozen->setEditTriggers(NoEditTriggers);
        // A click in the frozen column is a click in the table: the table takes
        // the focus, and Tab still stops once at it.
        m_frozen->setFocusPolicy(Qt::ClickFocus);
        m_frozen->setFocusProxy(this);
        viewport()->stackUnder(m_frozen);
        connect(verticalScrollBar(), &QScrollBar::valueChanged, m_frozen->verticalScrollBar(), &QScrollBar::setValue);
        connect(m_frozen->verticalScrollBar(), &QScrollBar::valueChanged, verticalScrollBar(), &QScrollBar::setValue);
        connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int width) {
            if (column == 0) {
                m_frozen->setColumnWidth(0, width);
                placeFrozen();
            }
        });
        connect(verticalHeader(), &QHeaderView::sectionResized, this,
                [this](int row, int, int height) { m_frozen->setRowHeight(row, height); });
    }

    void setModel(QAbstractItemModel *model) override
    {
        QTableView::setModel(model);
        m_frozen->setModel(model);
        m_frozen->setSelectionModel(selectionModel());
        connect(model, &QAbstractItemModel::modelReset, this, &FrozenColumnView::showFirstColumnAlone);
        connect(model, &QAbstractItemModel::columnsInserted, this, &FrozenColumnView::showFirstColumnAlone);
        showFirstColumnAlone();
    }

    QTableView *frozen() const { return m_frozen; }

protected:
    void updateGeometries() override
    {
        QTableView::updateGeometries();
        placeFrozen();
    }

    // A cell scrolled to is scrolled out from under the frozen column; the
    // first column is always in sight, so scrolling to it moves nothing sideways.
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override
    {
        QScrollBar *sideways = horizontalScrollBar();
        const int before = sideways->value();
        QTableView::scrollTo(index, hint);
        if (index.column() == 0)
            sideways->setValue(before);
        else if (const int hidden = columnWidth(0) - visualRect(index).left(); hidden > 0)
            sideways->setValue(sideways->value() - hidden);
    }

private:
    void showFirstColumnAlone()
    {
        const int columns = model()->columnCount();
        for (int column = 0; column < columns; ++column)
            m_frozen->setColumnHidden(column, column > 0);
        if (columns > 0)
            m_frozen->setColumnWidth(0, columnWidth(0));
        m_frozen->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
        // A table of one column has nothing to scroll beside it.
        m_frozen->setVisible(columns > 1);
        placeFrozen();
    }

    void placeFrozen()
    {
        m_frozen->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
        m_frozen->setGeometry(frameWidth() + (verticalHeader()->isHidden() ? 0 : verticalHeader()->width()),
                              frameWidth(), columnWidth(0), viewport()->height() + horizontalHeader()->height());
        m_frozen->verticalScrollBar()->setValue(verticalScrollBar()->value());
    }

    QTableView *m_frozen;
};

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
    auto *view = placed<FrozenColumnView>(parent, name, place);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setTabKeyNavigation(false);
    view->verticalHeader()->setVisible(false);
    fitRowsToFont(view);
    fitRowsToFont(view->frozen());
    view->setModel(model);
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
    // Whole columns (the whole table among them) are pasted under their names,
    // as a spreadsheet's columns are copied; a few cells come without.
    const QAbstractItemModel *model = view->model();
    std::vector<int> rowsOf(std::size_t(right - left + 1), 0);
    for (const QModelIndex &cell : cells)
        ++rowsOf[std::size_t(cell.column() - left)];
    const bool wholeColumns = std::all_of(rowsOf.begin(), rowsOf.end(),
                                          [model](int rows) { return rows == 0 || rows == model->rowCount(); });
    if (wholeColumns) {
        QStringList names;
        for (int column = left; column <= right; ++column)
            names << (rowsOf[std::size_t(column - left)] == 0
                          ? QString()
                          : oneLine(model->headerData(column, Qt::Horizontal).toString()));
        grid.prepend(names);
    }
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
