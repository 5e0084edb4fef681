// carvalis-cli on files that were never meant as databases: each one is refused
// with one line naming the file (and the line, where one applies) and exit status
// 1, or read correctly; never a crash, a hang or a message spread over lines.

#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

using namespace testsupport;

namespace {

// Time enough for a file of a million lines under a sanitizer on a busy machine.
constexpr int kPatienceMs = 120'000;

struct Run {
    bool finished = false;
    int status = -1;
    QByteArray out, err;
};

// How a started process ended, killed once `patienceMs` has passed.
Run awaited(QProcess &process, int patienceMs)
{
    Run run;
    run.finished = process.waitForFinished(patienceMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    if (process.exitStatus() == QProcess::NormalExit)
        run.status = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

Run runCli(const QStringList &arguments, int patienceMs = kPatienceMs)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(cliPath(), arguments);
    return awaited(process, patienceMs);
}

// carvalis-cli started by a shell that runs `setup` first (as "ulimit -v N &&")
// and applies `redirections` to it (as "2>&-").
Run runCliFromShell(const QStringList &arguments, const QString &setup, const QString &redirections = QString())
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start("/bin/sh", QStringList{"-c", setup + " exec \"$0\" \"$@\" " + redirections, cliPath()} + arguments);
    return awaited(process, kPatienceMs);
}

// As little address space as memoryRunningOutIsToldInOneLine takes a database of
// 10.8 MB in; ulimit counts KiB.
const QString kLittleAddressSpace = "ulimit -v 250000 &&";

// carvalis-cli under a file-size limit of `largest` bytes (as after ulimit -f),
// its standard output sent to `standardOutput` when one is given. The limit is
// the soft one of this process while the program starts, which it inherits.
Run runCliUnderFileSizeLimit(const QStringList &arguments, rlim_t largest, const QString &standardOutput)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    if (!standardOutput.isEmpty())
        process.setStandardOutputFile(standardOutput);
    rlimit usual {};
    ::getrlimit(RLIMIT_FSIZE, &usual);
    const rlimit limited{largest, usual.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limited);
    process.start(cliPath(), arguments);
    ::setrlimit(RLIMIT_FSIZE, &usual);
    Run run;
    run.finished = process.waitForFinished(kPatienceMs);
    if (process.exitStatus() == QProcess::NormalExit)
        run.status = process.exitCode();
    run.err = process.readAllStandardError();
    return run;
}

// Where the rows of compute go when they outgrow the file-size limit.
enum class LimitedOutput {
    HardLinkedFile, // written in place
    OrdinaryFile,   // replaced by a new file
    StandardOutput, // sent to a file by the caller
};

// A database of two items: a Porcine one, which no calculation exists for, then
// a Bovine one that computes.
std::string oneFailingOneGoodItem()
{
    FixtureRecord porcine;
    porcine.species = "Porcine";
    FixtureRecord bovine;
    bovine.bw = "100";
    return databaseText({porcine, bovine});
}

} // namespace

class CliHostileTest : public QObject {
    Q_OBJECT

private slots:
    void aHostileDatabaseIsRefusedOnOneLineOrRead_data();
    void aHostileDatabaseIsRefusedOnOneLineOrRead();
    void aPipeIsRefusedWithoutWaitingForAWriter();
    void aFileLargerThanAnyDatabaseIsRefusedUnread();
    void memoryRunningOutIsToldInOneLine();
    void anOutputIsNeverTheDatabaseNorReplacedByNothing_data();
    void anOutputIsNeverTheDatabaseNorReplacedByNothing();
    void anExportStoresEveryTextOrRefusesItsData_data();
    void anExportStoresEveryTextOrRefusesItsData();
    void anOutputPastTheFileSizeLimitFailsAndKeepsTheOldFile_data();
    void anOutputPastTheFileSizeLimitFailsAndKeepsTheOldFile();
    void aClosedStandardStreamLandsInNoFile_data();
    void aClosedStandardStreamLandsInNoFile();
    void aStandardOutputAimedAtAnInputWritesNothing_data();
    void aStandardOutputAimedAtAnInputWritesNothing();
    void aRangesFileIsRefusedAtItsFirstFaultyLine_data();
    void aRangesFileIsRefusedAtItsFirstFaultyLine();

private:
    QTemporaryDir m_dir;
};

void CliHostileTest::aHostileDatabaseIsRefusedOnOneLineOrRead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("problem");     // what follows the file's name on stderr (a pattern)
    QTest::addColumn<QByteArray>("outHolds"); // a part of stdout, when the file is read

    struct Outcome {
        int status;
        QString problem;
        QByteArray outHolds;
    };
    const auto addFile = [](const char *name, const std::string &bytes, const Outcome &check, const Outcome &compute) {
        const QByteArray file = QByteArray::fromStdString(bytes);
        QTest::addRow("%s, check", name) << file << "check" << check.status << check.problem << check.outHolds;
        QTest::addRow("%s, compute", name) << file << "compute" << compute.status << compute.problem
                                           << compute.outHolds;
    };
    const auto refused = [](const QString &problem) { return Outcome{1, problem, QByteArray()}; };
    const Outcome oneItem{0, QString(), "1 records, 1 items, 1 groups, 1 species\n"};
    const std::string header = databaseText({});

    addFile("random bytes", randomBytes(1 << 16), refused(":\\d+: the text is not UTF-8[^\\n]*"),
            refused(":\\d+: the text is not UTF-8[^\\n]*"));
    const std::string withNul("Me\0at", 5);
    addFile("NUL bytes inside a field", databaseWithCoproduct(withNul), oneItem,
            {0, QString(), QByteArray::fromStdString(";" + withNul + ";Human food;1.0;1.0;1.0;")});
    const std::string huge(5'000'000, 'M');
    addFile("a 5 MB field", databaseWithCoproduct(huge), oneItem,
            {0, QString(), QByteArray::fromStdString(";" + huge + ";Human food;1.0;1.0;1.0;")});
    addFile("100,000 separators on one line", header + std::string(100'000, ';') + "\r\n", refused(":2: [^\\n]+"),
            refused(":2: [^\\n]+"));
    std::string unclosed = databaseWithCoproduct("Meat");
    unclosed.replace(unclosed.find("Meat"), 4, "\"Meat");
    addFile("an unclosed quote", unclosed, refused(":2: a quoted field is never closed"),
            refused(":2: a quoted field is never closed"));
    std::string million;
    for (int i = 0; i < 1'000'000; ++i)
        million += "a\n";
    addFile("a million short lines", million, refused(":2: [^\\n]+"), refused(":2: [^\\n]+"));
    addFile("only line ends", std::string(10'000, '\n'), refused(":2: empty line, 26 fields expected"),
            refused(":2: empty line, 26 fields expected"));
    // NUL bytes: what a binary file, or one a crash left unfinished, holds. The
    // problem says that the line holds them, not only what a rule makes of them.
    const std::string nulLine(100, '\0');
    addFile("a line of NUL bytes", header + nulLine + "\r\n", refused(":2: the line is 100 NUL bytes, not text"),
            refused(":2: the line is 100 NUL bytes, not text"));
    addFile("a header of NUL bytes", nulLine + "\r\n\r\n", refused(":1: the line is 100 NUL bytes, not text"),
            refused(":1: the line is 100 NUL bytes, not text"));
    addFile("nothing but NUL bytes", nulLine, refused(":1: the line is 100 NUL bytes, not text"),
            refused(":1: the line is 100 NUL bytes, not text"));
    addFile("a short line holding a NUL", header + std::string("Bovine;Lim\0ousine", 17) + "\r\n",
            refused(":2: 2 fields, 26 expected: the line holds 1 NUL byte, which is not text"),
            refused(":2: 2 fields, 26 expected: the line holds 1 NUL byte, which is not text"));
    // Texts of the file in messages: escaped, shortened, never cut at a NUL.
    const auto speciesNotCalculable = [](const std::string &species) {
        FixtureRecord record;
        record.species = species;
        record.bw = "100";
        return databaseText({record});
    };
    const Outcome oneRecord{0, QString(), "1 records, 1 items, 1 groups, 1 species\n"};
    const QString rest = " / Charolaise / Boeuf / Pasture: no calculation exists for the species ";
    addFile("a species with a line feed and ESC sequences", speciesNotCalculable("\"Porc\x1B[2J\nine\x1B]0;x\x07\""),
            oneRecord, refused(":2: Porc\\\\x1B\\[2J\\\\nine\\\\x1B\\]0;x\\\\x07" + rest + "\"Porc\\\\x1B[^\\n]*"));
    addFile("a species with a NUL", speciesNotCalculable(std::string("Porc\0ine", 8)), oneRecord,
            refused(":2: Porc\\\\0ine" + rest + "\"Porc\\\\0ine\"[^\\n]*"));
    addFile("a species of 5 MB", speciesNotCalculable(std::string(5'000'000, 'P')), oneRecord,
            refused(":2: P{200}\\.\\.\\. \\(5000000 bytes in all\\)" + rest + "\"P+\\.\\.\\. \\(\\d+ bytes in all\\)"));
    addFile("a header with a byte-order mark and no record", "\xEF\xBB\xBF" + header,
            {0, QString(), "0 records, 0 items, 0 groups, 0 species\n"}, refused(": the database holds no item"));
}

void CliHostileTest::aHostileDatabaseIsRefusedOnOneLineOrRead()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, command);
    QFETCH(int, status);
    QFETCH(QString, problem);
    QFETCH(QByteArray, outHolds);
    const QString path = m_dir.filePath("hostile.csv");
    writeBytes(path, bytes.toStdString());

    const Run run = runCli({command, path});
    QVERIFY2(run.finished, "carvalis-cli did not finish");
    QCOMPARE(run.status, status);
    if (problem.isEmpty()) {
        QCOMPARE(run.err, QByteArray());
        QVERIFY2(run.out.contains(outHolds), run.out.left(300).constData());
        return;
    }
    const QRegularExpression oneLine("^carvalis-cli: " + QRegularExpression::escape(path) + problem + "\\n$");
    QVERIFY2(oneLine.match(QString::fromUtf8(run.err)).hasMatch(), run.err.left(300).constData());
    QCOMPARE(run.out, QByteArray());
}

void CliHostileTest::aPipeIsRefusedWithoutWaitingForAWriter()
{
    const QString path = m_dir.filePath("pipe.csv");
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(cliPath(), {"check", path});
    if (!process.waitForFinished(10'000)) {
        // A reader that waits for a writer is set free by one that comes and goes.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        if (!process.waitForFinished(10'000))
            process.kill();
        process.waitForFinished();
        QFAIL("carvalis-cli waited for someone to write into the pipe");
    }
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 2); // a file that cannot be read, not a problem in the data
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(err.startsWith("carvalis-cli: " + QFile::encodeName(path)), err.constData());
    QCOMPARE(err.count('\n'), 1);
}

// A sparse file: its size is told at once, and no byte of it is read.
void CliHostileTest::aFileLargerThanAnyDatabaseIsRefusedUnread()
{
    const QString path = m_dir.filePath("sparse.csv");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    if (!file.resize(qint64{100} << 30))
        QSKIP("no sparse file of 100 GiB here");
    file.close();
    const Run run = runCli({"check", path}, 20'000);
    QFile::remove(path);
    QVERIFY2(run.finished, "carvalis-cli did not finish");
    QCOMPARE(run.status, 2);
    QCOMPARE(run.err, "carvalis-cli: " + QFile::encodeName(path) +
                          ": the file is too large: 107374182400 bytes, at most 4294967294 can be read\n");
}

// One item of 400,000 records of empty fields (10.8 MB): it can be checked in
// 250 MB of address space. compute reads its item in place and so gets as far
// as the calculation, which refuses the empty fields; a study, which copies the
// item's records, runs out of memory: the run says so and exits 2, and the old
// output stays.
void CliHostileTest::memoryRunningOutIsToldInOneLine()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer needs more address space than the limit leaves");
#endif
    const QTemporaryDir folder;
    const QString database = folder.filePath("empty fields.csv");
    std::string text = databaseText({});
    for (int i = 0; i < 400'000; ++i)
        text += std::string(25, ';') + "\r\n";
    writeBytes(database, text);
    const QString output = folder.filePath("results.csv");
    writeBytes(output, "old results");
    const auto run = [](const QStringList &arguments) { return runCliFromShell(arguments, kLittleAddressSpace); };
    const Run check = run({"check", database});
    // Each record, its destination empty, is named as a warning; the database opens.
    QCOMPARE(check.err.count(": warning: "), 400'000);
    QCOMPARE(check.err.count('\n'), 400'000);
    QCOMPARE(check.out, QByteArray("400000 records, 1 items, 1 groups, 1 species\n"));
    const Run compute = run({"compute", database, "--output", output});
    QVERIFY2(compute.finished, "carvalis-cli did not finish");
    QCOMPARE(compute.status, 1);
    QVERIFY2(compute.err.endsWith(": no calculation exists for the species \"\"; only Bovine, Ovine and Calf can be "
                                  "calculated\n"),
             compute.err.constData());
    QCOMPARE(readBytes(output), std::string("old results"));
    const Run study = run({"sensitivity", database, "--species", "", "--breed", "", "--category", "", "--rearing", "",
                           "--output", output});
    QVERIFY2(study.finished, "carvalis-cli did not finish");
    QCOMPARE(study.status, 2);
    QCOMPARE(study.err, "carvalis-cli: " + QFile::encodeName(database) + ": not enough memory for this database\n");
    QCOMPARE(readBytes(output), std::string("old results"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"empty fields.csv", "results.csv"}));
}

void CliHostileTest::anOutputIsNeverTheDatabaseNorReplacedByNothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("output"); // "DB" for the database itself; otherwise a name in the folder
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("problem");

    const QString never = ": this is the database [^\\n]* itself, which is never written over: pick another file";
    QTest::newRow("compute, the database") << "compute" << "DB" << 2 << never;
    QTest::newRow("compute, a link to it") << "compute" << "link.csv" << 2 << never;
    QTest::newRow("compute, a hard link to it") << "compute" << "hard.csv" << 2 << never;
    QTest::newRow("compute, by another path") << "compute" << "sub/../database.csv" << 2 << never;
    QTest::newRow("export, the database") << "export" << "DB" << 2 << never;
    QTest::newRow("export, a link to it") << "export" << "link.csv" << 2 << never;
    // Every selected item fails: the old results stay.
    QTest::newRow("compute, nothing computed") << "compute" << "old.csv" << 1
                                                << ":2: Porcine / [^\\n]*no calculation exists[^\\n]*";
}

void CliHostileTest::anOutputIsNeverTheDatabaseNorReplacedByNothing()
{
    QFETCH(QString, command);
    QFETCH(QString, output);
    QFETCH(int, status);
    QFETCH(QString, problem);
    QTemporaryDir folder;
    const std::string databaseBytes = oneFailingOneGoodItem();
    const QString database = folder.filePath("database.csv");
    writeBytes(database, databaseBytes);
    QVERIFY(QFile::link(database, folder.filePath("link.csv")));
    QVERIFY(::link(QFile::encodeName(database).constData(), QFile::encodeName(folder.filePath("hard.csv")).constData()) == 0);
    QVERIFY(QDir(folder.path()).mkdir("sub"));
    writeBytes(folder.filePath("old.csv"), "old results");
    const QStringList before = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    const QString target = output == "DB" ? database : folder.filePath(output);
    QStringList arguments{command, database, "--species", "Porcine", "--output", target};
    if (command == "export")
        arguments << "--breed" << "Charolaise" << "--category" << "Boeuf" << "--rearing" << "Pasture";
    const Run run = runCli(arguments);
    QVERIFY2(run.finished, "carvalis-cli did not finish");
    QCOMPARE(run.status, status);
    QCOMPARE(run.out, QByteArray());
    const QString shown = status == 2 ? target : database;
    const QRegularExpression oneLine("^carvalis-cli: " + QRegularExpression::escape(shown) + problem + "\\n$");
    QVERIFY2(oneLine.match(QString::fromUtf8(run.err)).hasMatch(), run.err.constData());
    QCOMPARE(readBytes(database), databaseBytes);
    QCOMPARE(readBytes(folder.filePath("old.csv")), std::string("old results"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

void CliHostileTest::anExportStoresEveryTextOrRefusesItsData_data()
{
    QTest::addColumn<QByteArray>("coproduct");
    QTest::addColumn<QByteArray>("stored"); // in the workbook's shared strings; empty when refused

    QTest::newRow("a NUL") << QByteArray("Me\0at", 5) << QByteArray();
    QTest::newRow("more than 32,767 characters") << QByteArray(32'768, 'M') << QByteArray();
    QTest::newRow("32,767 characters") << QByteArray(32'767, 'M') << QByteArray(32'767, 'M');
    QTest::newRow("C0 controls") << QByteArray("M\x01" "e\x1F" "at\x0B") << QByteArray("M_x0001_e_x001F_at_x000B_");
    QTest::newRow("tab kept") << QByteArray("Me\tat") << QByteArray("Me\tat");
    QTest::newRow("U+FFFE and U+FFFF") << QByteArray("Me\xEF\xBF\xBE" "at\xEF\xBF\xBF")
                                       << QByteArray("Me_xFFFE_at_xFFFF_");
    QTest::newRow("a literal escape form") << QByteArray("Meat_x0041_") << QByteArray("Meat_x005F_x0041_");
    QTest::newRow("an escape form of lower-case digits") << QByteArray("_x00af_") << QByteArray("_x005F_x00af_");
    // Escaping the control character must not close an escape form of the text's own.
    QTest::newRow("a control after _xHHHH") << QByteArray("_x00e9\x0F_x") << QByteArray("_x005F_x00e9_x000F__x");
    QTest::newRow("almost an escape form") << QByteArray("_x004_ _x00G1_") << QByteArray("_x004_ _x00G1_");
}

void CliHostileTest::anExportStoresEveryTextOrRefusesItsData()
{
    QFETCH(QByteArray, coproduct);
    QFETCH(QByteArray, stored);
    QTemporaryDir folder;
    const QString database = folder.filePath("database.csv");
    writeBytes(database, databaseWithCoproduct(coproduct.toStdString()));
    const QString target = folder.filePath("out.xlsx");
    writeBytes(target, "old workbook");
    const Run run = runCli({"export", database, "--species", "Bovine", "--breed", "Charolaise", "--category", "Boeuf",
                            "--rearing", "Pasture", "--output", target});
    QVERIFY2(run.finished, "carvalis-cli did not finish");
    const QStringList left = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(left, (QStringList{"database.csv", "out.xlsx"}));
    if (stored.isEmpty()) {
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.startsWith("carvalis-cli: cannot write " + QFile::encodeName(target) + ": sheet \""),
                 run.err.constData());
        QCOMPARE(run.err.count('\n'), 1);
        QCOMPARE(readBytes(target), std::string("old workbook"));
        return;
    }
    QCOMPARE(run.status, 0);
    QCOMPARE(run.err, QByteArray());
    Package package = readPackage(target);
    for (const auto &[name, text] : package) {
        if (!QString::fromStdString(name).endsWith(".xml"))
            continue;
        QXmlStreamReader xml(QByteArray::fromStdString(text));
        while (!xml.atEnd())
            xml.readNext();
        QVERIFY2(!xml.hasError(), qPrintable(QString::fromStdString(name) + ": " + xml.errorString()));
    }
    QVERIFY2(package["xl/sharedStrings.xml"].find("<t>" + stored.toStdString() + "</t>") != std::string::npos ||
                 package["xl/sharedStrings.xml"].find(">" + stored.toStdString() + "</t>") != std::string::npos,
             "the text is not stored in its escaped form");
}

void CliHostileTest::anOutputPastTheFileSizeLimitFailsAndKeepsTheOldFile_data()
{
    QTest::addColumn<int>("output");
    QTest::addColumn<QString>("message"); // after "carvalis-cli: "; %1 stands for the output file
    const QString tooLarge = "%1: the file cannot be written: File too large";
    QTest::newRow("an output with another hard link") << int(LimitedOutput::HardLinkedFile) << tooLarge;
    QTest::newRow("an output with one name") << int(LimitedOutput::OrdinaryFile) << tooLarge;
    QTest::newRow("the standard output") << int(LimitedOutput::StandardOutput) << "cannot write to the standard output";
}

// The demo database's results (some 35 kB) outgrow a limit of 4 KiB: the write
// fails, is told on one line, and the old output stays whole under each name.
void CliHostileTest::anOutputPastTheFileSizeLimitFailsAndKeepsTheOldFile()
{
    QFETCH(int, output);
    QFETCH(QString, message);
    const auto kind = LimitedOutput(output);
    QTemporaryDir folder;
    const QString file = folder.filePath("results.csv");
    const std::string old = "old results\r\n";
    writeBytes(file, old);
    QStringList names{"results.csv"};
    if (kind == LimitedOutput::HardLinkedFile) {
        QVERIFY(::link(QFile::encodeName(file).constData(), QFile::encodeName(folder.filePath("other name.csv")).constData()) == 0);
        names.prepend("other name.csv");
    }
    QStringList arguments{"compute", sourcePath("examples/demo-database.csv")};
    if (kind != LimitedOutput::StandardOutput)
        arguments << "--output" << file;

    const Run run = runCliUnderFileSizeLimit(arguments, 4096, kind == LimitedOutput::StandardOutput ? file : QString());
    QVERIFY2(run.finished, "carvalis-cli did not finish");
    QVERIFY2(run.status != -1, "carvalis-cli was ended by a signal");
    QCOMPARE(run.status, 2);
    QCOMPARE(QString::fromUtf8(run.err), "carvalis-cli: " + message.arg(file) + "\n");
    if (kind != LimitedOutput::StandardOutput)
        for (const QString &name : names)
            QCOMPARE(QByteArray::fromStdString(readBytes(folder.filePath(name))), QByteArray::fromStdString(old));
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), names);
}

void CliHostileTest::aClosedStandardStreamLandsInNoFile_data()
{
    QTest::addColumn<QString>("closing"); // shell redirections
    QTest::addColumn<bool>("toFile");     // the results go to --output, not to stdout
    QTest::newRow("stderr, results to a file") << "2>&-" << true;
    // Its results are not lost unseen: the write fails, as to a closed stdout.
    QTest::newRow("stdout, results to it") << ">&-" << false;
}

// A file opened while a standard descriptor is closed would take its number:
// what the tool tells on stderr would land in the middle of the results. The
// results are those of a run with every stream open.
void CliHostileTest::aClosedStandardStreamLandsInNoFile()
{
    QFETCH(QString, closing);
    QFETCH(bool, toFile);
    QTemporaryDir folder;
    const QString database = folder.filePath("database.csv");
    writeBytes(database, oneFailingOneGoodItem());
    const QString expected = folder.filePath("expected.csv");
    const Run open = runCli({"compute", database, "--output", expected});
    QVERIFY2(open.err.contains("no calculation exists"), open.err.constData()); // something is told on stderr
    const QString output = folder.filePath("results.csv");

    QStringList arguments{"compute", database};
    if (toFile)
        arguments << "--output" << output;
    const Run closed = runCliFromShell(arguments, QString(), closing);
    QVERIFY2(closed.finished, "carvalis-cli did not finish");
    if (!toFile) {
        QCOMPARE(closed.status, 2);
        QVERIFY2(closed.err.endsWith("carvalis-cli: cannot write to the standard output\n"), closed.err.constData());
        return;
    }
    QCOMPARE(closed.status, open.status);
    QCOMPARE(QByteArray::fromStdString(readBytes(output)), QByteArray::fromStdString(readBytes(expected)));
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"database.csv", "expected.csv", "results.csv"}));
}

void CliHostileTest::aStandardOutputAimedAtAnInputWritesNothing_data()
{
    QTest::addColumn<QStringList>("arguments"); // DB and RANGES stand for the files
    QTest::addColumn<QString>("redirection");   // of stdout, onto TARGET
    QTest::addColumn<QString>("target");        // "DB", "RANGES" or "LINK" (a link to the database)
    QTest::addColumn<QString>("problem");       // what follows "the standard output is "
    const QStringList item{"--species", "Bovine", "--breed", "B", "--category", "C", "--rearing", "R"};
    const QString database = "the database DB itself, which is never written over: send the results elsewhere";
    QTest::newRow("compute, appended") << QStringList{"compute", "DB"} << ">>" << "DB" << database;
    QTest::newRow("items, opened for reading and writing") << QStringList{"items", "DB"} << "1<>" << "DB" << database;
    QTest::newRow("check, appended through a link") << QStringList{"check", "DB"} << ">>" << "LINK" << database;
    QTest::newRow("keys, appended") << QStringList{"keys", "DB", "--jobs", "2"} << ">>" << "DB" << database;
    QTest::newRow("uncertainty, appended to its ranges file")
        << (QStringList{"uncertainty", "DB", "--ranges", "RANGES"} + item) << ">>" << "RANGES"
        << "the ranges file RANGES itself, which is never written over: send the results elsewhere";
}

// The shell opens the file before the tool starts; the tool must see that its
// stdout is a file it is about to read, and leave every file as it was.
void CliHostileTest::aStandardOutputAimedAtAnInputWritesNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, redirection);
    QFETCH(QString, target);
    QFETCH(QString, problem);
    QTemporaryDir folder;
    const QString database = folder.filePath("database.csv");
    const QString ranges = folder.filePath("ranges.csv");
    FixtureRecord bovine;
    bovine.bw = "100";
    const std::string databaseBytes = databaseText({bovine});
    const std::string rangesBytes = "Parameter;Of co-product;Distribution;Low;High\r\n";
    writeBytes(database, databaseBytes);
    writeBytes(ranges, rangesBytes);
    QVERIFY(QFile::link(database, folder.filePath("link.csv")));
    const QHash<QString, QString> files{{"DB", database}, {"RANGES", ranges}, {"LINK", folder.filePath("link.csv")}};
    for (QString &argument : arguments)
        argument = files.value(argument, argument);
    problem.replace("DB", database).replace("RANGES", ranges);

    const Run run = runCliFromShell(arguments, QString(), redirection + " '" + files.value(target) + "'");
    QVERIFY2(run.finished, "carvalis-cli did not finish");
    QCOMPARE(run.status, 2);
    QCOMPARE(QString::fromUtf8(run.err), "carvalis-cli: the standard output is " + problem + "\n");
    QCOMPARE(QByteArray::fromStdString(readBytes(database)), QByteArray::fromStdString(databaseBytes));
    QCOMPARE(QByteArray::fromStdString(readBytes(ranges)), QByteArray::fromStdString(rangesBytes));
}

void CliHostileTest::aRangesFileIsRefusedAtItsFirstFaultyLine_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("problem"); // what follows the file's name on stderr
    const QByteArray header = "Parameter;Of co-product;Distribution;Low;High\r\n";
    const QByteArray lineEnds(40'000'000, '\n');
    QTest::newRow("line ends only") << lineEnds
                                    << ":1: the header must be Parameter;Of co-product;Distribution;Low;High";
    QTest::newRow("line ends after the header")
        << header + lineEnds << ":2: 0 fields where a row has 5: Parameter;Of co-product;Distribution;Low;High";
    QTest::newRow("a line of 10,000,000 separators")
        << header + QByteArray(10'000'000, ';') << ":2: 10000001 fields where a row has 5: "
                                                  "Parameter;Of co-product;Distribution;Low;High";
}

// A ranges file of 40 MB, refused at its first faulty line in the address
// space in which a database of 10.8 MB is read: what is set aside for its rows
// is bounded by the separators that whole rows would hold.
void CliHostileTest::aRangesFileIsRefusedAtItsFirstFaultyLine()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer needs more address space than the limit leaves");
#endif
    QFETCH(QByteArray, bytes);
    QFETCH(QString, problem);
    const QString ranges = m_dir.filePath("ranges.csv");
    writeBytes(ranges, bytes.toStdString());
    const Run run = runCliFromShell({"uncertainty", sourcePath("examples/demo-database.csv"), "--species", "Bovine",
                                     "--breed", "Charolaise", "--category", "Jeune Bovin", "--rearing", "Stall",
                                     "--draws", "1", "--ranges", ranges},
                                    kLittleAddressSpace);
    QFile::remove(ranges);
    QVERIFY2(run.finished, "carvalis-cli did not finish");
    QCOMPARE(QString::fromUtf8(run.err), "carvalis-cli: " + ranges + problem + "\n");
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out, QByteArray());
}

QTEST_GUILESS_MAIN(CliHostileTest)
#include "tst_cli_hostile.moc"
