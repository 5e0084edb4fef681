#include "analysis_widgets.h"

#include "analysis_models.h"
#include "table_fitting.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableView>

namespace carvalis {

QLabel *caption(QWidget *parent, const QString &text, const QRect &place, const QFont &font)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(place);
    label->setFont(font);
    return label;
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

} // namespace carvalis
