/*
 * Helpers for the test programs. They read and write files and zip packages, drive modal windows
 * from Qt timers, build database fixtures in the ';' and CR LF format, run the command-line tool
 * as a child process, and check openLCA packages for references that do not resolve. The modal
 * helpers poll QApplication::activeModalWidget, so they must be set up before the call that opens
 * the window, and their actions then run inside that window's event loop. databaseText writes what
 * linesOf and tableRows cut up again, so fixtures, CLI output and checks share one format.
 */
#include "test_support.h"

#include <QFileInfo>

#include "coproduct_record.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <clocale>

#include <zip.h>

namespace testsupport {

// CARVALIS_SOURCE_DIR and CARVALIS_CLI_PATH must expand to string literals, since the slash is
// joined to the first by literal concatenation.
QString sourcePath(const QString &relative) { return QStringLiteral(CARVALIS_SOURCE_DIR "/") + relative; }

QString cliPath() { return QStringLiteral(CARVALIS_CLI_PATH); }

// A missing or unreadable file gives an empty string, the same as an empty file.
std::string readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A file that cannot be opened is left as it was and no error is reported; otherwise its old
// contents are replaced.
void writeBytes(const QString &path, const std::string &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

namespace {

// Polls until a modal widget that `wanted` accepts is active.
void pollForModal(std::function<void(QWidget *)> action, std::function<bool(QWidget *)> wanted, int triesLeft)
{
    // Every caller passes 500, so the first try runs on the next event loop pass and later ones 10
    // ms apart, which means a window is looked for for about five seconds before the warning.
    QTimer::singleShot(triesLeft == 500 ? 0 : 10, [action, wanted, triesLeft]() {
        QWidget *modal = QApplication::activeModalWidget();
        // A modal that `wanted` turns down, such as a message box while a file dialog is sought,
        // keeps the polling going instead of ending it.
        if (modal != nullptr && wanted(modal)) {
            action(modal);
        } else if (triesLeft > 0) {
            pollForModal(action, wanted, triesLeft - 1);
        } else {
            qWarning("no modal widget appeared");
        }
    });
}

} // namespace

void whenModalAppears(std::function<void(QWidget *)> action)
{
    pollForModal(std::move(action), [](QWidget *) { return true; }, 500);
}

ModalScript::ModalScript(std::deque<ModalAnswer> answers) : m_answers(std::move(answers))
{
    // The connection has no context object, so it lasts as long as m_timer; m_timer is a member,
    // so poll never runs after the script is destroyed. The 5 ms interval sets how quickly a
    // window is seen.
    QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
    m_timer.start(5);
}

void ModalScript::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    // A window already answered can stay up for a moment, e.g. the file dialog
    // while the question it asked closes.
    if (m_pending || modal == nullptr || !modal->isVisible() || m_answered.contains(modal))
        return;
    // The window is recorded before its answer is checked, so each window is judged once. A window
    // that no answer fits is counted in `unexpected` only once, even if it stays up after
    // reject().
    m_answered << modal;
    // An answer without a `fits` test takes whatever window comes next. Once the deque is empty,
    // every further window is unexpected.
    if (m_answers.empty() || (m_answers.front().fits && !m_answers.front().fits(modal))) {
        unexpected << modal->windowTitle();
        // Only a QDialog can be rejected here; any other modal widget is recorded but left open.
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        return;
    }
    // From a timer of its own: an answer that opens a nested modal window blocks
    // in it, and this timer must keep firing meanwhile.
    m_pending = true;
    // The action is copied before pop_front. The window is held as a QPointer, so one that closes
    // in the meantime is skipped. The single shot belongs to m_timer, so it is dropped with the
    // script. m_pending is cleared before act runs, so polling resumes while act blocks in a
    // nested window.
    QTimer::singleShot(0, &m_timer, [this, act = m_answers.front().act, modal = QPointer<QWidget>(modal)] {
        m_pending = false;
        if (modal)
            act(modal);
    });
    m_answers.pop_front();
}

void chooseFileInNextDialog(const QString &path)
{
    // The `wanted` test accepts only a QFileDialog, so the cast here cannot give null.
    pollForModal([path](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(path);
        // accept() is protected in QFileDialog; it is still a slot.
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    }, [](QWidget *modal) { return qobject_cast<QFileDialog *>(modal) != nullptr; }, 500);
}

void answerNextBox(BoxSeen &seen, const QString &press)
{
    // `seen` is captured by reference, so it must still exist when the box appears; it is filled
    // then, not when this function returns.
    pollForModal([&seen, press](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.informative = box->informativeText();
        seen.detailed = box->detailedText();
        seen.buttons.clear();
        QAbstractButton *target = nullptr;
        for (QAbstractButton *button : box->buttons()) {
            seen.buttons << button->text();
            // The first button whose text matches is pressed. If none matches, the box is
            // rejected, and seen.buttons still lists every button it had.
            if (target == nullptr && (press.isEmpty() || button->text() == press))
                target = button;
        }
        if (target != nullptr)
            target->click();
        else
            box->reject();
    }, [](QWidget *modal) { return qobject_cast<QMessageBox *>(modal) != nullptr; }, 500);
}

void verifyRequestedLocale()
{
    const QByteArray expected = qgetenv("CARVALIS_EXPECT_LOCALE");
    // With the variable unset there is nothing to check, so runs that ask for no locale pass.
    if (expected.isEmpty())
        return;
    const char *numeric = std::setlocale(LC_NUMERIC, nullptr);
    // The comparison is by prefix, so a requested fr_FR also matches a name such as fr_FR.UTF-8.
    if (numeric == nullptr || !QByteArray(numeric).startsWith(expected))
        QFAIL(qPrintable(QString("the locale %1 is not installed (numeric locale: %2)")
                             .arg(QString::fromLatin1(expected), QString::fromLatin1(numeric ? numeric : "none"))));
    // Qt's system locale must also use a comma as its decimal point; the C numeric locale alone is
    // not enough.
    QCOMPARE(QLocale::system().decimalPoint(), QChar(','));
}

// Each entry is read whole into a string sized from zip_stat. A path that is not a zip gives an
// empty map, as an empty zip does.
Package readPackage(const QString &path)
{
    Package parts;
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return parts;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        std::string bytes(stat.size, '\0');
        zip_file_t *file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        zip_fread(file, bytes.data(), stat.size);
        zip_fclose(file);
        // Entries are keyed by their name in the zip, such as xl/worksheets/sheet3.xml.
        parts[stat.name] = bytes;
    }
    zip_close(archive);
    return parts;
}

QStringList entries(const QComboBox *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->itemText(i);
    return out;
}

carvalis::CoproductRecord recordOf(const FixtureRecord &f)
{
    using namespace carvalis;
    // The twelve text fields come first, in the order that CoproductRecord's aggregate initializer
    // takes them.
    CoproductRecord r{f.species, f.breed, f.category, f.rearing, f.coproduct, f.destination, f.group,
                      f.bw, f.water, f.dm, f.lipids, f.proteins};
    // growth has 11 values, so they fill the slots GompertzCoeff to GompertzCoeff + 10.
    for (std::size_t g = 0; g < f.growth.size(); ++g)
        r[GompertzCoeff + g] = f.growth[g];
    r[EnergyForMaint] = f.emaint;
    r[Value] = f.value;
    r[CarcassYield] = f.carcassYield;
    return r;
}

FixtureRecord fixtureCoproduct(const char *name, const char *destination, const char *bw, const char *lipids,
                               const char *proteins, const char *emaint, const char *value)
{
    // Only the seven given fields differ from FixtureRecord's defaults; species, growth and the
    // rest stay those of the reference animal.
    FixtureRecord r;
    r.coproduct = name;
    r.destination = destination;
    r.bw = bw;
    r.lipids = lipids;
    r.proteins = proteins;
    r.emaint = emaint;
    r.value = value;
    return r;
}

std::string databaseText(const std::vector<FixtureRecord> &records)
{
    std::string text;
    // `f ? ";" : ""` puts the separator before every title except the first.
    for (std::size_t f = 0; f < carvalis::titres.size(); ++f)
        text += std::string(f ? ";" : "") + carvalis::titres[f];
    text += "\r\n";
    for (const FixtureRecord &r : records) {
        std::string line = r.species + ";" + r.breed + ";" + r.category + ";" + r.rearing + ";" + r.coproduct + ";" +
                           r.destination + ";" + r.group + ";" + r.bw + ";" + r.water + ";" + r.dm + ";" +
                           r.lipids + ";" + r.proteins;
        for (const std::string &g : r.growth)
            line += ";" + g;
        // After the eleven growth fields come emaint, value and carcassYield, in that order.
        line += ";" + r.emaint + ";" + r.value + ";" + r.carcassYield;
        text += line + "\r\n";
    }
    return text;
}

std::string databaseWithCoproduct(const std::string &coproduct)
{
    FixtureRecord r;
    r.coproduct = coproduct;
    // bw is set to 100 and every other field keeps its default, so the co-product name is the only
    // thing under test.
    r.bw = "100";
    return databaseText({r});
}

std::string randomBytes(std::size_t size)
{
    // The seed is fixed, so every run gets the same bytes, each drawn from 0 to 255.
    QRandomGenerator generator(20240611);
    std::string bytes(size, '\0');
    for (char &byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

CliRun runCliCommand(const QStringList &arguments) { return runInFolder(QString(), cliPath(), arguments); }

CliRun runInFolder(const QString &folder, const QString &program, const QStringList &arguments)
{
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The CLI's own folder goes first on PATH, so a program such as a shell script finds
    // carvalis-cli by name before any other copy.
    environment.insert("PATH", QFileInfo(cliPath()).absolutePath() + ":" + environment.value("PATH"));
    process.setProcessEnvironment(environment);
    // A child that reads its input sees end of file at once instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    CliRun run;
    // The limit is 120000 ms. A child still running then is killed, and the run keeps status -1
    // with no output.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // Output is read before the exit status is checked, so a run that crashed still keeps what it
    // printed.
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    if (process.exitStatus() == QProcess::NormalExit)
        run.status = process.exitCode();
    return run;
}

// The records of a text in the database format, each without its CR LF.
std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Text after the last CR LF is dropped: "a\r\nb" gives only "a".
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::vector<std::vector<std::string>> tableRows(const std::string &out)
{
    std::vector<std::vector<std::string>> rows;
    const std::vector<std::string> lines = linesOf(out);
    // The loop starts at 1 to skip the header. The piece after the last ';' is pushed as well, so
    // "a;;b" gives three fields (a, empty, b), and a line with no ';' gives one field.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t end; (end = lines[i].find(';', start)) != std::string::npos; start = end + 1)
            fields.push_back(lines[i].substr(start, end - start));
        fields.push_back(lines[i].substr(start));
        rows.push_back(std::move(fields));
    }
    return rows;
}

OlcaPackage readOlcaPackage(const QString &path)
{
    OlcaPackage package;
    for (const auto &[name, bytes] : readPackage(path)) {
        const QString entry = QString::fromStdString(name);
        const QByteArray raw = QByteArray::fromStdString(bytes);
        // An entry that is not a JSON object parses to an empty object, but its bytes are still
        // kept in raw.
        const QJsonObject json = QJsonDocument::fromJson(raw).object();
        if (entry == "olca-schema.json")
            package.schema = json;
        else
            package.entries[entry] = json;
        package.raw[entry] = raw;
    }
    return package;
}

std::vector<QJsonObject> entitiesIn(const OlcaPackage &package, const QString &folder)
{
    std::vector<QJsonObject> found;
    for (const auto &[name, json] : package.entries)
        if (name.startsWith(folder + "/"))
            found.push_back(json);
    return found;
}

namespace {

// openLCA's reference data as its own database template holds it: the flow
// properties and units that a package may name without holding them, by @id and name.
const std::map<QString, QString> kOlcaReferenceData = {
    {"93a60a56-a3c8-11da-a746-0800200b9a66", "Mass"},
    {"20aadc24-a391-41cf-b340-3e4529f44bde", "kg"},
    {"01846770-4cfe-4a25-8ad9-919d8d378345", "Number of items"},
    {"6dabe201-aaac-4509-92f0-d00c26cb72ab", "Item(s)"},
};

// Every object below the top level that carries an @id: the references.
void collectReferences(const QJsonValue &value, bool top, std::vector<QJsonObject> &out)
{
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray())
            collectReferences(element, false, out);
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        // `top` marks the data set itself, whose own @id is not a reference. Members of a
        // reference are searched too, so references nested inside references also count.
        if (!top && object.contains("@id"))
            out.push_back(object);
        for (const QJsonValue &member : object)
            collectReferences(member, false, out);
    }
}

bool resolves(const QJsonObject &ref, const std::map<QString, QJsonObject> &packaged)
{
    const QString id = ref["@id"].toString();
    // An @id from the reference data needs only its name to match. Any other @id must name a
    // packaged data set with the same @type and name, so a reference with the right @id but
    // another name is unresolved.
    if (const auto reference = kOlcaReferenceData.find(id); reference != kOlcaReferenceData.end())
        return ref["name"].toString() == reference->second;
    const auto target = packaged.find(id);
    return target != packaged.end() && ref["@type"] == target->second["@type"] && ref["name"] == target->second["name"];
}

} // namespace

QStringList unresolvedReferences(const OlcaPackage &package, std::size_t &seen)
{
    std::map<QString, QJsonObject> packaged;
    // If two data sets share an @id, the one whose entry name sorts last is kept.
    for (const auto &[name, json] : package.entries)
        packaged[json["@id"].toString()] = json;
    QStringList unresolved;
    // `seen` is reset here, then every reference of every entry is added to it, whether it
    // resolves or not.
    seen = 0;
    for (const auto &[name, json] : package.entries) {
        std::vector<QJsonObject> refs;
        collectReferences(json, true, refs);
        for (const QJsonObject &ref : refs)
            if (!resolves(ref, packaged))
                unresolved << name + " -> " + ref["@id"].toString();
        seen += refs.size();
    }
    return unresolved;
}

std::vector<QJsonObject> factorsOfType(const QJsonObject &process, const QString &type)
{
    std::vector<QJsonObject> factors;
    // A factor without allocationType reads as empty text, so it matches only an empty `type`;
    // matches keep the order of the process's array.
    for (const QJsonValue &factor : process["allocationFactors"].toArray())
        if (factor.toObject()["allocationType"].toString() == type)
            factors.push_back(factor.toObject());
    return factors;
}

std::vector<QJsonObject> outputsOf(const QJsonObject &process)
{
    std::vector<QJsonObject> found;
    // An exchange without isInput reads as false, so it counts as an output.
    for (const QJsonValue &exchange : process["exchanges"].toArray())
        if (!exchange.toObject()["isInput"].toBool())
            found.push_back(exchange.toObject());
    return found;
}

} // namespace testsupport
