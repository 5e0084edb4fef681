#include "record_io.h"

#include "number_format.h"
#include "utf8_text.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace carvalis {
namespace {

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
    if (bytes.size() >= std::numeric_limits<std::uint32_t>::max())
        return Problem{"the file is larger than 4 GiB, the largest database this tool reads"};
    if (const std::size_t bad = firstInvalidUtf8(bytes); bad != std::string::npos)
        return Problem{"the text is not UTF-8 (invalid byte sequence)", lineOfOffset(bytes, bad)};

    auto store = std::make_shared<RecordStore>();
    const std::size_t n = bytes.size();
    // Reserve once from an upper bound, so that the boundaries take no more room than needed.
    const std::size_t separators = static_cast<std::size_t>(
        std::count_if(bytes.begin(), bytes.end(), [](char c) { return c == ';' || c == '\n' || c == '\r'; }));
    store->m_fieldStart.reserve(separators + 2);
    const std::size_t lineEnds = static_cast<std::size_t>(
        std::count_if(bytes.begin(), bytes.end(), [](char c) { return c == '\n' || c == '\r'; }));
    store->m_recordFirstField.reserve(lineEnds + 2);
    store->m_recordLine.reserve(lineEnds + 1);

    // Unquoting never lengthens the text, so it is rewritten in place.
    char *p = bytes.data();
    std::size_t r = 0, w = 0;
    std::uint32_t line = 1;
    const auto skipLineEnd = [&] {
        if (p[r] == '\r' && r + 1 < n && p[r + 1] == '\n')
            ++r;
        ++r;
        ++line;
    };
    while (r < n) {
        store->m_recordFirstField.push_back(static_cast<std::uint32_t>(store->m_fieldStart.size()));
        store->m_recordLine.push_back(line);
        if (p[r] == '\n' || p[r] == '\r') {
            skipLineEnd();
            continue;
        }
        for (;;) {
            store->m_fieldStart.push_back(static_cast<std::uint32_t>(w));
            if (r < n && p[r] == '"') {
                const std::uint32_t quoteLine = line;
                ++r;
                for (;;) {
                    if (r >= n)
                        return Problem{"a quoted field is never closed", quoteLine};
                    const char c = p[r];
                    if (c == '"') {
                        if (r + 1 < n && p[r + 1] == '"') {
                            p[w++] = '"';
                            r += 2;
                        } else {
                            ++r;
                            break;
                        }
                    } else if (c == '\r' || c == '\n') {
                        p[w++] = '\n';
                        skipLineEnd();
                    } else {
                        p[w++] = p[r++];
                    }
                }
            }
            // An unquoted field, or what follows a closing quote up to the separator.
            while (r < n) {
                const char c = p[r];
                if (c == ';' || c == '\n' || c == '\r')
                    break;
                p[w++] = c;
                ++r;
            }
            if (r < n && p[r] == ';') {
                ++r;
                continue;
            }
            if (r < n)
                skipLineEnd();
            break;
        }
    }
    store->m_fieldStart.push_back(static_cast<std::uint32_t>(w));
    store->m_recordFirstField.push_back(static_cast<std::uint32_t>(store->m_fieldStart.size() - 1));
    bytes.resize(w);
    store->m_text = std::move(bytes);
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
