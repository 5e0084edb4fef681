#pragma once
// The ';'-separated record format of database files: the reader that splits a
// file into records and fields, and the writer that quotes fields where needed.

#include "coproduct_record.h"
#include "outcome.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QString;

namespace carvalis {

struct RecordRule;

// The records of one file, read and unquoted: an immutable block of text with
// the boundaries of every field. Shared by the grouped database and the raw view.
class RecordStore {
public:
    std::size_t recordCount() const { return m_recordFirstBound.size() - 1; }
    int fieldCount(std::size_t record) const
    {
        return static_cast<int>(m_recordFirstBound[record + 1] - m_recordFirstBound[record]) - 1;
    }
    std::string_view field(std::size_t record, int index) const
    {
        const std::size_t b = m_recordFirstBound[record] + static_cast<std::size_t>(index);
        return std::string_view(m_text.data() + m_bound[b], m_bound[b + 1] - 1 - m_bound[b]);
    }
    // Fields first to last of the record, joined by ';' (a ';' inside a field is
    // not told apart): the same text for records equal in those fields.
    std::string_view fieldSpan(std::size_t record, int first, int last) const
    {
        const std::size_t b = m_recordFirstBound[record];
        const std::uint32_t begin = m_bound[b + static_cast<std::size_t>(first)];
        return std::string_view(m_text.data() + begin, m_bound[b + static_cast<std::size_t>(last) + 1] - 1 - begin);
    }
    // 1-based line of the file on which the record starts.
    std::uint32_t line(std::size_t record) const { return m_recordLine[record]; }

    std::vector<std::string> fields(std::size_t record) const;

private:
    friend class RecordTokenizer;
    friend Expected<std::shared_ptr<const RecordStore>> readRecordText(std::string bytes, const RecordRule &rule);

    // The file's own bytes: the reader only rewrites quoted fields, in place.
    std::string m_text;
    // For each record, the start of each of its fields, then the end of its last
    // field plus one: a field ends one byte before the next bound, as fields are
    // one ';' apart. An empty record has its one closing bound.
    std::vector<std::uint32_t> m_bound;
    std::vector<std::uint32_t> m_recordFirstBound; // one per record, then the bound count
    std::vector<std::uint32_t> m_recordLine;
};

// What a reader of records demands of each record, checked as soon as the record
// is read, so that a file is refused at its first fault without being split whole.
struct RecordRule {
    // Whether record `record`, the last one read so far, passes; if not, its fault.
    std::function<Outcome(const RecordStore &, std::size_t record)> check;
    // When every record but the first must have at least this many fields: it
    // bounds what a file that passes can hold, and so what is set aside for it.
    int leastFields = 0;
};

// Splits UTF-8 bytes into records: CR LF, LF and CR end a record; ';' separates
// fields; a field that starts with '"' is quoted ("" inside stands for one quote,
// a line end inside is read as LF, text after the closing quote is kept). An
// empty line is a record without fields. Fails on bytes that are not UTF-8, on
// a quoted field still open at the end and on a record that the rule refuses;
// of several faults, the one on the earliest line is told (a fault of the text
// before a fault of the rule on the same line).
Expected<std::shared_ptr<const RecordStore>> readRecordText(std::string bytes, const RecordRule &rule = {});

// Reads the file at `path` whole and splits it as readRecordText does.
Expected<std::shared_ptr<const RecordStore>> readRecordFile(const QString &path, const RecordRule &rule = {});

// Builds records line by line in the file format: fields separated by ';', every
// record ended by CR LF, a field holding ';', '"', CR or LF enclosed in quotes.
class RecordWriter {
public:
    void addText(std::string_view text);
    void addNumber(double value); // shortest round-trip form
    void endRecord();
    void addRecord(const CoproductRecord &record);
    void addRecord(const std::vector<std::string_view> &fields);

    const std::string &bytes() const { return m_bytes; }
    std::string takeBytes() { return std::move(m_bytes); }

private:
    std::string m_bytes;
    bool m_fieldOpen = false;
};

} // namespace carvalis
