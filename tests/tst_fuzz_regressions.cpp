// Replays the inputs kept under fuzz/ through every check of the fuzz targets:
// the inputs that once broke a parser (fuzz/regressions/) and the seed corpora.
// Each file goes through all the entry points, whichever target it came from.

#include "../fuzz/properties.h"
#include "test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include <string>
#include <utility>
#include <vector>

class TestFuzzRegressions : public QObject {
    Q_OBJECT

private slots:
    void keepsEveryProperty_data();
    void keepsEveryProperty();

private:
    QTemporaryDir m_dir;
};

void TestFuzzRegressions::keepsEveryProperty_data()
{
    QTest::addColumn<QString>("path");
    const QDir fuzz(testsupport::sourcePath("fuzz"));
    QStringList paths;
    for (const QString &folder : {QStringLiteral("regressions"), QStringLiteral("corpus")}) {
        QDirIterator files(fuzz.filePath(folder), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            paths << files.next();
    }
    paths.sort();
    QVERIFY2(!paths.isEmpty(), "no input files under fuzz/");
    for (const QString &path : paths)
        QTest::newRow(qPrintable(fuzz.relativeFilePath(path))) << path;
}

void TestFuzzRegressions::keepsEveryProperty()
{
    QFETCH(QString, path);
    const std::string bytes = testsupport::readBytes(path);
    const std::vector<std::pair<const char *, std::string>> checks = {
        {"record reader", fuzzcheck::checkRecordReader(bytes)},
        {"table-data reader", fuzzcheck::checkTableData(bytes)},
        {"number syntax", fuzzcheck::checkNumberText(bytes)},
        {"shortest round-trip form", fuzzcheck::checkDoublesOf(bytes)},
        {"opening", fuzzcheck::checkOpenDatabase(bytes, path)},
        {"workbook export", fuzzcheck::checkWorkbook(bytes, m_dir.filePath("workbook.xlsx"))},
    };
    for (const auto &[entryPoint, failure] : checks)
        QVERIFY2(failure.empty(), (std::string(entryPoint) + ": " + failure).c_str());
}

QTEST_GUILESS_MAIN(TestFuzzRegressions)
#include "tst_fuzz_regressions.moc"
