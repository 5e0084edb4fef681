#pragma once
// The pages of a printed report: an A4 PDF from Qt's own writer, filled from the
// top down with headings, paragraphs, commands, tables that break across pages
// with their header repeated, and room for charts. Lengths are in device units,
// kPoint of them to the typographic point.

#include "outcome.h"

#include <QByteArray>
#include <QFont>
#include <QRectF>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class QPdfWriter;
class QBuffer;

namespace carvalis {

// Device units per point: the writer's resolution is ten times 72 dots per inch.
constexpr double kPoint = 10.0;

// A table as printed: texts only (numbers already written as the reader sees
// them), a caption above it, and which columns hold numbers (right-aligned and
// never broken).
struct PrintedTable {
    std::string caption;
    std::vector<std::string> header; // empty: no header row
    std::vector<std::vector<std::string>> rows;
    std::vector<bool> numeric; // per column; a column not listed holds text
};

// The lettering of the report.
struct ReportFonts {
    QFont title, heading, subheading, body, small, bold, code;
    ReportFonts();
};

class ReportPages {
public:
    // `title` names the document in its properties; `footer` is written at the
    // foot of every page, before its number.
    ReportPages(const std::string &title, const std::string &footer);
    ~ReportPages();
    ReportPages(const ReportPages &) = delete;
    ReportPages &operator=(const ReportPages &) = delete;

    void title(const std::string &text);
    void heading(const std::string &text);
    void paragraph(const std::string &text);
    // Lines in a fixed-width font, kept as they are: commands to copy.
    void code(const std::string &text);
    void table(const PrintedTable &table);
    // A box `height` points high across the text width under its caption, both
    // on this page when they fit, else at the top of the next; drawn into
    // through painter().
    QRectF reserve(double heightPoints, const std::string &caption);

    QPainter &painter();
    const ReportFonts &fonts() const { return m_fonts; }
    double textWidth() const;

    // Ends the document; its bytes, with the creation date `time` (seconds since
    // 1970, UTC) in place of the writer's clock.
    Expected<QByteArray> finish(std::int64_t time);

private:
    struct Layout;
    void startPage();
    void ensureRoom(double height);
    double textHeight(const QFont &font, const std::string &text, double width, int flags) const;
    void block(const QFont &font, const std::string &text, double spaceBefore, double spaceAfter, int flags);
    Layout layoutOf(const PrintedTable &table, const QFont &font) const;
    void tableHeader(const PrintedTable &table, const Layout &layout, const QFont &font, bool continued);
    void tableRow(const std::vector<std::string> &cells, const PrintedTable &table, const Layout &layout,
                  const QFont &font, bool header);

    // Qt's writer lists the fonts in the order of a hash table, whose seed is
    // random per process unless set: it is 0 while the report is drawn, so that
    // the same report is the same bytes.
    struct FixedHashSeed {
        FixedHashSeed();
        ~FixedHashSeed();
    } m_fixedSeed;
    ReportFonts m_fonts;
    std::string m_footer;
    std::unique_ptr<QBuffer> m_buffer;
    std::unique_ptr<QPdfWriter> m_writer;
    std::unique_ptr<QPainter> m_painter;
    double m_y = 0.0;
    int m_page = 0;
};

// The PDF `pdf` with its creation date set to `time` (UTC) and its cross-reference
// table moved to match: Qt's writer stamps the clock, which would keep the same
// inputs from giving the same bytes. Fails on a file not laid out as the writer
// lays it out.
Expected<QByteArray> withCreationDate(const QByteArray &pdf, std::int64_t time);

} // namespace carvalis
