#include "record_io.h"

#include "file_io.h"
#include "number_format.h"
#include "utf8_text.h"

#include <bit>
#include <algorithm>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace carvalis {
namespace {

// Bounds are 32-bit, and the last one lies one past the end of the text.
constexpr std::size_t kLargestRecordText = std::numeric_limits<std::uint32_t>::max() - 1;

bool endsField(char c) { return c == ';' || c == '\n' || c == '\r'; }

#if defined(__SSE2__)
__m128i load16(const char *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
__m128i spread(char c) { return _mm_set1_epi8(c); }
unsigned semicolonMask(const char *p)
{
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load16(p), spread(';'))));
}
#endif

// The set bits of a 16-bit mask. Without a popcount instruction in the baseline
// instruction set, std::popcount is a library call: this is a few operations.
unsigned bitCount16(unsigned x)
{
    x = x - ((x >> 1) & 0x5555u);
    x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
    x = (x + (x >> 4)) & 0x0F0Fu;
    return (x + (x >> 8)) & 0x1Fu;
}

// The (n + 1)-th ';' at or after p, or `end` when there are not as many. A
// record's fields are found this way from its start.
const char *nthSemicolon(const char *p, const char *end, std::size_t n)
{
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16) {
        unsigned mask = semicolonMask(p);
        const unsigned here = bitCount16(mask);
        if (here <= n) {
            n -= here;
            continue;
        }
        for (; n > 0; --n)
            mask &= mask - 1;
        return p + std::countr_zero(mask);
    }
#endif
    for (; p < end; ++p)
        if (*p == ';' && n-- == 0)
            return p;
    return end;
}

// What ends the plain part of a line: a line end, or a '"' that may open a
// quoted field; and how many ';' come before it.
struct LineScan {
    std::size_t stop;
    std::size_t semicolons;
};

// A database is mostly short unquoted fields: looking for their ends byte by
// byte costs more than everything else the reader does, so where the processor
// allows it the text is looked at sixteen bytes at a time.
LineScan scanLine(const char *p, std::size_t r, std::size_t n)
{
    std::size_t semicolons = 0;
#if defined(__SSE2__)
    for (; r + 16 <= n; r += 16) {
        const __m128i bytes = load16(p + r);
        const auto semis = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, spread(';'))));
        const auto stops = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, spread('\n')), _mm_cmpeq_epi8(bytes, spread('\r'))),
                         _mm_cmpeq_epi8(bytes, spread('"')))));
        if (stops != 0) {
            const unsigned before = (stops & (0u - stops)) - 1; // the bits below the first stop
            return {r + static_cast<std::size_t>(std::countr_zero(stops)),
                    semicolons + bitCount16(semis & before)};
        }
        semicolons += bitCount16(semis);
    }
#endif
    for (; r < n; ++r) {
        const char c = p[r];
        if (c == '\n' || c == '\r' || c == '"')
            break;
        semicolons += c == ';';
    }
    return {r, semicolons};
}

struct Separators {
    std::size_t semicolons = 0;
    std::size_t lineBytes = 0; // CR and LF bytes: at least the number of line ends
};

// Upper bounds for the records, so that they are set aside at once.
Separators countSeparators(std::string_view s)
{
    Separators count;
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= s.size(); i += 16) {
        const __m128i bytes = load16(s.data() + i);
        count.semicolons += bitCount16(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, spread(';')))));
        count.lineBytes += bitCount16(static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, spread('\n')), _mm_cmpeq_epi8(bytes, spread('\r'))))));
    }
#endif
    for (; i < s.size(); ++i) {
        count.semicolons += s[i] == ';';
        count.lineBytes += s[i] == '\n' || s[i] == '\r';
    }
    return count;
}

std::uint32_t lineOfOffset(std::string_view text, std::size_t offset)
{
    std::uint32_t line = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n')
            ++line;
        else if (text[i] == '\r' && !(i + 1 < text.size() && text[i + 1] == '\n'))
            ++line;
    }
    return line;
}

} // namespace

// Splits the text of a RecordStore into records, leaving the text where it is.
// A line without quotes is one record whose fields are its ';'-separated parts,
// found in one look at its bytes. A line with a quoted field is read field by
// field: the field is unquoted in place and, being shorter than before, pulls the
// rest of its record up behind it, so that within a record every field still
// ends one byte (a ';') before the next one starts.
// Plain model: fuzzref::readRecords (fuzz/references.h), held against it by checkRecordReader (fuzz/properties.h).
class RecordTokenizer {
public:
    // Records that start after `lastLine` are not read.
    RecordTokenizer(std::shared_ptr<RecordStore> store, const RecordRule &rule, std::uint32_t lastLine)
        : m_store(std::move(store)), m_rule(rule), m_lastLine(lastLine), m_p(m_store->m_text.data()),
          m_n(m_store->m_text.size())
    {
    }

    Outcome run()
    {
        reserveRecords();
        std::size_t r = 0; // next byte to read
        while (r < m_n && m_line <= m_lastLine) {
            const std::uint32_t line = m_line;
            const LineScan scan = scanLine(m_p, r, m_n);
            if (scan.stop == m_n || m_p[scan.stop] != '"') {
                if (onlyNulBytes(r, scan.stop))
                    return Problem{"the line is " + nulBytes(scan.stop - r) + ", not text", line};
                const auto fields = scan.stop == r && scan.stop < m_n ? 0 : scan.semicolons + 1;
                if (fields > kLargestFieldCount)
                    return tooManyFields(line);
                addRecord(r, scan.stop, static_cast<std::uint32_t>(fields), line);
                r = scan.stop < m_n ? afterLineEnd(scan.stop) : m_n;
            } else if (Outcome read = readQuotedRecord(r, line); !read) {
                return read;
            }
            if (!m_rule.check)
                continue;
            if (Outcome checked = m_rule.check(*m_store, m_store->recordCount() - 1); !checked)
                return withNulBytesTold(checked.problem());
        }
        return {};
    }

private:
    // Field counts are told as int everywhere.
    static constexpr std::size_t kLargestFieldCount = std::numeric_limits<int>::max() - 1;

    static std::string nulBytes(std::size_t count)
    {
        return std::to_string(count) + (count == 1 ? " NUL byte" : " NUL bytes");
    }

    // A line of NUL bytes alone (a binary file, or the end of one that a crash
    // left unwritten) is no header and no record, whatever a rule would make of
    // its one field: refused as what it holds.
    bool onlyNulBytes(std::size_t begin, std::size_t end) const
    {
        return begin < end && m_p[begin] == '\0' && std::all_of(m_p + begin, m_p + end, [](char c) { return c == '\0'; });
    }

    // NUL bytes among the text of a record that breaks a rule are likely why:
    // the problem says the line holds them.
    Problem withNulBytesTold(Problem problem) const
    {
        const RecordStore::Record &record = m_store->m_records.back();
        const std::string_view text(m_p + record.begin, record.end - record.begin);
        const auto nuls = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\0'));
        if (nuls > 0)
            problem.message += ": the line holds " + nulBytes(nuls) + ", which " + (nuls == 1 ? "is" : "are") + " not text";
        return problem;
    }

    static Problem tooManyFields(std::uint32_t line)
    {
        return Problem{"more than " + std::to_string(kLargestFieldCount) + " fields on one line", line};
    }

    void reserveRecords()
    {
        const Separators count = countSeparators(m_store->m_text.view());
        std::size_t records = count.lineBytes + 1;
        // Records of at least n fields hold n - 1 separators each: a file with
        // fewer separators is refused before it fills what this sets aside.
        if (m_rule.leastFields > 1)
            records = std::min(records, count.semicolons / static_cast<std::size_t>(m_rule.leastFields - 1) + 2);
        m_store->m_records.reserve(records);
    }

    void addRecord(std::size_t begin, std::size_t end, std::uint32_t shape, std::uint32_t line)
    {
        const auto index = static_cast<std::uint32_t>(m_store->m_records.size());
        m_store->m_records.push_back(
            {static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end), shape});
        // Lines run ahead of records only after a quoted line end.
        const std::uint32_t added = line - 1 - index;
        const std::uint32_t before = m_store->m_lineShifts.empty() ? 0 : m_store->m_lineShifts.back().added;
        if (added != before)
            m_store->m_lineShifts.push_back({index, added});
    }

    // Reads the record that starts at r field by field, unquoting in place.
    Outcome readQuotedRecord(std::size_t &r, std::uint32_t line)
    {
        m_fieldStarts.clear();
        bool fieldHoldsSemicolon = false;
        const std::size_t begin = r;
        std::size_t w = r; // where the field being read goes; behind r after a quoted field
        for (;;) {
            m_fieldStarts.push_back(static_cast<std::uint32_t>(w));
            if (r < m_n && m_p[r] == '"') {
                const std::size_t contentStart = w;
                if (!unquote(r, w))
                    return Problem{"a quoted field is never closed", m_line};
                fieldHoldsSemicolon = fieldHoldsSemicolon || std::memchr(m_p + contentStart, ';', w - contentStart);
            }
            const std::size_t end = fieldEnd(r);
            if (w != r)
                std::memmove(m_p + w, m_p + r, end - r);
            w += end - r;
            r = end;
            if (r < m_n && m_p[r] == ';') {
                m_p[w++] = ';';
                ++r;
                continue;
            }
            if (r < m_n)
                r = afterLineEnd(r);
            break;
        }
        if (m_fieldStarts.size() > kLargestFieldCount)
            return tooManyFields(line);
        const auto fields = static_cast<std::uint32_t>(m_fieldStarts.size());
        if (!fieldHoldsSemicolon) {
            addRecord(begin, w, fields, line);
            return {};
        }
        // Its ';' no longer tell its fields apart: the record keeps their bounds.
        std::vector<std::uint32_t> &bounds = m_store->m_bounds;
        const std::size_t at = bounds.size();
        if (at > RecordStore::kBoundsIndex)
            return Problem{"too many fields in quotes holding ';'", line, ProblemKind::File};
        bounds.push_back(fields);
        bounds.insert(bounds.end(), m_fieldStarts.begin(), m_fieldStarts.end());
        bounds.push_back(static_cast<std::uint32_t>(w + 1));
        addRecord(begin, w, RecordStore::kKeptBounds | static_cast<std::uint32_t>(at), line);
        return {};
    }

    // The position after the line end at r, counting the line.
    std::size_t afterLineEnd(std::size_t r)
    {
        ++m_line;
        return m_p[r] == '\r' && r + 1 < m_n && m_p[r + 1] == '\n' ? r + 2 : r + 1;
    }

    // The first ';', CR or LF at or after r, or the end of the text.
    std::size_t fieldEnd(std::size_t r) const
    {
        while (r < m_n && !endsField(m_p[r]))
            ++r;
        return r;
    }

    // Writes the content of the quoted field that opens at r to w on, and moves r
    // past its closing quote; false, with the line of the opening quote, when the
    // quote is never closed.
    bool unquote(std::size_t &r, std::size_t &w)
    {
        const std::uint32_t openLine = m_line;
        for (++r;;) {
            if (r >= m_n) {
                m_line = openLine;
                return false;
            }
            const char c = m_p[r];
            if (c == '"') {
                if (r + 1 < m_n && m_p[r + 1] == '"') {
                    m_p[w++] = '"';
                    r += 2;
                    continue;
                }
                ++r;
                return true;
            }
            if (c == '\n' || c == '\r') {
                m_p[w++] = '\n';
                r = afterLineEnd(r);
            } else {
                m_p[w++] = c;
                ++r;
            }
        }
    }

    std::shared_ptr<RecordStore> m_store;
    const RecordRule &m_rule;
    std::uint32_t m_lastLine;
    char *m_p;
    std::size_t m_n;
    std::uint32_t m_line = 1;
    std::vector<std::uint32_t> m_fieldStarts; // of the quoted record being read
};

namespace {

// Where field `index` of a record without kept bounds starts.
const char *plainFieldStart(const char *begin, const char *end, int index)
{
    return index == 0 ? begin : nthSemicolon(begin, end, static_cast<std::size_t>(index) - 1) + 1;
}

} // namespace

std::string_view RecordStore::field(std::size_t record, int index) const
{
    const Record &r = m_records[record];
    if (!isPlain(r))
        return keptField(r, index);
    const char *end = m_text.data() + r.end;
    const char *start = plainFieldStart(m_text.data() + r.begin, end, index);
    return std::string_view(start, static_cast<std::size_t>(nthSemicolon(start, end, 0) - start));
}

std::string_view RecordStore::fieldSpan(std::size_t record, int first, int last) const
{
    const Record &r = m_records[record];
    if (!isPlain(r)) {
        const std::string_view a = keptField(r, first), b = keptField(r, last);
        return std::string_view(a.data(), static_cast<std::size_t>(b.data() + b.size() - a.data()));
    }
    const char *end = m_text.data() + r.end;
    const char *start = plainFieldStart(m_text.data() + r.begin, end, first);
    const char *stop = nthSemicolon(start, end, static_cast<std::size_t>(last - first));
    return std::string_view(start, static_cast<std::size_t>(stop - start));
}

std::string_view RecordStore::fieldAfterSpan(std::size_t record, std::string_view span, int last) const
{
    const Record &r = m_records[record];
    if (!isPlain(r))
        return keptField(r, last + 1);
    const char *start = span.data() + span.size() + 1;
    return std::string_view(start, static_cast<std::size_t>(nthSemicolon(start, m_text.data() + r.end, 0) - start));
}

std::vector<std::uint32_t> RecordStore::fieldMarks(std::size_t record) const
{
    const Record &r = m_records[record];
    std::vector<std::uint32_t> marks;
    // A record with kept bounds finds any field at once.
    if (!isPlain(r) || r.shape == 0)
        return marks;
    marks.reserve((r.shape - 1) / kFieldsPerMark + 1);
    const char *text = m_text.data();
    const char *end = text + r.end;
    for (const char *start = text + r.begin;; start = nthSemicolon(start, end, kFieldsPerMark - 1) + 1) {
        marks.push_back(static_cast<std::uint32_t>(start - text));
        if (marks.size() * kFieldsPerMark >= r.shape)
            return marks;
    }
}

std::string_view RecordStore::markedField(std::size_t record, const std::vector<std::uint32_t> &marks, int index) const
{
    const Record &r = m_records[record];
    if (!isPlain(r))
        return keptField(r, index);
    const char *end = m_text.data() + r.end;
    const char *start = plainFieldStart(m_text.data() + marks[static_cast<std::size_t>(index / kFieldsPerMark)], end,
                                        index % kFieldsPerMark);
    return std::string_view(start, static_cast<std::size_t>(nthSemicolon(start, end, 0) - start));
}

std::uint32_t RecordStore::line(std::size_t record) const
{
    const auto after = std::upper_bound(m_lineShifts.begin(), m_lineShifts.end(), record,
                                        [](std::size_t r, const LineShift &s) { return r < s.first; });
    const std::uint32_t added = after == m_lineShifts.begin() ? 0 : std::prev(after)->added;
    return static_cast<std::uint32_t>(record) + 1 + added;
}

void RecordStore::splitFields(std::size_t record, std::vector<std::string_view> &out) const
{
    out.resize(static_cast<std::size_t>(fieldCount(record)));
    splitFields(record, std::span<std::string_view>(out));
}

void RecordStore::splitFields(std::size_t record, std::span<std::string_view> out) const
{
    const Record &r = m_records[record];
    const int n = fieldCount(record);
    if (!isPlain(r)) {
        for (int f = 0; f < n; ++f)
            out[static_cast<std::size_t>(f)] = keptField(r, f);
        return;
    }
    const char *p = m_text.data() + r.begin;
    const char *end = m_text.data() + r.end;
    std::size_t f = 0;
    const char *fieldStart = p;
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16)
        for (unsigned mask = semicolonMask(p); mask != 0; mask &= mask - 1) {
            const char *semicolon = p + std::countr_zero(mask);
            out[f++] = std::string_view(fieldStart, static_cast<std::size_t>(semicolon - fieldStart));
            fieldStart = semicolon + 1;
        }
#endif
    for (; p < end; ++p)
        if (*p == ';') {
            out[f++] = std::string_view(fieldStart, static_cast<std::size_t>(p - fieldStart));
            fieldStart = p + 1;
        }
    if (n > 0)
        out[f] = std::string_view(fieldStart, static_cast<std::size_t>(end - fieldStart));
}

int RecordStore::compareFields(std::size_t a, std::size_t b, int first, int last) const
{
    if (!isPlain(m_records[a]) || !isPlain(m_records[b])) {
        for (int f = first; f <= last; ++f)
            if (const int c = field(a, f).compare(field(b, f)); c != 0)
                return c;
        return 0;
    }
    return compareSpans(fieldSpan(a, first, last), fieldSpan(b, first, last));
}

int RecordStore::compareSpans(std::string_view x, std::string_view y)
{
    // Every ';' ends a field, and both spans hold as many: where they first
    // differ, a field that ends there is the smaller, otherwise the bytes decide.
    // Where one span is a prefix of the other, its last field is a prefix of the
    // other's.
    const std::size_t n = std::min(x.size(), y.size());
    const auto differ = std::mismatch(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n), y.begin());
    if (differ.first == x.begin() + static_cast<std::ptrdiff_t>(n))
        return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
    if (*differ.first == ';')
        return -1;
    if (*differ.second == ';')
        return 1;
    return static_cast<unsigned char>(*differ.first) < static_cast<unsigned char>(*differ.second) ? -1 : 1;
}

std::vector<std::string> RecordStore::fields(std::size_t record) const
{
    std::vector<std::string_view> views;
    splitFields(record, views);
    return std::vector<std::string>(views.begin(), views.end());
}

Expected<std::shared_ptr<const RecordStore>> readRecordBytes(FileBytes bytes, const RecordRule &rule)
{
    // Offsets are 32-bit, and a kept bound lies one past the end of the text.
    if (bytes.size() > kLargestRecordText)
        return Problem{"the file is larger than 4 GiB, the largest database this tool reads", 0, ProblemKind::File};
    // Records are read up to the line of the first byte that is not UTF-8, so
    // that a fault on an earlier line is told first.
    Outcome utf8;
    if (const std::size_t bad = firstInvalidUtf8(bytes.view()); bad != std::string::npos)
        utf8 = Problem{"the text is not UTF-8 (invalid byte sequence)", lineOfOffset(bytes.view(), bad)};

    auto store = std::make_shared<RecordStore>();
    store->m_text = std::move(bytes);
    const std::uint32_t lastLine = utf8 ? std::numeric_limits<std::uint32_t>::max() : utf8.problem().line;
    const Outcome read = RecordTokenizer(store, rule, lastLine).run();
    if (!utf8 && (read || read.problem().line >= utf8.problem().line))
        return utf8.problem();
    if (!read)
        return read.problem();
    return std::shared_ptr<const RecordStore>(std::move(store));
}

Expected<std::shared_ptr<const RecordStore>> readRecordText(std::string_view text, const RecordRule &rule)
{
    if (text.size() > kLargestRecordText)
        return Problem{"the file is larger than 4 GiB, the largest database this tool reads", 0, ProblemKind::File};
    FileBytes bytes = FileBytes::ofSize(text.size());
    std::memcpy(bytes.data(), text.data(), text.size());
    return readRecordBytes(std::move(bytes), rule);
}

namespace {

// One pass over the text (find_first_of would scan it once per character).
bool needsQuotes(std::string_view text)
{
    for (char c : text)
        if (c == ';' || c == '"' || c == '\r' || c == '\n')
            return true;
    return false;
}

} // namespace

Expected<std::shared_ptr<const RecordStore>> readRecordFile(const QString &path, const RecordRule &rule)
{
    Expected<FileBytes> bytes = readFileBytes(path, kLargestRecordText);
    if (!bytes)
        return bytes.problem();
    return readRecordBytes(std::move(bytes).value(), rule);
}

Problem noHeaderRow()
{
    return Problem{"the file has no header row"};
}

std::string_view withoutByteOrderMark(std::string_view firstField)
{
    if (firstField.starts_with(kByteOrderMark))
        firstField.remove_prefix(kByteOrderMark.size());
    return firstField;
}

void RecordWriter::addText(std::string_view text)
{
    if (m_fieldOpen)
        m_bytes += ';';
    m_fieldOpen = true;
    if (!needsQuotes(text)) {
        m_bytes += text;
        return;
    }
    m_bytes += '"';
    for (char c : text) {
        if (c == '"')
            m_bytes += '"';
        m_bytes += c;
    }
    m_bytes += '"';
}

void RecordWriter::addNumber(double value) { addText(shortestRoundTrip(value)); }

void RecordWriter::endRecord()
{
    m_bytes += "\r\n";
    m_fieldOpen = false;
}

void RecordWriter::addRecord(const CoproductRecord &record)
{
    for (const std::string &field : record)
        addText(field);
    endRecord();
}

void RecordWriter::addRecord(const std::vector<std::string_view> &fields)
{
    for (std::string_view field : fields)
        addText(field);
    endRecord();
}

} // namespace carvalis
