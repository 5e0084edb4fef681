// Fuzz target: the workbook export, from the texts of an item to the package on
// disk, which must be well-formed and give every text back as it was.

#include "properties.h"

#include <QDir>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString path =
        (QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath()) +
        QStringLiteral("/carvalis-fuzz-workbook-%1.xlsx").arg(::getpid());
    fuzzcheck::require(fuzzcheck::checkWorkbook(std::string_view(reinterpret_cast<const char *>(data), size), path));
    return 0;
}
