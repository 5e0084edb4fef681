#include "report_pages.h"

#include "utf8_text.h"

#include <QBuffer>
#include <QDateTime>
#include <QFontMetricsF>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

namespace carvalis {

namespace {

constexpr int kResolution = 720; // dots per inch: kPoint units per point
constexpr double kMarginMm = 15.0;
constexpr double kFooterRoom = 20 * kPoint;
constexpr double kCellPadding = 2.5 * kPoint;
const QColor kRuleColour(0xB0, 0xB0, 0xB0);
const QColor kHeaderFill(0xE8, 0xE8, 0xE8);

QFont reportFont(const char *family, double points, bool bold = false)
{
    QFont font(QString::fromLatin1(family));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    // Glyph positions from the font's design, not from a screen's pixel grid.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    // Letters as typed, never joined into ligatures, so the text copies and searches whole.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

QString qText(const std::string &text) { return toQString(text); }

// Wrapping at spaces, as an int that alignment flags join.
constexpr int kWrap = Qt::TextWordWrap;

// The longest word of `text` (at its spaces), as wide as the font draws it.
double longestWord(const QFontMetricsF &metrics, const std::string &text)
{
    double widest = 0.0;
    for (const QString &word : qText(text).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        widest = std::max(widest, metrics.horizontalAdvance(word));
    return widest;
}

} // namespace

ReportFonts::ReportFonts()
    : title(reportFont("DejaVu Sans", 16, true)), heading(reportFont("DejaVu Sans", 12.5, true)),
      subheading(reportFont("DejaVu Sans", 10, true)), body(reportFont("DejaVu Sans", 9)),
      small(reportFont("DejaVu Sans", 7.5)), bold(reportFont("DejaVu Sans", 7.5, true)),
      code(reportFont("DejaVu Sans Mono", 7.5))
{
    code.setStyleHint(QFont::Monospace, QFont::PreferNoShaping);
}

// 0 is the one fixed seed; -1 draws a new random one, as at the start of a process.
ReportPages::FixedHashSeed::FixedHashSeed() { qSetGlobalQHashSeed(0); }
ReportPages::FixedHashSeed::~FixedHashSeed() { qSetGlobalQHashSeed(-1); }

// Each column's left edge and width; the table's width.
struct ReportPages::Layout {
    std::vector<double> left, width;
};

ReportPages::ReportPages(const std::string &title, const std::string &footer)
    : m_footer(footer), m_buffer(std::make_unique<QBuffer>())
{
    m_buffer->open(QIODevice::WriteOnly);
    m_writer = std::make_unique<QPdfWriter>(m_buffer.get());
    m_writer->setResolution(kResolution);
    m_writer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                        QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter));
    m_writer->setTitle(qText(title));
    m_writer->setCreator(QStringLiteral("Carvalis"));
    m_painter = std::make_unique<QPainter>(m_writer.get());
    startPage();
}

ReportPages::~ReportPages() = default;

QPainter &ReportPages::painter() { return *m_painter; }

double ReportPages::textWidth() const { return m_writer->width(); }

void ReportPages::startPage()
{
    if (m_page > 0)
        m_writer->newPage();
    ++m_page;
    m_y = 0.0;
    QPainter &p = *m_painter;
    p.save();
    p.setFont(m_fonts.small);
    p.setPen(Qt::darkGray);
    const QRectF foot(0, m_writer->height() - kFooterRoom * 0.6, textWidth(), kFooterRoom * 0.6);
    p.drawText(foot, Qt::AlignLeft | Qt::AlignBottom, qText(m_footer));
    p.drawText(foot, Qt::AlignRight | Qt::AlignBottom, QStringLiteral("page %1").arg(m_page));
    p.restore();
}

void ReportPages::ensureRoom(double height)
{
    if (m_y > 0.0 && m_y + height > m_writer->height() - kFooterRoom)
        startPage();
}

double ReportPages::textHeight(const QFont &font, const std::string &text, double width, int flags) const
{
    const QFontMetricsF metrics(font, m_writer.get());
    return metrics.boundingRect(QRectF(0, 0, width, 1e9), flags, qText(text)).height();
}

void ReportPages::block(const QFont &font, const std::string &text, double spaceBefore, double spaceAfter, int flags)
{
    const double height = textHeight(font, text, textWidth(), flags);
    ensureRoom(spaceBefore + height + spaceAfter);
    if (m_y > 0.0)
        m_y += spaceBefore;
    QPainter &p = *m_painter;
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRectF(0, m_y, textWidth(), height), flags, qText(text));
    m_y += height + spaceAfter;
}

void ReportPages::title(const std::string &text)
{
    block(m_fonts.title, text, 0, 8 * kPoint, Qt::AlignLeft | Qt::TextWordWrap);
}

void ReportPages::heading(const std::string &text)
{
    // A heading is not left alone at the foot of a page.
    ensureRoom(90 * kPoint);
    block(m_fonts.heading, text, 14 * kPoint, 5 * kPoint, Qt::AlignLeft | Qt::TextWordWrap);
}

void ReportPages::paragraph(const std::string &text)
{
    block(m_fonts.body, text, 0, 4 * kPoint, Qt::AlignLeft | Qt::TextWordWrap);
}

void ReportPages::code(const std::string &text)
{
    block(m_fonts.code, text, 0, 5 * kPoint, Qt::AlignLeft);
}

QRectF ReportPages::reserve(double heightPoints, const std::string &caption)
{
    const double height = heightPoints * kPoint;
    const int flags = Qt::AlignLeft | kWrap;
    ensureRoom(textHeight(m_fonts.subheading, caption, textWidth(), flags) + 11 * kPoint + height);
    block(m_fonts.subheading, caption, 8 * kPoint, 3 * kPoint, flags);
    const QRectF box(0, m_y, textWidth(), height);
    m_y += height + 6 * kPoint;
    return box;
}

// Numbers keep their natural width; text columns may wrap at spaces down to
// their longest word, and share what room is left in proportion to how much
// more they would take on one line.
ReportPages::Layout ReportPages::layoutOf(const PrintedTable &table, const QFont &font) const
{
    const QFontMetricsF metrics(font, m_writer.get());
    QFont headerFont = font;
    headerFont.setBold(true);
    const QFontMetricsF headerMetrics(headerFont, m_writer.get());
    const std::size_t columns = table.header.empty() ? table.rows.front().size() : table.header.size();
    std::vector<double> natural(columns, 0.0), least(columns, 0.0);
    for (std::size_t c = 0; c < columns; ++c) {
        const bool numeric = c < table.numeric.size() && table.numeric[c];
        if (!table.header.empty())
            least[c] = longestWord(headerMetrics, table.header[c]);
        natural[c] = least[c];
        for (const std::vector<std::string> &row : table.rows) {
            const double whole = metrics.horizontalAdvance(qText(row[c]));
            natural[c] = std::max(natural[c], whole);
            least[c] = std::max(least[c], numeric ? whole : longestWord(metrics, row[c]));
        }
        if (!table.header.empty())
            natural[c] = std::max(natural[c], headerMetrics.horizontalAdvance(qText(table.header[c])) * 0.6);
    }
    const double padding = 2 * kCellPadding * double(columns);
    double naturalSum = 0.0, leastSum = 0.0;
    for (std::size_t c = 0; c < columns; ++c) {
        naturalSum += natural[c];
        leastSum += least[c];
    }
    const double room = textWidth() - padding;
    Layout layout;
    double left = 0.0;
    for (std::size_t c = 0; c < columns; ++c) {
        double width = natural[c];
        if (naturalSum > room && naturalSum > leastSum)
            width = least[c] + (natural[c] - least[c]) * std::max(0.0, room - leastSum) / (naturalSum - leastSum);
        width += 2 * kCellPadding;
        layout.left.push_back(left);
        layout.width.push_back(width);
        left += width;
    }
    return layout;
}

void ReportPages::tableRow(const std::vector<std::string> &cells, const PrintedTable &table, const Layout &layout,
                           const QFont &font, bool header)
{
    QFont cellFont = font;
    cellFont.setBold(header);
    const int wrap = Qt::TextWordWrap;
    double height = 0.0;
    for (std::size_t c = 0; c < cells.size(); ++c)
        height = std::max(height, textHeight(cellFont, cells[c], layout.width[c] - 2 * kCellPadding, wrap));
    height += 2 * kCellPadding;
    ensureRoom(height);
    QPainter &p = *m_painter;
    const double tableWidth = layout.left.back() + layout.width.back();
    if (header)
        p.fillRect(QRectF(0, m_y, tableWidth, height), kHeaderFill);
    p.setFont(cellFont);
    p.setPen(Qt::black);
    for (std::size_t c = 0; c < cells.size(); ++c) {
        const bool numeric = c < table.numeric.size() && table.numeric[c];
        const QRectF cell(layout.left[c] + kCellPadding, m_y + kCellPadding, layout.width[c] - 2 * kCellPadding,
                          height - 2 * kCellPadding);
        p.drawText(cell, wrap | Qt::AlignTop | (numeric ? Qt::AlignRight : Qt::AlignLeft), qText(cells[c]));
    }
    m_y += height;
    p.setPen(QPen(kRuleColour, 0.5 * kPoint));
    p.drawLine(QPointF(0, m_y), QPointF(tableWidth, m_y));
}

void ReportPages::tableHeader(const PrintedTable &table, const Layout &layout, const QFont &font, bool continued)
{
    if (!table.caption.empty()) {
        m_painter->setFont(m_fonts.bold);
        m_painter->setPen(Qt::black);
        const std::string caption = continued ? table.caption + " (continued)" : table.caption;
        const double height = textHeight(m_fonts.bold, caption, textWidth(), Qt::TextWordWrap);
        m_painter->drawText(QRectF(0, m_y, textWidth(), height), Qt::TextWordWrap, qText(caption));
        m_y += height + 2 * kPoint;
    }
    if (!table.header.empty())
        tableRow(table.header, table, layout, font, true);
}

void ReportPages::table(const PrintedTable &table)
{
    if (table.rows.empty() && table.header.empty())
        return;
    const QFont &font = m_fonts.small;
    const Layout layout = layoutOf(table, font);
    // The caption, header and first row start on the same page.
    ensureRoom(60 * kPoint);
    tableHeader(table, layout, font, false);
    for (const std::vector<std::string> &row : table.rows) {
        const int page = m_page;
        double height = 0.0;
        for (std::size_t c = 0; c < row.size(); ++c)
            height = std::max(height, textHeight(font, row[c], layout.width[c] - 2 * kCellPadding, Qt::TextWordWrap));
        ensureRoom(height + 2 * kCellPadding);
        if (m_page != page)
            tableHeader(table, layout, font, true);
        tableRow(row, table, layout, font, false);
    }
    m_y += 8 * kPoint;
}

Expected<QByteArray> ReportPages::finish(std::int64_t time)
{
    if (!m_painter->end())
        return Problem{"the PDF could not be drawn", 0, ProblemKind::File};
    m_painter.reset();
    m_writer.reset();
    return withCreationDate(m_buffer->data(), time);
}

namespace {

const Problem kUnexpectedLayout{"the PDF writer's output is not laid out as expected", 0, ProblemKind::File};

// The number written at `at` (ASCII digits), and where it ends.
std::optional<std::pair<qint64, int>> numberAt(const QByteArray &bytes, int at)
{
    int end = at;
    qint64 value = 0;
    while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9' && end - at < 18)
        value = value * 10 + (bytes[end++] - '0');
    if (end == at)
        return std::nullopt;
    return std::make_pair(value, end);
}

// Moves every offset of the cross-reference table and startxref that lies past
// `from` by `delta` bytes. The writer makes one table of one section, its
// entries 20 bytes each ("oooooooooo ggggg n \n").
Outcome moveOffsets(QByteArray &pdf, qint64 from, int delta)
{
    const int xref = pdf.lastIndexOf("\nxref\n");
    const int startxref = pdf.lastIndexOf("\nstartxref\n");
    if (xref < 0 || startxref < xref)
        return kUnexpectedLayout;
    const auto first = numberAt(pdf, xref + 6);
    if (!first || pdf[first->second] != ' ')
        return kUnexpectedLayout;
    const auto count = numberAt(pdf, first->second + 1);
    if (!count || pdf[count->second] != '\n')
        return kUnexpectedLayout;
    const int entries = count->second + 1;
    constexpr int kEntry = 20;
    if (entries + count->first * kEntry > startxref + 1)
        return kUnexpectedLayout;
    for (qint64 e = 0; e < count->first; ++e) {
        const int at = entries + int(e) * kEntry;
        const auto offset = numberAt(pdf, at);
        if (!offset || offset->second != at + 10)
            return kUnexpectedLayout;
        if (pdf[at + 17] == 'n' && offset->first > from) {
            char digits[24];
            std::snprintf(digits, sizeof digits, "%010lld", static_cast<long long>(offset->first + delta));
            pdf.replace(at, 10, digits, 10);
        }
    }
    const auto start = numberAt(pdf, startxref + 11);
    if (!start)
        return kUnexpectedLayout;
    const QByteArray moved = QByteArray::number(start->first + delta);
    pdf.replace(startxref + 11, start->second - (startxref + 11), moved);
    return {};
}

} // namespace

Expected<QByteArray> withCreationDate(const QByteArray &pdf, std::int64_t time)
{
    const QByteArray key("/CreationDate (");
    const int begin = pdf.indexOf(key);
    const int end = begin < 0 ? -1 : pdf.indexOf(')', begin);
    if (end < 0)
        return kUnexpectedLayout;
    const int valueAt = begin + key.size();
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(time, Qt::UTC);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "D:%04d%02d%02d%02d%02d%02dZ", utc.date().year(), utc.date().month(),
                  utc.date().day(), utc.time().hour(), utc.time().minute(), utc.time().second());
    QByteArray fixed = pdf;
    const QByteArray value(stamp);
    const int delta = value.size() - (end - valueAt);
    fixed.replace(valueAt, end - valueAt, value);
    if (const Outcome moved = moveOffsets(fixed, valueAt, delta); !moved)
        return moved.problem();
    return fixed;
}

} // namespace carvalis
