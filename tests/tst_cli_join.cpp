// carvalis-cli join on parts made by the real program, as the tasks of a
// cluster run make them: the parts of one run join into the unsharded output
// byte for byte, a part run again alone joins with the others, and a part that
// is missing, unfinished or of another run is named and nothing is written.

#include "test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <string>
#include <vector>

// Registers std::string with Qt's meta-type system so that QTest::addColumn<std::string> and
// QFETCH accept the "named" and "kind" columns of refusedParts.
Q_DECLARE_METATYPE(std::string)

using testsupport::CliRun;
using testsupport::FixtureRecord;
using testsupport::runCliCommand;

namespace {

// Six items, so the row with 2 * kItems = 12 parts leaves at least six parts with no item in them.
constexpr int kItems = 6;

// kItems items of two co-products each; `changedItem` has another BW, and the
// item `worthlessItem` is worth nothing, so that its economic allocation cannot
// be calculated (-1: none).
std::string items(int changedItem = -1, int worthlessItem = -1)
{
    // Each item adds two records, meat then hide, so the text holds 2 * kItems = 12 records.
    std::vector<FixtureRecord> records;
    for (int i = 0; i < kItems; ++i) {
        FixtureRecord meat, hide;
        for (FixtureRecord *r : {&meat, &hide}) {
            // Both records of item i share the breed "Breed 1xx" (i = 2 gives "Breed 102"), which
            // makes each pair one item distinct from the other five.
            r->breed = "Breed " + std::to_string(100 + i);
            if (i == worthlessItem)
                r->value = "0";
        }
        // Meat of item i weighs 40 + i (i = 3 gives "43"); for changedItem it is 61, so items(0)
        // differs from items() only in item 0's meat, 61 instead of 40.
        meat.bw = std::to_string(i == changedItem ? 61 : 40 + i);
        hide.coproduct = "Hide";
        hide.destination = "Skin tannery C3";
        hide.bw = std::to_string(5 + i);
        records.push_back(meat);
        records.push_back(hide);
    }
    // The same records always give the same bytes, which the byte-for-byte comparisons of joined
    // and unsharded output rely on.
    return testsupport::databaseText(records);
}

// partName(3) gives "part-3.csv"; makePart, allParts and the tests all use it, so part K always
// lands on the same file name.
QString partName(int k) { return QString("part-%1.csv").arg(k); }

// The lines of stderr that name `part`.
std::vector<std::string> linesNaming(const std::string &err, const std::string &part)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Only text ended by '\n' is examined: each pass takes the text from `start` up to the next
    // newline, then moves `start` past that newline.
    for (std::size_t end; (end = err.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = err.substr(start, end - start);
        if (line.find(part) != std::string::npos)
            lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace

// Every test works in its own folder under m_dir, made by freshFolder; the three databases are
// written once, in initTestCase, and shared by all the tests.
class TestCliJoin : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // "changed" differs from "good" only in item 0's meat BW, and "worthless" only in item 2's
        // value of 0.
        const std::pair<const char *, std::string> databases[] = {
            {"good", items()}, {"changed", items(0)}, {"worthless", items(-1, 2)}};
        for (const auto &[name, text] : databases)
            testsupport::writeBytes(database(name), text);
    }

    // Each row runs `command` once unsharded and once in `parts` shards; the join of the shards
    // must equal the unsharded output.
    void joinedPartsAreTheWhole_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<int>("parts");
        QTest::newRow("compute in 3 parts") << QStringList{"compute"} << 3;
        QTest::newRow("keys by destination with a burden in 4 parts")
            << QStringList{"keys", "--by", "destination", "--burden", "1000"} << 4;
        // Twelve parts over six items: some shards hold no item, and their parts must still join.
        QTest::newRow("more parts than items: empty parts") << QStringList{"compute"} << 2 * kItems;
    }

    // The parts, given in the order a shell's pattern gives them (part-10
    // before part-2), are joined in their own order.
    void joinedPartsAreTheWhole()
    {
        QFETCH(QStringList, command);
        QFETCH(int, parts);
        const QString folder = freshFolder();
        const QString whole = folder + "/whole.csv";
        // The database goes right after the subcommand, so {"keys", "--by", ...} becomes {"keys",
        // DB, "--by", ...}.
        QStringList unsharded = command;
        unsharded.insert(1, database("good"));
        // The unsharded run's whole.csv is the reference that the joined results.csv must match.
        QCOMPARE(runCliCommand(unsharded + QStringList{"--output", whole}).status, 0);
        // Every part belongs to run "now" and is sharded "k/parts", for example "3/4".
        for (int k = 1; k <= parts; ++k)
            QCOMPARE(makePart(folder, command, "good", QString("%1/%2").arg(k).arg(parts), "now").status, 0);

        QStringList given = allParts(folder, parts);
        // A lexical sort puts part-10, part-11 and part-12 before part-2, so the join passes only
        // if it orders the parts by their own numbers and not by the order of its arguments.
        std::sort(given.begin(), given.end());
        const CliRun joined = join(folder, parts, given);
        // An empty stderr shows that empty parts draw no warning either.
        QCOMPARE(joined.err, std::string());
        QCOMPARE(joined.status, 0);
        QVERIFY(testsupport::readBytes(folder + "/results.csv") == testsupport::readBytes(whole));
    }

    // A part whose task stopped is refused; run again alone, with the same N
    // and run, it joins with the others into the unsharded output.
    void aPartRunAgainJoins()
    {
        const QString folder = freshFolder();
        const QString whole = folder + "/whole.csv";
        QCOMPARE(runCliCommand({"compute", database("good"), "--output", whole}).status, 0);
        // A directory named part-2.csv stands where part 2 must be written, so that task exits 2
        // while parts 1 and 3 exit 0.
        QVERIFY(QDir(folder).mkdir(partName(2))); // part 2 cannot be put in place
        for (int k = 1; k <= 3; ++k)
            QCOMPARE(makePart(folder, {"compute"}, "good", QString("%1/3").arg(k), "now").status, k == 2 ? 2 : 0);
        // The join is refused with exit 1 while part 2 has never been finished.
        QCOMPARE(join(folder, 3, allParts(folder, 3)).status, 1);

        // With the blocking directory gone, part 2 is made again alone, with the same "2/3" and
        // run "now", and the join must then succeed.
        QVERIFY(QDir(folder).rmdir(partName(2)));
        QCOMPARE(makePart(folder, {"compute"}, "good", "2/3", "now").status, 0);
        const CliRun joined = join(folder, 3, allParts(folder, 3));
        QCOMPARE(joined.err, std::string());
        QCOMPARE(joined.status, 0);
        QVERIFY(testsupport::readBytes(folder + "/results.csv") == testsupport::readBytes(whole));
    }

    // Parts 1 and 3 are always made properly; only part 2 is spoiled, in the way each row
    // describes.
    void refusedParts_data()
    {
        QTest::addColumn<QString>("base");        // the database of parts 1 and 3
        QTest::addColumn<QString>("twoDatabase"); // part 2's
        QTest::addColumn<QString>("twoShard");
        QTest::addColumn<QString>("twoRun");
        QTest::addColumn<QString>("twoFate"); // what became of part 2 after it was made
        QTest::addColumn<std::string>("named");
        QTest::addColumn<std::string>("kind");
        QTest::newRow("a part of an earlier run")
            << "good" << "good" << "2/3" << "earlier" << "kept" << std::string("part-2.csv: part 2")
            << std::string("of another run: Run earlier, not now");
        QTest::newRow("a part of another database")
            << "good" << "changed" << "2/3" << "now" << "kept" << std::string("part-2.csv: part 2")
            << std::string("of another run: Database SHA-256 ");
        // Made as "2/4", the part still lands on part-2.csv because makePart takes K from the
        // shard, but the join is told --parts 3.
        QTest::newRow("a part of another N")
            << "good" << "good" << "2/4" << "now" << "kept" << std::string("part-2.csv: part 2")
            << std::string("of 4, not of 3");
        // For a missing part no file exists to name, so the message names "part 2 of 3" instead of
        // a file.
        QTest::newRow("a missing part")
            << "good" << "good" << "2/3" << "now" << "removed" << std::string("part 2 of 3")
            << std::string("is missing");
        // Parts 1 and 3 of the same database must not be named, so the worthless item 2 must fall
        // in part 2, which then holds one of its two items.
        QTest::newRow("an incomplete part")
            << "worthless" << "worthless" << "2/3" << "now" << "kept" << std::string("part-2.csv: part 2")
            << std::string("is incomplete: 1 of 2 items");
        QTest::newRow("a part whose task stopped")
            << "good" << "good" << "2/3" << "now" << "stopped" << std::string("part-2.csv: part 2")
            << std::string("was never finished");
        QTest::newRow("a part changed since it was written")
            << "good" << "good" << "2/3" << "now" << "edited" << std::string("part-2.csv: part 2")
            << std::string("has changed since it was written");
    }

    // Each refusal names the part and what is wrong with it, exits 1 and
    // leaves the output as it was.
    void refusedParts()
    {
        QFETCH(QString, base);
        QFETCH(QString, twoDatabase);
        QFETCH(QString, twoShard);
        QFETCH(QString, twoRun);
        QFETCH(QString, twoFate);
        QFETCH(std::string, named);
        QFETCH(std::string, kind);
        const QString folder = freshFolder();
        // The directory is made before the parts so that part 2's task fails the way it does in
        // aPartRunAgainJoins.
        if (twoFate == "stopped")
            QVERIFY(QDir(folder).mkdir(partName(2)));
        // The statuses are not checked, because in some rows making part 2 fails on purpose.
        makePart(folder, {"compute"}, base, "1/3", "now");
        makePart(folder, {"compute"}, twoDatabase, twoShard, twoRun);
        makePart(folder, {"compute"}, base, "3/3", "now");
        const QString two = folder + "/" + partName(2);
        if (twoFate == "removed")
            QVERIFY(QFile::remove(two) && QFile::remove(two + ".part"));
        // Appending "\r\n" after writing changes the part's bytes, but not the record of them kept
        // when it was written.
        if (twoFate == "edited")
            testsupport::writeBytes(two, testsupport::readBytes(two) + "\r\n");
        // results.csv holds "kept" beforehand, so it can be checked that a refused join leaves it
        // untouched.
        testsupport::writeBytes(folder + "/results.csv", "kept");

        // AllEntries also lists the part-2.csv directory in the "stopped" row, and a removed part
        // is simply not given.
        QStringList given = QDir(folder).entryList({"part-*.csv"}, QDir::AllEntries);
        // Anchoring the regular expression at "^" prefixes each bare file name with the folder
        // path.
        given.replaceInStrings(QRegularExpression("^"), folder + "/");
        // "--run now" tells the join which run the parts must belong to, and so exposes the part
        // of run "earlier".
        const CliRun joined = join(folder, 3, given, {"--run", "now"});
        QCOMPARE(joined.status, 1);
        QCOMPARE(joined.out, std::string());
        // Stderr is printed when the check fails; a line that names the part must also say what is
        // wrong with it.
        const std::vector<std::string> lines = linesNaming(joined.err, named);
        QVERIFY2(std::any_of(lines.begin(), lines.end(),
                             [&](const std::string &line) { return line.find(kind) != std::string::npos; }),
                 joined.err.c_str());
        // Only the spoiled part may be blamed: no line of stderr may name part-1.csv or
        // part-3.csv.
        QVERIFY2(linesNaming(joined.err, "part-1.csv").empty() && linesNaming(joined.err, "part-3.csv").empty(),
                 joined.err.c_str());
        QCOMPARE(testsupport::readBytes(folder + "/results.csv"), std::string("kept"));
    }

    void refusedCommandLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<std::string>("message");
        QTest::newRow("no --parts") << QStringList{"join", "--output", "OUT", "PART"}
                                    << std::string("join needs --parts, --output and the parts to join");
        QTest::newRow("no part") << QStringList{"join", "--parts", "2", "--output", "OUT"}
                                 << std::string("join needs --parts, --output and the parts to join");
        // The message is compared only up to "from 1 to ", so the upper bound itself is not
        // checked.
        QTest::newRow("--parts 0") << QStringList{"join", "--parts", "0", "--output", "OUT", "PART"}
                                   << std::string("--parts needs a whole number from 1 to ");
        QTest::newRow("an option of compute") << QStringList{"join", "--parts", "1", "--shard", "1/1", "PART"}
                                              << std::string("join takes no option --shard");
        // --run is refused on a command that writes no part, here a compute without --shard.
        QTest::newRow("--run without a part to record")
            << QStringList{"compute", "DB", "--run", "x", "--output", "OUT"}
            << std::string("--run names the run of a part: give it with --shard and --output");
        // The output and the part are the same file, so writing it would destroy input that the
        // join still has to read.
        QTest::newRow("the output is a part") << QStringList{"join", "--parts", "1", "--output", "PART", "PART"}
                                              << std::string("which the join reads");
    }

    // Refused with exit 2 before anything is written.
    void refusedCommandLines()
    {
        QFETCH(QStringList, arguments);
        QFETCH(std::string, message);
        const QString folder = freshFolder();
        // A real part 1/1 exists so that PART names a file; its bytes are kept to show that a
        // refusal never touches it.
        QCOMPARE(makePart(folder, {"compute"}, "good", "1/1", "now").status, 0);
        const std::string part = testsupport::readBytes(folder + "/" + partName(1));
        // Each pattern matches a whole argument, so only the exact tokens DB, OUT and PART are
        // replaced.
        arguments.replaceInStrings(QRegularExpression("^DB$"), database("good"));
        arguments.replaceInStrings(QRegularExpression("^OUT$"), folder + "/results.csv");
        arguments.replaceInStrings(QRegularExpression("^PART$"), folder + "/" + partName(1));
        const CliRun run = runCliCommand(arguments);
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.find(message) != std::string::npos, run.err.c_str());
        // A refused command line must not even create the output.
        QVERIFY(!QFile::exists(folder + "/results.csv"));
        // In the "output is a part" row this shows that the part was not overwritten.
        QVERIFY(testsupport::readBytes(folder + "/" + partName(1)) == part);
    }

private:
    // database("good") gives m_dir/good.csv, the file that initTestCase wrote.
    QString database(const QString &name) const { return m_dir.filePath(name + ".csv"); }

    QString freshFolder()
    {
        // The counter goes up on each call, so the folders are run-1, run-2 and so on, and no test
        // sees another's files; an empty string is returned if mkpath fails.
        const QString folder = m_dir.filePath(QString("run-%1").arg(++m_folders));
        return QDir().mkpath(folder) ? folder : QString();
    }

    // Part K/N of the database, made in `folder` as the task of run `run` makes it.
    CliRun makePart(const QString &folder, QStringList command, const QString &db, const QString &shard,
                    const QString &run)
    {
        command.insert(1, database(db));
        // K is the text before '/', so "2/4" gives 2 and the part is written to part-2.csv
        // whatever N is.
        const QString k = shard.section('/', 0, 0);
        return runCliCommand(command + QStringList{"--shard", shard, "--run", run, "--output",
                                                   folder + "/" + partName(k.toInt())});
    }

    // Lists part-1 to part-N in numeric order, whether or not each file exists.
    static QStringList allParts(const QString &folder, int parts)
    {
        QStringList given;
        for (int k = 1; k <= parts; ++k)
            given << folder + "/" + partName(k);
        return given;
    }

    // Extra options come before the parts, which always come last on the command line.
    static CliRun join(const QString &folder, int parts, const QStringList &given, const QStringList &options = {})
    {
        return runCliCommand(QStringList{"join", "--parts", QString::number(parts), "--output",
                                         folder + "/results.csv"} +
                             options + given);
    }

    // QTemporaryDir removes the databases and every run folder when the test object is destroyed.
    QTemporaryDir m_dir;
    // Read only by freshFolder, which increments it before using it.
    int m_folders = 0;
};

QTEST_GUILESS_MAIN(TestCliJoin)
#include "tst_cli_join.moc"
