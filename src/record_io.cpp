#include "record_io.h"

#include "number_format.h"
#include "utf8_text.h"

#include <bit>
#include <cstring>
#include <limits>

namespace carvalis {
namespace {

// Eight bytes at a time: a database is mostly short unquoted fields, and looking
// for their ends byte by byte costs more than everything else the reader does.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Byte i of the text is byte i of the word (counted from the low end).
std::uint64_t load8(const char *p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
    return word;
}

std::uint64_t spread(char c) { return kOnes * static_cast<unsigned char>(c); }

// The high bit of every byte of `word` that equals c, and of no other byte.
std::uint64_t bytesEqual(std::uint64_t word, char c)
{
    const std::uint64_t x = word ^ spread(c);
    return ~(((x & ~kHighBits) + ~kHighBits) | x) & kHighBits;
}

// A mask whose lowest set high bit marks the first byte that equals c; bits
// above it may be false. Cheaper than bytesEqual where only the first counts.
std::uint64_t firstByteEqual(std::uint64_t word, char c)
{
    const std::uint64_t x = word ^ spread(c);
    return (x - kOnes) & ~x & kHighBits;
}

std::size_t countMarked(std::uint64_t mask) { return static_cast<std::size_t>(((mask >> 7) * kOnes) >> 56); }

bool endsField(char c) { return c == ';' || c == '\n' || c == '\r'; }

struct Separators {
    std::size_t semicolons = 0;
    std::size_t lineEnds = 0; // CR LF counted once
};

// Upper bounds for the boundaries (exact for a file without quoted fields), so
// that they are allocated once and at their size.
Separators countSeparators(std::string_view s)
{
    Separators count;
    const std::size_t n = s.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t word = load8(s.data() + i);
        const std::uint64_t lf = bytesEqual(word, '\n');
        std::uint64_t cr = bytesEqual(word, '\r') & ~(lf >> 8);
        if ((cr >> 63) != 0 && i + 8 < n && s[i + 8] == '\n')
            cr &= ~(std::uint64_t{1} << 63);
        count.semicolons += countMarked(bytesEqual(word, ';'));
        count.lineEnds += countMarked(lf) + countMarked(cr);
    }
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
    explicit RecordTokenizer(std::shared_ptr<RecordStore> store)
        : m_store(std::move(store)), m_p(m_store->m_text.data()), m_n(m_store->m_text.size())
    {
    }

    std::optional<Problem> run()
    {
        reserveBounds();
        std::vector<std::uint32_t> &bound = m_store->m_bound;
        std::size_t r = 0; // next byte to read
        while (r < m_n) {
            m_store->m_recordFirstBound.push_back(static_cast<std::uint32_t>(bound.size()));
            m_store->m_recordLine.push_back(m_line);
            if (m_p[r] == '\n' || m_p[r] == '\r') {
                bound.push_back(static_cast<std::uint32_t>(r + 1));
                r = afterLineEnd(r);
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
        }
        m_store->m_recordFirstBound.push_back(static_cast<std::uint32_t>(bound.size()));
        return std::nullopt;
    }

private:
    void reserveBounds()
    {
        const Separators count = countSeparators(m_store->m_text);
        // A field ends at a ';', a line end or the end; each record adds its closing bound.
        m_store->m_bound.reserve(count.semicolons + 2 * count.lineEnds + 2);
        m_store->m_recordFirstBound.reserve(count.lineEnds + 2);
        m_store->m_recordLine.reserve(count.lineEnds + 1);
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
        for (; r + 8 <= m_n; r += 8) {
            const std::uint64_t word = load8(m_p + r);
            const std::uint64_t found = firstByteEqual(word, ';') | firstByteEqual(word, '\n') |
                                        firstByteEqual(word, '\r');
            if (found != 0)
                return r + static_cast<std::size_t>(std::countr_zero(found)) / 8;
        }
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

Expected<std::shared_ptr<const RecordStore>> readRecordText(std::string bytes)
{
    // Bounds are 32-bit, and the last one lies one past the end of the text.
    if (bytes.size() >= std::numeric_limits<std::uint32_t>::max())
        return Problem{"the file is larger than 4 GiB, the largest database this tool reads"};
    if (const std::size_t bad = firstInvalidUtf8(bytes); bad != std::string::npos)
        return Problem{"the text is not UTF-8 (invalid byte sequence)", lineOfOffset(bytes, bad)};

    auto store = std::make_shared<RecordStore>();
    store->m_text = std::move(bytes);
    if (std::optional<Problem> problem = RecordTokenizer(store).run())
        return *std::move(problem);
    return std::shared_ptr<const RecordStore>(std::move(store));
}

void RecordWriter::addText(std::string_view text)
{
    if (m_fieldOpen)
        m_bytes += ';';
    m_fieldOpen = true;
    if (text.find_first_of(";\"\r\n") == std::string_view::npos) {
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
