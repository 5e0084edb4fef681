// "Export to Excel" in the real window: nothing to export, the dialog answered or
// cancelled, and a path that cannot be written.

#include "AppWindow.h"
#include "test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace testsupport;

class WindowExportTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { verifyRequestedLocale(); }
    void init();
    void cleanup();
    void beforeAnyItemThereIsNothingToExport();
    void theChosenFileReceivesTheWorkbook();
    void aCancelledDialogWritesNothing();
    void anUnwritablePathSaysWhyAndLeavesTheFileIntact();

private:
    void openExample();
    std::unique_ptr<AppWindow> m_window;
    std::unique_ptr<QTemporaryDir> m_folder;
    QDir m_dir;
};

void WindowExportTest::init()
{
    m_window = std::make_unique<AppWindow>(carvalis::ScaleRatios::fromScreenSize(1920, 1200));
    m_folder = std::make_unique<QTemporaryDir>();
    m_dir = QDir(m_folder->path());
}

void WindowExportTest::cleanup()
{
    m_window.reset();
    QProcess::execute("chattr", {"-i", m_dir.path()});
    m_folder.reset();
}

void WindowExportTest::openExample()
{
    chooseFileInNextDialog(sourcePath("examples/demo-database.csv"));
    m_window->ui->pushButton->click();
    QVERIFY(!m_window->facteurs.empty());
}

void WindowExportTest::beforeAnyItemThereIsNothingToExport()
{
    BoxSeen box;
    answerNextBox(box);
    m_window->ui->Bouton_Excel->click();
    QCOMPARE(box.title, QString("Nothing to export"));
    QVERIFY(m_dir.isEmpty());
}

void WindowExportTest::theChosenFileReceivesTheWorkbook()
{
    openExample();
    const QString path = m_dir.filePath("results.xlsx");
    chooseFileInNextDialog(path);
    m_window->ui->Bouton_Excel->click();
    const std::string bytes = readBytes(path);
    QVERIFY(bytes.size() > 1000);
    QCOMPARE(bytes.substr(0, 2), std::string("PK"));
    // Nothing but the workbook is left in the folder.
    QCOMPARE(m_dir.entryList(QDir::Files), QStringList{"results.xlsx"});
}

void WindowExportTest::aCancelledDialogWritesNothing()
{
    openExample();
    chooseFileInNextDialog(QString());
    m_window->ui->Bouton_Excel->click();
    QVERIFY(m_dir.isEmpty());
}

void WindowExportTest::anUnwritablePathSaysWhyAndLeavesTheFileIntact()
{
    openExample();
    const QString path = m_dir.filePath("results.xlsx");
    writeBytes(path, "an earlier workbook");
    // A file that cannot be written, even by root: immutable where the file
    // system allows it, read-only otherwise. (A folder that takes no new file
    // would not do: its writable file is then written in place.)
    const bool immutable = QProcess::execute("chattr", {"+i", path}) == 0;
    if (!immutable && geteuid() == 0)
        QSKIP("no way to make a file unwritable for root here");
    if (!immutable)
        QFile::setPermissions(path, QFile::ReadOwner);

    BoxSeen replace, failure;
    chooseFileInNextDialog(path);
    answerNextBox(replace, "&Yes"); // the dialog asks before replacing a file
    answerNextBox(failure);
    m_window->ui->Bouton_Excel->click();
    if (immutable)
        QProcess::execute("chattr", {"-i", path});
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

    QCOMPARE(failure.title, QString("Export failed"));
    QVERIFY2(failure.informative.contains("results.xlsx"), qPrintable(failure.informative));
    QCOMPARE(readBytes(path), std::string("an earlier workbook"));
    QCOMPARE(m_dir.entryList(QDir::Files), QStringList{"results.xlsx"});
}

QTEST_MAIN(WindowExportTest)
#include "tst_window_export.moc"
