#pragma once
// Widgets placed as the form places its own: named, at a scaled place (the form
// and the Analysis tab alike), and the Analysis tab's captions and tables that
// show a result model read-only.

#include <QRect>
#include <QString>
#include <QWidget>

class QFont;
class QLabel;
class QTableView;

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

// A read-only view of `model` whose rows are one line of its font high.
QTableView *resultTableView(QWidget *parent, const char *name, const QRect &place, ResultTableModel *model);

} // namespace carvalis
