// Whole-file reading and writing: what is not an ordinary file is refused
// without waiting, and a write replaces its target whole or leaves it alone.

#include "file_io.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using carvalis::readWholeFile;

namespace {

// What kept a whole-file write from succeeding, or nothing when it did.
std::optional<carvalis::Problem> writeProblem(const QString &path, std::string_view bytes)
{
    return testsupport::problemOf(carvalis::writeWholeFile(path, bytes));
}

QByteArray encoded(const QString &path) { return QFile::encodeName(path); }

std::string contentOf(const QString &path)
{
    const auto bytes = readWholeFile(path);
    return bytes ? *bytes : "<" + bytes.problem().message + ">";
}

// What a descriptor reads from its start.
std::string contentOf(int fd)
{
    std::string bytes;
    char piece[4096];
    for (ssize_t n; (n = ::pread(fd, piece, sizeof piece, off_t(bytes.size()))) > 0;)
        bytes.append(piece, std::size_t(n));
    return bytes;
}

ino_t inodeOf(const QString &path)
{
    struct stat info {};
    ::stat(encoded(path).constData(), &info);
    return info.st_ino;
}

// The kinds of target that writeWholeFile meets.
enum class Target {
    Ordinary,     // one name in a folder that takes new files: replaced
    HardLinked,   // another name shares it: written in place
    LockedFolder, // its folder takes no new file: written in place
};

mode_t modeOf(const QString &path)
{
    struct stat info {};
    ::lstat(encoded(path).constData(), &info);
    return info.st_mode;
}

} // namespace

class TestFileIo : public QObject {
    Q_OBJECT

private slots:
    // As both programs do first thing: a write past the file-size limit then fails.
    // The end signals end a child at once, as they do the programs: the test
    // framework's handler of them first writes a report, which a child's write
    // would outrun.
    void initTestCase()
    {
        carvalis::ignoreFileSizeSignal();
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            std::signal(signal, SIG_DFL);
    }
    void init() { QVERIFY(m_dir.emplace().isValid()); }

    void writesAndReadsBytesUnchanged();
    void replacingKeepsTheRightsAndTheLink();
    void refusesWhatIsNotAnOrdinaryFile();
    void aLinkThatLeadsToNoFileIsRefusedAndKept_data();
    void aLinkThatLeadsToNoFileIsRefusedAndKept();
    void aFailedWriteLeavesNothingBehind();
    void replacingKeepsOwnerGroupAndHardLinks();
    void writesInPlaceWhereNoFileCanBeMadeBeside();
    void aLongTargetNameCanBeWritten();
    void theOpenedDatabaseIsNeverWrittenOver();
    void endSignalsLeaveNoFileOfOursBehind_data();
    void endSignalsLeaveNoFileOfOursBehind();
    void anEndSignalOnAnotherThreadWaitsForTheWriteInPlace();
    void aFileSizeLimitFailsTheWriteCleanly();
    void onlyATargetThatCannotBeReplacedIsWrittenInPlace_data();
    void onlyATargetThatCannotBeReplacedIsWrittenInPlace();
    void aWriteInPlaceCutShortPutsTheOldBytesBack_data();
    void aWriteInPlaceCutShortPutsTheOldBytesBack();
    void aFileThatChangesWhileReadIsRefused();
    void aFinishedFileIsCopiedWholeOrNotAtAll_data();
    void aFinishedFileIsCopiedWholeOrNotAtAll();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    bool makeTarget(int kind, const QString &target, const std::string &bytes);
    void unlockFolder();
    std::optional<QTemporaryDir> m_dir;
};

void TestFileIo::writesAndReadsBytesUnchanged()
{
    std::string bytes("a;b\r\n\0\xFF\xC3\xA9", 9);
    bytes += std::string(200000, 'x'); // more than one read
    QVERIFY(!writeProblem(path("new.csv"), bytes));
    QCOMPARE(contentOf(path("new.csv")), bytes);
    QVERIFY(!writeProblem(path("new.csv"), ""));
    QCOMPARE(contentOf(path("new.csv")), std::string());
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"new.csv"});

    const mode_t mask = ::umask(0);
    ::umask(mask);
    QCOMPARE(modeOf(path("new.csv")) & 0777, 0666 & ~mask);
}

void TestFileIo::replacingKeepsTheRightsAndTheLink()
{
    QVERIFY(!writeProblem(path("target.csv"), "old"));
    QVERIFY(::chmod(encoded(path("target.csv")).constData(), 0640) == 0);
    QVERIFY(QFile::link(path("target.csv"), path("link.csv")));

    QVERIFY(!writeProblem(path("link.csv"), "new"));
    QVERIFY(QFileInfo(path("link.csv")).isSymLink());
    QCOMPARE(contentOf(path("target.csv")), std::string("new"));
    QCOMPARE(modeOf(path("target.csv")) & 0777, mode_t{0640});
}

void TestFileIo::refusesWhatIsNotAnOrdinaryFile()
{
    QCOMPARE(contentOf(QString()), std::string("<no file was given>"));
    QVERIFY(QString::fromStdString(contentOf(path("missing.csv"))).startsWith("<the file cannot be opened: No such file"));
    QVERIFY(QDir().mkdir(path("folder")));
    QCOMPARE(contentOf(path("folder")), std::string("<this is a folder, not a file>"));
    QVERIFY(writeProblem(path("folder"), "x").has_value());

    // Nobody writes into this pipe: reading it must not wait for a writer.
    QVERIFY(::mkfifo(encoded(path("pipe.csv")).constData(), 0600) == 0);
    QVERIFY(QString::fromStdString(contentOf(path("pipe.csv"))).contains("not an ordinary file"));
    QVERIFY(writeProblem(path("pipe.csv"), "x").has_value());
    QVERIFY(S_ISFIFO(modeOf(path("pipe.csv"))));

    if (::mknod(encoded(path("full")).constData(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        QSKIP("making a device node needs root");
    const auto problem = writeProblem(path("full"), "x");
    QVERIFY(problem.has_value());
    QVERIFY(S_ISCHR(modeOf(path("full"))));
}

// Writing through such a link would create a file wherever it points, and
// replacing it would break the link: it is refused, and left as it was.
void TestFileIo::aLinkThatLeadsToNoFileIsRefusedAndKept_data()
{
    QTest::addColumn<QStringList>("links"); // "name>target" each, made in turn; the first is written to
    QTest::addColumn<QString>("message");
    const QString nothing = "this is a symbolic link to a file that does not exist: it is left as it is";
    QTest::newRow("to a missing file") << QStringList{"out.csv>missing.csv"} << nothing;
    QTest::newRow("into a missing folder") << QStringList{"out.csv>nowhere/out.csv"} << nothing;
    QTest::newRow("to a link to a missing file") << QStringList{"out.csv>next.csv", "next.csv>missing.csv"} << nothing;
    QTest::newRow("a loop of links") << QStringList{"out.csv>next.csv", "next.csv>out.csv"}
                                     << "the symbolic link cannot be followed: Too many levels of symbolic links";
}

void TestFileIo::aLinkThatLeadsToNoFileIsRefusedAndKept()
{
    QFETCH(QStringList, links);
    QFETCH(QString, message);
    for (const QString &link : links) {
        const QStringList parts = link.split('>');
        QVERIFY(::symlink(encoded(parts[1]).constData(), encoded(path(parts[0])).constData()) == 0);
    }
    const QStringList before = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const QString written = path(links[0].section('>', 0, 0));

    const std::optional<carvalis::Problem> problem = writeProblem(written, "new");
    QVERIFY(problem.has_value());
    QCOMPARE(QString::fromStdString(problem->message), message);
    QCOMPARE(problem->kind, carvalis::ProblemKind::File);
    QVERIFY(S_ISLNK(modeOf(written)));
    QCOMPARE(QFile::symLinkTarget(written), QFileInfo(path(links[0].section('>', 1))).absoluteFilePath());
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
}

void TestFileIo::aFailedWriteLeavesNothingBehind()
{
    const auto missingFolder = writeProblem(path("no such folder/new.csv"), "x");
    QVERIFY(missingFolder.has_value());
    QVERIFY2(QString::fromStdString(missingFolder->message).startsWith("the file cannot be created: No such file"),
             missingFolder->message.c_str());

    // A small file system, full but for the old file: the new bytes cannot be
    // written, and the old file must survive whole.
    const QString disk = path("disk");
    QVERIFY(QDir().mkdir(disk));
    if (::mount("tmpfs", encoded(disk).constData(), "tmpfs", 0, "size=64k") != 0)
        QSKIP("mounting a small file system needs root");
    struct Unmount {
        QByteArray folder;
        ~Unmount() { ::umount2(folder.constData(), MNT_DETACH); }
    } unmountAtEnd{encoded(disk)};
    const QString target = disk + "/database.csv";
    QVERIFY(!writeProblem(target, "old bytes"));
    QVERIFY(!writeProblem(disk + "/filler", std::string(60 * 1024, 'f')));
    const auto full = writeProblem(target, std::string(16 * 1024, 'n'));
    const auto fullNew = writeProblem(disk + "/new.csv", std::string(16 * 1024, 'n'));
    const QStringList left = QDir(disk).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const std::string old = contentOf(target);

    QVERIFY(full.has_value() && fullNew.has_value());
    QCOMPARE(QString::fromStdString(full->message), QString("the file cannot be written: No space left on device"));
    QCOMPARE(old, std::string("old bytes"));
    QCOMPARE(left, (QStringList{"database.csv", "filler"}));
}

void TestFileIo::replacingKeepsOwnerGroupAndHardLinks()
{
    QVERIFY(!writeProblem(path("target.csv"), "old"));
    if (::chown(encoded(path("target.csv")).constData(), 4321, 8765) != 0)
        QSKIP("giving a file away needs root");
    QVERIFY(::chmod(encoded(path("target.csv")).constData(), 0604) == 0);
    QVERIFY(!writeProblem(path("target.csv"), "new"));
    struct stat info {};
    QVERIFY(::stat(encoded(path("target.csv")).constData(), &info) == 0);
    QCOMPARE(info.st_uid, uid_t{4321});
    QCOMPARE(info.st_gid, gid_t{8765});
    QCOMPARE(info.st_mode & 07777, mode_t{0604});

    // Other names of the file see the new bytes: the link is not split.
    QVERIFY(::link(encoded(path("target.csv")).constData(), encoded(path("other name.csv")).constData()) == 0);
    QVERIFY(!writeProblem(path("target.csv"), "newer, and longer than before"));
    QCOMPARE(contentOf(path("other name.csv")), std::string("newer, and longer than before"));
    QVERIFY(!writeProblem(path("other name.csv"), "short"));
    QCOMPARE(contentOf(path("target.csv")), std::string("short"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"other name.csv", "target.csv"}));
}

// A folder that takes no new file (immutable here) but whose file may be written.
void TestFileIo::writesInPlaceWhereNoFileCanBeMadeBeside()
{
    const QString folder = path("locked");
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(!writeProblem(folder + "/target.csv", "old bytes, longer than the new"));
    if (QProcess::execute("chattr", {"+i", folder}) != 0)
        QSKIP("no way to lock a folder here");
    const auto inPlace = writeProblem(folder + "/target.csv", "new bytes");
    const auto newFile = writeProblem(folder + "/new.csv", "x");
    const QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QProcess::execute("chattr", {"-i", folder});

    QVERIFY2(!inPlace, inPlace ? inPlace->message.c_str() : "");
    QCOMPARE(contentOf(folder + "/target.csv"), std::string("new bytes"));
    QVERIFY(newFile.has_value());
    QCOMPARE(left, QStringList{"target.csv"});
}

void TestFileIo::aLongTargetNameCanBeWritten()
{
    const QString name = QString(246, 'n') + ".csv"; // 250 bytes
    QVERIFY(!writeProblem(path(name), "first"));
    const auto replaced = writeProblem(path(name), "second");
    QVERIFY2(!replaced, replaced ? replaced->message.c_str() : "");
    QCOMPARE(contentOf(path(name)), std::string("second"));
}

void TestFileIo::theOpenedDatabaseIsNeverWrittenOver()
{
    QVERIFY(!writeProblem(path("database.csv"), "data"));
    QVERIFY(QFile::link(path("database.csv"), path("link.csv")));
    carvalis::protectFromOverwriting(path("database.csv"));
    const auto direct = writeProblem(path("database.csv"), "x");
    const auto linked = writeProblem(path("link.csv"), "x");
    const auto other = writeProblem(path("other.csv"), "x");
    carvalis::protectFromOverwriting(QString());
    QVERIFY(direct && linked && !other);
    QVERIFY2(QString::fromStdString(direct->message).contains("the database that is open"), direct->message.c_str());
    QCOMPARE(contentOf(path("database.csv")), std::string("data"));
    QVERIFY(carvalis::isSameFile(path("link.csv"), path("database.csv")));
    QVERIFY(!writeProblem(path("database.csv"), "free again"));
}

void TestFileIo::endSignalsLeaveNoFileOfOursBehind_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// A child marks a file and a folder holding files for removal, then is ended.
void TestFileIo::endSignalsLeaveNoFileOfOursBehind()
{
    QFETCH(int, signal);
    const QByteArray file = encoded(path(".temporary"));
    const QByteArray folder = encoded(path("scratch"));
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(::open(file.constData(), O_WRONLY | O_CREAT, 0600));
        ::mkdir(folder.constData(), 0700);
        for (const char *name : {"/workbook.xlsx", "/workbook.xlsx.Xa1b2c"})
            ::close(::open((folder + name).constData(), O_WRONLY | O_CREAT, 0600));
        const carvalis::RemovedOnSignal removeFile(file);
        const carvalis::RemovedOnSignal removeFolder(folder, true);
        // The test framework's handler of the signal would report on the parent's output.
        const int nowhere = ::open("/dev/null", O_WRONLY);
        ::dup2(nowhere, STDOUT_FILENO);
        ::dup2(nowhere, STDERR_FILENO);
        ::raise(signal);
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // Ended by the signal, or by the test framework's own handler of it.
    QVERIFY(WIFSIGNALED(status));
    QVERIFY2(WTERMSIG(status) == signal || WTERMSIG(status) == SIGABRT, qPrintable(QString::number(WTERMSIG(status))));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// A child writes a hard-linked file in place, a short version and a long one
// in turn, while worker threads run beside it, as those of `compute --jobs` or
// the window's do. SIGTERM is sent while the long version is half written (the
// file has grown past the short one but not yet to the long one's size): the
// kernel gives it to a thread that does not hold it off, a worker, and the
// process must still end only once the write is over, leaving one whole version.
void TestFileIo::anEndSignalOnAnotherThreadWaitsForTheWriteInPlace()
{
    const QString file = path("target.csv");
    const std::string shortVersion(1 << 20, 's'), longVersion(48 << 20, 'L');
    if (!makeTarget(int(Target::HardLinked), file, shortVersion))
        QSKIP("no hard link can be made here");
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const int nowhere = ::open("/dev/null", O_WRONLY);
        ::dup2(nowhere, STDOUT_FILENO);
        ::dup2(nowhere, STDERR_FILENO);
        std::atomic<bool> stop = false;
        std::vector<std::thread> workers;
        for (int w = 0; w < 2; ++w)
            workers.emplace_back([&stop] {
                while (!stop)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            });
        (void)::write(ready[1], "r", 1);
        for (long n = 1;; ++n)
            if (writeProblem(file, n % 2 ? longVersion : shortVersion))
                break;
        stop = true;
        for (std::thread &worker : workers)
            worker.join();
        ::_exit(3);
    }
    ::close(ready[1]);
    char byte = 0;
    QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
    ::close(ready[0]);
    const QByteArray name = encoded(file);
    QElapsedTimer waited;
    waited.start();
    for (struct stat info {}; waited.elapsed() < 20000;) {
        if (::stat(name.constData(), &info) == 0 && info.st_size > off_t(shortVersion.size()) &&
            info.st_size < off_t(longVersion.size()))
            break;
    }
    ::kill(child, SIGTERM);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status), "the child stopped writing on a problem");
    QVERIFY2(WTERMSIG(status) == SIGTERM || WTERMSIG(status) == SIGABRT, qPrintable(QString::number(WTERMSIG(status))));
    const std::string left = contentOf(file);
    QVERIFY2(left == shortVersion || left == longVersion,
             qPrintable(QString("%1 bytes, a cut version").arg(left.size())));
}

// Past the file-size limit a write fails like any other, and is cleaned up.
void TestFileIo::aFileSizeLimitFailsTheWriteCleanly()
{
    QVERIFY(!writeProblem(path("target.csv"), "old"));
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const auto problem = writeProblem(path("target.csv"), std::string(8192, 'n'));
        ::_exit(problem && problem->message == "the file cannot be written: File too large" ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFEXITED(status), "the write past the limit ended the process");
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(contentOf(path("target.csv")), std::string("old"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"target.csv"});
}

// Makes `target` hold `bytes` as a target of the kind given: a second name
// "other name.csv" beside it, or its folder made immutable. False when this
// system does not allow it.
bool TestFileIo::makeTarget(int kind, const QString &target, const std::string &bytes)
{
    if (writeProblem(target, bytes))
        return false;
    switch (Target(kind)) {
    case Target::Ordinary:
        return true;
    case Target::HardLinked:
        return ::link(encoded(target).constData(), encoded(path("other name.csv")).constData()) == 0;
    case Target::LockedFolder:
        return QProcess::execute("chattr", {"+i", m_dir->path()}) == 0;
    }
    return false;
}

void TestFileIo::unlockFolder() { QProcess::execute("chattr", {"-i", m_dir->path()}); }

void TestFileIo::onlyATargetThatCannotBeReplacedIsWrittenInPlace_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("an ordinary target") << int(Target::Ordinary) << false;
    QTest::newRow("a target with another hard link") << int(Target::HardLinked) << true;
    QTest::newRow("a target in a folder that takes no new file") << int(Target::LockedFolder) << true;
}

// A replaced target is a new file: a reader that had the old one open still
// reads it whole, as the old file stays whole on the disk until the new one is.
void TestFileIo::onlyATargetThatCannotBeReplacedIsWrittenInPlace()
{
    QFETCH(int, target);
    QFETCH(bool, inPlace);
    const QString file = path("target.csv");
    if (!makeTarget(target, file, "old bytes"))
        QSKIP("no such target can be made here");
    const ino_t before = inodeOf(file);
    const int reader = ::open(encoded(file).constData(), O_RDONLY | O_CLOEXEC);
    const auto written = writeProblem(file, "new bytes, longer than the old");
    const std::string readerSees = contentOf(reader);
    ::close(reader);
    unlockFolder();

    QVERIFY2(!written, written ? written->message.c_str() : "");
    QCOMPARE(contentOf(file), std::string("new bytes, longer than the old"));
    QCOMPARE(inodeOf(file) == before, inPlace);
    QCOMPARE(readerSees, std::string(inPlace ? "new bytes, longer than the old" : "old bytes"));
}

void TestFileIo::aWriteInPlaceCutShortPutsTheOldBytesBack_data()
{
    QTest::addColumn<int>("target");
    QTest::newRow("a target with another hard link") << int(Target::HardLinked);
    QTest::newRow("a target in a folder that takes no new file") << int(Target::LockedFolder);
}

// The file-size limit lets the first 4 KiB of the new bytes in, then stops the
// write: the target must hold its old bytes again, under each of its names.
void TestFileIo::aWriteInPlaceCutShortPutsTheOldBytesBack()
{
    QFETCH(int, target);
    const QString file = path("target.csv");
    const std::string old = "old bytes\r\n" + std::string(1000, 'o');
    if (!makeTarget(target, file, old))
        QSKIP("no such target can be made here");
    const ino_t before = inodeOf(file);
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const auto problem = writeProblem(file, std::string(3 * 4096, 'n'));
        ::_exit(problem && problem->message == "the file cannot be written: File too large" ? 0 : 1);
    }
    int status = 0;
    const pid_t ended = ::waitpid(child, &status, 0);
    unlockFolder();

    QCOMPARE(ended, child);
    QVERIFY2(WIFEXITED(status), "the write past the limit ended the process");
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(inodeOf(file), before);
    const QByteArray oldBytes = QByteArray::fromStdString(old);
    QCOMPARE(QByteArray::fromStdString(contentOf(file)), oldBytes);
    if (Target(target) == Target::HardLinked)
        QCOMPARE(QByteArray::fromStdString(contentOf(path("other name.csv"))), oldBytes);
    QStringList names{"target.csv"};
    if (Target(target) == Target::HardLinked)
        names.prepend("other name.csv");
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), names);
}

// Another thread dates the file anew, again and again, while it is read.
void TestFileIo::aFileThatChangesWhileReadIsRefused()
{
    const QString file = path("changing.csv");
    QVERIFY(!writeProblem(file, std::string(64 << 20, 'x')));
    std::atomic<bool> stop = false;
    std::atomic<long> changes = 0;
    std::thread toucher([&] {
        const int fd = ::open(encoded(file).constData(), O_WRONLY);
        for (long n = 1; !stop; ++n) {
            const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000 + n, 0}};
            ::futimens(fd, times);
            ++changes;
        }
        ::close(fd);
    });
    while (changes < 100)
        std::this_thread::yield();
    const auto read = readWholeFile(file);
    stop = true;
    toucher.join();
    QVERIFY(!read);
    QCOMPARE(read.problem().message, std::string("the file changed while it was read"));
    QVERIFY(read.problem().kind == carvalis::ProblemKind::File);
}

enum class CopyTarget { New, Existing, HardLinked, Folder };

void TestFileIo::aFinishedFileIsCopiedWholeOrNotAtAll_data()
{
    QTest::addColumn<int>("sourceSize"); // -1: there is no source
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("problem"); // empty when the copy must succeed

    const int pieces = 3 * 65536 + 1234;
    QTest::newRow("several pieces, a new file") << pieces << int(CopyTarget::New) << QString();
    QTest::newRow("several pieces, replacing") << pieces << int(CopyTarget::Existing) << QString();
    QTest::newRow("nothing, replacing") << 0 << int(CopyTarget::Existing) << QString();
    QTest::newRow("several pieces, in place of a linked file") << pieces << int(CopyTarget::HardLinked) << QString();
    QTest::newRow("a folder as target") << 10 << int(CopyTarget::Folder) << "this is a folder, not a file";
    QTest::newRow("no source") << -1 << int(CopyTarget::Existing)
                               << "the file cannot be opened: No such file or directory";
}

void TestFileIo::aFinishedFileIsCopiedWholeOrNotAtAll()
{
    QFETCH(int, sourceSize);
    QFETCH(int, target);
    QFETCH(QString, problem);
    const QString source = path("scratch/finished");
    QVERIFY(QDir().mkdir(path("scratch")));
    const std::string bytes = testsupport::randomBytes(std::size_t(std::max(sourceSize, 0)));
    if (sourceSize >= 0)
        testsupport::writeBytes(source, bytes);
    const QString output = path("output");
    if (target == int(CopyTarget::Folder))
        QVERIFY(QDir().mkdir(output));
    if (target == int(CopyTarget::Existing) || target == int(CopyTarget::HardLinked))
        QVERIFY(!writeProblem(output, "old bytes"));
    if (target == int(CopyTarget::HardLinked))
        QVERIFY(::link(encoded(output).constData(), encoded(path("other name")).constData()) == 0);

    const auto copied = testsupport::problemOf(carvalis::copyFileWhole(source, output));
    QCOMPARE(copied ? QString::fromStdString(copied->message) : QString(), problem);
    if (target != int(CopyTarget::Folder))
        QCOMPARE(contentOf(output), problem.isEmpty() ? bytes : std::string("old bytes"));
    if (target == int(CopyTarget::HardLinked))
        QCOMPARE(contentOf(path("other name")), bytes);
    if (sourceSize >= 0)
        QCOMPARE(contentOf(source), bytes);
    // No file of the copy's own is left beside the target.
    for (const QString &name : QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden))
        QVERIFY2(!name.startsWith(".carvalis-"), qPrintable(name));
}

QTEST_GUILESS_MAIN(TestFileIo)
#include "tst_file_io.moc"
