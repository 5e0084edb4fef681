#include "file_io.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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

Problem failure(const char *what, int error) { return Problem{std::string(what) + ": " + reason(error)}; }

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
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

std::optional<Problem> writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return failure("the file cannot be written", written < 0 ? errno : ENOSPC);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return std::nullopt;
}

// The file that a path names in the end: a link is followed, so that the link stays.
QByteArray finalTarget(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        if (!target.isEmpty())
            return QFile::encodeName(target);
    }
    return QFile::encodeName(path);
}

// Creates a file of a new name beside the target, with the rights that a new
// file gets (the umask applies); `name` receives its name.
int createBeside(const QByteArray &target, QByteArray &name)
{
    const int slash = target.lastIndexOf('/');
    const QByteArray stem = target.left(slash + 1) + '.' + target.mid(slash + 1) + '.' +
                            QByteArray::fromStdString(std::to_string(::getpid())) + '-';
    for (int attempt = 0;; ++attempt) {
        name = stem + QByteArray::fromStdString(std::to_string(attempt));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST || attempt == 99)
            return fd;
    }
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

} // namespace

Expected<std::string> readWholeFile(const QString &path)
{
    if (path.isEmpty())
        return Problem{"no file was given"};
    // Not blocking: opening a pipe for reading would wait for a writer.
    Descriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return failure("the file cannot be opened", errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return failure("the file cannot be opened", errno);
    if (S_ISDIR(info.st_mode))
        return Problem{"this is a folder, not a file"};
    if (!S_ISREG(info.st_mode))
        return Problem{"this is not an ordinary file (a pipe, a device or a socket)"};

    std::string bytes;
    // Read straight into the final buffer: a database may be hundreds of megabytes.
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    for (ssize_t n = 1; got < bytes.size() && n > 0; got += static_cast<std::size_t>(n))
        if ((n = readSome(fd.get(), bytes.data() + got, bytes.size() - got)) < 0)
            return failure("the file cannot be read", errno);
    bytes.resize(got);
    // The file may have grown since it was measured.
    char chunk[1 << 16];
    for (ssize_t n; (n = readSome(fd.get(), chunk, sizeof chunk)) != 0;) {
        if (n < 0)
            return failure("the file cannot be read", errno);
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
}

std::optional<Problem> writeWholeFile(const QString &path, std::string_view bytes)
{
    if (path.isEmpty())
        return Problem{"no file was given"};
    const QByteArray target = finalTarget(path);
    struct stat existing {};
    const bool exists = ::stat(target.constData(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return Problem{"this is a folder, not a file"};
    if (exists && !S_ISREG(existing.st_mode))
        return Problem{"this is not an ordinary file (a pipe, a device or a socket): it is left as it is"};
    // Renaming would replace a read-only file wherever its folder is writable:
    // its owner's protection is kept.
    if (exists && ::access(target.constData(), W_OK) != 0)
        return failure("the file is read-only", errno);

    // The bytes go to a new file beside the target, which replaces it only once
    // they are all on the disk.
    QByteArray temporary;
    Descriptor fd(createBeside(target, temporary));
    if (fd.get() < 0)
        return failure("the file cannot be created", errno);
    const auto abandon = [&temporary](Problem problem) {
        ::unlink(temporary.constData());
        return std::optional<Problem>(std::move(problem));
    };
    if (exists && ::fchmod(fd.get(), existing.st_mode & 07777) != 0)
        return abandon(failure("the file cannot be created", errno));
    if (std::optional<Problem> problem = writeAll(fd.get(), bytes))
        return abandon(*std::move(problem));
    if (::fsync(fd.get()) != 0)
        return abandon(failure("the file cannot be written", errno));
    if (fd.close() != 0)
        return abandon(failure("the file cannot be written", errno));
    if (::rename(temporary.constData(), target.constData()) != 0)
        return abandon(failure("the file cannot be replaced", errno));
    syncFolderOf(target);
    return std::nullopt;
}

} // namespace carvalis
