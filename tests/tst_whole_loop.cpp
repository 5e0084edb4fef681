// The whole loop a user walks: open the example database, take an item as a
// template, make it a new item, save the new database, open it, select the new
// item and read its results.

#include "AppWindow.h"
#include "item_lists.h"
#include "test_support.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

using namespace testsupport;

class WholeLoopTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { verifyRequestedLocale(); }
    void aNewItemSavedFromATemplateOpensAndComputes();
};

namespace {

// Answers whatever the next press of "Save the New Item" shows: a box with its
// yes-role button (accepting the offered correction), or the save dialog with
// `path`. Returns through `saved` whether the dialog was reached.
void acceptNextCorrectionOrSave(const QString &path, bool &saved, QStringList &boxes)
{
    whenModalAppears([path, &saved, &boxes](QWidget *modal) {
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            saved = true;
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
            return;
        }
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box != nullptr);
        boxes << box->windowTitle();
        for (QAbstractButton *button : box->buttons())
            if (box->buttonRole(button) == QMessageBox::YesRole) {
                button->click();
                return;
            }
        box->reject();
    });
}

} // namespace

void WholeLoopTest::aNewItemSavedFromATemplateOpensAndComputes()
{
    AppWindow window(carvalis::ScaleRatios::fromScreenSize(1920, 1200));
    Application &ui = *window.ui;
    chooseFileInNextDialog(sourcePath("examples/demo-database.csv"));
    ui.pushButton->click();
    QVERIFY(ui.combobox8->count() > 0);

    ui.Bouton_Modele->click();
    const QString species = ui.texte_espece->toPlainText(), breed = ui.texte_race->toPlainText(),
                  category = ui.texte_mois->toPlainText();
    ui.texte_elevage->setPlainText("Organic pasture");

    QTemporaryDir dir;
    const QString saved = dir.filePath("with-new-item.csv");
    bool reachedDialog = false;
    QStringList boxes;
    for (int press = 0; press < 8 && !reachedDialog; ++press) {
        acceptNextCorrectionOrSave(saved, reachedDialog, boxes);
        ui.Bouton_Valider->click();
    }
    QVERIFY2(reachedDialog, qPrintable(boxes.join(", ")));
    QVERIFY(QFileInfo::exists(saved));

    chooseFileInNextDialog(saved);
    ui.pushButton->click();
    QCOMPARE(ui.pathLE->text(), saved);
    ui.combobox_especes_tab_2->setCurrentText(species);
    ui.combobox2->setCurrentText(breed);
    ui.combobox3->setCurrentText(category);
    ui.combobox7->setCurrentText("Organic pasture");
    QCOMPARE(ui.combobox7->currentText(), QString("Organic pasture"));

    const carvalis::ItemKey key{species.toStdString(), breed.toStdString(), category.toStdString(),
                                "Organic pasture"};
    const auto expected = carvalis::computeItemResults(carvalis::itemRecords(window.liste_finale, key));
    QVERIFY2(expected.ok(), expected.ok() ? "" : expected.problem().message.c_str());
    QVERIFY(!window.facteurs.empty());
    QVERIFY(window.facteurs == expected->facteurs);
    QCOMPARE(window.data_individu.front()[carvalis::RearingMethod], std::string("Organic pasture"));
}

QTEST_MAIN(WholeLoopTest)
#include "tst_whole_loop.moc"
