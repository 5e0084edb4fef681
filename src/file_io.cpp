#include "file_io.h"

#include "utf8_text.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace carvalis {

Expected<std::string> readWholeFile(const QString &path)
{
    if (path.isEmpty())
        return Problem{"no file was given"};
    if (QFileInfo(path).isDir())
        return Problem{"this is a folder, not a file"};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Problem{"the file cannot be opened: " + toUtf8(file.errorString())};
    std::string bytes;
    // Read straight into the final buffer: a database may be hundreds of megabytes.
    const qint64 expected = file.size();
    if (expected > 0)
        bytes.reserve(static_cast<std::size_t>(expected));
    char chunk[1 << 16];
    for (;;) {
        const qint64 got = file.read(chunk, sizeof chunk);
        if (got < 0)
            return Problem{"the file cannot be read: " + toUtf8(file.errorString())};
        if (got == 0)
            break;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
}

std::optional<Problem> writeWholeFile(const QString &path, std::string_view bytes)
{
    if (path.isEmpty())
        return Problem{"no file was given"};
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Problem{"the file cannot be created: " + toUtf8(file.errorString())};
    const qint64 size = static_cast<qint64>(bytes.size());
    if (file.write(bytes.data(), size) != size) {
        const std::string reason = toUtf8(file.errorString());
        file.cancelWriting();
        return Problem{"the file cannot be written: " + reason};
    }
    if (!file.commit())
        return Problem{"the file cannot be written: " + toUtf8(file.errorString())};
    return std::nullopt;
}

} // namespace carvalis
