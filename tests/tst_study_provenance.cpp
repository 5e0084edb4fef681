// What an output says produced it: the database's identity, refused once the
// file is no longer the one opened, and the time from SOURCE_DATE_EPOCH.

#include "database_file.h"
#include "study_provenance.h"
#include "test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdint>
#include <optional>

#include <unistd.h>

using namespace carvalis;

Q_DECLARE_METATYPE(std::optional<std::int64_t>)

class TestStudyProvenance : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void databaseIdentity()
    {
        const QString path = m_dir.filePath("abc.csv");
        testsupport::writeBytes(path, "abc");
        const Expected<DatabaseIdentity> identity = identifyDatabase(path);
        QVERIFY(identity.ok());
        QCOMPARE(identity->fileName, std::string("abc.csv"));
        QCOMPARE(identity->size, std::uint64_t{3});
        QCOMPARE(identity->sha256, std::string("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));

        const Expected<DatabaseIdentity> missing = identifyDatabase(m_dir.filePath("none.csv"));
        QVERIFY(!missing.ok());
        QCOMPARE(missing.problem().kind, ProblemKind::File);
    }

    // The hash names the bytes that were opened, or nothing: a file rewritten
    // (even to the same size) or replaced since it was opened is refused.
    void aChangedDatabaseIsNotIdentifiedAsTheOpenedOne_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("unchanged") << QString();
        QTest::newRow("rewritten, same size") << "rewrite";
        QTest::newRow("grown") << "append";
        QTest::newRow("replaced by another file") << "replace";
    }

    void aChangedDatabaseIsNotIdentifiedAsTheOpenedOne()
    {
        QFETCH(QString, change);
        const QString path = m_dir.filePath("db.csv");
        const std::string example = testsupport::readBytes(testsupport::sourcePath("examples/demo-database.csv"));
        testsupport::writeBytes(path, example);
        const Expected<OpenedDatabase> opened = openDatabase(path, 1);
        QVERIFY(opened.ok());
        QVERIFY(::usleep(20'000) == 0); // a later modification time even on coarse clocks
        if (change == "rewrite") {
            std::string other = example;
            other.back() = other.back() == '\n' ? ' ' : '\n';
            QFile file(path); // the same file, its bytes written over
            QVERIFY(file.open(QIODevice::ReadWrite));
            QCOMPARE(file.write(other.data(), qint64(other.size())), qint64(other.size()));
        } else if (change == "append") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::Append));
            file.write("\n");
        } else if (change == "replace") {
            const QString other = m_dir.filePath("other.csv");
            testsupport::writeBytes(other, example);
            QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0);
        }
        const Expected<DatabaseIdentity> identity = identifyOpenedDatabase(path, opened->stamp);
        QCOMPARE(identity.ok(), change.isEmpty());
        if (!identity.ok())
            QVERIFY(identity.problem().message.find("changed since it was opened") != std::string::npos);
    }

    void sourceDateEpoch_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<std::optional<std::int64_t>>("timestamp");
        QTest::newRow("unset") << QByteArray() << true << std::optional<std::int64_t>();
        QTest::newRow("empty") << QByteArray("") << true << std::optional<std::int64_t>();
        QTest::newRow("seconds") << QByteArray("1714979289") << true << std::optional<std::int64_t>(1714979289);
        QTest::newRow("negative") << QByteArray("-5") << false << std::optional<std::int64_t>();
        QTest::newRow("not a number") << QByteArray("yesterday") << false << std::optional<std::int64_t>();
        QTest::newRow("trailing text") << QByteArray("17s") << false << std::optional<std::int64_t>();
        QTest::newRow("too large") << QByteArray("99999999999999999999") << false << std::optional<std::int64_t>();
    }

    void sourceDateEpoch()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, accepted);
        QFETCH(std::optional<std::int64_t>, timestamp);
        if (value.isNull())
            qunsetenv("SOURCE_DATE_EPOCH");
        else
            qputenv("SOURCE_DATE_EPOCH", value);
        const Expected<std::optional<std::int64_t>> epoch = carvalis::sourceDateEpoch();
        const Expected<std::int64_t> time = studyTime();
        qunsetenv("SOURCE_DATE_EPOCH");
        QCOMPARE(epoch.ok(), accepted);
        QCOMPARE(time.ok(), accepted);
        if (!accepted) {
            QCOMPARE(epoch.problem().kind, ProblemKind::Usage);
            return;
        }
        QCOMPARE(*epoch, timestamp);
        if (timestamp)
            QCOMPARE(*time, *timestamp);
    }

    void timesAreWrittenInUtcWhateverTheLocale()
    {
        QCOMPARE(utcDateTime(0), std::string("1970-01-01 00:00:00 UTC"));
        QCOMPARE(utcDateTime(1714979289), std::string("2024-05-06 07:08:09 UTC"));
    }
};

QTEST_GUILESS_MAIN(TestStudyProvenance)
#include "tst_study_provenance.moc"
