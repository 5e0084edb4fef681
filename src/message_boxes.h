#pragma once
// The window's modal warning boxes: a plain warning with an OK button, and a box
// described by the core's BoxText, whose yes-role button the caller learns of.

#include <QString>

class QWidget;

namespace carvalis {

struct BoxText;

// A warning box with one OK button; an empty `informative` is not shown.
void warn(QWidget *parent, const QString &title, const QString &text, const QString &informative = {});

// Shows a modal warning box; true when its yes-role button was pressed.
bool showBox(const BoxText &box, QWidget *parent);

} // namespace carvalis
