#include "file_io.h"

#include <QDir>
#include <QFile>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <optional>
#include <pthread.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// POSIX calls rather than QFile and QSaveFile: a reading must not wait on a pipe
// that nobody writes to, and a failed write (a full disk) must never pass for a
// good one, which Qt's buffered devices do not always report.

namespace carvalis {
namespace {

// The reason for the last failed call, in English whatever the locale.
std::string reason(int error)
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    if (const char *text = strerrordesc_np(error))
        return text;
#endif
    return std::strerror(error);
}

Problem failure(const char *what, int error)
{
    return Problem{std::string(what) + ": " + reason(error), 0, ProblemKind::File};
}

// A problem of the file itself, not of its data.
Problem fileProblem(std::string message) { return Problem{std::move(message), 0, ProblemKind::File}; }

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    Descriptor() : m_fd(-1) {}
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Closes now, so that an error of the close itself can be told.
    int close()
    {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

// read(), again when a signal interrupts it.
ssize_t readSome(int fd, char *into, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::read(fd, into, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

Outcome writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return failure("the file cannot be written", written < 0 ? errno : ENOSPC);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// The file that a path names in the end: a link is followed, so that the link
// stays. A link that leads to no file is refused rather than written through:
// that would create a file wherever it points, a place whoever made the link
// chose, and replacing the link instead would break what it was made for.
Expected<QByteArray> finalTarget(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat link {};
    if (::lstat(name.constData(), &link) != 0 || !S_ISLNK(link.st_mode))
        return name;
    const std::unique_ptr<char, decltype(&std::free)> target(::realpath(name.constData(), nullptr), &std::free);
    if (target)
        return QByteArray(target.get());
    if (errno == ENOENT || errno == ENOTDIR)
        return fileProblem("this is a symbolic link to a file that does not exist: it is left as it is");
    return failure("the symbolic link cannot be followed", errno);
}

// Makes with `make` an entry of a new name beside the target, `.carvalis-PID-N`,
// and puts that name in `name`; `make` returns -1 and sets errno when it fails.
// The name is short whatever the target's, so that any target name the folder
// takes will do, and one pattern covers every file of ours that SIGKILL leaves.
template <class Make>
int makeBeside(const QByteArray &target, QByteArray &name, const Make &make)
{
    const int slash = target.lastIndexOf('/');
    const QByteArray stem =
        target.left(slash + 1) + ".carvalis-" + QByteArray::fromStdString(std::to_string(::getpid())) + '-';
    for (int attempt = 0;; ++attempt) {
        name = stem + QByteArray::fromStdString(std::to_string(attempt));
        const int made = make(name.constData());
        if (made >= 0 || errno != EEXIST || attempt == 99)
            return made;
    }
}

// Creates a file of a new name beside the target, with the rights that a new
// file gets (the umask applies); `name` receives its name.
int createBeside(const QByteArray &target, QByteArray &name)
{
    return makeBeside(target, name, [](const char *file) {
        return ::open(file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    });
}

// Makes the renaming last through a power cut, where the system allows it.
void syncFolderOf(const QByteArray &target)
{
    const int slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    Descriptor fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

// The files to remove on an end signal. The handler may only read what is
// complete: a slot is taken, filled, then marked ready.
struct RemovalSlot {
    enum State { Free, Filling, Ready };
    std::atomic<int> state{Free};
    bool folder = false;
    char path[PATH_MAX] = {};
};
std::array<RemovalSlot, 16> removalSlots;

// Removes what a folder holds, with system calls only, as a signal handler may.
void emptyFolder(const char *path)
{
    const int folder = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    alignas(8) char buffer[4096];
    for (long n; (n = ::syscall(SYS_getdents64, folder, buffer, sizeof buffer)) > 0;) {
        for (long at = 0; at < n;) {
            // struct linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
            unsigned short length;
            std::memcpy(&length, buffer + at + 16, sizeof length);
            const char *name = buffer + at + 19;
            if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
                ::unlinkat(folder, name, 0);
            at += length;
        }
    }
    ::close(folder);
}

// What each end signal did before the handler was installed: it does so again
// once our files are gone.
constexpr std::array<int, 3> kEndSignals = {SIGTERM, SIGINT, SIGHUP};
std::array<struct sigaction, kEndSignals.size()> previousActions;

// A signal goes to whichever thread does not hold it off: the window's, or a
// worker of `compute --jobs`. So the handler, whatever thread runs it, ends the
// process only while no write is under way; otherwise the last write to end
// does. endGate counts the writes under way in its low bits; kEnding is set
// once an end signal came, after which no write starts.
constexpr unsigned kEnding = 1u << 31;
std::atomic<unsigned> endGate{0};
std::atomic<int> pendingEndSignal{0};
static_assert(std::atomic<unsigned>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "a signal handler may only use lock-free atomics");

// Removes our files, then lets the signal do what it did before the handler
// was installed. Only system calls and lock-free atomics, as a handler may.
void endProcess(int signal)
{
    const int savedErrno = errno;
    for (RemovalSlot &slot : removalSlots) {
        if (slot.state.load() != RemovalSlot::Ready)
            continue;
        if (slot.folder) {
            emptyFolder(slot.path);
            ::rmdir(slot.path);
        } else {
            ::unlink(slot.path);
        }
    }
    for (std::size_t i = 0; i < kEndSignals.size(); ++i)
        if (kEndSignals[i] == signal)
            ::sigaction(signal, &previousActions[i], nullptr);
    errno = savedErrno;
    // In the handler, delivered once it returns; elsewhere, at once.
    ::raise(signal);
}

void onEndSignal(int signal)
{
    pendingEndSignal.store(signal);
    if ((endGate.fetch_or(kEnding) & ~kEnding) == 0)
        endProcess(signal);
}

// A signal that the process ignores (as under nohup) stays ignored; any other
// end signal removes our files first, then does what it did before.
void installSignalHandlers()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
            if (::sigaction(kEndSignals[i], nullptr, &previousActions[i]) != 0 ||
                previousActions[i].sa_handler == SIG_IGN)
                continue;
            struct sigaction handler {};
            handler.sa_handler = onEndSignal;
            // A thread that the handler interrupts goes on with its work.
            handler.sa_flags = SA_RESTART;
            sigemptyset(&handler.sa_mask);
            ::sigaction(kEndSignals[i], &handler, nullptr);
        }
        ignoreFileSizeSignal();
    });
}

// While one lives, in any thread, an end signal waits: the process ends once
// the last of them is gone, so never in the middle of what it guards. The
// signals are held off in its own thread too, so that its system calls are not
// interrupted. A write in place, and making a file or folder and marking it for
// removal, go under one.
class EndSignalsWait {
public:
    EndSignalsWait()
    {
        installSignalHandlers();
        sigset_t held;
        sigemptyset(&held);
        for (int signal : kEndSignals)
            sigaddset(&held, signal);
        pthread_sigmask(SIG_BLOCK, &held, &m_previous);
        m_ending = (endGate.fetch_add(1) & kEnding) != 0;
    }
    ~EndSignalsWait()
    {
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
        if (endGate.fetch_sub(1) == (kEnding | 1))
            endProcess(pendingEndSignal.load());
    }
    EndSignalsWait(const EndSignalsWait &) = delete;
    EndSignalsWait &operator=(const EndSignalsWait &) = delete;

    // An end signal came before: the process is ending, and nothing should start.
    bool ending() const { return m_ending; }

private:
    sigset_t m_previous;
    bool m_ending = false;
};

// The file marked by protectFromOverwriting, if any.
struct ProtectedFile {
    std::mutex mutex;
    bool set = false;
    dev_t device = 0;
    ino_t inode = 0;

    bool is(const struct stat &info)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return set && info.st_dev == device && info.st_ino == inode;
    }
};
ProtectedFile protectedFile;

bool sameDate(const struct stat &a, const struct stat &b)
{
    return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Gives the new file the old one's owner, group and rights, as far as this
// process may: the group alone where the owner cannot be kept. The owner goes
// first, as changing it clears the set-user-ID bit.
bool takeOwnerAndRights(int fd, const struct stat &old)
{
    if (::fchown(fd, old.st_uid, old.st_gid) != 0)
        (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    return ::fchmod(fd, old.st_mode & 07777) == 0;
}

// pwrite() of every byte from `offset` on.
bool writeAllAt(int fd, std::string_view bytes, off_t offset)
{
    while (!bytes.empty()) {
        const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += written;
    }
    return true;
}

bool writeWhole(int fd, std::string_view bytes)
{
    return writeAllAt(fd, bytes, 0) && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && ::fsync(fd) == 0;
}

// Writes the target itself, where no file can be made beside it or where other
// links share it. The end signals wait meanwhile, whichever thread they reach; room is taken before
// the first byte is changed, where the file system allows it; and should a write
// fail all the same, the old bytes, kept in memory, are put back.
Outcome writeInPlace(const QByteArray &target, std::string_view bytes)
{
    const EndSignalsWait held;
    if (held.ending())
        return fileProblem("the file is not written: the program is being ended");
    Descriptor fd(::open(target.constData(), O_RDWR | O_CLOEXEC));
    if (fd.get() < 0)
        return failure("the file cannot be written", errno);
    const Expected<FileBytes> old = readFileBytes(QFile::decodeName(target));
    if (!old)
        return old.problem();
    if (bytes.size() > old->size())
        if (const int error = ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size()));
            error != 0 && errno != EOPNOTSUPP)
            return failure("the file cannot be written", errno);
    if (writeWhole(fd.get(), bytes))
        return fd.close() == 0 ? Outcome() : Outcome(failure("the file cannot be written", errno));
    const int error = errno;
    if (!writeWhole(fd.get(), old->view()))
        return failure("the file cannot be written, and its old content could not be put back", error);
    return failure("the file cannot be written", error);
}

} // namespace

void openClosedStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // Open takes the lowest free number: this one, as those below are open.
        // Read-only, so that a write to it fails as one to the closed descriptor
        // did (a closed stdout still makes its results fail, not vanish); without
        // /dev/null (a bare chroot), the root folder holds the number alike.
        int opened = ::open("/dev/null", O_RDONLY);
        if (opened < 0)
            opened = ::open("/", O_RDONLY | O_DIRECTORY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

void ignoreFileSizeSignal()
{
    struct sigaction current {};
    if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        std::signal(SIGXFSZ, SIG_IGN);
}

RemovedOnSignal::RemovedOnSignal(const QByteArray &path, bool folder) : m_slot(-1)
{
    installSignalHandlers();
    if (path.size() >= PATH_MAX)
        return;
    for (std::size_t i = 0; i < removalSlots.size(); ++i) {
        int expected = RemovalSlot::Free;
        if (!removalSlots[i].state.compare_exchange_strong(expected, RemovalSlot::Filling))
            continue;
        RemovalSlot &slot = removalSlots[i];
        std::memcpy(slot.path, path.constData(), static_cast<std::size_t>(path.size()) + 1);
        slot.folder = folder;
        slot.state.store(RemovalSlot::Ready);
        m_slot = static_cast<int>(i);
        return;
    }
}

RemovedOnSignal::~RemovedOnSignal()
{
    if (m_slot >= 0)
        removalSlots[static_cast<std::size_t>(m_slot)].state.store(RemovalSlot::Free);
}

ScratchFolder::ScratchFolder(const QString &path)
{
    const auto makeFolder = [](const char *folder) { return ::mkdir(folder, 0700); };
    const Expected<QByteArray> target = finalTarget(path);
    // The signals are held until the folder is in the list of what they remove.
    const EndSignalsWait held;
    int made = target ? makeBeside(*target, m_path, makeFolder) : -1;
    if (made < 0)
        made = makeBeside(QFile::encodeName(QDir::tempPath()) + "/scratch", m_path, makeFolder);
    if (made < 0) {
        m_made = failure("no scratch folder can be made", errno);
        m_path.clear();
        return;
    }
    m_removal.emplace(m_path, true);
}

ScratchFolder::~ScratchFolder()
{
    if (m_path.isEmpty())
        return;
    emptyFolder(m_path.constData());
    ::rmdir(m_path.constData());
}

void protectFromOverwriting(const QString &path)
{
    struct stat info {};
    const bool exists = !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) == 0;
    const std::lock_guard<std::mutex> lock(protectedFile.mutex);
    protectedFile.set = exists;
    protectedFile.device = info.st_dev;
    protectedFile.inode = info.st_ino;
}

namespace {

bool sameFile(const struct stat &first, const struct stat &second)
{
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace

bool isSameFile(const QString &a, const QString &b)
{
    struct stat first {}, second {};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 && sameFile(first, second);
}

bool isSameFile(int fd, const QString &path)
{
    struct stat first {}, second {};
    return ::fstat(fd, &first) == 0 && ::stat(QFile::encodeName(path).constData(), &second) == 0 &&
           sameFile(first, second);
}

namespace {

// Opens the file at `path` for reading, refusing anything but an ordinary file.
Outcome openOrdinaryFile(const QString &path, Descriptor &fd, struct stat &info)
{
    // Not blocking: opening a pipe for reading would wait for a writer.
    fd.reset(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return failure("the file cannot be opened", errno);
    if (::fstat(fd.get(), &info) != 0)
        return failure("the file cannot be opened", errno);
    if (S_ISDIR(info.st_mode))
        return fileProblem("this is a folder, not a file");
    if (!S_ISREG(info.st_mode))
        return fileProblem("this is not an ordinary file (a pipe, a device or a socket)");
    return {};
}

} // namespace

void FileBytes::Release::operator()(char *p) const { std::free(p); }

FileBytes FileBytes::ofSize(std::size_t size)
{
    // A large file's pages are asked for as huge pages: faulting in 2 MiB at a
    // time instead of 4 KiB is a good part of the time of reading a large file.
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    FileBytes bytes;
    void *block = nullptr;
    if (size >= 2 * kHugePage) {
        const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
        block = std::aligned_alloc(kHugePage, rounded);
        if (block)
            ::madvise(block, rounded, MADV_HUGEPAGE);
    } else {
        block = std::malloc(size == 0 ? 1 : size);
    }
    if (!block)
        throw std::bad_alloc();
    bytes.m_data.reset(static_cast<char *>(block));
    bytes.m_size = size;
    return bytes;
}

Expected<FileBytes> readFileBytes(const QString &path, std::size_t largest)
{
    if (path.isEmpty())
        return fileProblem("no file was given");
    Descriptor fd;
    struct stat info {};
    if (Outcome opened = openOrdinaryFile(path, fd, info); !opened)
        return opened.problem();

    const auto size = static_cast<std::size_t>(info.st_size);
    if (size > largest)
        return fileProblem("the file is too large: " + std::to_string(size) + " bytes, at most " +
                           std::to_string(largest) + " can be read");

    FileBytes bytes;
    try {
        // Read straight into the final block: a database may be hundreds of megabytes.
        bytes = FileBytes::ofSize(size);
        std::size_t got = 0;
        for (ssize_t n = 1; got < bytes.size() && n > 0; got += static_cast<std::size_t>(n))
            if ((n = readSome(fd.get(), bytes.data() + got, bytes.size() - got)) < 0)
                return failure("the file cannot be read", errno);
        bytes.shorten(got);
        // Some files tell no size (those of /proc): what follows is read too.
        std::string more;
        char chunk[1 << 16];
        for (ssize_t n; (n = readSome(fd.get(), chunk, sizeof chunk)) != 0;) {
            if (n < 0)
                return failure("the file cannot be read", errno);
            if (bytes.size() + more.size() + static_cast<std::size_t>(n) > largest)
                return fileProblem("the file is too large: more than " + std::to_string(largest) + " bytes");
            more.append(chunk, static_cast<std::size_t>(n));
        }
        if (!more.empty()) {
            FileBytes whole = FileBytes::ofSize(bytes.size() + more.size());
            std::memcpy(whole.data(), bytes.data(), bytes.size());
            std::memcpy(whole.data() + bytes.size(), more.data(), more.size());
            bytes = std::move(whole);
        }
    } catch (const std::bad_alloc &) {
        return fileProblem("not enough memory to read the file (" + std::to_string(size) + " bytes)");
    } catch (const std::length_error &) {
        return fileProblem("not enough memory to read the file (" + std::to_string(size) + " bytes)");
    }
    struct stat after {};
    if (::fstat(fd.get(), &after) != 0)
        return failure("the file cannot be read", errno);
    if (after.st_size != info.st_size || !sameDate(after, info))
        return fileProblem("the file changed while it was read");
    return bytes;
}

Expected<std::string> readWholeFile(const QString &path, std::size_t largest)
{
    Expected<FileBytes> bytes = readFileBytes(path, largest);
    if (!bytes)
        return bytes.problem();
    try {
        return std::string(bytes->view());
    } catch (const std::bad_alloc &) {
    } catch (const std::length_error &) {
    }
    return fileProblem("not enough memory to read the file (" + std::to_string(bytes->size()) + " bytes)");
}

struct WholeFileWriter::State {
    QByteArray target;
    struct stat existing {};
    bool exists = false;
    QByteArray temporary; // empty unless the pieces go to a file beside the target
    int fd = -1;
    std::optional<RemovedOnSignal> removal;
    bool inPlace = false;
    std::string pieces; // kept in memory for a write in place
    Outcome result; // good until the first problem, which sticks

    // Checks the target and opens the file beside it, or chooses the write in place.
    void begin(const QString &path)
    {
        if (path.isEmpty()) {
            result = fileProblem("no file was given");
            return;
        }
        Expected<QByteArray> followed = finalTarget(path);
        if (!followed) {
            result = followed.problem();
            return;
        }
        target = std::move(followed).value();
        exists = ::stat(target.constData(), &existing) == 0;
        if (exists && S_ISDIR(existing.st_mode))
            result = fileProblem("this is a folder, not a file");
        else if (exists && !S_ISREG(existing.st_mode))
            result = fileProblem("this is not an ordinary file (a pipe, a device or a socket): it is left as it is");
        else if (exists && protectedFile.is(existing))
            result = fileProblem("this is the database that is open, which is never written over: pick another file");
        // Renaming would replace a read-only file wherever its folder is writable:
        // its owner's protection is kept.
        else if (exists && ::access(target.constData(), W_OK) != 0)
            result = failure("the file is read-only", errno);
        if (!result)
            return;
        // A target with other links is written in place, as renaming would part it from them.
        if (exists && existing.st_nlink > 1) {
            inPlace = true;
            return;
        }
        int createError;
        {
            const EndSignalsWait held;
            fd = createBeside(target, temporary);
            createError = errno;
            if (fd >= 0)
                removal.emplace(temporary);
        }
        if (fd < 0) {
            temporary.clear();
            // No file can be made beside the target: it is written in place.
            if (exists)
                inPlace = true;
            else
                result = failure("the file cannot be created", createError);
            return;
        }
        if (exists && !takeOwnerAndRights(fd, existing))
            abandon(failure("the file cannot be created", errno));
    }

    void abandon(Problem why)
    {
        if (result)
            result = std::move(why);
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        if (!temporary.isEmpty())
            ::unlink(temporary.constData());
        temporary.clear();
        removal.reset();
    }

    void add(std::string_view bytes)
    {
        if (!result || bytes.empty())
            return;
        if (inPlace) {
            try {
                pieces.append(bytes);
            } catch (const std::bad_alloc &) {
                result = fileProblem("not enough memory to hold the file before it is written");
            } catch (const std::length_error &) {
                result = fileProblem("not enough memory to hold the file before it is written");
            }
        } else if (const Outcome wrote = writeAll(fd, bytes); !wrote) {
            abandon(wrote.problem());
        }
    }

    void finish(std::string_view last)
    {
        if (inPlace && pieces.empty()) {
            result = writeInPlace(target, last);
            return;
        }
        add(last);
        if (!result)
            return;
        if (inPlace) {
            result = writeInPlace(target, pieces);
            return;
        }
        if (::fsync(fd) != 0)
            return abandon(failure("the file cannot be written", errno));
        const int closed = ::close(fd);
        fd = -1;
        if (closed != 0)
            return abandon(failure("the file cannot be written", errno));
        // A reader sees the old file or the new one, never a part.
        if (::rename(temporary.constData(), target.constData()) != 0)
            return abandon(failure("the file cannot be replaced", errno));
        temporary.clear();
        removal.reset();
        syncFolderOf(target);
    }
};

WholeFileWriter::WholeFileWriter(const QString &path) : m(std::make_unique<State>()) { m->begin(path); }

WholeFileWriter::~WholeFileWriter()
{
    if (m->fd >= 0 || !m->temporary.isEmpty())
        m->abandon(Problem{"abandoned"});
}

Outcome WholeFileWriter::append(std::string_view bytes)
{
    m->add(bytes);
    return m->result;
}

Outcome WholeFileWriter::commit(std::string_view last)
{
    if (m->result)
        m->finish(last);
    return m->result;
}

Outcome writeWholeFile(const QString &path, std::string_view bytes)
{
    return WholeFileWriter(path).commit(bytes);
}

// ---- Copying a finished file --------------------------------------------------

Outcome copyFileWhole(const QString &source, const QString &path)
{
    // The target is checked (and its file beside it made) before the source is
    // opened, so that a target refused is told as writeWholeFile tells it.
    WholeFileWriter out(path);
    return copyFileInto(source, out);
}

Outcome copyFileInto(const QString &source, WholeFileWriter &out)
{
    if (Outcome begun = out.append({}); !begun)
        return begun;
    Descriptor fd;
    struct stat info {};
    if (Outcome opened = openOrdinaryFile(source, fd, info); !opened)
        return opened.problem();
    std::string piece(std::size_t{1} << 16, '\0');
    for (;;) {
        const ssize_t n = readSome(fd.get(), piece.data(), piece.size());
        if (n < 0)
            return failure("the file cannot be read", errno);
        if (n == 0)
            break;
        if (const Outcome added = out.append(std::string_view(piece.data(), static_cast<std::size_t>(n))); !added)
            return added;
    }
    return out.commit();
}

} // namespace carvalis
