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
#include <string>

#include <unistd.h>

using namespace carvalis;

// Registers std::optional<std::int64_t> with the meta-type system so that QTest::addColumn and
// QFETCH can carry it.
Q_DECLARE_METATYPE(std::optional<std::int64_t>)

class TestStudyProvenance : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // The hash is taken 16 MiB (2^24 bytes) at a time: files on either side of
    // a piece's end and of several pieces give the digests of their whole bytes,
    // worked out apart from this code (Python's hashlib, checked with sha256sum)
    // over the same letters, "abc...z" again and again.
    void databaseIdentity_data()
    {
        QTest::addColumn<qulonglong>("size");
        QTest::addColumn<QString>("sha256");
        // piece is 2^24 = 16777216 bytes, the size the comment above gives for each hashed piece.
        constexpr qulonglong piece = qulonglong{1} << 24;
        QTest::newRow("abc") << 3ull << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
        QTest::newRow("a byte short of a piece")
            << piece - 1 << "bc9729a77323cffa45b9f6daca5cc2c0e84a3ca65374e4c5a03f3e75f61f9476";
        QTest::newRow("one piece") << piece << "cf8089edfa56005be727f153e8ce232768b0c3f3f5b44552e30c990a40d5ae2c";
        QTest::newRow("a byte past a piece")
            << piece + 1 << "ebce8ec36af1cb9d403f2f6cd634aaf45cd1e734c84b3bda2160bcab17bf4845";
        QTest::newRow("three pieces and five bytes")
            << 3 * piece + 5 << "97155b1e18597218b4f43e509d960e5c81c8167b5f3c3aebe8949714d04f41b2";
    }
    void databaseIdentity()
    {
        QFETCH(qulonglong, size);
        QFETCH(QString, sha256);
        // Byte i is 'a' + i % 26, so the first three bytes are "abc" and byte 26 starts over at
        // 'a'.
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = char('a' + i % 26);
        const QString path = m_dir.filePath("letters.csv");
        testsupport::writeBytes(path, bytes);
        // Frees the buffer, up to about 48 MiB, before hashing the file.
        bytes = std::string();
        const Expected<DatabaseIdentity> identity = identifyDatabase(path);
        QVERIFY(identity.ok());
        // The file is removed once hashed, so these large files do not pile up in the temporary
        // directory.
        QFile::remove(path);
        QCOMPARE(identity->fileName, std::string("letters.csv"));
        QCOMPARE(identity->size, std::uint64_t{size});
        QCOMPARE(identity->sha256, sha256.toStdString());

        const Expected<DatabaseIdentity> missing = identifyDatabase(m_dir.filePath("none.csv"));
        QVERIFY(!missing.ok());
        // A missing file is reported as a File problem, not as a failure of the hash.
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
        // Both the bytes and the stamp are taken here. Every change below comes after this call.
        const Expected<OpenedDatabase> opened = openDatabase(path, 1);
        QVERIFY(opened.ok());
        // Waits 20 ms so that a rewrite leaves a later modification time even where the clock has
        // coarse steps.
        QVERIFY(::usleep(20'000) == 0); // a later modification time even on coarse clocks
        if (change == "rewrite") {
            std::string other = example;
            // Switches the last byte between newline and space, so the size stays the same while
            // one byte differs.
            other.back() = other.back() == '\n' ? ' ' : '\n';
            QFile file(path); // the same file, its bytes written over
            // ReadWrite without Truncate writes over the existing bytes of the same file instead
            // of making a new one.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QCOMPARE(file.write(other.data(), qint64(other.size())), qint64(other.size()));
        } else if (change == "append") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::Append));
            file.write("\n");
        } else if (change == "replace") {
            const QString other = m_dir.filePath("other.csv");
            testsupport::writeBytes(other, example);
            // rename puts a second file in place of the first under the same path, with the very
            // same bytes, so content alone could not show the change.
            QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0);
        }
        const Expected<DatabaseIdentity> identity = identifyOpenedDatabase(path, opened->stamp);
        // Only the unchanged row may be identified; each of the three changes must be refused.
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
        // Twenty nines exceed the largest std::int64_t, 9223372036854775807, so this value
        // overflows and must be refused.
        QTest::newRow("too large") << QByteArray("99999999999999999999") << false << std::optional<std::int64_t>();
    }

    void sourceDateEpoch()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, accepted);
        QFETCH(std::optional<std::int64_t>, timestamp);
        // A null value unsets the variable, while an empty one sets it to "", so both the unset
        // and the empty cases are tested.
        if (value.isNull())
            qunsetenv("SOURCE_DATE_EPOCH");
        else
            qputenv("SOURCE_DATE_EPOCH", value);
        const Expected<std::optional<std::int64_t>> epoch = carvalis::sourceDateEpoch();
        const Expected<std::int64_t> time = studyTime();
        // Cleared before any comparison, so a failing check cannot leave the variable set for
        // later rows or tests.
        qunsetenv("SOURCE_DATE_EPOCH");
        QCOMPARE(epoch.ok(), accepted);
        QCOMPARE(time.ok(), accepted);
        if (!accepted) {
            QCOMPARE(epoch.problem().kind, ProblemKind::Usage);
            return;
        }
        QCOMPARE(*epoch, timestamp);
        // When no timestamp is set, studyTime's value is not fixed, so only its success is
        // checked.
        if (timestamp)
            QCOMPARE(*time, *timestamp);
    }

    void timesAreWrittenInUtcWhateverTheLocale()
    {
        // Time 0 must print as the start of the epoch in UTC, whatever the local time zone or
        // locale.
        QCOMPARE(utcDateTime(0), std::string("1970-01-01 00:00:00 UTC"));
        QCOMPARE(utcDateTime(1714979289), std::string("2024-05-06 07:08:09 UTC"));
    }
};

QTEST_GUILESS_MAIN(TestStudyProvenance)
#include "tst_study_provenance.moc"
