#pragma once
// The pages of a printed report: an A4 PDF from Qt's own writer, filled from the
// top down with headings, paragraphs, commands, tables that break across pages
// with their header repeated, and room for charts. Lengths are in device units,
// kPoint of them to the typographic point.

#include "outcome.h"

#include <QByteArray>
#include <QFont>
#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class QPaintDevice;
class QPdfWriter;
class QBuffer;
class QColor;
class QTextLayout;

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

// A text laid out in lines of a given width for a painter's device: broken at
// spaces where it can, anywhere in a word wider than the line (a name or a
// unit without spaces), and at each '\n'.
class WrappedText {
public:
    WrappedText(const std::string &text, const QFont &font, double width, Qt::Alignment alignment,
                QPaintDevice *device);
    ~WrappedText();
    WrappedText(WrappedText &&) noexcept;
    WrappedText &operator=(WrappedText &&) noexcept;

    std::size_t lineCount() const { return m_bottoms.size(); }
    double height() const { return m_bottoms.empty() ? 0.0 : m_bottoms.back(); }
    // The bottom of line i, from the top of the first line.
    double lineBottom(std::size_t i) const { return m_bottoms[i]; }
    // Lines [first, last), the top of line `first` at `topLeft`.
    void draw(QPainter &painter, std::size_t first, std::size_t last, const QPointF &topLeft) const;
    void draw(QPainter &painter, const QPointF &topLeft) const { draw(painter, 0, lineCount(), topLeft); }

private:
    std::unique_ptr<QTextLayout> m_layout;
    std::vector<double> m_bottoms;
};

// `text` between first-strong isolates (U+2068, U+2069): a name holding a
// right-to-left override turns itself around, never the words after it.
std::string isolated(const std::string &text);

// The lettering of the report.
struct ReportFonts {
    QFont title, heading, subheading, body, small, bold, code;
    ReportFonts();
};

class ReportPages {
public:
    // `title` names the document in its properties; `footer` is written at the
    // foot of every page, before its number, shortened in its middle to one line.
    ReportPages(const std::string &title, const std::string &footer);
    ~ReportPages();
    ReportPages(const ReportPages &) = delete;
    ReportPages &operator=(const ReportPages &) = delete;

    // Every text below is wrapped to the text width and, when longer than the
    // room left, carried on to the next page line by line.
    void title(const std::string &text);
    void heading(const std::string &text);
    void paragraph(const std::string &text);
    // Lines in a fixed-width font, broken only where the text breaks them:
    // commands to copy, under their caption, which never stands alone at the
    // foot of a page.
    void code(const std::string &caption, const std::string &text);
    // A table: its caption, header and first row start on one page; rows taller
    // than a page go on over the next, the header repeated.
    void table(const PrintedTable &table);
    // A box `height` points high across the text width under its caption, both
    // on this page when they fit, else at the top of the next; drawn into
    // through painter(). No box is taller than a page.
    QRectF reserve(double heightPoints, const std::string &caption);

    // What follows, `heightPoints` high, starts on the next page unless it fits
    // on this one: a paragraph stays with the table it introduces.
    void keep(double heightPoints);

    QPainter &painter();
    QPaintDevice *device() const;
    const ReportFonts &fonts() const { return m_fonts; }
    double textWidth() const;

    // Ends the document; its bytes, with the creation date `time` (seconds since
    // 1970, UTC) in place of the writer's clock.
    Expected<QByteArray> finish(std::int64_t time);

private:
    struct Layout;
    struct Cell;
    void startPage();
    double bodyHeight() const;
    double roomLeft() const;
    void ensureRoom(double height);
    WrappedText wrapped(const QFont &font, const std::string &text, double width,
                        Qt::Alignment alignment = Qt::AlignLeft) const;
    // Draws cells side by side, each from its next line on, over as many pages
    // as they need; `onNewPage` is called at the top of each page begun. Cells
    // that fit on a page start on the next when they do not fit on this one,
    // unless `startHere`.
    void flow(std::vector<Cell> &cells, double padding, const QColor *fill, double ruleWidth,
              const std::function<void()> &onNewPage, bool startHere = false);
    Layout layoutOf(const PrintedTable &table, const QFont &font) const;
    std::vector<Cell> rowCells(const std::vector<std::string> &cells, const PrintedTable &table,
                               const Layout &layout, const QFont &font) const;
    double captionHeight(const PrintedTable &table, bool continued) const;
    void tableHeader(const PrintedTable &table, const Layout &layout, const QFont &font, bool continued);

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
