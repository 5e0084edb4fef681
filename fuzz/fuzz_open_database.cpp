// Fuzz target: opening a database, from the file on disk to the raw view's
// table, the grouped records and the species list. Opening takes a path, so
// each input is first written to a scratch file of this process.

#include "properties.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace {

// One scratch path per process, in memory where the system allows (writing
// through the disk would cost more than the opening itself). The file lives only
// while one input is checked, so that a run stopped by a failure leaves nothing.
struct InputFile {
    QString path = (QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath()) +
                   QStringLiteral("/carvalis-fuzz-open-%1.csv").arg(::getpid());
    void write(std::string_view bytes) const
    {
        QFile file(path);
        const auto size = static_cast<qint64>(bytes.size());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes.data(), size) != size)
            fuzzcheck::require("cannot write the scratch file: " + file.errorString().toStdString());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const InputFile file;
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    file.write(bytes);
    const std::string failure = fuzzcheck::checkOpenDatabase(bytes, file.path);
    QFile::remove(file.path);
    fuzzcheck::require(failure);
    return 0;
}
