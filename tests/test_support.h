#pragma once
// Helpers shared by the test programs.

#include "coproduct_record.h"
#include "outcome.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QStringList>
#include <QTest>

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QWidget;
class QMessageBox;

// A failed QCOMPARE of two std::string shows both texts, escaped as QByteArray's
// are, rather than no values at all.
namespace QTest {
template <>
inline char *toString(const std::string &text)
{
    return toPrettyCString(text.data(), int(text.size()));
}
} // namespace QTest

namespace testsupport {

// The problem of an operation that failed, or nothing when it succeeded.
inline std::optional<carvalis::Problem> problemOf(const carvalis::Outcome &outcome)
{
    return outcome ? std::nullopt : std::optional<carvalis::Problem>(outcome.problem());
}

// Path of a file in the source tree, e.g. "examples/demo-database.csv".
QString sourcePath(const QString &relative);
// Path of the built command-line tool.
QString cliPath();

std::string readBytes(const QString &path);
void writeBytes(const QString &path, const std::string &bytes);

// Runs `action` on the next modal widget to appear (found from a zero-delay
// timer, retried for a few seconds), e.g. to pick a file or press a button.
void whenModalAppears(std::function<void(QWidget *)> action);

// One answer to a modal window: `act` runs on it when `fits` accepts it (any
// window when no test is given).
struct ModalAnswer {
    ModalAnswer(std::function<void(QWidget *)> act) : act(std::move(act)) {}
    ModalAnswer(std::function<bool(QWidget *)> fits, std::function<void(QWidget *)> act)
        : fits(std::move(fits)), act(std::move(act))
    {
    }
    std::function<bool(QWidget *)> fits;
    std::function<void(QWidget *)> act;
};

// Answers the modal windows that one click opens, in turn, from a timer that
// lives only as long as the script: an answer left unused cannot catch a window
// of a later test, and a window that no answer fits is recorded and closed, so
// that it fails the test instead of blocking it.
class ModalScript {
public:
    explicit ModalScript(std::deque<ModalAnswer> answers);
    bool finished() const { return m_answers.empty(); }
    QStringList unexpected;

private:
    void poll();

    std::deque<ModalAnswer> m_answers;
    QList<QPointer<QWidget>> m_answered;
    bool m_pending = false;
    QTimer m_timer;
};

// Answers the next file dialog with `path` (an empty path cancels it).
void chooseFileInNextDialog(const QString &path);

// What a message box showed, and the texts of its buttons.
struct BoxSeen {
    QString title, text, informative, detailed;
    QStringList buttons;
};
// Records the next message box and presses its button with the given text
// (the first button when `press` is empty).
void answerNextBox(BoxSeen &seen, const QString &press = QString());

// Fails the test when the locale that the run asked for (CARVALIS_EXPECT_LOCALE,
// e.g. fr_FR) is not the process's numeric locale, so that a missing locale
// cannot make a locale run pass unseen. Call it from initTestCase.
void verifyRequestedLocale();

// The parts of a zip package (an .xlsx workbook) by name; empty when it is not a zip.
using Package = std::map<std::string, std::string>;
Package readPackage(const QString &path);

// The texts of a list's entries, in order.
QStringList entries(const QComboBox *list);

// A database record with defaults for every field: a bovine co-product with the
// reference growth parameters; tests override the fields they are about.
struct FixtureRecord {
    std::string species = "Bovine", breed = "Charolaise", category = "Boeuf", rearing = "Pasture";
    std::string coproduct = "Meat", destination = "Human food", group = "Carcass";
    std::string bw = "50", water = "70", dm = "30", lipids = "20", proteins = "20";
    std::array<std::string, 11> growth = {"0.012", "50", "1000", "742", "0.06", "0.3",
                                          "0.45",  "3",  "55.352", "49.167", "0.17"};
    std::string emaint = "0.5", value = "900", carcassYield = "0.53";
};
// The record as the calculation takes it.
carvalis::CoproductRecord recordOf(const FixtureRecord &fixture);
// A co-product of the reference animal with the fields that its allocations
// depend on.
FixtureRecord fixtureCoproduct(const char *name, const char *destination, const char *bw, const char *lipids,
                               const char *proteins, const char *emaint, const char *value);
// Header and records in the file format (';', CR LF; no quoting needed in fixtures).
std::string databaseText(const std::vector<FixtureRecord> &records);

// A database of one computable record whose co-product name is `coproduct`.
std::string databaseWithCoproduct(const std::string &coproduct);

// `size` bytes of noise, the same on every run.
std::string randomBytes(std::size_t size);

// What one run of carvalis-cli gave: its exit status (-1 when it crashed or did
// not end within two minutes), standard output and standard error.
struct CliRun {
    int status = -1;
    std::string out, err;
};
CliRun runCliCommand(const QStringList &arguments);
// Any program run the same way, in `folder` (the test's own when empty), with
// carvalis-cli found by its name on the PATH as a shell finds it.
CliRun runInFolder(const QString &folder, const QString &program, const QStringList &arguments);

// The records of a text in the database format, each without its CR LF.
std::vector<std::string> linesOf(const std::string &text);
// A ';'-separated output's rows below its header, cut into fields (no quoting).
std::vector<std::vector<std::string>> tableRows(const std::string &out);

// An openLCA package read back with Qt's JSON reader: olca-schema.json, and
// every other entry's JSON by its name in the zip; `raw` holds every entry's bytes.
struct OlcaPackage {
    QJsonObject schema;
    std::map<QString, QJsonObject> entries;
    std::map<QString, QByteArray> raw;
};
OlcaPackage readOlcaPackage(const QString &path);

// The data sets of one folder of the package ("processes", "flows").
std::vector<QJsonObject> entitiesIn(const OlcaPackage &package, const QString &folder);

// The references of the package that an import could not link: to one of its
// data sets (by @id, with that data set's @type and name) or to openLCA's
// reference data (by @id, with its name); each as "ENTRY -> @id". `seen`
// counts every reference.
QStringList unresolvedReferences(const OlcaPackage &package, std::size_t &seen);

// A process's allocation factors of one type ("CAUSAL_ALLOCATION"...), in order.
std::vector<QJsonObject> factorsOfType(const QJsonObject &process, const QString &type);
// A process's output exchanges, in order.
std::vector<QJsonObject> outputsOf(const QJsonObject &process);

} // namespace testsupport
