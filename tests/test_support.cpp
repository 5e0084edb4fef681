#include "test_support.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>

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

void whenModalAppears(std::function<void(QWidget *)> action)
{
    QTimer::singleShot(0, [action]() {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            whenModalAppears(action);
            return;
        }
        action(modal);
    });
}

} // namespace testsupport
