#include "test_support.h"

#include "coproduct_record.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <clocale>

#include <zip.h>

namespace testsupport {

QString sourcePath(const QString &relative) { return QStringLiteral(CARVALIS_SOURCE_DIR "/") + relative; }

QString cliPath() { return QStringLiteral(CARVALIS_CLI_PATH); }

std::string readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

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
    QTimer::singleShot(triesLeft == 500 ? 0 : 10, [action, wanted, triesLeft]() {
        QWidget *modal = QApplication::activeModalWidget();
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
    m_answered << modal;
    if (m_answers.empty() || (m_answers.front().fits && !m_answers.front().fits(modal))) {
        unexpected << modal->windowTitle();
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        return;
    }
    // From a timer of its own: an answer that opens a nested modal window blocks
    // in it, and this timer must keep firing meanwhile.
    m_pending = true;
    QTimer::singleShot(0, &m_timer, [this, act = m_answers.front().act, modal = QPointer<QWidget>(modal)] {
        m_pending = false;
        if (modal)
            act(modal);
    });
    m_answers.pop_front();
}

void chooseFileInNextDialog(const QString &path)
{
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
    if (expected.isEmpty())
        return;
    const char *numeric = std::setlocale(LC_NUMERIC, nullptr);
    if (numeric == nullptr || !QByteArray(numeric).startsWith(expected))
        QFAIL(qPrintable(QString("the locale %1 is not installed (numeric locale: %2)")
                             .arg(QString::fromLatin1(expected), QString::fromLatin1(numeric ? numeric : "none"))));
    QCOMPARE(QLocale::system().decimalPoint(), QChar(','));
}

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

std::string databaseText(const std::vector<FixtureRecord> &records)
{
    std::string text;
    for (std::size_t f = 0; f < carvalis::titres.size(); ++f)
        text += std::string(f ? ";" : "") + carvalis::titres[f];
    text += "\r\n";
    for (const FixtureRecord &r : records) {
        std::string line = r.species + ";" + r.breed + ";" + r.category + ";" + r.rearing + ";" + r.coproduct + ";" +
                           r.destination + ";" + r.group + ";" + r.bw + ";" + r.water + ";" + r.dm + ";" +
                           r.lipids + ";" + r.proteins;
        for (const std::string &g : r.growth)
            line += ";" + g;
        line += ";" + r.emaint + ";" + r.value + ";" + r.carcassYield;
        text += line + "\r\n";
    }
    return text;
}

std::string databaseWithCoproduct(const std::string &coproduct)
{
    FixtureRecord r;
    r.coproduct = coproduct;
    r.bw = "100";
    return databaseText({r});
}

std::string randomBytes(std::size_t size)
{
    QRandomGenerator generator(20240611);
    std::string bytes(size, '\0');
    for (char &byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

CliRun runCliCommand(const QStringList &arguments)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(cliPath(), arguments);
    CliRun run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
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
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

} // namespace testsupport
