/*
 * Shows the window's modal warning boxes: warn builds one with a single OK button, and showBox
 * builds one from a BoxText, adding the informative text, the details and the no-role button only
 * when their texts are not empty. Each box blocks until it is closed.
 */
#include "message_boxes.h"

#include "new_item.h"

#include <QMessageBox>
#include <QPushButton>

namespace carvalis {

void warn(QWidget *parent, const QString &title, const QString &text, const QString &informative)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
    box.setInformativeText(informative);
    box.addButton(QMessageBox::Ok);
    box.exec();
}

bool showBox(const BoxText &text, QWidget *parent)
{
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(text.title);
    box.setText(text.text);
    if (!text.informative.isEmpty())
        box.setInformativeText(text.informative);
    if (!text.details.isEmpty())
        box.setDetailedText(text.details);
    QPushButton *yes = box.addButton(text.yesButton, QMessageBox::YesRole);
    // The no-role button is also the escape button, so pressing Escape counts as not pressing the
    // yes button.
    if (!text.noButton.isEmpty())
        box.setEscapeButton(box.addButton(text.noButton, QMessageBox::NoRole));
    box.exec();
    return box.clickedButton() == yes;
}

} // namespace carvalis
