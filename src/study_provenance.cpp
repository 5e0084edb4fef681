#include "study_provenance.h"

#include "cli_settings.h"
#include "errors.h"
#include "file_io.h"
#include "utf8_text.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QString>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#ifndef CARVALIS_VERSION
#define CARVALIS_VERSION "0.0.0"
#endif

namespace carvalis {

std::optional<FileStamp> fileStamp(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return FileStamp{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                     static_cast<std::uint64_t>(status.st_size),
                     std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec};
}

Expected<DatabaseIdentity> identifyDatabase(const QString &path)
{
    const Expected<FileBytes> bytes = readFileBytes(path);
    if (!bytes)
        return bytes.problem();
    return identifyBytes(path, bytes->view());
}

DatabaseIdentity identifyBytes(const QString &path, std::string_view bytes)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // QByteArray and addData count in int: the file goes in pieces.
    constexpr std::size_t kPiece = std::size_t{1} << 24;
    for (std::size_t at = 0; at < bytes.size(); at += kPiece)
        hash.addData(bytes.data() + at, static_cast<int>(std::min(kPiece, bytes.size() - at)));
    return DatabaseIdentity{toUtf8(QFileInfo(path).fileName()), bytes.size(), hash.result().toHex().toStdString()};
}

Expected<DatabaseIdentity> identifyOpenedDatabase(const QString &path, const FileStamp &opened)
{
    const Problem changed{"the database file has changed since it was opened: open it again",
                          0, ProblemKind::File};
    if (fileStamp(path) != opened)
        return changed;
    Expected<DatabaseIdentity> identity = identifyDatabase(path);
    // A write while the file was hashed shows in its stamp afterwards.
    if (identity && fileStamp(path) != opened)
        return changed;
    return identity;
}

std::string_view carvalisVersion() { return CARVALIS_VERSION; }

Expected<std::optional<std::int64_t>> sourceDateEpoch()
{
    // Set but empty counts as not set, as shells make it by `SOURCE_DATE_EPOCH= cmd`.
    const QByteArray value = qgetenv("SOURCE_DATE_EPOCH");
    if (value.isEmpty())
        return std::optional<std::int64_t>();
    // Read as every number given to the tool is.
    const std::string text = value.toStdString();
    const std::optional<std::uint64_t> seconds =
        wholeInNumberSyntax(text, 0, std::numeric_limits<std::uint64_t>::max());
    if (!seconds)
        return Problem{"SOURCE_DATE_EPOCH is not a whole number of seconds since 1970: " + quotedForMessage(text), 0,
                       ProblemKind::Usage};
    // Every output writes its date with a four-digit year; a later time would
    // be written wrong (a five-digit year, an empty date, or wrapped to 1969).
    if (*seconds > static_cast<std::uint64_t>(kLastSecondOf9999))
        return Problem{"SOURCE_DATE_EPOCH is past the last time a four-digit year holds, " +
                           std::to_string(kLastSecondOf9999) + " (9999-12-31 23:59:59 UTC): " + quotedForMessage(text),
                       0, ProblemKind::Usage};
    return std::optional<std::int64_t>(static_cast<std::int64_t>(*seconds));
}

Expected<std::int64_t> studyTime()
{
    const Expected<std::optional<std::int64_t>> fixed = sourceDateEpoch();
    if (!fixed)
        return fixed.problem();
    return fixed->value_or(QDateTime::currentSecsSinceEpoch());
}

std::string utcDateTime(std::int64_t secondsSince1970)
{
    // Written from the fields, not through a format string, which follows the locale's digits.
    const QDateTime time = QDateTime::fromSecsSinceEpoch(secondsSince1970, Qt::UTC);
    const QDate date = time.date();
    const QTime clock = time.time();
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", date.year(), date.month(), date.day(),
                  clock.hour(), clock.minute(), clock.second());
    return text;
}

} // namespace carvalis
