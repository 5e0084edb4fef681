// carvalis-cli compute and keys over several threads and in shards: the same
// bytes on stdout and stderr for any number of jobs, shards that join into the
// whole output, and the shard arguments refused.

#include "allocation_keys.h"
#include "cli_settings.h"
#include "database_file.h"
#include "item_results.h"
#include "item_lists.h"
#include "parallel_runs.h"
#include "test_support.h"

#include <QTemporaryDir>
#include <QtTest>

#include <string>
#include <vector>

Q_DECLARE_METATYPE(std::string)

using namespace carvalis;
using testsupport::CliRun;
using testsupport::FixtureRecord;
using testsupport::runCliCommand;

namespace {

constexpr int kItems = 150;
constexpr int kWorthless = 77;

// kItems bovine items of two co-products each, more than twice the window of two jobs;
// one in the middle is worth nothing, so that neither its economic allocation
// nor its keys can be calculated.
std::string manyItems()
{
    std::vector<FixtureRecord> records;
    for (int i = 0; i < kItems; ++i) {
        FixtureRecord meat, hide;
        for (FixtureRecord *r : {&meat, &hide}) {
            r->breed = "Breed " + std::to_string(1000 + i);
            if (i == kWorthless)
                r->value = "0";
        }
        meat.bw = std::to_string(40 + i % 23);
        hide.coproduct = "Hide";
        hide.destination = "Skin tannery C3";
        hide.bw = std::to_string(5 + i % 7);
        records.push_back(meat);
        records.push_back(hide);
    }
    return testsupport::databaseText(records);
}

// An environment variable set (or, to an empty value, unset) while it lives.
class EnvironmentSet {
public:
    EnvironmentSet(const char *name, const QByteArray &value)
        : m_name(name), m_saved(qgetenv(name)), m_wasSet(qEnvironmentVariableIsSet(name))
    {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvironmentSet()
    {
        if (m_wasSet)
            qputenv(m_name, m_saved);
        else
            qunsetenv(m_name);
    }
    EnvironmentSet(const EnvironmentSet &) = delete;
    EnvironmentSet &operator=(const EnvironmentSet &) = delete;

private:
    const char *m_name;
    QByteArray m_saved;
    bool m_wasSet;
};

std::string headerOf(const std::string &out) { return out.substr(0, out.find("\r\n") + 2); }

// The parts' outputs joined as a user would: the first whole, the others without their header.
std::string joined(const std::vector<std::string> &parts)
{
    std::string whole;
    for (const std::string &part : parts)
        whole += whole.empty() ? part : part.substr(headerOf(part).size());
    return whole;
}

} // namespace

class TestCliParallel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_db = m_dir.filePath("many.csv");
        testsupport::writeBytes(m_db, manyItems());
    }

    void commands_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::newRow("compute") << QStringList{"compute", m_db};
        QTest::newRow("keys") << QStringList{"keys", m_db};
        QTest::newRow("keys by destination with a burden")
            << QStringList{"keys", m_db, "--by", "destination", "--burden", "1000"};
    }

    // The failing item is reported and left out at its place, whatever the jobs.
    void sameBytesForAnyJobs_data() { commands_data(); }
    void sameBytesForAnyJobs()
    {
        QFETCH(QStringList, command);
        const CliRun one = runCliCommand(command + QStringList{"--jobs", "1"});
        QCOMPARE(one.status, 1);
        QVERIFY(one.err.find("Breed " + std::to_string(1000 + kWorthless)) != std::string::npos);
        QCOMPARE(std::count(one.err.begin(), one.err.end(), '\n'), 1);
        QVERIFY(one.out.find("Breed " + std::to_string(1000 + kWorthless)) == std::string::npos);
        QVERIFY(one.out.find("Breed " + std::to_string(1000 + kItems - 1)) != std::string::npos);
        for (const char *jobs : {"2", "3", "7"}) {
            const CliRun many = runCliCommand(command + QStringList{"--jobs", jobs});
            QCOMPARE(many.status, one.status);
            QVERIFY2(many.out == one.out, jobs);
            QCOMPARE(many.err, one.err);
        }
        const CliRun byDefault = runCliCommand(command);
        QVERIFY(byDefault.out == one.out);
        QCOMPARE(byDefault.err, one.err);
    }

    void sameFileForAnyJobs()
    {
        const QString single = m_dir.filePath("single.csv"), twin = m_dir.filePath("twin.csv");
        QCOMPARE(runCliCommand({"compute", m_db, "--jobs", "1", "--output", single}).status, 1);
        QCOMPARE(runCliCommand({"compute", m_db, "--jobs", "2", "--output", twin}).status, 1);
        QVERIFY(!testsupport::readBytes(single).empty());
        QVERIFY(testsupport::readBytes(single) == testsupport::readBytes(twin));
    }

    // Three shards, run with two jobs each, join into the output of one run;
    // so do their failure lines.
    void threeShardsMakeTheWhole_data() { commands_data(); }
    void threeShardsMakeTheWhole()
    {
        QFETCH(QStringList, command);
        const CliRun whole = runCliCommand(command + QStringList{"--jobs", "1"});
        std::vector<std::string> outs;
        std::string errs;
        for (const char *shard : {"1/3", "2/3", "3/3"}) {
            const CliRun part = runCliCommand(command + QStringList{"--shard", shard, "--jobs", "2"});
            // Items 0-49, 50-99 (with the worthless one), 100-149.
            QCOMPARE(part.status, std::string(shard) == "2/3" ? 1 : 0);
            QCOMPARE(headerOf(part.out), headerOf(whole.out));
            outs.push_back(part.out);
            errs += part.err;
        }
        QVERIFY(outs[0].find("Breed 1049") != std::string::npos);
        QVERIFY(outs[1].find("Breed 1049") == std::string::npos);
        QVERIFY(outs[1].find("Breed 1050") != std::string::npos);
        QVERIFY(joined(outs) == whole.out);
        QCOMPARE(errs, whole.err);
    }

    // The filters come first: a shard is a part of the items they keep.
    void shardsOfFilteredItems()
    {
        const QStringList filter{"compute", m_db, "--breed", "Breed 1003"};
        const CliRun whole = runCliCommand(filter);
        QCOMPARE(whole.status, 0);
        const CliRun first = runCliCommand(filter + QStringList{"--shard", "1/2"});
        const CliRun second = runCliCommand(filter + QStringList{"--shard", "2/2"});
        QCOMPARE(first.status, 0);
        QCOMPARE(first.out, headerOf(whole.out));
        QCOMPARE(second.status, 0);
        QCOMPARE(second.out, whole.out);
    }

    // More parts than items: the empty parts write the header alone and succeed,
    // so that joining every part still gives the whole.
    void morePartsThanItems_data() { commands_data(); }
    void morePartsThanItems()
    {
        QFETCH(QStringList, command);
        command += QStringList{"--species", "Bovine", "--breed", "Breed 1010"};
        const CliRun whole = runCliCommand(command);
        QCOMPARE(whole.status, 0);
        std::vector<std::string> outs;
        for (int k = 1; k <= 4; ++k) {
            const CliRun part = runCliCommand(command + QStringList{"--shard", QString("%1/4").arg(k)});
            QCOMPARE(part.status, 0);
            QCOMPARE(part.err, std::string());
            QCOMPARE(part.out, k == 4 ? whole.out : headerOf(whole.out));
            outs.push_back(part.out);
        }
        QVERIFY(joined(outs) == whole.out);

        // An empty part's FILE holds the header alone too.
        const QString output = m_dir.filePath("empty-part.csv");
        QCOMPARE(runCliCommand(command + QStringList{"--shard", "1/4", "--output", output}).status, 0);
        QCOMPARE(testsupport::readBytes(output), headerOf(whole.out));
    }

    // A part whose every item fails writes nothing and replaces nothing.
    void partWithOnlyAFailingItem()
    {
        const QString output = m_dir.filePath("failing-part.csv");
        testsupport::writeBytes(output, "kept");
        const CliRun part = runCliCommand(
            {"compute", m_db, "--shard", QString("%1/%2").arg(kWorthless + 1).arg(kItems), "--output", output});
        QCOMPARE(part.status, 1);
        QCOMPARE(testsupport::readBytes(output), std::string("kept"));
    }

    void refusedArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<std::string>("message");
        const std::string shard = "carvalis-cli: --shard needs K/N, whole numbers with 1 <= K <= N, not ";
        const std::string jobs = "carvalis-cli: --jobs needs a whole number from 1 to 1024, not ";
        for (const char *command : {"compute", "keys"}) {
            for (const char *bad : {"0/3", "4/3", "1/0", "0/0", "a/b", "1/3/2", "1", "/3", "1/", "-1/3", "+1/3",
                                    " 1/3", "1/18446744073709551616"})
                QTest::addRow("%s --shard %s", command, bad)
                    << QStringList{command, "DB", "--shard", bad} << shard + bad + "\n";
            for (const char *bad : {"0", "1025", "two", ""})
                QTest::addRow("%s --jobs '%s'", command, bad)
                    << QStringList{command, "DB", "--jobs", bad} << jobs + bad + "\n";
        }
        QTest::newRow("export takes no shard")
            << QStringList{"export", "DB", "--shard", "1/2"} << std::string("carvalis-cli: export takes no option --shard\n");
        QTest::newRow("studies take no shard")
            << QStringList{"sensitivity", "DB", "--shard", "1/2"}
            << std::string("carvalis-cli: sensitivity takes no option --shard\n");
    }

    // Refused before the database is read.
    void refusedArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(std::string, message);
        arguments.replaceInStrings(QRegularExpression("^DB$"), m_dir.filePath("missing.csv"));
        const CliRun run = runCliCommand(arguments);
        QCOMPARE(run.status, 2);
        QCOMPARE(run.out, std::string());
        QVERIFY2(run.err.starts_with(message), run.err.c_str());
    }

    void aLargeItemIsWrittenAsMade_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("compute") << QStringList{"compute"};
        QTest::newRow("keys") << QStringList{"keys"};
        QTest::newRow("keys by destination with a burden")
            << QStringList{"keys", "--by", "destination", "--burden", "1000"};
    }

    // An item of more co-products than are held as text has its rows made as
    // they are written, in pieces: the bytes are those that the item's rows
    // made in one piece give, on stdout and in FILE alike, after a small item.
    void aLargeItemIsWrittenAsMade()
    {
        QFETCH(QStringList, options);
        std::vector<FixtureRecord> records(12'000);
        for (std::size_t i = 0; i < records.size(); ++i) {
            records[i].coproduct = "Part " + std::to_string(i);
            records[i].bw = std::to_string(1 + i % 13);
        }
        FixtureRecord small;
        small.breed = "Aubrac";
        records.push_back(small);
        const QString database = m_dir.filePath("large item.csv");
        testsupport::writeBytes(database, testsupport::databaseText(records));

        const Expected<OpenedDatabase> db = openDatabase(database, 1);
        QVERIFY(db);
        const bool keys = options.first() == "keys";
        const bool byDestination = options.contains("destination");
        const std::optional<double> burden = options.contains("--burden") ? std::optional<double>(1000) : std::nullopt;
        RecordWriter expected;
        if (keys)
            addKeysTableHeader(expected, byDestination, burden.has_value());
        else
            addResultTableHeader(expected);
        for (const ItemSummary &item : listItems(db->liste_finale)) {
            const ItemView view = itemView(db->liste_finale, item.key);
            if (keys)
                addKeysTableRows(expected, item.key, view, *computeAllocationKeys(view), byDestination, burden);
            else
                addResultTableRows(expected, item.key, view, *calculateBySpecies(view));
        }

        QStringList arguments = options;
        arguments.insert(1, database);
        const CliRun out = runCliCommand(arguments);
        QCOMPARE(out.status, 0);
        QVERIFY(out.out == expected.bytes());
        const QString file = m_dir.filePath("large item results.csv");
        QCOMPARE(runCliCommand(arguments + QStringList{"--jobs", "2", "--output", file}).status, 0);
        QVERIFY(testsupport::readBytes(file) == expected.bytes());
    }

    void jobsFollowTheUsableCores_data()
    {
        QTest::addColumn<QByteArray>("slurmCpus");   // SLURM_CPUS_PER_TASK; empty: not set
        QTest::addColumn<QByteArray>("slurmOnNode"); // SLURM_CPUS_ON_NODE; empty: not set
        QTest::addColumn<QStringList>("jobs");       // the --jobs option, if any
        QTest::addColumn<int>("expected");           // 0 stands for every core the process may use
        const QByteArray unset;
        QTest::newRow("no option, no Slurm: every core") << unset << unset << QStringList() << 0;
        QTest::newRow("no option under a Slurm task of one CPU") << QByteArray("1") << unset << QStringList() << 1;
        QTest::newRow("more jobs than the Slurm task's CPUs")
            << QByteArray("1") << unset << QStringList{"--jobs", "2"} << 1;
        QTest::newRow("1024 jobs: capped at the cores") << unset << unset << QStringList{"--jobs", "1024"} << 0;
        QTest::newRow("one job") << unset << unset << QStringList{"--jobs", "1"} << 1;
        QTest::newRow("a Slurm count above the cores") << QByteArray("100000") << unset << QStringList() << 0;
        QTest::newRow("a Slurm count of 0, not heeded") << QByteArray("0") << unset << QStringList() << 0;
        QTest::newRow("a Slurm count that is no number, not heeded")
            << QByteArray("2(x3)") << unset << QStringList() << 0;
        QTest::newRow("no -c: the job's one CPU on its node") << unset << QByteArray("1") << QStringList() << 1;
        QTest::newRow("no -c: more jobs than the node's CPUs")
            << unset << QByteArray("1") << QStringList{"--jobs", "2"} << 1;
        QTest::newRow("the task's CPUs before the node's")
            << QByteArray("1") << QByteArray("2") << QStringList() << 1;
        QTest::newRow("a node count above the cores") << unset << QByteArray("100000") << QStringList() << 0;
    }

    // A Slurm site without task pinning lets a task see the whole node: its
    // share is SLURM_CPUS_PER_TASK, or without -c the job's CPUs on the node.
    // More threads than cores only wait for one.
    void jobsFollowTheUsableCores()
    {
        QFETCH(QByteArray, slurmCpus);
        QFETCH(QByteArray, slurmOnNode);
        QFETCH(QStringList, jobs);
        QFETCH(int, expected);
        const EnvironmentSet perTask("SLURM_CPUS_PER_TASK", slurmCpus);
        const EnvironmentSet onNode("SLURM_CPUS_ON_NODE", slurmOnNode);
        std::vector<std::string> words{"compute", "DB"};
        for (const QString &word : jobs)
            words.push_back(word.toStdString());
        const Expected<CliSettings> settings = readCommandLine(words);
        QVERIFY(settings);
        QCOMPARE(settings->jobs, expected == 0 ? defaultJobCount() : unsigned(expected));
    }

    void shardRanges_data()
    {
        QTest::addColumn<qulonglong>("count");
        QTest::addColumn<qulonglong>("parts");
        QTest::newRow("3 parts of 10") << 10ull << 3ull;
        QTest::newRow("more parts than items") << 2ull << 5ull;
        QTest::newRow("no item") << 0ull << 4ull;
        QTest::newRow("(K - 1) * I past 64 bits") << qulonglong(SIZE_MAX) << 7ull;
    }

    // Consecutive parts meet, cover every item once, and differ by one item at most.
    void shardRanges()
    {
        QFETCH(qulonglong, count);
        QFETCH(qulonglong, parts);
        std::size_t next = 0, smallest = SIZE_MAX, largest = 0;
        for (std::uint64_t k = 1; k <= parts; ++k) {
            const ItemRange range = shardRange(count, Shard{k, parts});
            QCOMPARE(range.begin, next);
            QVERIFY(range.end >= range.begin);
            smallest = std::min(smallest, range.end - range.begin);
            largest = std::max(largest, range.end - range.begin);
            next = range.end;
        }
        QCOMPARE(next, std::size_t(count));
        QVERIFY(largest - smallest <= 1);
        const std::uint64_t huge = UINT64_MAX;
        QCOMPARE(shardRange(10, Shard{huge, huge}).end, std::size_t(10));
        QCOMPARE(shardRange(10, Shard{huge - 1, huge}).end, std::size_t(9));
    }

private:
    QTemporaryDir m_dir;
    QString m_db;
};

QTEST_GUILESS_MAIN(TestCliParallel)
#include "tst_cli_parallel.moc"
