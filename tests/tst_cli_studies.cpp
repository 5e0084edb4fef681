// carvalis-cli's studies where they can go wrong around the numbers: an output
// aimed at a file they read, draws that all fail, the draw a message names, the
// sign of a zero spread, co-products that share a name, and economic values
// whose sum a double cannot hold.

#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Drives carvalis-cli through runCliCommand, or through a shell when a memory limit is needed, and
// checks its exit status, stdout and stderr exactly, along with what it left on disk. initTestCase
// writes one shared three-record database into m_dir, and several studies reuse it. Other tests
// build their own inputs in m_dir or in a fresh temporary folder. Files seeded with "old results"
// before a run are read back afterwards to show that a failing or refused run replaced nothing.
// kItem selects the one item most runs study, and its four parts reappear as the item prefix in
// the expected messages.
const QStringList kItem{"--species", "Bovine", "--breed", "Charolaise", "--category", "Boeuf", "--rearing", "Pasture"};

// Builds a database record that sets only the co-product name, BW and Value; every other field
// keeps FixtureRecord's defaults. Value defaults to 900, so each co-product has an economic value
// unless a test passes its own.
FixtureRecord coproduct(const std::string &name, const std::string &bw, const std::string &value = "900")
{
    FixtureRecord record;
    record.coproduct = name;
    record.bw = bw;
    record.value = value;
    return record;
}

// Meat on lines 2 and 4, Bone on line 3; grouped, Bone comes first (and an
// item is named by its first record in grouped order, there line 3).
std::string twoMeats() { return databaseText({coproduct("Meat", "40"), coproduct("Bone", "20"), coproduct("Meat", "40")}); }

// True when any line of text matches pattern: MultilineOption makes ^ and $ anchor at each line
// break, so "^EBW0;" finds a row anywhere in the CSV output rather than only at its start.
bool holdsLine(const std::string &text, const QString &pattern)
{
    return QRegularExpression(pattern, QRegularExpression::MultilineOption).match(QString::fromStdString(text)).hasMatch();
}

} // namespace

class CliStudiesTest : public QObject {
    Q_OBJECT

private:
    // Holds the files the shared tests write; QTemporaryDir removes it when the test object is
    // destroyed, and files from one test stay visible to later ones, so each test uses its own
    // file names.
    QTemporaryDir m_dir;
    // Path of the database initTestCase writes; the tests pass it to the CLI but never rewrite it.
    QString m_database;

private slots:
    void initTestCase()
    {
        // A folder that could not be created would leave every later path pointing nowhere, so the
        // run stops here.
        QVERIFY(m_dir.isValid());
        m_database = m_dir.filePath("two meats.csv");
        writeBytes(m_database, twoMeats());
    }

    // Every file a study reads is kept from --output, under any of its names.
    void anOutputIsNeverAnInput_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("output"); // a name in the folder
        QTest::addColumn<QString>("what");
        // Each row reaches a protected input under another name: a symlink, a hard link (same
        // file, other name), or a path through sub/.. that resolves back to ranges.csv, so
        // comparing path strings alone would not catch them all.
        QTest::newRow("uncertainty, the ranges file") << "uncertainty" << "ranges.csv" << "the ranges file";
        QTest::newRow("uncertainty, a link to the ranges file") << "uncertainty" << "ranges link.csv" << "the ranges file";
        QTest::newRow("uncertainty, a hard link to the ranges file")
            << "uncertainty" << "ranges hard.csv" << "the ranges file";
        QTest::newRow("uncertainty, the ranges file by another path")
            << "uncertainty" << "sub/../ranges.csv" << "the ranges file";
        QTest::newRow("uncertainty, a link to the database") << "uncertainty" << "db link.csv" << "the database";
        // Sensitivity is given no --ranges, so the database is its only input to protect.
        QTest::newRow("sensitivity, a hard link to the database") << "sensitivity" << "db hard.csv" << "the database";
    }

    void anOutputIsNeverAnInput()
    {
        QFETCH(QString, command);
        QFETCH(QString, output);
        QFETCH(QString, what);
        // A fresh folder per row keeps one row's links and files apart from another's.
        const QTemporaryDir folder;
        const QString database = folder.filePath("db.csv");
        const QString ranges = folder.filePath("ranges.csv");
        const std::string databaseBytes = twoMeats();
        const std::string rangesBytes = "Parameter;Of co-product;Distribution;Low;High\r\nEBW0;;uniform;0.9;1.1\r\n";
        writeBytes(database, databaseBytes);
        writeBytes(ranges, rangesBytes);
        QVERIFY(QFile::link(ranges, folder.filePath("ranges link.csv")));
        QVERIFY(QFile::link(database, folder.filePath("db link.csv")));
        // QFile has no hard-link call, so POSIX link() makes the extra names; it returns 0 on
        // success.
        QVERIFY(::link(QFile::encodeName(ranges).constData(), QFile::encodeName(folder.filePath("ranges hard.csv")).constData()) == 0);
        QVERIFY(::link(QFile::encodeName(database).constData(), QFile::encodeName(folder.filePath("db hard.csv")).constData()) == 0);
        // sub must exist for sub/../ranges.csv to resolve, since the path goes through it.
        QVERIFY(QDir(folder.path()).mkdir("sub"));
        // This listing, taken before the run, lets the test show afterwards that the CLI created
        // no file in the folder, not even a temporary one.
        const QStringList before = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        const QString target = folder.filePath(output);
        QStringList arguments = QStringList{command, database, "--output", target} + kItem;
        if (command == "uncertainty")
            arguments << "--ranges" << ranges << "--draws" << "5";
        const CliRun run = runCliCommand(arguments);
        // Status 2 is the refusal seen here and in the run too large to fit, as against 1 for a
        // study that ran and computed nothing.
        QCOMPARE(run.status, 2);
        QCOMPARE(run.out, std::string());
        // The message quotes the output as given but the input by the path it was passed, not by
        // the alias: for "db hard.csv" it still names db.csv.
        const std::string named = (what == "the database" ? database : ranges).toStdString();
        QCOMPARE(QString::fromStdString(run.err),
                 QString::fromStdString("carvalis-cli: " + target.toStdString() + ": this is " + what.toStdString() + " "
                                        + named + " itself, which is never written over: pick another file\n"));
        // Both inputs keep their bytes, so nothing was written through a link either.
        QCOMPARE(readBytes(database), databaseBytes);
        QCOMPARE(readBytes(ranges), rangesBytes);
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    }

    // Nothing computed is a failure, and replaces nothing.
    void drawsThatAllFailWriteNothing_data()
    {
        QTest::addColumn<bool>("toFile");
        QTest::newRow("to a file") << true;
        QTest::newRow("to stdout") << false;
    }

    void drawsThatAllFailWriteNothing()
    {
        QFETCH(bool, toFile);
        const QString ranges = m_dir.filePath("no birth weight.csv");
        // A uniform range from 0 to 0 gives every draw an EBW0 of 0, and the test expects all 5
        // draws to fail on it.
        writeBytes(ranges, "Parameter;Of co-product;Distribution;Low;High\r\nEBW0;;uniform;0;0\r\n");
        const QString output = m_dir.filePath("old uncertainty.csv");
        // This content must survive: a run that computes nothing may not truncate or replace an
        // existing output.
        writeBytes(output, "old results");
        QStringList arguments = QStringList{"uncertainty", m_database, "--ranges", ranges, "--draws", "5"} + kItem;
        if (toFile)
            arguments << "--output" << output;
        const CliRun run = runCliCommand(arguments);
        QCOMPARE(run.status, 1);
        QCOMPARE(run.out, std::string());
        QVERIFY2(run.err.starts_with("carvalis-cli: Bovine / Charolaise / Boeuf / Pasture: all 5 draws failed and "
                                     "nothing is written; the first, draw 1: "),
                 run.err.c_str());
        // Only the first failing draw is reported, so stderr holds exactly one line however many
        // draws failed.
        QCOMPARE(std::count(run.err.begin(), run.err.end(), '\n'), 1);
        // In the stdout row the file was never named; in the file row this shows the old results
        // were not replaced.
        QCOMPARE(readBytes(output), std::string("old results"));
    }

    // The draw stderr names is the n-th, counted from 1: a run of n - 1 draws
    // does not reach it and a run of n draws fails on it last.
    void theNamedDrawIsReproduced()
    {
        // By the checks below, a spread of 100 by destination is expected to make at least one of
        // 200 draws fail while the run as a whole still exits 0.
        const QStringList wide = QStringList{"uncertainty", m_database, "--spread", "100", "--by", "destination"} + kItem;
        const CliRun many = runCliCommand(wide + QStringList{"--draws", "200"});
        QCOMPARE(many.status, 0);
        const QRegularExpressionMatch named =
            QRegularExpression("draws failed; the first, draw (\\d+): ").match(QString::fromStdString(many.err));
        QVERIFY2(named.hasMatch(), many.err.c_str());
        const int n = named.captured(1).toInt();
        // n of at least 2 leaves the shorter run at least one draw; with n = 1 it would be empty.
        QVERIFY(n >= 2);
        const CliRun before = runCliCommand(wide + QStringList{"--draws", QString::number(n - 1)});
        QCOMPARE(before.status, 0);
        // The shorter run can pass cleanly only if draws 1 to n - 1 come out the same however many
        // draws are requested.
        QCOMPARE(before.err, std::string());
        const CliRun upTo = runCliCommand(wide + QStringList{"--draws", QString::number(n)});
        QCOMPARE(upTo.status, 0);
        // Exactly one failure out of n, and it is draw n: the first n - 1 succeeded, so the draw
        // named in the longer run failed again here as the last.
        QVERIFY2(upTo.err.find("1 of " + std::to_string(n) + " draws failed; the first, draw " + std::to_string(n) + ": ")
                     != std::string::npos,
                 upTo.err.c_str());
    }

    // A spread of 0, however signed, changes by "-0%" and "+0%".
    void zeroSpreadsChangeByZero_data()
    {
        QTest::addColumn<QString>("spread");
        QTest::newRow("0") << "0";
        QTest::newRow("-0") << "-0";
        // "-0" and "-0.0" read as a negative zero; the checks require that its sign never doubles
        // the one printed, as in "--0%" or "+-0%".
        QTest::newRow("-0.0") << "-0.0";
    }

    void zeroSpreadsChangeByZero()
    {
        QFETCH(QString, spread);
        const CliRun run = runCliCommand(QStringList{"sensitivity", m_database, "--spread", spread} + kItem);
        QCOMPARE(run.status, 0);
        // Both directions of the EBW0 row appear, each with a single sign.
        QVERIFY(holdsLine(run.out, "^EBW0;;-0%;"));
        QVERIFY(holdsLine(run.out, "^EBW0;;\\+0%;"));
        QVERIFY(!holdsLine(run.out, "--0%|\\+-0%"));
    }

    // Co-products of one item that share a name keep their own rows, told apart
    // by their lines; one ranges row still sets both.
    void coproductsSharingANameAreToldApart_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("rows"); // patterns of lines the output holds
        QTest::newRow("sensitivity, the changed input")
            << QStringList{"sensitivity"}
            << QStringList{"^BW \\(%\\);Meat \\(line 2\\);-10%;Bone;Biophysical;", "^BW \\(%\\);Meat \\(line 4\\);\\+10%;"};
        QTest::newRow("sensitivity, the result")
            << QStringList{"sensitivity"}
            << QStringList{"^EBW0;;-10%;Meat \\(line 2\\);Mass;", "^EBW0;;-10%;Meat \\(line 4\\);Mass;"};
        // Bone has no twin, so it keeps its plain name while each Meat carries its line.
        QTest::newRow("uncertainty") << QStringList{"uncertainty", "--draws", "20"}
                                     << QStringList{"^Bone;Economic;", "^Meat \\(line 2\\);Economic;",
                                                    "^Meat \\(line 4\\);Economic;"};
        // A single BW (%) row for Meat reaches both Meat records, and both rows show 0.0 in the
        // same field.
        QTest::newRow("uncertainty, one ranges row for both")
            << QStringList{"uncertainty", "--draws", "20", "--ranges", "RANGES"}
            << QStringList{"^Meat \\(line 2\\);Mass;[^;]*;0\\.0;", "^Meat \\(line 4\\);Mass;[^;]*;0\\.0;"};
    }

    void coproductsSharingANameAreToldApart()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, rows);
        // Both Meats keep their BW, and Bone keeps its own: every mass share is fixed.
        const QString ranges = m_dir.filePath("both meats.csv");
        writeBytes(ranges, "Parameter;Of co-product;Distribution;Low;High\r\nBW (%);Meat;uniform;1;1\r\n"
                           "BW (%);Bone;uniform;1;1\r\n");
        // Only the last row passes --ranges; in the other rows this replaces nothing.
        arguments.replaceInStrings("RANGES", ranges);
        // The database goes right after the command name, ahead of any options the row supplies.
        arguments.insert(1, m_database);
        const CliRun run = runCliCommand(arguments + kItem);
        // stderr is compared first so that a failure shows the CLI's message rather than only a
        // wrong status.
        QCOMPARE(QString::fromStdString(run.err), QString());
        QCOMPARE(run.status, 0);
        for (const QString &row : rows)
            QVERIFY2(holdsLine(run.out, row), qPrintable(row));
        // No line may name a bare "Meat" at its start or after a separator, so neither record lost
        // its line suffix.
        QVERIFY(!holdsLine(run.out, "(^|;)Meat;"));
    }

    // Under an address-space limit, a run whose draws would not fit is refused
    // before its first draw, in words about the run, not the database.
    void aRunThatWouldNotFitIsRefusedBeforeItStarts()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer needs more address space than the limit leaves");
#endif
        const QString output = m_dir.filePath("old draws.csv");
        writeBytes(output, "old results");
        QProcess process;
        process.setStandardInputFile(QProcess::nullDevice());
        // The shell lowers its own virtual-memory limit with ulimit -v and then execs the CLI in
        // its place, so the CLI inherits the limit; "$0" is cliPath() and "$@" the arguments after
        // it.
        process.start("/bin/sh", QStringList{"-c", "ulimit -v 300000 && exec \"$0\" \"$@\"", cliPath(), "uncertainty",
                                             sourcePath("examples/demo-database.csv"), "--species", "Bovine", "--breed",
                                             "Charolaise", "--category", "Jeune Bovin", "--rearing", "Stall", "--draws",
                                             "1000000", "--output", output});
        // The refusal comes before any draw, but the wait allows two minutes so that a slow
        // machine does not fail the test.
        QVERIFY(process.waitForFinished(120'000));
        QCOMPARE(process.exitCode(), 2);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // The memory needed is fixed by the draws and results, but the memory left and the number
        // of draws that fit depend on the machine, so those parts match any digits.
        const QRegularExpression refusal(
            "^carvalis-cli: Bovine / Charolaise / Jeune Bovin / Stall: an uncertainty run of 1,000,000 draws over 22 "
            "results needs about 544\\.0 MB of memory \\(24 bytes per result and draw\\), more than the [0-9.]+ MB "
            "left: at most [0-9,]+ draws fit\n$");
        QVERIFY2(refusal.match(err).hasMatch(), qPrintable(err));
        // A refused run, like a failed one, leaves the existing output untouched.
        QCOMPARE(readBytes(output), std::string("old results"));
    }

    // Products BW × Value that are each finite but add up past the largest
    // double: the item fails in words instead of giving every economic share 0.
    void anEconomicSumPastADoubleFails_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("compute") << "compute";
        QTest::newRow("keys") << "keys";
    }

    void anEconomicSumPastADoubleFails()
    {
        QFETCH(QString, command);
        const QString database = m_dir.filePath("dear.csv");
        // With BW as a percentage, each product is 0.5 × 1.7e308 = 8.5e307, which is finite, but
        // the three add up to 2.55e308, past the largest double near 1.8e308.
        const std::string huge = "1.7e308";
        writeBytes(database, databaseText({coproduct("Meat", "50", huge), coproduct("Bone", "50", huge),
                                           coproduct("Skin", "50", huge)}));
        const QString output = m_dir.filePath("old dear.csv");
        writeBytes(output, "old results");
        // No item is named on the command line; the message still names the one item this database
        // holds.
        const CliRun run = runCliCommand({command, database, "--output", output});
        QCOMPARE(run.status, 1);
        // :3 is Bone's record, the first of the item in grouped order, as in twoMeats.
        QCOMPARE(QString::fromStdString(run.err),
                 "carvalis-cli: " + database
                     + ":3: Bovine / Charolaise / Boeuf / Pasture: the products BW (%) × Value of the co-products add up "
                       "to more than a double can hold, so their economic shares cannot add up to 1\n");
        QCOMPARE(readBytes(output), std::string("old results"));
    }
};

// Runs without a GUI application object, since the tests only start processes and touch files.
QTEST_GUILESS_MAIN(CliStudiesTest)
#include "tst_cli_studies.moc"
