/*
 * Builds benchmark databases out of the example database and measures memory and child processes
 * for the benchmarks. exampleLikeDatabase reads and repeats the example's records;
 * exampleLikeDatabaseFile writes its text once per size and keeps the path in a static map.
 * oneLargeItem and oneLargeItemOptions both start from the first data record of
 * exampleLikeDatabase(1), so the options pick exactly the item that oneLargeItem writes.
 * peakRiseOf and runCliProcess fork: the first sends its result back through a pipe, and the
 * second reads the child's peak from wait4.
 */
#include "bench_support.h"

#include "file_io.h"
#include "record_io.h"
#include "test_support.h"

#include <QDir>
#include <QFile>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <map>
#include <stdexcept>
#include <vector>

namespace benchsupport {

std::string exampleLikeDatabase(std::size_t records)
{
    auto bytes = carvalis::readWholeFile(QStringLiteral(CARVALIS_SOURCE_DIR "/examples/demo-database.csv"));
    if (!bytes)
        throw std::runtime_error("cannot read the example database");
    auto store = carvalis::readRecordText(std::move(bytes).value());
    if (!store)
        throw std::runtime_error("cannot read the example database");
    // The store read here keeps the header as record 0, which is copied once and then skipped by
    // the loop below.
    const carvalis::RecordStore &example = **store;

    carvalis::RecordWriter out;
    for (int f = 0; f < example.fieldCount(0); ++f)
        out.addText(example.field(0, f));
    out.endRecord();
    // Each pass writes one more copy of records 1 onwards until `records` is reached. With a
    // header and 22 data records, asking for 50 gives copies 0 and 1 whole (44 records) and the
    // first 6 records of copy 2; asking for 0 gives the header alone.
    for (std::size_t written = 0, copy = 0; written < records; ++copy) {
        const std::string suffix = " " + std::to_string(copy);
        for (std::size_t r = 1; r < example.recordCount() && written < records; ++r, ++written) {
            for (int f = 0; f < example.fieldCount(r); ++f)
                out.addText(f == 1 ? std::string(example.field(r, f)) + suffix : std::string(example.field(r, f)));
            out.endRecord();
        }
    }
    return out.takeBytes();
}

QString exampleLikeDatabaseFile(std::size_t records)
{
    // The cache lasts for the process and has no lock.
    static std::map<std::size_t, QString> written;
    if (auto it = written.find(records); it != written.end())
        return it->second;
    const QString path = QDir::temp().filePath(QString("carvalis-bench-%1.csv").arg(records));
    if (!carvalis::writeWholeFile(path, exampleLikeDatabase(records)))
        throw std::runtime_error("cannot write a benchmark database");
    written[records] = path;
    return path;
}

std::string firstExampleRecordCopies(std::size_t count,
                                     const std::function<void(std::vector<std::string> &, std::size_t)> &change)
{
    // exampleLikeDatabase(1) holds the header and the example's first record, read back here as
    // record 1.
    auto store = carvalis::readRecordText(exampleLikeDatabase(1));
    if (!store)
        throw std::runtime_error("cannot read the example records");
    carvalis::RecordWriter out;
    const std::vector<std::string> header = (*store)->fields(0);
    out.addRecord(std::vector<std::string_view>(header.begin(), header.end()));
    std::vector<std::string> record = (*store)->fields(1);
    for (std::size_t i = 0; i < count; ++i) {
        change(record, i);
        out.addRecord(std::vector<std::string_view>(record.begin(), record.end()));
    }
    return out.takeBytes();
}

std::string oneLargeItem(std::size_t coproducts)
{
    return firstExampleRecordCopies(coproducts, [](std::vector<std::string> &record, std::size_t i) {
        // Each call overwrites the Coproduct field, so copy i differs from the first record only
        // there.
        record[carvalis::Coproduct] = "Coproduct " + std::to_string(i);
    });
}

QStringList oneLargeItemOptions()
{
    auto store = carvalis::readRecordText(exampleLikeDatabase(1));
    if (!store)
        throw std::runtime_error("cannot read the example records");
    const std::vector<std::string> record = (*store)->fields(1);
    const auto option = [&record](carvalis::Field field) { return QString::fromStdString(record[field]); };
    return {"--species", option(carvalis::Species),        "--breed",   option(carvalis::Breed),
            "--category", option(carvalis::Category), "--rearing", option(carvalis::RearingMethod)};
}

double residentBytes()
{
    malloc_trim(0);
    long pages = 0, resident = 0;
    // When statm cannot be opened or parsed, the result is 0 bytes.
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    // The second number in statm counts resident pages, so it is scaled by the page size.
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

double peakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in kibibytes.
    return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

namespace {

long statusKiB(const char *key)
{
    // Words are read split on whitespace, and the number after the key is the size in kB. A key
    // that is never found gives -1.
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == key) {
            long kib = 0;
            status >> kib;
            return kib;
        }
    return -1;
}

} // namespace

double peakRiseOf(const std::function<void()> &work)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        malloc_trim(0); // what the parent freed must not serve the child unseen
        std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak to the current size
        // VmHWM has just been reset to the current size, so VmHWM minus this starting VmRSS is the
        // rise caused by work alone.
        const long before = statusKiB("VmRSS:");
        work();
        const long rise = 1024 * (statusKiB("VmHWM:") - before);
        // The parent reads exactly sizeof(long) bytes. If the child dies before writing, the
        // parent's read comes up short and the result is -1.
        [[maybe_unused]] const auto written = write(pipeEnds[1], &rise, sizeof rise);
        // _exit leaves the process without running exit handlers or flushing the stdio buffers it
        // shares with the parent.
        _exit(0);
    }
    close(pipeEnds[1]);
    long rise = -1;
    if (read(pipeEnds[0], &rise, sizeof rise) != sizeof rise)
        rise = -1;
    close(pipeEnds[0]);
    waitpid(child, nullptr, 0);
    return static_cast<double>(rise);
}

CliProcessEnd runCliProcess(const QStringList &arguments)
{
    std::vector<std::string> words = {testsupport::cliPath().toStdString()};
    for (const QString &a : arguments)
        words.push_back(a.toStdString());
    std::vector<char *> argv;
    // The pointers point into `words`, which must stay alive until execv.
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    // Exit code 126 means the output could not be redirected, and 127 means execv failed. Both
    // show up as `status`.
    if (child == 0) {
        // Only the tool's own output would get in the way of the report.
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int waitStatus = 0;
    rusage usage{};
    CliProcessEnd end;
    // If fork or wait4 fails, the default end is returned: status -1, with peak and time at 0.
    if (child < 0 || wait4(child, &waitStatus, 0, &usage) != child)
        return end;
    end.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    end.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    // The rusage filled by wait4 describes the child, so this is the tool's own peak and not the
    // benchmark's.
    end.peakBytes = static_cast<double>(usage.ru_maxrss) * 1024.0;
    return end;
}

} // namespace benchsupport
