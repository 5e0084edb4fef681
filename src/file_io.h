#pragma once
// Whole-file reading and writing of ordinary files; a folder, a pipe or a device
// is refused without being waited on or replaced. A file is written whole or not
// at all: the bytes go to a new file beside the target, which replaces it once
// every byte is on the disk. Problems are told in English whatever the locale.

#include "outcome.h"

#include <QByteArray>

#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QString;

namespace carvalis {

// A file's bytes in one block that is not cleared before the file is read into
// it: clearing, then overwriting, would touch every page twice.
class FileBytes {
public:
    FileBytes() = default;
    // Throws std::bad_alloc when the block cannot be had.
    static FileBytes ofSize(std::size_t size);

    char *data() { return m_data.get(); }
    const char *data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }
    std::string_view view() const { return std::string_view(m_data.get(), m_size); }
    // Keeps only the first `size` bytes (no more than it holds).
    void shorten(std::size_t size) { m_size = size < m_size ? size : m_size; }

private:
    struct Release {
        void operator()(char *p) const;
    };
    std::unique_ptr<char, Release> m_data;
    std::size_t m_size = 0;
};

// A file longer than `largest` bytes is refused before anything is set aside for
// it; so is a file that changes (in size or date) while it is read.
Expected<FileBytes> readFileBytes(const QString &path, std::size_t largest = std::numeric_limits<std::size_t>::max() / 2);
// The same, as a string.
Expected<std::string> readWholeFile(const QString &path,
                                    std::size_t largest = std::numeric_limits<std::size_t>::max() / 2);

// Returns the problem, in words for the user, when the file could not be written;
// the target is then left as it was. An existing target keeps its rights, owner
// and group. Where no file can be made beside it, or where it has other hard
// links, the target is written in place once the new bytes are all known: room
// for them is taken first, and SIGTERM, SIGINT and SIGHUP wait until it is
// written, whichever thread of the process they reach.
Outcome writeWholeFile(const QString &path, std::string_view bytes);

// A file written whole or not at all from pieces given in turn, so that the
// whole need not be in memory at once: the pieces go to a new file beside the
// target, which replaces it at commit() (owner, group and rights kept). Where
// writeWholeFile would write the target in place, the pieces are kept in memory
// and written at commit(). Destroyed without a commit, it leaves the target as
// it was and no file of its own. The first problem sticks: later calls return it.
class WholeFileWriter {
public:
    explicit WholeFileWriter(const QString &path);
    ~WholeFileWriter();
    WholeFileWriter(const WholeFileWriter &) = delete;
    WholeFileWriter &operator=(const WholeFileWriter &) = delete;

    Outcome append(std::string_view bytes);
    // Writes `last` after the pieces, then puts the file in place.
    Outcome commit(std::string_view last = {});

private:
    struct State;
    std::unique_ptr<State> m;
};

// Marks the file at `path` as the database that is open: writeWholeFile then
// refuses to replace it under any of its names. An empty path lifts the mark.
void protectFromOverwriting(const QString &path);

// Whether two paths name one file (by links, "..", another mount of the folder);
// false when either does not exist.
bool isSameFile(const QString &a, const QString &b);
// Whether the descriptor `fd` is open on the file at `path`, by any name of it;
// false when either cannot be looked at.
bool isSameFile(int fd, const QString &path);

// Opens /dev/null, read-only, on each of the standard descriptors 0, 1 and 2
// that is closed: the next file opened would otherwise take its number, and
// what is written to stderr (or stdout) would land in the middle of that file.
// A write to it fails as one to the closed descriptor did. Both programs call
// it first thing, before any file is opened.
void openClosedStandardDescriptors();

// Makes the process ignore SIGXFSZ (unless a handler of it is set), so that a
// write past the file-size limit fails like any other instead of ending the
// process: a write in place then puts the old bytes back, and the standard
// output tells its failure. Both programs call it first thing, before any file
// is written.
void ignoreFileSizeSignal();

// While one lives, the file or folder (with what it holds) at `path` is removed
// should the process be ended by SIGTERM, SIGINT or SIGHUP. Creating the first
// one also calls ignoreFileSizeSignal.
class RemovedOnSignal {
public:
    explicit RemovedOnSignal(const QByteArray &path, bool folder = false);
    ~RemovedOnSignal();
    RemovedOnSignal(const RemovedOnSignal &) = delete;
    RemovedOnSignal &operator=(const RemovedOnSignal &) = delete;

private:
    int m_slot;
};

// A folder of a new name for the scratch files of writing one file: beside the
// file that `path` names in the end, named `.carvalis-PID-N` like the file that
// writeWholeFile makes there, so that one pattern covers all that SIGKILL can
// leave of ours; in the system's temporary folder only where no folder can be
// made there. It and the files in it are removed when it is destroyed, and
// should the process be ended by SIGTERM, SIGINT or SIGHUP.
class ScratchFolder {
public:
    explicit ScratchFolder(const QString &path);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    // Good when the folder was made; otherwise why it was not.
    const Outcome &made() const { return m_made; }
    // The folder's path as the file system takes it; empty when none was made.
    const QByteArray &path() const { return m_path; }

private:
    QByteArray m_path;
    Outcome m_made;
    std::optional<RemovedOnSignal> m_removal;
};

// ---- Copying a finished file --------------------------------------------------

// Writes the bytes of the finished file at `source` to `path` as writeWholeFile
// would, whole or not at all, reading them in pieces of 64 KiB so that a large
// file (a workbook built in a scratch folder) never has to be in memory at once.
// Only where the target is written in place are its new bytes gathered first.
Outcome copyFileWhole(const QString &source, const QString &path);
// The same into a writer opened earlier: a caller that must know the target can
// be written before it makes the source (a workbook built beside it) opens the
// writer first.
Outcome copyFileInto(const QString &source, WholeFileWriter &out);

} // namespace carvalis
