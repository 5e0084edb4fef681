// Fuzz target: opening a database, from the file on disk to the raw view's
// table, the grouped records and the species list. Opening takes a path, so
// each input is first written to a file of this process.

#include "properties.h"

#include "file_io.h"
#include "utf8_text.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace {

// One file per process, removed when the run ends.
struct InputFile {
    QString path = QDir::tempPath() + QStringLiteral("/carvalis-fuzz-open-%1.csv").arg(::getpid());
    ~InputFile() { QFile::remove(path); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const InputFile file;
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    if (const std::optional<carvalis::Problem> problem = carvalis::writeWholeFile(file.path, bytes)) {
        fuzzcheck::require("cannot write the input file " + carvalis::toUtf8(file.path) + ": " + problem->message);
    }
    fuzzcheck::require(fuzzcheck::checkOpenDatabase(bytes, file.path));
    return 0;
}
