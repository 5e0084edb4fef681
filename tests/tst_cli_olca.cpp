// carvalis-cli olca, run as a user would: the example database's package read
// back (its factors those of `carvalis-cli keys` bit for bit), the same bytes on
// any number of jobs, the filters and --method, the items that cannot be
// calculated, and every refusal, which leaves the file that was there.

#include "number_format.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace carvalis;
using testsupport::CliRun;
using testsupport::FixtureRecord;
using testsupport::OlcaPackage;

namespace {

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

QString processName(const QStringList &key) { return "Slaughtering, " + key.join(", "); }

// SOURCE_DATE_EPOCH as the runs of carvalis-cli inherit it, for as long as the
// guard lives: unset for a null value.
class SourceDateEpoch {
public:
    explicit SourceDateEpoch(const QByteArray &value)
    {
        if (value.isNull())
            qunsetenv("SOURCE_DATE_EPOCH");
        else
            qputenv("SOURCE_DATE_EPOCH", value);
    }
    ~SourceDateEpoch() { qunsetenv("SOURCE_DATE_EPOCH"); }
    SourceDateEpoch(const SourceDateEpoch &) = delete;
    SourceDateEpoch &operator=(const SourceDateEpoch &) = delete;
};

// The shares of one key per co-product, in record order, by process name.
using KeyShares = std::map<QString, std::vector<double>>;

// The shares that `carvalis-cli keys` writes for the key named `key`.
KeyShares sharesOfKeys(const QString &database, const QString &key)
{
    const CliRun run = testsupport::runCliCommand({"keys", database});
    KeyShares shares;
    const std::vector<std::string> lines = testsupport::linesOf(run.out);
    for (std::size_t l = 1; l < lines.size(); ++l) {
        const QStringList fields = QString::fromStdString(lines[l]).split(';');
        if (fields.size() == 9 && fields[6] == key)
            shares[processName(fields.mid(0, 4))].push_back(*parseNumber(fields[7]));
    }
    return shares;
}

// The items that `carvalis-cli compute` calculates with these options, as the
// names of their processes.
std::set<QString> computedItems(const QString &database, const QStringList &options)
{
    const CliRun run = testsupport::runCliCommand(QStringList{"compute", database} + options);
    std::set<QString> names;
    const std::vector<std::string> lines = testsupport::linesOf(run.out);
    for (std::size_t l = 1; l < lines.size(); ++l)
        names.insert(processName(QString::fromStdString(lines[l]).split(';').mid(0, 4)));
    return names;
}

std::set<QString> processNames(const OlcaPackage &package)
{
    std::set<QString> names;
    for (const QJsonObject &process : testsupport::entitiesIn(package, "processes"))
        names.insert(process["name"].toString());
    return names;
}

const QByteArray kOldBytes = "the file that was there\n";

// An item that computes, one whose species has no calculation and one that has
// no co-product to be its quantitative reference; in grouped order the last
// two are Bovine / Limousine (line 5) and Caprine (line 4).
std::vector<FixtureRecord> itemsThatFail()
{
    FixtureRecord meat, hide, goat, bones;
    hide.coproduct = "Hide";
    hide.destination = "Skin tannery C3";
    hide.bw = "8";
    goat.species = "Caprine";
    goat.breed = "Saanen";
    bones.breed = "Limousine";
    bones.coproduct = "Bones";
    bones.destination = "PAP C3";
    return {meat, hide, goat, bones};
}

// How each is reported after "carvalis-cli: DATABASE:".
const char *const kLimousineFailure = "5: Bovine / Limousine / Boeuf / Pasture: no co-product is sent to \"Human "
                                      "food\" with a mass above 0: the process needs one as its quantitative reference";
const char *const kGoatFailure = "4: Caprine / Saanen / Boeuf / Pasture: no calculation exists for the species "
                                 "\"Caprine\"; only Bovine, Ovine and Calf can be calculated";

} // namespace

class TestCliOlca : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_demo;
    OlcaPackage m_package;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Runs olca on `database` with `options`, the package going to `output`.
    CliRun olca(const QString &database, const QStringList &options, const QString &output)
    {
        return testsupport::runCliCommand(QStringList{"olca", database} + options + QStringList{"--output", output});
    }

private slots:
    // The example database exported whole, with no option but --output.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_demo = testsupport::sourcePath("examples/demo-database.csv");
        // Whatever the build sets: the tests that want it set it.
        qunsetenv("SOURCE_DATE_EPOCH");
        const CliRun run = olca(m_demo, {}, path("demo.zip"));
        QCOMPARE(run.status, 0);
        QCOMPARE(run.err, std::string());
        QCOMPARE(run.out, std::string());
        m_package = testsupport::readOlcaPackage(path("demo.zip"));
    }

    void everyItemIsAProcessWhoseReferencesResolve()
    {
        QCOMPARE(m_package.schema, (QJsonObject{{"version", 2}}));
        QCOMPARE(processNames(m_package), computedItems(m_demo, {}));
        std::size_t references = 0;
        QCOMPARE(testsupport::unresolvedReferences(m_package, references), QStringList());
        QVERIFY(references > 0);
    }

    // The description names the database's bytes and the version that
    // --version gives; by default openLCA applies the biophysical shares.
    void processesNameTheDatabaseAndTheVersion()
    {
        QFile file(m_demo);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString sha256 = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
        const QString version = QString::fromStdString(testsupport::runCliCommand({"--version"}).out).trimmed();
        QVERIFY(version.startsWith("carvalis-cli "));
        const QString made = "Made by Carvalis " + version.section(' ', 1) + " ";
        for (const QJsonObject &process : testsupport::entitiesIn(m_package, "processes")) {
            const QString description = process["description"].toString();
            QVERIFY2(description.startsWith(made + "from the database file \"demo-database.csv\" (SHA-256 " + sha256 + ")"),
                     qPrintable(description));
            QCOMPARE(process["defaultAllocationMethod"].toString(), QString("CAUSAL_ALLOCATION"));
        }
    }

    void factorsAreTheSharesOfKeys_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("key");
        QTest::newRow("causal") << "CAUSAL_ALLOCATION" << "Biophysical";
        QTest::newRow("physical") << "PHYSICAL_ALLOCATION" << "Mass";
        QTest::newRow("economic") << "ECONOMIC_ALLOCATION" << "Economic";
    }

    // Each factor of a type is the share of its key, bit for bit and in
    // co-product order; the factors add up to what the shares do.
    void factorsAreTheSharesOfKeys()
    {
        QFETCH(QString, type);
        QFETCH(QString, key);
        const KeyShares keys = sharesOfKeys(m_demo, key);
        const std::vector<QJsonObject> processes = testsupport::entitiesIn(m_package, "processes");
        QCOMPARE(keys.size(), processes.size());
        for (const QJsonObject &process : processes) {
            const QString name = process["name"].toString();
            QVERIFY2(keys.count(name) == 1, qPrintable(name));
            const std::vector<double> &shares = keys.at(name);
            const std::vector<QJsonObject> factors = testsupport::factorsOfType(process, type);
            const std::vector<QJsonObject> products = testsupport::outputsOf(process);
            QCOMPARE(factors.size(), shares.size());
            double factorSum = 0.0, shareSum = 0.0;
            for (std::size_t i = 0; i < shares.size(); ++i) {
                QCOMPARE(bits(factors[i]["value"].toDouble()), bits(shares[i]));
                QCOMPARE(factors[i]["product"].toObject()["@id"].toString(),
                         products[i]["flow"].toObject()["@id"].toString());
                factorSum += factors[i]["value"].toDouble();
                shareSum += shares[i];
            }
            QCOMPARE(bits(factorSum), bits(shareSum));
        }
    }

    void sameBytesOnAnyJobs_data()
    {
        QTest::addColumn<QByteArray>("epoch");
        QTest::addColumn<QString>("lastChange");
        QTest::newRow("SOURCE_DATE_EPOCH unset") << QByteArray() << QString();
        QTest::newRow("SOURCE_DATE_EPOCH empty") << QByteArray("") << QString();
        QTest::newRow("SOURCE_DATE_EPOCH 2024-05-06 07:08:09") << QByteArray("1714979289") << "2024-05-06T07:08:09Z";
    }

    // The package is the same bytes on 1 job and on 2, and only
    // SOURCE_DATE_EPOCH dates its data sets.
    void sameBytesOnAnyJobs()
    {
        QFETCH(QByteArray, epoch);
        QFETCH(QString, lastChange);
        const SourceDateEpoch environment(epoch);
        const CliRun one = olca(m_demo, {"--jobs", "1"}, path("one.zip"));
        const CliRun two = olca(m_demo, {"--jobs", "2"}, path("two.zip"));
        QCOMPARE(one.status, 0);
        QCOMPARE(two.status, 0);
        QCOMPARE(testsupport::readBytes(path("one.zip")), testsupport::readBytes(path("two.zip")));
        const OlcaPackage package = testsupport::readOlcaPackage(path("one.zip"));
        QCOMPARE(package.entries.size(), m_package.entries.size());
        for (const auto &[name, json] : package.entries)
            QCOMPARE(json["lastChange"].toString(), lastChange);
        if (lastChange.isEmpty())
            QCOMPARE(testsupport::readBytes(path("one.zip")), testsupport::readBytes(path("demo.zip")));
    }

    void filters_data()
    {
        QTest::addColumn<QStringList>("filters");
        QTest::newRow("species") << QStringList{"--species", "Ovine"};
        QTest::newRow("breed and rearing") << QStringList{"--breed", "Limousine", "--rearing", "Pasture"};
        QTest::newRow("category with an accent") << QStringList{"--category", "Vache de réforme"};
        QTest::newRow("one item") << QStringList{"--species", "Calf", "--breed", "Prim'Holstein", "--category",
                                                 "Veau de boucherie", "--rearing", "Stall"};
    }

    // The filters keep the items that compute keeps, and their processes are
    // those of the whole package byte for byte.
    void filters()
    {
        QFETCH(QStringList, filters);
        const CliRun run = olca(m_demo, filters, path("filtered.zip"));
        QCOMPARE(run.status, 0);
        QCOMPARE(run.err, std::string());
        const OlcaPackage package = testsupport::readOlcaPackage(path("filtered.zip"));
        const std::set<QString> expected = computedItems(m_demo, filters);
        QVERIFY(!expected.empty() && expected.size() < processNames(m_package).size());
        QCOMPARE(processNames(package), expected);
        for (const auto &[name, raw] : package.raw)
            QCOMPARE(raw, m_package.raw.at(name));
    }

    void method_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("defaultAllocation");
        QTest::newRow("default") << QStringList{} << "CAUSAL_ALLOCATION";
        QTest::newRow("biophysical") << QStringList{"--method", "biophysical"} << "CAUSAL_ALLOCATION";
        QTest::newRow("mass") << QStringList{"--method", "mass"} << "PHYSICAL_ALLOCATION";
        QTest::newRow("economic") << QStringList{"--method", "economic"} << "ECONOMIC_ALLOCATION";
        QTest::newRow("Mass, as the window spells it") << QStringList{"--method", "Mass"} << "PHYSICAL_ALLOCATION";
    }

    // --method sets the default allocation of every process, and nothing else.
    void method()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, defaultAllocation);
        const CliRun run = olca(m_demo, QStringList{"--species", "Ovine"} + options, path("method.zip"));
        QCOMPARE(run.status, 0);
        const OlcaPackage package = testsupport::readOlcaPackage(path("method.zip"));
        const std::vector<QJsonObject> processes = testsupport::entitiesIn(package, "processes");
        QCOMPARE(processes.size(), std::size_t{3});
        for (QJsonObject process : processes) {
            QCOMPARE(process["defaultAllocationMethod"].toString(), defaultAllocation);
            const QString entry = "processes/" + process["@id"].toString() + ".json";
            QJsonObject whole = m_package.entries.at(entry);
            process.remove("defaultAllocationMethod");
            whole.remove("defaultAllocationMethod");
            QCOMPARE(process, whole);
        }
    }

    void itemsThatCannotBeCalculated_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("failures");
        QTest::addColumn<QStringList>("processes"); // none: the old file stays
        QTest::newRow("two of three fail") << QStringList{"--jobs", "2"} << QStringList{kLimousineFailure, kGoatFailure}
                                           << QStringList{"Slaughtering, Bovine, Charolaise, Boeuf, Pasture"};
        QTest::newRow("the only item has no calculation") << QStringList{"--species", "Caprine"} << QStringList{kGoatFailure}
                                                          << QStringList{};
        QTest::newRow("the only item has no reference") << QStringList{"--rearing", "Pasture", "--breed", "Limousine"}
                                                        << QStringList{kLimousineFailure} << QStringList{};
    }

    // Each is reported as compute reports it, in item order, and left out; a
    // run that calculated nothing writes nothing. Either way the exit status is 1.
    void itemsThatCannotBeCalculated()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, failures);
        QFETCH(QStringList, processes);
        const QString database = path("failing.csv");
        testsupport::writeBytes(database, testsupport::databaseText(itemsThatFail()));
        const QString output = path("failing.zip");
        testsupport::writeBytes(output, kOldBytes.toStdString());
        const CliRun run = olca(database, options, output);
        QCOMPARE(run.status, 1);
        QCOMPARE(run.out, std::string());
        QString err;
        for (const QString &failure : failures)
            err += "carvalis-cli: " + database + ":" + failure + "\n";
        QCOMPARE(QString::fromStdString(run.err), err);
        if (processes.isEmpty()) {
            QCOMPARE(QByteArray::fromStdString(testsupport::readBytes(output)), kOldBytes);
            return;
        }
        const std::set<QString> written = processNames(testsupport::readOlcaPackage(output));
        QCOMPARE(written, std::set<QString>(processes.begin(), processes.end()));
    }

    void refusals_data()
    {
        // DB stands for a copy of the example database, OUT for the file that
        // was there, LINK for a link to DB, MISSING for no file, UNREACHABLE
        // for a file in a folder that does not exist.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("epoch");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("no --output") << QStringList{"olca", "DB", "--species", "Ovine"} << QByteArray() << 2
                                     << "olca needs --output";
        QTest::newRow("--output onto the database")
            << QStringList{"olca", "DB", "--output", "DB"} << QByteArray() << 2
            << "DB: this is the database DB itself, which is never written over: pick another file";
        QTest::newRow("--output onto a link to the database")
            << QStringList{"olca", "DB", "--output", "LINK"} << QByteArray() << 2
            << "LINK: this is the database DB itself, which is never written over: pick another file";
        QTest::newRow("unknown method") << QStringList{"olca", "DB", "--method", "causal", "--output", "OUT"}
                                        << QByteArray() << 2 << "--method needs biophysical, mass or economic, not causal";
        QTest::newRow("--shard") << QStringList{"olca", "DB", "--shard", "1/2", "--output", "OUT"} << QByteArray()
                                 << 2 << "olca takes no option --shard";
        QTest::newRow("--method on compute") << QStringList{"compute", "DB", "--method", "mass", "--output", "OUT"}
                                             << QByteArray() << 2 << "compute takes no option --method";
        QTest::newRow("SOURCE_DATE_EPOCH not a number") << QStringList{"olca", "DB", "--output", "OUT"}
                                                        << QByteArray("yesterday") << 2
                                                        << "SOURCE_DATE_EPOCH is not a whole number of seconds "
                                                           "since 1970: \"yesterday\"";
        QTest::newRow("no item matches") << QStringList{"olca", "DB", "--species", "Porcine", "--output", "OUT"}
                                         << QByteArray() << 1 << "no item matches the filters given";
        QTest::newRow("missing database") << QStringList{"olca", "MISSING", "--output", "OUT"} << QByteArray() << 2
                                          << "MISSING: the file cannot be opened: No such file or directory";
        QTest::newRow("output in no folder") << QStringList{"olca", "DB", "--species", "Ovine", "--output", "UNREACHABLE"}
                                             << QByteArray() << 2
                                             << "UNREACHABLE: the file cannot be created: No such file or directory";
    }

    // Refused before anything is written: the file that was there stays, and
    // so does the database.
    void refusals()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, epoch);
        QFETCH(int, status);
        QFETCH(QString, message);
        const std::map<QString, QString> files = {
            {"DB", path("refusals.csv")}, {"OUT", path("refusals.zip")}, {"LINK", path("link.csv")},
            {"MISSING", path("missing.csv")}, {"UNREACHABLE", path("missing/package.zip")}};
        const std::string database = testsupport::readBytes(m_demo);
        testsupport::writeBytes(files.at("DB"), database);
        testsupport::writeBytes(files.at("OUT"), kOldBytes.toStdString());
        QFile::remove(files.at("LINK"));
        QVERIFY(QFile::link(files.at("DB"), files.at("LINK")));
        for (const auto &[name, file] : files) {
            arguments.replaceInStrings(QRegularExpression("^" + name + "$"), file);
            message.replace(name + ":", file + ":").replace(" " + name + " ", " " + file + " ");
        }
        const SourceDateEpoch environment(epoch);
        const CliRun run = testsupport::runCliCommand(arguments);
        QCOMPARE(run.status, status);
        QCOMPARE(run.out, std::string());
        QCOMPARE(QString::fromStdString(run.err).section('\n', 0, 0), "carvalis-cli: " + message);
        QCOMPARE(QByteArray::fromStdString(testsupport::readBytes(files.at("OUT"))), kOldBytes);
        QVERIFY(testsupport::readBytes(files.at("DB")) == database);
    }
};

QTEST_GUILESS_MAIN(TestCliOlca)
#include "tst_cli_olca.moc"
