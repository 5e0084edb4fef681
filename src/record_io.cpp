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

struct Separators {
    std::size_t semicolons = 0;
    std::size_t lineEnds = 0; // CR LF counted once
};

// A database is mostly short unquoted fields: looking for their ends byte by
// byte costs more than everything else the reader does, so where the processor
// allows it the text is looked at sixteen bytes at a time.
#if defined(__SSE2__)
__m128i load16(const char *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
__m128i spread(char c) { return _mm_set1_epi8(c); }

// Adds the sixteen byte counters of `counts` (each below 256) to `total`.
void drain(__m128i &counts, std::size_t &total)
{
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    total += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
    counts = _mm_setzero_si128();
}
#endif

// Upper bounds for the boundaries (exact for a file without quoted fields), so
// that they are allocated once and at their size.
// Plain model: fuzzref::readRecords (fuzz/references.h), held against it by checkRecordReader (fuzz/properties.h).
Separators countSeparators(std::string_view s)
{
    Separators count;
    const std::size_t n = s.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    // Byte counters: a match subtracts -1; drained before any can pass 255.
    __m128i semicolons = _mm_setzero_si128(), lineBytes = _mm_setzero_si128(), crlf = _mm_setzero_si128();
    std::size_t lineByteTotal = 0, crlfTotal = 0;
    for (int round = 0; i + 17 <= n; i += 16) {
        const __m128i here = load16(s.data() + i), next = load16(s.data() + i + 1);
        const __m128i cr = _mm_cmpeq_epi8(here, spread('\r'));
        semicolons = _mm_sub_epi8(semicolons, _mm_cmpeq_epi8(here, spread(';')));
        lineBytes = _mm_sub_epi8(lineBytes, _mm_or_si128(cr, _mm_cmpeq_epi8(here, spread('\n'))));
        crlf = _mm_sub_epi8(crlf, _mm_and_si128(cr, _mm_cmpeq_epi8(next, spread('\n'))));
        if (++round == 255) {
            drain(semicolons, count.semicolons);
            drain(lineBytes, lineByteTotal);
            drain(crlf, crlfTotal);
            round = 0;
        }
    }
    drain(semicolons, count.semicolons);
    drain(lineBytes, lineByteTotal);
    drain(crlf, crlfTotal);
    count.lineEnds = lineByteTotal - crlfTotal;
#endif
    for (; i < n; ++i) {
        count.semicolons += s[i] == ';';
        count.lineEnds += s[i] == '\n' || (s[i] == '\r' && !(i + 1 < n && s[i + 1] == '\n'));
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

// Splits the text of a RecordStore into records and fields, leaving the text
// where it is. A quoted field is unquoted in place; being shorter than before, it
// pulls the rest of its record up behind it, so that within a record every field
// still ends one byte (a ';') before the next one starts.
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
        reserveBounds();
        std::vector<std::uint32_t> &bound = m_store->m_bound;
        m_store->m_recordFirstBound.push_back(0);
        std::size_t r = 0; // next byte to read
        while (r < m_n && m_line <= m_lastLine) {
            m_store->m_recordLine.push_back(m_line);
            if (m_p[r] == '\n' || m_p[r] == '\r') {
                bound.push_back(static_cast<std::uint32_t>(r + 1));
                r = afterLineEnd(r);
                if (Outcome ended = endRecord(); !ended)
                    return ended;
                continue;
            }
            std::size_t w = r; // where the field being read goes; behind r after a quoted field
            for (;;) {
                bound.push_back(static_cast<std::uint32_t>(w));
                if (r < m_n && m_p[r] == '"' && !unquote(r, w))
                    return Problem{"a quoted field is never closed", m_line};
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
                bound.push_back(static_cast<std::uint32_t>(w + 1));
                if (r < m_n)
                    r = afterLineEnd(r);
                break;
            }
            if (Outcome ended = endRecord(); !ended)
                return ended;
        }
        return {};
    }

private:
    // Closes the record just read and lets the rule look at it.
    Outcome endRecord()
    {
        const std::size_t bounds = m_store->m_bound.size();
        // Field counts are told as int everywhere.
        if (bounds - m_store->m_recordFirstBound.back() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
            return Problem{"more than " + std::to_string(std::numeric_limits<int>::max() - 1) + " fields on one line",
                           m_store->m_recordLine.back()};
        m_store->m_recordFirstBound.push_back(static_cast<std::uint32_t>(bounds));
        if (!m_rule.check)
            return {};
        return m_rule.check(*m_store, m_store->recordCount() - 1);
    }

    void reserveBounds()
    {
        const Separators count = countSeparators(m_store->m_text);
        std::size_t records = count.lineEnds + 1;
        // Records of at least n fields hold n - 1 separators each: a file with
        // fewer separators is refused before it fills what this sets aside.
        if (m_rule.leastFields > 1)
            records = std::min(records, count.semicolons / static_cast<std::size_t>(m_rule.leastFields - 1) + 2);
        // A field ends at a ';', a line end or the end; each record adds its closing bound.
        m_store->m_bound.reserve(count.semicolons + 2 * records);
        m_store->m_recordFirstBound.reserve(records + 1);
        m_store->m_recordLine.reserve(records);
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
#if defined(__SSE2__)
        for (; r + 16 <= m_n; r += 16) {
            const __m128i bytes = load16(m_p + r);
            const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(bytes, spread(';')),
                                              _mm_or_si128(_mm_cmpeq_epi8(bytes, spread('\n')),
                                                           _mm_cmpeq_epi8(bytes, spread('\r'))));
            if (const int found = _mm_movemask_epi8(ends); found != 0)
                return r + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(found)));
        }
#endif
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
};

std::vector<std::string> RecordStore::fields(std::size_t record) const
{
    std::vector<std::string> out;
    const int n = fieldCount(record);
    out.reserve(static_cast<std::size_t>(n));
    for (int f = 0; f < n; ++f)
        out.emplace_back(field(record, f));
    return out;
}

Expected<std::shared_ptr<const RecordStore>> readRecordText(std::string bytes, const RecordRule &rule)
{
    // Bounds are 32-bit, and the last one lies one past the end of the text.
    if (bytes.size() > kLargestRecordText)
        return Problem{"the file is larger than 4 GiB, the largest database this tool reads", 0, ProblemKind::File};
    // Records are read up to the line of the first byte that is not UTF-8, so
    // that a fault on an earlier line is told first.
    Outcome utf8;
    if (const std::size_t bad = firstInvalidUtf8(bytes); bad != std::string::npos)
        utf8 = Problem{"the text is not UTF-8 (invalid byte sequence)", lineOfOffset(bytes, bad)};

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
    Expected<std::string> bytes = readWholeFile(path, kLargestRecordText);
    if (!bytes)
        return bytes.problem();
    return readRecordText(std::move(bytes).value(), rule);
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
