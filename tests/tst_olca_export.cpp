// The openLCA package read back as openLCA would: its schema version, every
// reference resolved, each process's allocation factors equal to the shares of
// `carvalis-cli compute` bit for bit, amounts that the factors per kg divide by,
// the quantitative reference, stable bytes and @ids, and texts kept exactly.

#include "database_file.h"
#include "item_lists.h"
#include "number_format.h"
#include "olca_export.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <zip.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace carvalis;
using testsupport::entitiesIn;
using testsupport::factorsOfType;
using testsupport::OlcaPackage;
using testsupport::outputsOf;
using testsupport::readOlcaPackage;

Q_DECLARE_METATYPE(std::optional<std::int64_t>)
Q_DECLARE_METATYPE(carvalis::OlcaAllocationType)

namespace {

const char *const kFactorTypes[] = {"CAUSAL_ALLOCATION", "PHYSICAL_ALLOCATION", "ECONOMIC_ALLOCATION"};

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

QString qs(const std::string &utf8) { return QString::fromStdString(utf8); }

// One row of `carvalis-cli compute`: the co-product, its destination, then the
// three shares and the three factors per kg (biophysical, mass, economic).
struct ComputedRow {
    QString coproduct, destination;
    std::array<double, 6> values{};
};
using ComputedItems = std::map<QString, std::vector<ComputedRow>>; // by process name

QString processName(const QStringList &key) { return "Slaughtering, " + key.join(", "); }

ComputedItems computedByCli(const QString &database)
{
    const testsupport::CliRun run = testsupport::runCliCommand({"compute", database});
    ComputedItems items;
    if (run.status != 0)
        return items;
    const std::vector<std::string> lines = testsupport::linesOf(run.out);
    for (std::size_t l = 1; l < lines.size(); ++l) {
        const QStringList fields = qs(lines[l]).split(';');
        if (fields.size() != 12)
            return {};
        ComputedRow row{fields[4], fields[5], {}};
        for (int v = 0; v < 6; ++v)
            row.values[v] = *parseNumber(fields[6 + v]);
        items[processName(fields.mid(0, 4))].push_back(row);
    }
    return items;
}

QJsonObject exchangeWithId(const QJsonObject &process, int internalId)
{
    for (const QJsonValue &exchange : process["exchanges"].toArray())
        if (exchange.toObject()["internalId"].toInt() == internalId)
            return exchange.toObject();
    return {};
}

// One co-product record of the reference animal, under the item `key`.
CoproductRecord record(const std::array<std::string, 4> &key, const std::string &coproduct,
                       const std::string &destination, const std::string &bw)
{
    testsupport::FixtureRecord f;
    f.species = key[0];
    f.breed = key[1];
    f.category = key[2];
    f.rearing = key[3];
    f.coproduct = coproduct;
    f.destination = destination;
    f.bw = bw;
    return testsupport::recordOf(f);
}

const DatabaseIdentity kFixtureDatabase{"fixture.csv", 1234, std::string(64, 'a')};

OlcaItem fixtureItem(const std::vector<CoproductRecord> &records)
{
    const Expected<OlcaItem> item = calculateOlcaItem(records, kFixtureDatabase);
    if (!item)
        qFatal("fixture item not calculated: %s", item.problem().message.c_str());
    return *item;
}

// The significant digits of a number's text: no sign, point, exponent, nor
// leading or trailing zeros.
QString significantDigits(QString text)
{
    text = text.section(QRegularExpression("[eE]"), 0, 0).remove('-').remove('.');
    while (text.startsWith('0'))
        text.remove(0, 1);
    while (text.endsWith('0'))
        text.chop(1);
    return text;
}

} // namespace

class TestOlcaExport : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_database;
    QString m_package;
    OlcaPackage m_read;
    ComputedItems m_computed;

    QString writtenPackage(const std::vector<OlcaItem> &items, const OlcaSettings &settings, const QString &name)
    {
        const QString path = m_dir.filePath(name);
        const Outcome written = writeOlcaPackage(path, items, settings);
        if (!written)
            qWarning("%s", written.problem().message.c_str());
        return path;
    }

private slots:
    // The example database exported once, item after item as the command line
    // would, and read back for the tests that follow.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_database = testsupport::sourcePath("examples/demo-database.csv");
        const Expected<OpenedDatabase> db = openDatabase(m_database);
        QVERIFY(db.ok());
        const Expected<DatabaseIdentity> identity = identifyDatabase(m_database);
        QVERIFY(identity.ok());
        std::vector<OlcaItem> items;
        for (const ItemSummary &summary : listItems(db->liste_finale)) {
            const Expected<OlcaItem> item = calculateOlcaItem(itemView(db->liste_finale, summary.key), *identity);
            QVERIFY2(item.ok(), item.ok() ? "" : item.problem().message.c_str());
            items.push_back(*item);
        }
        m_package = writtenPackage(items, OlcaSettings("9.8.7"), "demo.zip");
        m_read = readOlcaPackage(m_package);
        m_computed = computedByCli(m_database);
        QCOMPARE(m_computed.size(), items.size());
    }

    void schemaVersionAndLayout()
    {
        QCOMPARE(m_read.schema, (QJsonObject{{"version", 2}}));
        const std::map<QString, QString> types = {{"flows", "Flow"}, {"processes", "Process"}};
        for (const auto &[name, json] : m_read.entries) {
            const QString folder = name.section('/', 0, 0);
            QVERIFY2(types.count(folder) == 1, qPrintable(name));
            QCOMPARE(json["@type"].toString(), types.at(folder));
            QCOMPARE(name, folder + "/" + json["@id"].toString() + ".json");
        }
        QCOMPARE(entitiesIn(m_read, "processes").size(), m_computed.size());
    }

    // An import links every reference: to a data set of the package, or to
    // openLCA's reference data, by @id, with the type and name found there.
    void everyReferenceResolves()
    {
        std::size_t references = 0;
        QCOMPARE(testsupport::unresolvedReferences(m_read, references), QStringList());
        QVERIFY(references > 0);
    }

    // Each factor is the CLI's share bit for bit, in co-product order, on the
    // product of the matching output; each type adds up, in that order, to the
    // same sum as the shares, which is 1 within rounding.
    void factorsAreTheSharesOfTheCli()
    {
        for (const QJsonObject &process : entitiesIn(m_read, "processes")) {
            const QString name = process["name"].toString();
            QVERIFY2(m_computed.count(name) == 1, qPrintable(name));
            const std::vector<ComputedRow> &rows = m_computed.at(name);
            const std::vector<QJsonObject> products = outputsOf(process);
            QCOMPARE(products.size(), rows.size());
            for (int type = 0; type < 3; ++type) {
                const std::vector<QJsonObject> factors = factorsOfType(process, kFactorTypes[type]);
                QCOMPARE(factors.size(), rows.size());
                double factorSum = 0.0;
                double shareSum = 0.0;
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    const double value = factors[i]["value"].toDouble();
                    QCOMPARE(bits(value), bits(rows[i].values[type]));
                    QCOMPARE(factors[i]["product"].toObject()["@id"].toString(),
                             products[i]["flow"].toObject()["@id"].toString());
                    QCOMPARE(products[i]["flow"].toObject()["name"].toString(), rows[i].coproduct);
                    factorSum += value;
                    shareSum += rows[i].values[type];
                }
                QCOMPARE(bits(factorSum), bits(shareSum));
                QVERIFY2(std::fabs(factorSum - 1.0) < 1e-12, qPrintable(name));
            }
        }
    }

    // The causal factors share the one input, the live animal: one item.
    void causalFactorsShareTheLiveAnimal()
    {
        for (const QJsonObject &process : entitiesIn(m_read, "processes")) {
            for (const QJsonObject &factor : factorsOfType(process, "CAUSAL_ALLOCATION")) {
                const QJsonObject input = exchangeWithId(process, factor["exchange"].toObject()["internalId"].toInt());
                QVERIFY(input["isInput"].toBool());
                QCOMPARE(input["amount"].toDouble(), 1.0);
                QCOMPARE(input["unit"].toObject()["name"].toString(), QString("Item(s)"));
            }
            for (const char *type : {"PHYSICAL_ALLOCATION", "ECONOMIC_ALLOCATION"})
                for (const QJsonObject &factor : factorsOfType(process, type))
                    QVERIFY(!factor.contains("exchange"));
            QCOMPARE(process["defaultAllocationMethod"].toString(), QString("CAUSAL_ALLOCATION"));
            QCOMPARE(process["processType"].toString(), QString("UNIT_PROCESS"));
        }
    }

    // Each output is the mass that the CLI's factors per kg divide by: share over
    // amount gives them bit for bit; a co-product of no mass (spread) has amount 0.
    void amountsAreWhatFactorsPerKgDivideBy()
    {
        for (const QJsonObject &process : entitiesIn(m_read, "processes")) {
            const std::vector<ComputedRow> &rows = m_computed.at(process["name"].toString());
            const std::vector<QJsonObject> products = outputsOf(process);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const double amount = products[i]["amount"].toDouble();
                QCOMPARE(products[i]["unit"].toObject()["name"].toString(), QString("kg"));
                if (amount == 0.0) {
                    QCOMPARE(rows[i].destination, QString("Spreading/Compost"));
                    continue;
                }
                for (int method = 0; method < 3; ++method)
                    QCOMPARE(bits(rows[i].values[method] / amount), bits(rows[i].values[3 + method]));
            }
        }
    }

    void quantitativeReferenceIsTheFirstHumanFood()
    {
        for (const QJsonObject &process : entitiesIn(m_read, "processes")) {
            const std::vector<ComputedRow> &rows = m_computed.at(process["name"].toString());
            std::vector<std::size_t> references;
            const std::vector<QJsonObject> products = outputsOf(process);
            for (std::size_t i = 0; i < products.size(); ++i)
                if (products[i]["isQuantitativeReference"].toBool())
                    references.push_back(i);
            QCOMPARE(references.size(), std::size_t{1});
            std::size_t firstHumanFood = 0;
            while (rows[firstHumanFood].destination != "Human food")
                ++firstHumanFood;
            QCOMPARE(references.front(), firstHumanFood);
        }
    }

    // The description names the tool, its version and the database's bytes.
    void descriptionNamesTheDatabase()
    {
        QFile file(m_database);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString sha256 = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
        for (const QJsonObject &process : entitiesIn(m_read, "processes")) {
            const QString description = process["description"].toString();
            for (const QString &part : {QString("Carvalis 9.8.7"), QString("\"demo-database.csv\""), sha256})
                QVERIFY2(description.contains(part), qPrintable(description));
        }
    }

    // Every number is written in its shortest form that reads back exactly.
    void numbersInShortestForm()
    {
        const QRegularExpression number("\"(value|amount|conversionFactor)\": ([-+0-9.eE]+)");
        std::size_t seen = 0;
        for (const auto &[name, raw] : m_read.raw) {
            auto matches = number.globalMatch(QString::fromUtf8(raw));
            while (matches.hasNext()) {
                const QString text = matches.next().captured(2);
                const double value = *parseNumber(text);
                QCOMPARE(significantDigits(text), significantDigits(shortestRoundTripQ(value)));
                ++seen;
            }
        }
        QVERIFY(seen > 100);
    }

    // The @ids follow the scheme that the README gives, so that other tools can
    // find a data set from its texts: one of each kind, worked out by hand from
    // the README's recipe with Python's uuid module, not from this code:
    //   ns = uuid.uuid5(uuid.NAMESPACE_URL, "https://carvalis.org/olca")
    //   uuid.uuid5(ns, "process 6:Bovine 10:Charolaise 11:Jeune Bovin 5:Stall")
    //   uuid.uuid5(ns, "live-animal 6:Bovine 10:Charolaise 11:Jeune Bovin 5:Stall")
    //   uuid.uuid5(ns, "coproduct 6:Bovine 10:Charolaise 11:Jeune Bovin 5:Stall 4:Meat 1:0")
    void idsFollowTheDocumentedScheme_data()
    {
        QTest::addColumn<QString>("flow"); // the process's own @id when empty, else that of its exchange's flow
        QTest::addColumn<QString>("id");
        QTest::newRow("process") << QString() << "1f024553-e1c5-50bb-a10c-ea767932598d";
        QTest::newRow("live animal") << "Live animal, Bovine, Charolaise, Jeune Bovin, Stall"
                                     << "95a7456e-06cc-5984-ac4d-d71ed6c2a3a0";
        QTest::newRow("co-product") << "Meat" << "f59d6017-90dd-5943-a750-5d6468798fdb";
    }
    void idsFollowTheDocumentedScheme()
    {
        QFETCH(QString, flow);
        QFETCH(QString, id);
        QStringList ids;
        for (const QJsonObject &process : entitiesIn(m_read, "processes")) {
            if (process["name"].toString() != "Slaughtering, Bovine, Charolaise, Jeune Bovin, Stall")
                continue;
            if (flow.isEmpty())
                ids << process["@id"].toString();
            for (const QJsonValue &exchange : process["exchanges"].toArray())
                if (!flow.isEmpty() && exchange["flow"]["name"].toString() == flow)
                    ids << exchange["flow"]["@id"].toString();
        }
        QCOMPARE(ids, QStringList{id});
    }

    void sameBytesTwice_data()
    {
        QTest::addColumn<std::optional<std::int64_t>>("timestamp");
        QTest::newRow("no timestamp") << std::optional<std::int64_t>();
        QTest::newRow("2024-05-06 07:08:09") << std::optional<std::int64_t>(1714979289);
    }

    // The same items give the same bytes; only a timestamp given dates the
    // data sets, and the zip's entries carry it.
    void sameBytesTwice()
    {
        QFETCH(std::optional<std::int64_t>, timestamp);
        std::vector<OlcaItem> items{fixtureItem({record({"Bovine", "A", "B", "C"}, "Meat", "Human food", "50"),
                                                 record({"Bovine", "A", "B", "C"}, "Skin", "Skin tannery C3", "50")})};
        OlcaSettings settings("1.0.0");
        settings.timestamp = timestamp;
        const QString first = writtenPackage(items, settings, "first.zip");
        const QString second = writtenPackage(items, settings, "second.zip");
        QCOMPARE(testsupport::readBytes(first), testsupport::readBytes(second));

        const OlcaPackage package = readOlcaPackage(first);
        const QString expected = timestamp ? QDateTime::fromSecsSinceEpoch(*timestamp, Qt::UTC).toString(Qt::ISODate)
                                           : QString();
        for (const auto &[name, json] : package.entries)
            QCOMPARE(json["lastChange"].toString(), expected);
        zip_t *archive = zip_open(QFile::encodeName(first).constData(), ZIP_RDONLY, nullptr);
        QVERIFY(archive);
        zip_stat_t stat;
        QCOMPARE(zip_stat_index(archive, 0, 0, &stat), 0);
        QCOMPARE(QString(stat.name), QString("olca-schema.json"));
        // The zip holds the UTC date and time, in steps of two seconds, which
        // libzip reads back as local time.
        if (timestamp) {
            const QDateTime utc = QDateTime::fromSecsSinceEpoch(*timestamp, Qt::UTC);
            const QTime time = utc.time();
            const QDateTime stored(utc.date(), QTime(time.hour(), time.minute(), time.second() - time.second() % 2));
            QCOMPARE(static_cast<std::int64_t>(stat.mtime), stored.toSecsSinceEpoch());
        }
        zip_close(archive);
    }

    // Names are the stored texts exactly; @ids tell apart texts that join alike,
    // and co-products of one name; ids are the same on every export.
    void textsPassThrough()
    {
        const std::array<std::string, 4> quoted = {"Bovine", "Race \"d'été\"; n°1", "\xEF\xBB\xBFКорова",
                                                   "放牧, 牧場"};
        const std::array<std::string, 4> shifted = {"Bovine", "Race \"d'été\"; n°1, \xEF\xBB\xBFКорова",
                                                    "放牧", "牧場"};
        // Starts with U+FEFF, which a UTF-8 reader might take for a byte-order mark.
        const std::string meat = "\xEF\xBB\xBFViande; \"1er\" choix";
        const QString meatName = QChar(0xFEFF) + QString::fromUtf8("Viande; \"1er\" choix");
        std::vector<OlcaItem> items;
        for (const auto &key : {quoted, shifted})
            items.push_back(fixtureItem({record(key, meat, "Human food", "40"), record(key, meat, "Pet food", "30"),
                                         record(key, "Αίμα", "PAP C3", "30")}));
        const OlcaPackage package = readOlcaPackage(writtenPackage(items, OlcaSettings("1.0.0"), "texts.zip"));

        const std::vector<QJsonObject> processes = entitiesIn(package, "processes");
        QCOMPARE(processes.size(), std::size_t{2});
        // The same words, cut apart differently.
        QCOMPARE(processes[0]["name"].toString(), processes[1]["name"].toString());
        QVERIFY(processes[0]["@id"].toString() != processes[1]["@id"].toString());
        QCOMPARE(processes[0]["name"].toString(),
                 "Slaughtering, " + QString::fromUtf8("Bovine, Race \"d'été\"; n°1, \xEF\xBB\xBFКорова, 放牧, 牧場"));

        std::set<QString> ids;
        for (const QJsonObject &process : processes) {
            const std::vector<QJsonObject> products = outputsOf(process);
            QCOMPARE(products[0]["flow"].toObject()["name"].toString(), meatName);
            QCOMPARE(products[1]["flow"].toObject()["name"].toString(), meatName);
            QCOMPARE(products[2]["flow"].toObject()["name"].toString(), QString::fromUtf8("Αίμα"));
            for (const QJsonObject &product : products)
                ids.insert(product["flow"].toObject()["@id"].toString());
        }
        QCOMPARE(ids.size(), std::size_t{6}); // two items of three co-products, each its own flow
        QCOMPARE(package.entries.size(), std::size_t{2 + 2 * 4});

        const OlcaPackage again = readOlcaPackage(writtenPackage(items, OlcaSettings("2.0.0"), "again.zip"));
        std::set<QString> names, namesAgain;
        for (const auto &[name, json] : package.entries)
            names.insert(name);
        for (const auto &[name, json] : again.entries)
            namesAgain.insert(name);
        QCOMPARE(namesAgain, names);
    }

    void defaultAllocation_data()
    {
        QTest::addColumn<OlcaAllocationType>("type");
        QTest::addColumn<QString>("written");
        QTest::newRow("physical") << OlcaAllocationType::Physical << "PHYSICAL_ALLOCATION";
        QTest::newRow("economic") << OlcaAllocationType::Economic << "ECONOMIC_ALLOCATION";
        QTest::newRow("causal") << OlcaAllocationType::Causal << "CAUSAL_ALLOCATION";
    }

    void defaultAllocation()
    {
        QFETCH(OlcaAllocationType, type);
        QFETCH(QString, written);
        OlcaSettings settings("1.0.0");
        settings.defaultAllocation = type;
        const OlcaItem item = fixtureItem({record({"Ovine", "A", "B", "C"}, "Meat", "Human food", "100")});
        const OlcaPackage package = readOlcaPackage(writtenPackage({item}, settings, "default.zip"));
        QCOMPARE(entitiesIn(package, "processes").front()["defaultAllocationMethod"].toString(), written);
    }

    // The reference is the first "Human food" co-product of some mass; an item
    // without one cannot be a process.
    void quantitativeReferenceNeedsMass()
    {
        const std::array<std::string, 4> key = {"Bovine", "A", "B", "C"};
        const Expected<OlcaItem> item = calculateOlcaItem(
            std::vector<CoproductRecord>{record(key, "Trim", "Human food", "0"), record(key, "Skin", "Skin tannery C3", "40"),
                                         record(key, "Meat", "Human food", "60")},
            kFixtureDatabase);
        QVERIFY(item.ok());
        QCOMPARE(item->reference, std::size_t{2});

        const Expected<OlcaItem> none = calculateOlcaItem(
            std::vector<CoproductRecord>{record(key, "Bones", "PAP C3", "60"), record(key, "Skin", "Skin tannery C3", "40")},
            kFixtureDatabase);
        QVERIFY(!none.ok());
        QCOMPARE(none.problem().message, std::string("no co-product is sent to \"Human food\" with a mass above 0: "
                                                     "the process needs one as its quantitative reference"));
    }

    void refusals()
    {
        const OlcaItem item = fixtureItem({record({"Ovine", "A", "B", "C"}, "Meat", "Human food", "100")});
        const Outcome twice = writeOlcaPackage(m_dir.filePath("twice.zip"), {item, item}, OlcaSettings("1.0.0"));
        QVERIFY(!twice.ok());
        QCOMPARE(twice.problem().kind, ProblemKind::Usage);
        QVERIFY(!QFile::exists(m_dir.filePath("twice.zip")));

        const QString unreachable = m_dir.filePath("missing/folder/package.zip");
        const Outcome written = writeOlcaPackage(unreachable, {item}, OlcaSettings("1.0.0"));
        QVERIFY(!written.ok());
        QCOMPARE(written.problem().kind, ProblemKind::File);
        QVERIFY(!QFile::exists(unreachable));
    }
};

QTEST_GUILESS_MAIN(TestOlcaExport)
#include "tst_olca_export.moc"
