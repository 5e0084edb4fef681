#include "table_fitting.h"

#include <QComboBox>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableWidget>

namespace carvalis {

namespace {

// A cell's rectangle on screen is its column's width less the grid line.
int cellWidth(const QTableView *table, int column)
{
    return table->columnWidth(column) - (table->showGrid() ? 1 : 0);
}

// The style lays a cell's text out in the cell less a margin on either side,
// each line on its own, and shortens a line that is wider.
bool itemTextIsCut(const QTableWidget *table, const QTableWidgetItem *item)
{
    const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    const int room = cellWidth(table, item->column()) - 2 * margin;
    const QFontMetrics metrics = item->data(Qt::FontRole).isValid() ? QFontMetrics(item->font()) : table->fontMetrics();
    const QString text = item->text();
    if (!text.contains(QLatin1Char('\n')))
        return metrics.horizontalAdvance(text) > room;
    for (const QString &line : text.split(QLatin1Char('\n')))
        if (metrics.horizontalAdvance(line) > room)
            return true;
    return false;
}

// The list draws its current text in its edit field, beside the arrow.
bool listTextIsCut(const QTableWidget *table, const QComboBox *list, int row, int column)
{
    QStyleOptionComboBox option;
    option.initFrom(list);
    option.rect = QRect(0, 0, cellWidth(table, column), table->rowHeight(row));
    option.editable = list->isEditable();
    option.currentText = list->currentText();
    const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
    return list->fontMetrics().horizontalAdvance(option.currentText) > field.width();
}

// Lives as a child of its table and keeps the tooltips of its cells current.
class CutTextTooltips : public QObject {
public:
    explicit CutTextTooltips(QTableWidget *table) : QObject(table), m_table(table)
    {
        connect(table->model(), &QAbstractItemModel::dataChanged, this, &CutTextTooltips::dataChanged);
        connect(table->horizontalHeader(), &QHeaderView::sectionResized, this,
                [this](int column) { refreshColumn(column); });
        for (int row = 0; row < table->rowCount(); ++row)
            for (int column = 0; column < table->columnCount(); ++column)
                if (auto *list = qobject_cast<QComboBox *>(table->cellWidget(row, column)))
                    connect(list, &QComboBox::currentTextChanged, this,
                            [this, list, row, column] { refreshList(list, row, column); });
        for (int column = 0; column < table->columnCount(); ++column)
            refreshColumn(column);
    }

private:
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &roles)
    {
        // Setting a tooltip is a change of its own; only a change of the text matters.
        if (!roles.isEmpty() && !roles.contains(Qt::DisplayRole) && !roles.contains(Qt::EditRole))
            return;
        for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
            for (int column = topLeft.column(); column <= bottomRight.column(); ++column)
                refreshItem(m_table->item(row, column));
    }

    void refreshColumn(int column)
    {
        for (int row = 0; row < m_table->rowCount(); ++row) {
            refreshItem(m_table->item(row, column));
            if (auto *list = qobject_cast<QComboBox *>(m_table->cellWidget(row, column)))
                refreshList(list, row, column);
        }
    }

    // An unchanged tooltip is not set again: each setting is a change of the cell.
    void refreshItem(QTableWidgetItem *item)
    {
        if (item == nullptr)
            return;
        const QVariant tooltip = itemTextIsCut(m_table, item) ? QVariant(item->text()) : QVariant();
        if (item->data(Qt::ToolTipRole) != tooltip)
            item->setData(Qt::ToolTipRole, tooltip);
    }

    void refreshList(QComboBox *list, int row, int column)
    {
        list->setToolTip(listTextIsCut(m_table, list, row, column) ? list->currentText() : QString());
    }

    QTableWidget *m_table;
};

} // namespace

void showCutTextsAsTooltips(std::initializer_list<QTableWidget *> tables)
{
    for (QTableWidget *table : tables)
        new CutTextTooltips(table);
}

void fitRowsToFont(QTableView *table)
{
    // The vertical header's smallest section is one line of its font (the
    // table's) and the header's margins, which leaves the cells that line too.
    QHeaderView *rows = table->verticalHeader();
    rows->setDefaultSectionSize(rows->minimumSectionSize());
}

int heightForRows(const QTableView *table)
{
    const int frame = 2 * table->frameWidth();
    const QHeaderView *rows = table->verticalHeader();
    int height = frame + table->horizontalHeader()->sizeHint().height() + rows->length();
    const int beside = rows->isHidden() ? 0 : rows->width();
    if (table->horizontalHeader()->length() + beside > table->width() - frame)
        height += table->horizontalScrollBar()->sizeHint().height();
    return height;
}

void fitColumnsToHeader(QTableView *table)
{
    // A header that paints finds, at each resize, where the resized column now
    // lies, adding up the widths before it: over a header of as many names as
    // bytes, the square of its length. It paints once all are resized.
    QHeaderView *columns = table->horizontalHeader();
    columns->setUpdatesEnabled(false);
    for (int column = 0; column < columns->count(); ++column)
        columns->resizeSection(column, columns->sectionSizeHint(column));
    columns->setUpdatesEnabled(true);
}

} // namespace carvalis
