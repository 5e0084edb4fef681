// Whole-file reading and writing: what is not an ordinary file is refused
// without waiting, and a write replaces its target whole or leaves it alone.

#include "file_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using carvalis::readWholeFile;
using carvalis::writeWholeFile;

namespace {

QByteArray encoded(const QString &path) { return QFile::encodeName(path); }

std::string contentOf(const QString &path)
{
    const auto bytes = readWholeFile(path);
    return bytes ? *bytes : "<" + bytes.problem().message + ">";
}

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
    void init() { QVERIFY(m_dir.emplace().isValid()); }

    void writesAndReadsBytesUnchanged();
    void replacingKeepsTheRightsAndTheLink();
    void refusesWhatIsNotAnOrdinaryFile();
    void aFailedWriteLeavesNothingBehind();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::optional<QTemporaryDir> m_dir;
};

void TestFileIo::writesAndReadsBytesUnchanged()
{
    std::string bytes("a;b\r\n\0\xFF\xC3\xA9", 9);
    bytes += std::string(200000, 'x'); // more than one read
    QVERIFY(!writeWholeFile(path("new.csv"), bytes));
    QCOMPARE(contentOf(path("new.csv")), bytes);
    QVERIFY(!writeWholeFile(path("new.csv"), ""));
    QCOMPARE(contentOf(path("new.csv")), std::string());
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"new.csv"});

    const mode_t mask = ::umask(0);
    ::umask(mask);
    QCOMPARE(modeOf(path("new.csv")) & 0777, 0666 & ~mask);
}

void TestFileIo::replacingKeepsTheRightsAndTheLink()
{
    QVERIFY(!writeWholeFile(path("target.csv"), "old"));
    QVERIFY(::chmod(encoded(path("target.csv")).constData(), 0640) == 0);
    QVERIFY(QFile::link(path("target.csv"), path("link.csv")));

    QVERIFY(!writeWholeFile(path("link.csv"), "new"));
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
    QVERIFY(writeWholeFile(path("folder"), "x").has_value());

    // Nobody writes into this pipe: reading it must not wait for a writer.
    QVERIFY(::mkfifo(encoded(path("pipe.csv")).constData(), 0600) == 0);
    QVERIFY(QString::fromStdString(contentOf(path("pipe.csv"))).contains("not an ordinary file"));
    QVERIFY(writeWholeFile(path("pipe.csv"), "x").has_value());
    QVERIFY(S_ISFIFO(modeOf(path("pipe.csv"))));

    if (::mknod(encoded(path("full")).constData(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        QSKIP("making a device node needs root");
    const auto problem = writeWholeFile(path("full"), "x");
    QVERIFY(problem.has_value());
    QVERIFY(S_ISCHR(modeOf(path("full"))));
}

void TestFileIo::aFailedWriteLeavesNothingBehind()
{
    const auto missingFolder = writeWholeFile(path("no such folder/new.csv"), "x");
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
    QVERIFY(!writeWholeFile(target, "old bytes"));
    QVERIFY(!writeWholeFile(disk + "/filler", std::string(60 * 1024, 'f')));
    const auto full = writeWholeFile(target, std::string(16 * 1024, 'n'));
    const auto fullNew = writeWholeFile(disk + "/new.csv", std::string(16 * 1024, 'n'));
    const QStringList left = QDir(disk).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const std::string old = contentOf(target);

    QVERIFY(full.has_value() && fullNew.has_value());
    QCOMPARE(QString::fromStdString(full->message), QString("the file cannot be written: No space left on device"));
    QCOMPARE(old, std::string("old bytes"));
    QCOMPARE(left, (QStringList{"database.csv", "filler"}));
}

QTEST_GUILESS_MAIN(TestFileIo)
#include "tst_file_io.moc"
