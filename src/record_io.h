#pragma once
// The ';'-separated record format of database files: the reader that splits a
// file into records and fields, and the writer that quotes fields where needed.

#include "coproduct_record.h"
#include "file_io.h"
#include "outcome.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QString;

namespace carvalis {

struct RecordRule;

// The records of one file, read and unquoted: the file's own bytes and, for each
// record, where its text lies and how many fields it has. A field is found from
// the record's start by its ';' separators, so a record costs twelve bytes
// whatever its field count; only a record in which a quoted field holds a ';'
// keeps the bounds of its fields. Shared by the grouped database and the raw view.
class RecordStore {
public:
    std::size_t recordCount() const { return m_records.size(); }
    int fieldCount(std::size_t record) const
    {
        const Record &r = m_records[record];
        return isPlain(r) ? static_cast<int>(r.shape) : static_cast<int>(m_bounds[r.shape & kBoundsIndex]);
    }
    // Field `index` of the record, found from the record's start: one field at a
    // time, the fields of a record of many fields would cost the square of its
    // length, so a reader of all of them takes splitFields or fieldMarks.
    std::string_view field(std::size_t record, int index) const;
    // Fields first to last of the record, joined by ';' (a ';' inside a field is
    // not told apart): the same text for records equal in those fields.
    std::string_view fieldSpan(std::size_t record, int first, int last) const;
    // Field last + 1 of the record, given its fieldSpan(record, first, last):
    // found from where that span ends.
    std::string_view fieldAfterSpan(std::size_t record, std::string_view span, int last) const;
    // 1-based line of the file on which the record starts.
    std::uint32_t line(std::size_t record) const;

    // Where fields 0, kFieldsPerMark, 2 kFieldsPerMark ... of the record start,
    // found in one pass: with them markedField finds any field of a record of
    // many fields without scanning it from its start.
    static constexpr int kFieldsPerMark = 64;
    std::vector<std::uint32_t> fieldMarks(std::size_t record) const;
    // Field `index` of the record, given its fieldMarks.
    std::string_view markedField(std::size_t record, const std::vector<std::uint32_t> &marks, int index) const;

    // All fields of the record, found in one pass: `out` is resized to its field count.
    void splitFields(std::size_t record, std::vector<std::string_view> &out) const;
    // The same into `out`, which holds exactly fieldCount(record) views.
    void splitFields(std::size_t record, std::span<std::string_view> out) const;
    std::vector<std::string> fields(std::size_t record) const;

    // Compares fields first to last of two records by code points (UTF-8 bytes
    // compared as unsigned), field by field: negative, zero or positive.
    int compareFields(std::size_t a, std::size_t b, int first, int last) const;
    // Whether every ';' of the record separates two of its fields (no quoted
    // field of it holds one): then its field spans compare as compareSpans says.
    bool separatorsSplitFields(std::size_t record) const { return isPlain(m_records[record]); }
    // Compares two spans of as many fields, taken from records whose ';' all
    // separate fields, as compareFields compares those fields.
    static int compareSpans(std::string_view x, std::string_view y);

private:
    friend class RecordTokenizer;
    friend Expected<std::shared_ptr<const RecordStore>> readRecordBytes(FileBytes bytes, const RecordRule &rule);

    struct Record {
        std::uint32_t begin; // first byte of the first field
        std::uint32_t end;   // one past the last byte of the last field
        // The field count, or, with kKeptBounds set, where in m_bounds the
        // record's field count and field bounds start.
        std::uint32_t shape;
    };
    static constexpr std::uint32_t kKeptBounds = 0x80000000u;
    static constexpr std::uint32_t kBoundsIndex = 0x7FFFFFFFu;
    static bool isPlain(const Record &r) { return (r.shape & kKeptBounds) == 0; }
    // A field of a record with kept bounds: it ends one byte before the next bound.
    std::string_view keptField(const Record &r, int index) const
    {
        const std::size_t b = (r.shape & kBoundsIndex) + 1 + static_cast<std::size_t>(index);
        return std::string_view(m_text.data() + m_bounds[b], m_bounds[b + 1] - 1 - m_bounds[b]);
    }

    // The file's own bytes: the reader only rewrites quoted fields, in place.
    FileBytes m_text;
    std::vector<Record> m_records;
    // For each record with kept bounds: its field count n, then the start of each
    // field and the end of the last one plus one (n + 1 bounds).
    std::vector<std::uint32_t> m_bounds;
    // Records follow lines one for one until a quoted field spans a line end:
    // from record `first` on, lines are `added` more than record numbers say.
    struct LineShift {
        std::uint32_t first;
        std::uint32_t added;
    };
    std::vector<LineShift> m_lineShifts;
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
Expected<std::shared_ptr<const RecordStore>> readRecordText(std::string_view bytes, const RecordRule &rule = {});
// The same, reading in place bytes that are handed over.
Expected<std::shared_ptr<const RecordStore>> readRecordBytes(FileBytes bytes, const RecordRule &rule = {});

// Reads the file at `path` whole and splits it as readRecordText does.
Expected<std::shared_ptr<const RecordStore>> readRecordFile(const QString &path, const RecordRule &rule = {});

// A file without the header row that a database file starts with, in the words
// of every reader that refuses it.
Problem noHeaderRow();

// What spreadsheet programs write before the text of a file saved as UTF-8: a
// reader of a header takes it off the header's first field.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
std::string_view withoutByteOrderMark(std::string_view firstField);

// Where the cells of a written table go, row by row: one implementation per
// output format.
class TableSink {
public:
    virtual ~TableSink() = default;
    virtual void addText(std::string_view text) = 0;
    virtual void addNumber(double value) = 0;
    virtual void endRecord() = 0;
};

// Builds records line by line in the file format: fields separated by ';', every
// record ended by CR LF, a field holding ';', '"', CR or LF enclosed in quotes.
class RecordWriter final : public TableSink {
public:
    void addText(std::string_view text) override;
    void addNumber(double value) override; // shortest round-trip form
    void endRecord() override;
    void addRecord(const CoproductRecord &record);
    void addRecord(const std::vector<std::string_view> &fields);

    const std::string &bytes() const { return m_bytes; }
    std::string takeBytes() { return std::move(m_bytes); }

private:
    std::string m_bytes;
    bool m_fieldOpen = false;
};

} // namespace carvalis
