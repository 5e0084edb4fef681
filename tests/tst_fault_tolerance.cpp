// Faults around the files of the real window: saves and exports that cannot
// complete, a database that changes after its dialog, and files that were never
// meant as databases. Every case ends in a clear box or a consistent result;
// no file is ever left half-written and no click hangs.

#include "AppWindow.h"
#include "coproduct_record.h"
#include "database_file.h"
#include "test_support.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// ---- Answering the modal windows of one click -------------------------------

using Answer = ModalAnswer;

bool isFileDialog(QWidget *w) { return qobject_cast<QFileDialog *>(w) != nullptr; }
bool isBox(QWidget *w) { return qobject_cast<QMessageBox *>(w) != nullptr; }

// Chooses `path` in the file dialog; `afterwards` runs once the dialog has
// accepted, before the handler that opened it reads the path.
Answer pickFile(const QString &path, std::function<void()> afterwards = {})
{
    return {isFileDialog, [path, afterwards](QWidget *modal) {
                auto *dialog = qobject_cast<QFileDialog *>(modal);
                // Typed into the name field: selectFile() leaves a focused field as it is.
                dialog->findChild<QLineEdit *>("fileNameEdit")->setText(path);
                // accept() is protected in QFileDialog; it is still a slot.
                QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
                if (afterwards)
                    afterwards();
            }};
}

// Records the box and presses the button with the text `press`, or its first button.
Answer pressInBox(BoxSeen *seen, const QString &press = QString())
{
    return {isBox, [seen, press](QWidget *modal) {
                auto *box = qobject_cast<QMessageBox *>(modal);
                seen->title = box->windowTitle();
                seen->text = box->text();
                seen->informative = box->informativeText();
                seen->detailed = box->detailedText();
                QAbstractButton *target = nullptr;
                for (QAbstractButton *button : box->buttons()) {
                    seen->buttons << button->text();
                    if (target == nullptr && box->buttonRole(button) != QMessageBox::ActionRole &&
                        (press.isEmpty() || button->text() == press))
                        target = button;
                }
                if (target != nullptr)
                    target->click();
                else
                    box->reject();
            }};
}

// ---- Places that refuse a write ----------------------------------------------

// A folder in which nothing can be created, replaced or removed, even by root:
// immutable where the file system allows it, read-only otherwise.
class LockedFolder {
public:
    explicit LockedFolder(QString path) : m_path(std::move(path)) {}
    ~LockedFolder() { unlock(); }
    LockedFolder(const LockedFolder &) = delete;
    LockedFolder &operator=(const LockedFolder &) = delete;
    // False when no way of locking works for this user.
    bool lock()
    {
        if (QProcess::execute("chattr", {"+i", m_path}) == 0)
            return m_locked = true;
        if (geteuid() == 0) // read-only permissions do not stop root
            return false;
        return m_locked = QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ExeOwner);
    }
    void unlock()
    {
        if (!m_locked)
            return;
        QProcess::execute("chattr", {"-i", m_path});
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_locked = false;
    }

private:
    QString m_path;
    bool m_locked = false;
};

// A small file system mounted on a folder, filled to its last byte on request.
class FullFileSystem {
public:
    explicit FullFileSystem(QString path) : m_path(std::move(path))
    {
        m_mounted = ::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", 0, "size=128k") == 0;
    }
    ~FullFileSystem()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    FullFileSystem(const FullFileSystem &) = delete;
    FullFileSystem &operator=(const FullFileSystem &) = delete;
    bool mounted() const { return m_mounted; }
    // Writes a filler file until the file system refuses the next byte.
    bool fill() const
    {
        const int fd = ::open(QFile::encodeName(m_path + "/filler").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        const bool full = errno == ENOSPC && ::write(fd, "f", 1) < 0;
        ::close(fd);
        return full;
    }

private:
    QString m_path;
    bool m_mounted = false;
};

// A device node like /dev/full (every write fails: no space left on device),
// made in a test folder so that nothing outside it can be harmed.
bool makeFullDevice(const QString &path)
{
    return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 7)) == 0;
}

bool isCharacterDevice(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISCHR(info.st_mode);
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// ---- Fixture -------------------------------------------------------------------

// One bovine item with a record of every tissue group, so that "Use a template"
// fills every entry, the masses add up to 100 and the carcass yield matches.
std::string itemDatabase()
{
    struct Part {
        const char *coproduct, *group, *bw, *emaint;
    };
    const Part parts[] = {{"Blood", "whole body", "1", "0.613"}, {"Meat", "Carcass", "53", "0.354"},
                          {"Gut", "GIT", "20", "4.024"},        {"Liver", "Liver", "2", "2.013"},
                          {"Skin", "Others", "24", "0.343"}};
    std::vector<FixtureRecord> records;
    for (const Part &part : parts) {
        FixtureRecord r;
        r.coproduct = part.coproduct;
        r.group = part.group;
        r.bw = part.bw;
        r.emaint = part.emaint;
        records.push_back(r);
    }
    return databaseText(records);
}

// The database of another animal, told apart by its species.
std::string ovineDatabase()
{
    FixtureRecord r;
    r.species = "Ovine";
    r.breed = "Lacaune";
    r.bw = "100";
    r.growth = {"0.03", "5", "65", "39", "0.01", "0.25", "0.33", "3.5", "55.352", "49.167", "0.0107"};
    return databaseText({r, r});
}

// What an opening replaces, to tell a refused opening from a complete one.
struct WindowState {
    QString path;
    int rawRows = -1;
    std::size_t records = 0;
    QStringList species, templateSpecies;
    std::size_t shownCoproducts = 0;
    bool operator==(const WindowState &) const = default;
};

WindowState stateOf(const AppWindow &window)
{
    WindowState s;
    s.path = window.ui->pathLE->text();
    if (const QAbstractItemModel *raw = window.ui->csvTv->model())
        s.rawRows = raw->rowCount();
    s.records = window.liste_finale.recordCount();
    s.species = entries(window.ui->combobox_especes_tab_2);
    s.templateSpecies = entries(window.ui->combobox4);
    s.shownCoproducts = window.facteurs.size();
    return s;
}

QString describe(const WindowState &s)
{
    return QString("path %1, %2 raw rows, %3 records, species [%4], template species [%5], %6 results")
        .arg(s.path)
        .arg(s.rawRows)
        .arg(s.records)
        .arg(s.species.join(", "), s.templateSpecies.join(", "))
        .arg(s.shownCoproducts);
}

// True when the window shows, everywhere, the file at `path` with `records` records
// and the given species.
bool showsDatabase(const AppWindow &window, const QString &path, std::size_t records, const QStringList &species)
{
    const WindowState s = stateOf(window);
    return s.path == path && s.rawRows == static_cast<int>(records) && s.records == records && s.species == species &&
           s.templateSpecies == species;
}

// True when the workbook holds every part of the export.
bool isCompleteWorkbook(const QString &path)
{
    const Package parts = readPackage(path);
    for (const char *part : {"xl/workbook.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml",
                             "xl/worksheets/sheet3.xml", "xl/charts/chart1.xml", "xl/sharedStrings.xml"})
        if (parts.count(part) == 0 || parts.at(part).empty())
            return false;
    return true;
}

// ---- A pipe that nobody writes to ---------------------------------------------

// Releases a reader blocked on a pipe after `patience`, by opening the pipe for
// writing and closing it: the reader then sees an empty file. A reader that never
// blocks leaves it unreleased.
class PipeRelease {
public:
    PipeRelease(QString path, std::chrono::milliseconds patience)
        : m_path(QFile::encodeName(path).toStdString()), m_thread([this, patience] { run(patience); })
    {
    }
    ~PipeRelease()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    bool released() const { return m_released; }

private:
    void run(std::chrono::milliseconds patience)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_wake.wait_for(lock, patience, [this] { return m_stop; }))
            return;
        // Without a reader the non-blocking open fails: wait for one.
        while (!m_stop) {
            const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                // Before closing: the reader goes on as soon as it is closed.
                m_released = true;
                ::close(fd);
                return;
            }
            m_wake.wait_for(lock, 10ms, [this] { return m_stop; });
        }
    }

    std::string m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::atomic<bool> m_released{false};
    std::thread m_thread; // last: it starts once the members above exist
};

enum class Operation { Save, Export };
enum class Place {
    OpenedDatabase,
    LinkToOpenedDatabase,
    HardLinkToOpenedDatabase,
    OpenedDatabaseLocked,
    OpenedDatabaseDiskFull,
    NewFileDiskFull,
    FullDevice,
    OtherFileInLockedFolder,
};

using FileChange = std::function<void(const QString &path)>;

} // namespace

Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(Place)
Q_DECLARE_METATYPE(FileChange)

class FaultToleranceTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aWriteEndsCompleteOrLeavesEverythingAsItWas_data();
    void aWriteEndsCompleteOrLeavesEverythingAsItWas();

    void aDatabaseChangedAfterItsDialogOpensWholeOrNotAtAll_data();
    void aDatabaseChangedAfterItsDialogOpensWholeOrNotAtAll();

    void aHostileFileIsRefusedClearlyOrOpened_data();
    void aHostileFileIsRefusedClearlyOrOpened();
    void aHeaderWithFewerNamesOpensWithRowLabels();
    void aPipeIsRefusedWithoutWaitingForAWriter();

    void aTextNoWorkbookCanHoldIsRefusedOrWrittenExactly_data();
    void aTextNoWorkbookCanHoldIsRefusedOrWrittenExactly();

private:
    // Clicks `button` and answers what it opens. Returns what went otherwise than
    // answered: a window no answer fits, or an answer left unused.
    QString click(QPushButton *button, std::deque<Answer> answers);
    QString open(const QString &path);

    std::unique_ptr<AppWindow> m_window;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void FaultToleranceTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_window = std::make_unique<AppWindow>(carvalis::ScaleRatios::fromScreenSize(1920, 1200));
}

void FaultToleranceTest::cleanup()
{
    m_window.reset();
    m_dir.reset();
}

QString FaultToleranceTest::click(QPushButton *button, std::deque<Answer> answers)
{
    ModalScript script(std::move(answers));
    QTest::mouseClick(button, Qt::LeftButton);
    if (!script.unexpected.isEmpty())
        return "a window came unexpected: " + script.unexpected.join(", ");
    return script.finished() ? QString() : QString("an expected window did not open");
}

QString FaultToleranceTest::open(const QString &path) { return click(m_window->ui->pushButton, {pickFile(path)}); }

// ---- Saving and exporting where the file cannot be written -----------------------

void FaultToleranceTest::aWriteEndsCompleteOrLeavesEverythingAsItWas_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<Place>("place");
    const std::pair<const char *, Place> places[] = {
        {"over the opened database", Place::OpenedDatabase},
        {"over a link to the opened database", Place::LinkToOpenedDatabase},
        {"over a hard link to the opened database", Place::HardLinkToOpenedDatabase},
        {"over the opened database in a locked folder", Place::OpenedDatabaseLocked},
        {"over another file in a locked folder", Place::OtherFileInLockedFolder},
        {"over the opened database on a full disk", Place::OpenedDatabaseDiskFull},
        {"a new file on a full disk", Place::NewFileDiskFull},
        {"a device like /dev/full", Place::FullDevice},
    };
    for (const auto &[name, place] : places) {
        QTest::addRow("save %s", name) << Operation::Save << place;
        QTest::addRow("export %s", name) << Operation::Export << place;
    }
}

void FaultToleranceTest::aWriteEndsCompleteOrLeavesEverythingAsItWas()
{
    QFETCH(Operation, operation);
    QFETCH(Place, place);
    const QString folder = m_dir->filePath("place");
    QVERIFY(QDir().mkpath(folder));
    LockedFolder locked(folder);
    const bool onFullDisk = place == Place::OpenedDatabaseDiskFull || place == Place::NewFileDiskFull;
    std::optional<FullFileSystem> disk;
    if (onFullDisk && !disk.emplace(folder).mounted())
        QSKIP("mounting a small file system needs root");

    // The opened database is never written over, under any of its names.
    const bool targetIsDatabase = place == Place::OpenedDatabase || place == Place::LinkToOpenedDatabase ||
                                  place == Place::HardLinkToOpenedDatabase ||
                                  place == Place::OpenedDatabaseLocked || place == Place::OpenedDatabaseDiskFull;
    const QString database = targetIsDatabase ? folder + "/database.csv" : m_dir->filePath("database.csv");
    const std::string databaseBytes = itemDatabase();
    writeBytes(database, databaseBytes);
    QCOMPARE(open(database), QString());
    QVERIFY2(!m_window->facteurs.empty(), "the fixture item is calculated when opened");
    if (operation == Operation::Save) {
        // A valid new item: the opened one under a rearing method of its own.
        QCOMPARE(click(m_window->ui->Bouton_Modele, {}), QString());
        m_window->ui->texte_elevage->setPlainText("Stall");
    }

    QString target = database;
    if (place == Place::NewFileDiskFull)
        target = folder + (operation == Operation::Save ? "/new.csv" : "/new.xlsx");
    if (place == Place::FullDevice) {
        target = folder + "/full";
        if (!makeFullDevice(target))
            QSKIP("making a device node needs root");
    }
    if (place == Place::LinkToOpenedDatabase) {
        target = folder + "/link.csv";
        QVERIFY(QFile::link(database, target));
    }
    if (place == Place::HardLinkToOpenedDatabase) {
        target = folder + "/hard link.csv";
        QVERIFY(::link(QFile::encodeName(database).constData(), QFile::encodeName(target).constData()) == 0);
    }
    // A folder that takes no new file: the other file is written in place.
    if (place == Place::OtherFileInLockedFolder) {
        target = folder + (operation == Operation::Save ? "/other.csv" : "/other.xlsx");
        writeBytes(target, databaseBytes);
    }
    const bool lockFolder = place == Place::OpenedDatabaseLocked || place == Place::OtherFileInLockedFolder;
    if (lockFolder && !locked.lock())
        QSKIP("no way to lock a folder for this user here");
    if (onFullDisk)
        QVERIFY2(disk->fill(), "the small file system could not be filled");
    const QStringList entriesBefore = entriesOf(folder);
    const bool targetExists = QFileInfo::exists(target);

    const bool succeeds = place == Place::OtherFileInLockedFolder;
    BoxSeen replace, failure;
    std::deque<Answer> answers = {pickFile(target)};
    if (targetExists)
        answers.push_back(pressInBox(&replace, "&Yes")); // the dialog asks before replacing a file
    if (!succeeds)
        answers.push_back(pressInBox(&failure));
    const QString clicked =
        click(operation == Operation::Save ? m_window->ui->Bouton_Valider : m_window->ui->Bouton_Excel, answers);
    locked.unlock();

    // Nothing half-written, no file left behind, and the target as it was or complete.
    QCOMPARE(entriesOf(folder).join(", "), entriesBefore.join(", "));
    if (place == Place::FullDevice)
        QVERIFY2(isCharacterDevice(target), "the device was replaced by a file");
    else if (!succeeds && targetExists)
        QCOMPARE(QByteArray::fromStdString(readBytes(target)), QByteArray::fromStdString(databaseBytes));
    if (succeeds) {
        QCOMPARE(clicked, QString());
        if (operation == Operation::Export) {
            QVERIFY(isCompleteWorkbook(target));
            return;
        }
        const auto saved = carvalis::openDatabase(target);
        QVERIFY2(saved, saved ? "" : saved.problem().message.c_str());
        QCOMPARE(saved->recordCount, std::size_t{10});
        QCOMPARE(saved->liste_finale.field(9, carvalis::RearingMethod), std::string_view("Stall"));
        return;
    }

    QVERIFY2(clicked.isEmpty(), qPrintable("no box told that the file was not written: " + clicked));
    if (operation == Operation::Save) {
        QCOMPARE(failure.title, QString("Saving failed"));
        QCOMPARE(failure.text, QString("The new database could not be saved"));
        QVERIFY2(failure.informative.endsWith(". No file was changed."), qPrintable(failure.informative));
    } else {
        QCOMPARE(failure.title, QString("Export failed"));
        QCOMPARE(failure.text, QString("The workbook could not be written."));
    }
    QVERIFY2(failure.informative.contains(target), qPrintable(failure.informative));
    if (targetIsDatabase)
        QVERIFY2(failure.informative.contains("the database that is open"), qPrintable(failure.informative));
    else if (onFullDisk)
        QVERIFY2(failure.informative.contains("No space left on device"), qPrintable(failure.informative));
}

// ---- A database that changes between its dialog and its reading --------------------

void FaultToleranceTest::aDatabaseChangedAfterItsDialogOpensWholeOrNotAtAll_data()
{
    QTest::addColumn<FileChange>("change");
    QTest::addColumn<QString>("refusal"); // empty when the new content opens

    QTest::newRow("deleted") << FileChange([](const QString &path) { QFile::remove(path); })
                             << "the file cannot be opened";
    QTest::newRow("replaced by a folder") << FileChange([](const QString &path) {
        QFile::remove(path);
        QDir().mkdir(path);
    }) << "this is a folder, not a file";
    QTest::newRow("cut in the middle of a record") << FileChange([](const QString &path) {
        const std::string bytes = ovineDatabase();
        writeBytes(path, bytes.substr(0, bytes.size() - 40));
    }) << "line 3: ";
    QTest::newRow("rewritten whole") << FileChange([](const QString &path) { writeBytes(path, ovineDatabase()); })
                                     << QString();
    QTest::newRow("replaced by a link to another database") << FileChange([](const QString &path) {
        const QString other = path + ".other";
        writeBytes(other, ovineDatabase());
        QFile::remove(path);
        QFile::link(other, path);
    }) << QString();
}

void FaultToleranceTest::aDatabaseChangedAfterItsDialogOpensWholeOrNotAtAll()
{
    QFETCH(FileChange, change);
    QFETCH(QString, refusal);
    const QString first = m_dir->filePath("first.csv");
    writeBytes(first, itemDatabase());
    QCOMPARE(open(first), QString());
    const WindowState before = stateOf(*m_window);
    QCOMPARE(before.records, std::size_t{5});

    const QString path = m_dir->filePath("chosen.csv");
    writeBytes(path, itemDatabase());
    BoxSeen box;
    std::deque<Answer> answers = {pickFile(path, [path, change] { change(path); })};
    if (!refusal.isEmpty())
        answers.push_back(pressInBox(&box));
    QCOMPARE(click(m_window->ui->pushButton, answers), QString());

    if (refusal.isEmpty()) {
        QVERIFY2(showsDatabase(*m_window, path, 2, {"Ovine"}), qPrintable(describe(stateOf(*m_window))));
        QCOMPARE(m_window->ui->combobox2->currentText(), QString("Lacaune"));
        return;
    }
    QCOMPARE(box.title, QString("Cannot open the database"));
    QVERIFY2(box.informative.startsWith(path + ": "), qPrintable(box.informative));
    QVERIFY2(box.informative.contains(refusal), qPrintable(box.informative));
    QVERIFY2(stateOf(*m_window) == before, qPrintable(describe(stateOf(*m_window))));
}

// ---- Files that were never meant as databases --------------------------------------

void FaultToleranceTest::aHostileFileIsRefusedClearlyOrOpened_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("refusal");          // empty when the file opens
    QTest::addColumn<QByteArray>("firstCoproduct"); // of an opened file: kept byte for byte

    const std::string header = databaseText({});
    QTest::newRow("random bytes") << QByteArray::fromStdString(randomBytes(1 << 16)) << "the text is not UTF-8"
                                  << QByteArray();
    const std::string withNul("Me\0at", 5);
    QTest::newRow("NUL bytes inside a field")
        << QByteArray::fromStdString(databaseWithCoproduct(withNul)) << QString() << QByteArray::fromStdString(withNul);
    const std::string huge(5'000'000, 'M');
    QTest::newRow("a 5 MB field") << QByteArray::fromStdString(databaseWithCoproduct(huge)) << QString()
                                  << QByteArray::fromStdString(huge);
    QTest::newRow("100,000 separators on one line")
        << QByteArray::fromStdString(header + std::string(100'000, ';') + "\r\n") << "line 2: " << QByteArray();
    std::string unclosed = databaseWithCoproduct("Meat");
    unclosed.replace(unclosed.find("Meat"), 4, "\"Meat");
    QTest::newRow("an unclosed quote") << QByteArray::fromStdString(unclosed)
                                       << "line 2: a quoted field is never closed" << QByteArray();
    QByteArray million;
    for (int i = 0; i < 1'000'000; ++i)
        million += "a\n";
    QTest::newRow("a million short lines") << million << "line 2: " << QByteArray();
    // An empty line 2 is the first fault: the grouping refuses it before the raw
    // view would find no header at the end.
    QTest::newRow("only line ends") << QByteArray(10'000, '\n') << "line 2: empty line" << QByteArray();
    QTest::newRow("a header with a byte-order mark and no record")
        << QByteArray::fromStdString("\xEF\xBB\xBF" + header) << QString() << QByteArray();
}

void FaultToleranceTest::aHostileFileIsRefusedClearlyOrOpened()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, refusal);
    QFETCH(QByteArray, firstCoproduct);
    const QString first = m_dir->filePath("first.csv");
    writeBytes(first, itemDatabase());
    QCOMPARE(open(first), QString());
    const WindowState before = stateOf(*m_window);

    const QString path = m_dir->filePath("hostile.csv");
    writeBytes(path, bytes.toStdString());
    BoxSeen box;
    std::deque<Answer> answers = {pickFile(path)};
    if (!refusal.isEmpty())
        answers.push_back(pressInBox(&box));
    QCOMPARE(click(m_window->ui->pushButton, answers), QString());

    if (refusal.isEmpty()) {
        const std::size_t records = firstCoproduct.isEmpty() ? 0 : 1;
        const QStringList species = records ? QStringList{"Bovine"} : QStringList{};
        QVERIFY2(showsDatabase(*m_window, path, records, species), qPrintable(describe(stateOf(*m_window))));
        if (records)
            QVERIFY(m_window->liste_finale.field(0, carvalis::Coproduct) == firstCoproduct.toStdString());
        return;
    }
    QCOMPARE(box.title, QString("Cannot open the database"));
    QVERIFY2(box.informative.startsWith(path + ": "), qPrintable(box.informative.left(300)));
    QVERIFY2(box.informative.contains(refusal), qPrintable(box.informative.left(300)));
    QVERIFY2(stateOf(*m_window) == before, qPrintable(describe(stateOf(*m_window))));
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// The records have 26 fields, the header 25 names: the grouping drops the header
// whatever it holds, and the raw view labels each row with its first field.
void FaultToleranceTest::aHeaderWithFewerNamesOpensWithRowLabels()
{
    FixtureRecord ovine;
    ovine.species = "Ovine";
    ovine.bw = "100";
    FixtureRecord bovine;
    bovine.bw = "100";
    std::string text = databaseText({ovine, bovine});
    const std::size_t headerEnd = text.find("\r\n");
    text.erase(text.rfind(';', headerEnd), headerEnd - text.rfind(';', headerEnd));
    const QString path = m_dir->filePath("fewer names.csv");
    writeBytes(path, text);
    QCOMPARE(open(path), QString());

    QVERIFY2(showsDatabase(*m_window, path, 2, {"Bovine", "Ovine"}), qPrintable(describe(stateOf(*m_window))));
    const QAbstractItemModel *raw = m_window->ui->csvTv->model();
    QVERIFY(raw);
    QCOMPARE(raw->columnCount(), 25);
    QCOMPARE(raw->rowCount(), 2);
    QCOMPARE(raw->headerData(0, Qt::Horizontal).toString(), QString("Species"));
    QCOMPARE(raw->headerData(0, Qt::Vertical).toString(), QString("Ovine"));
    QCOMPARE(raw->headerData(1, Qt::Vertical).toString(), QString("Bovine"));
    QCOMPARE(raw->data(raw->index(1, 0)).toString(), QString("Charolaise"));
}

void FaultToleranceTest::aPipeIsRefusedWithoutWaitingForAWriter()
{
    const QString path = m_dir->filePath("pipe.csv");
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    BoxSeen box;
    bool released = false;
    QString clicked;
    {
        // Should the opening wait for a writer, this one comes after a while.
        PipeRelease release(path, 5s);
        clicked = click(m_window->ui->pushButton, {pickFile(path), pressInBox(&box)});
        released = release.released();
    }
    QVERIFY2(!released, "the opening waited for someone to write into the pipe");
    QCOMPARE(clicked, QString());
    QCOMPARE(box.title, QString("Cannot open the database"));
    QVERIFY2(box.informative.startsWith(path + ": "), qPrintable(box.informative));
    QCOMPARE(m_window->liste_finale.recordCount(), std::size_t{0});
}

// ---- Texts that a workbook cannot hold -----------------------------------------------

void FaultToleranceTest::aTextNoWorkbookCanHoldIsRefusedOrWrittenExactly_data()
{
    QTest::addColumn<QByteArray>("coproduct");
    QTest::addColumn<QByteArray>("written"); // how the text stands in the workbook's XML, when written
    QTest::newRow("a NUL byte") << QByteArray("Me\0at", 5) << QByteArray("Me_x0000_at");
    QTest::newRow("more than 32,767 characters") << QByteArray(40'000, 'M') << QByteArray();
    QTest::newRow("a control character") << QByteArray("Me\x1B" "at") << QByteArray("Me_x001B_at");
    QTest::newRow("U+FFFF") << QByteArray("Meat\xEF\xBF\xBF") << QByteArray("Meat_xFFFF_");
    QTest::newRow("a literal escape form") << QByteArray("_x0041_") << QByteArray("_x005F_x0041_");
}

void FaultToleranceTest::aTextNoWorkbookCanHoldIsRefusedOrWrittenExactly()
{
    QFETCH(QByteArray, coproduct);
    QFETCH(QByteArray, written);
    const QString database = m_dir->filePath("database.csv");
    writeBytes(database, databaseWithCoproduct(coproduct.toStdString()));
    QCOMPARE(open(database), QString());
    QCOMPARE(m_window->facteurs.size(), std::size_t{1});

    const QString target = m_dir->filePath("results.xlsx");
    BoxSeen box;
    ModalScript script({pickFile(target), pressInBox(&box)});
    QTest::mouseClick(m_window->ui->Bouton_Excel, Qt::LeftButton);
    if (box.title.isEmpty() && !written.isEmpty()) {
        const std::string strings = readPackage(target)["xl/sharedStrings.xml"];
        QVERIFY2(strings.find(">" + written.toStdString() + "<") != std::string::npos,
                 "the workbook holds the text cut short or changed");
        return;
    }
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(", ")));
    QCOMPARE(box.title, QString("Export failed"));
    QVERIFY2(box.informative.contains(target), qPrintable(box.informative));
    QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(entriesOf(m_dir->path()), QStringList{"database.csv"});
}

QTEST_MAIN(FaultToleranceTest)
#include "tst_fault_tolerance.moc"
