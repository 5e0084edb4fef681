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
#include <QRegularExpression>
#include <QTextLayout>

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
// A text column is never narrower than this many widths of "M", however many
// columns share the page: its words break anywhere to fit.
constexpr double kNarrowestColumnEms = 4.0;
// A header repeated on each page of its table takes at most this part of a page.
constexpr double kRepeatedHeaderPart = 0.25;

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

// The text for Qt's layout, each '\n' a line separator.
QString qText(const std::string &text)
{
    QString q = toQString(text);
    q.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return q;
}

// The longest word of `text` (at its spaces), as wide as the font draws it.
double longestWord(const QFontMetricsF &metrics, const std::string &text)
{
    double widest = 0.0;
    for (const QString &word : qText(text).split(QRegularExpression(QStringLiteral("[ \u2028]")), Qt::SkipEmptyParts))
        widest = std::max(widest, metrics.horizontalAdvance(word));
    return widest;
}

// The widest line of `text` on one line per '\n'.
double naturalWidth(const QFontMetricsF &metrics, const std::string &text)
{
    double widest = 0.0;
    for (const QString &line : qText(text).split(QChar::LineSeparator))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

} // namespace

WrappedText::WrappedText(const std::string &text, const QFont &font, double width, Qt::Alignment alignment,
                         QPaintDevice *device)
    : m_layout(std::make_unique<QTextLayout>(qText(text), font, device))
{
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_layout->setTextOption(option);
    m_layout->setCacheEnabled(true);
    m_layout->beginLayout();
    double y = 0.0;
    for (QTextLine line = m_layout->createLine(); line.isValid(); line = m_layout->createLine()) {
        line.setLineWidth(std::max(width, 1.0));
        line.setPosition(QPointF(0, y));
        y += line.height();
        m_bottoms.push_back(y);
    }
    m_layout->endLayout();
}

WrappedText::~WrappedText() = default;
WrappedText::WrappedText(WrappedText &&) noexcept = default;
WrappedText &WrappedText::operator=(WrappedText &&) noexcept = default;

void WrappedText::draw(QPainter &painter, std::size_t first, std::size_t last, const QPointF &topLeft) const
{
    const double top = first == 0 ? 0.0 : m_bottoms[first - 1];
    for (std::size_t i = first; i < last; ++i)
        m_layout->lineAt(int(i)).draw(&painter, QPointF(topLeft.x(), topLeft.y() - top));
}

std::string isolated(const std::string &text) { return "\u2068" + text + "\u2069"; }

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

// Each column's left edge and width.
struct ReportPages::Layout {
    std::vector<double> left, width;
};

// A text drawn from its line `next` on, at `left`.
struct ReportPages::Cell {
    WrappedText text;
    double left = 0.0;
    std::size_t next = 0;

    bool done() const { return next >= text.lineCount(); }
    double rest() const { return done() ? 0.0 : text.height() - (next == 0 ? 0.0 : text.lineBottom(next - 1)); }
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

QPaintDevice *ReportPages::device() const { return m_writer.get(); }

double ReportPages::textWidth() const { return m_writer->width(); }

double ReportPages::bodyHeight() const { return m_writer->height() - kFooterRoom; }

double ReportPages::roomLeft() const { return bodyHeight() - m_y; }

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
    const QFontMetricsF metrics(m_fonts.small, m_writer.get());
    const QString number = QStringLiteral("page %1").arg(m_page);
    const double numberWidth = metrics.horizontalAdvance(number) + metrics.height();
    const QRectF foot(0, m_writer->height() - kFooterRoom * 0.6, textWidth(), kFooterRoom * 0.6);
    // One line, however long the names in it: they stand whole in the title.
    const QString footer = metrics.elidedText(qText(m_footer), Qt::ElideMiddle, textWidth() - numberWidth);
    p.drawText(foot, Qt::AlignLeft | Qt::AlignBottom, footer);
    p.drawText(foot, Qt::AlignRight | Qt::AlignBottom, number);
    p.restore();
}

void ReportPages::ensureRoom(double height)
{
    if (m_y > 0.0 && m_y + height > bodyHeight())
        startPage();
}

void ReportPages::keep(double heightPoints) { ensureRoom(std::min(heightPoints * kPoint, bodyHeight())); }

WrappedText ReportPages::wrapped(const QFont &font, const std::string &text, double width,
                                 Qt::Alignment alignment) const
{
    return WrappedText(text, font, width, alignment, m_writer.get());
}

void ReportPages::flow(std::vector<Cell> &cells, double padding, const QColor *fill, double ruleWidth,
                       const std::function<void()> &onNewPage, bool startHere)
{
    const auto rest = [&cells] {
        double tallest = 0.0;
        for (const Cell &cell : cells)
            tallest = std::max(tallest, cell.rest());
        return tallest;
    };
    QPainter &p = *m_painter;
    const QPen textPen = p.pen(); // the rules and a header on a new page change it
    bool fresh = m_y == 0.0; // on a page begun for these cells
    for (bool first = true;; first = false) {
        const double needed = rest() + 2 * padding;
        // What fits on a page of its own goes to the next page whole, when this
        // one has something on it already; what does not starts here.
        if (!fresh && needed > roomLeft() && ((needed <= bodyHeight() && !startHere) || !first)) {
            startPage();
            if (onNewPage)
                onNewPage();
            fresh = true;
        }
        const double room = roomLeft() - 2 * padding;
        double height = 0.0;
        std::vector<std::size_t> last(cells.size());
        for (std::size_t c = 0; c < cells.size(); ++c) {
            Cell &cell = cells[c];
            const double before = cell.next == 0 ? 0.0 : cell.text.lineBottom(cell.next - 1);
            std::size_t end = cell.next;
            while (end < cell.text.lineCount() && cell.text.lineBottom(end) - before <= room)
                ++end;
            // A line taller than a whole page still goes somewhere.
            if (end == cell.next && !cell.done() && fresh)
                ++end;
            last[c] = end;
            if (end > cell.next)
                height = std::max(height, cell.text.lineBottom(end - 1) - before);
        }
        bool progress = false;
        for (std::size_t c = 0; c < cells.size(); ++c)
            progress |= last[c] > cells[c].next;
        if (!progress && !fresh) {
            startPage();
            if (onNewPage)
                onNewPage();
            fresh = true;
            continue;
        }
        fresh = false;
        height += 2 * padding;
        if (fill)
            p.fillRect(QRectF(0, m_y, ruleWidth, height), *fill);
        p.setPen(textPen);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            Cell &cell = cells[c];
            cell.text.draw(p, cell.next, last[c], QPointF(cell.left + padding, m_y + padding));
            cell.next = last[c];
        }
        m_y += height;
        if (ruleWidth > 0.0) {
            p.setPen(QPen(kRuleColour, 0.5 * kPoint));
            p.drawLine(QPointF(0, m_y), QPointF(ruleWidth, m_y));
        }
        if (std::all_of(cells.begin(), cells.end(), [](const Cell &cell) { return cell.done(); }))
            return;
    }
}

void ReportPages::title(const std::string &text)
{
    std::vector<Cell> cells;
    cells.push_back({wrapped(m_fonts.title, text, textWidth()), 0.0, 0});
    m_painter->setPen(Qt::black);
    flow(cells, 0.0, nullptr, 0.0, {});
    m_y += 8 * kPoint;
}

void ReportPages::heading(const std::string &text)
{
    // A heading is not left alone at the foot of a page.
    ensureRoom(90 * kPoint);
    if (m_y > 0.0)
        m_y += 14 * kPoint;
    std::vector<Cell> cells;
    cells.push_back({wrapped(m_fonts.heading, text, textWidth()), 0.0, 0});
    m_painter->setPen(Qt::black);
    flow(cells, 0.0, nullptr, 0.0, {});
    m_y += 5 * kPoint;
}

void ReportPages::paragraph(const std::string &text)
{
    std::vector<Cell> cells;
    cells.push_back({wrapped(m_fonts.body, text, textWidth()), 0.0, 0});
    m_painter->setPen(Qt::black);
    flow(cells, 0.0, nullptr, 0.0, {});
    m_y += 4 * kPoint;
}

void ReportPages::code(const std::string &caption, const std::string &text)
{
    std::vector<Cell> cells;
    cells.push_back({wrapped(m_fonts.body, caption, textWidth()), 0.0, 0});
    WrappedText lines = wrapped(m_fonts.code, text, textWidth());
    // The caption stands with its command, or with its first lines when the
    // command is longer than a page.
    const double firstLines =
        lines.lineCount() == 0 ? 0.0 : lines.lineBottom(std::min<std::size_t>(lines.lineCount(), 3) - 1);
    const double above = cells.front().text.height() + 4 * kPoint;
    const bool whole = above + lines.height() <= bodyHeight();
    ensureRoom(above + (whole ? lines.height() : firstLines));
    m_painter->setPen(Qt::black);
    flow(cells, 0.0, nullptr, 0.0, {});
    m_y += 4 * kPoint;
    cells.clear();
    cells.push_back({std::move(lines), 0.0, 0});
    flow(cells, 0.0, nullptr, 0.0, {}, true);
    m_y += 5 * kPoint;
}

QRectF ReportPages::reserve(double heightPoints, const std::string &caption)
{
    const double height = std::min(heightPoints * kPoint, bodyHeight() * 0.8);
    WrappedText text = wrapped(m_fonts.subheading, caption, textWidth());
    ensureRoom(8 * kPoint + text.height() + 3 * kPoint + height);
    if (m_y > 0.0)
        m_y += 8 * kPoint;
    std::vector<Cell> cells;
    cells.push_back({std::move(text), 0.0, 0});
    m_painter->setPen(Qt::black);
    flow(cells, 0.0, nullptr, 0.0, {});
    m_y += 3 * kPoint;
    ensureRoom(height);
    const QRectF box(0, m_y, textWidth(), height);
    m_y += height + 6 * kPoint;
    return box;
}

// Numbers keep their natural width and are never broken. Text columns wrap at
// spaces down to their longest word, and share what room is left in proportion
// to how much more they would take on one line; when their longest words do
// not fit either, words break anywhere, down to a few letters' width.
ReportPages::Layout ReportPages::layoutOf(const PrintedTable &table, const QFont &font) const
{
    const QFontMetricsF metrics(font, m_writer.get());
    QFont headerFont = font;
    headerFont.setBold(true);
    const QFontMetricsF headerMetrics(headerFont, m_writer.get());
    const double narrowest = kNarrowestColumnEms * metrics.horizontalAdvance(QLatin1Char('M'));
    const std::size_t columns = table.header.empty() ? table.rows.front().size() : table.header.size();
    std::vector<double> natural(columns, 0.0), least(columns, 0.0), hard(columns, 0.0);
    for (std::size_t c = 0; c < columns; ++c) {
        const bool numeric = c < table.numeric.size() && table.numeric[c];
        double numbers = 0.0, words = 0.0, whole = 0.0;
        if (!table.header.empty()) {
            words = longestWord(headerMetrics, table.header[c]);
            whole = naturalWidth(headerMetrics, table.header[c]) * 0.6;
        }
        for (const std::vector<std::string> &row : table.rows) {
            const double width = naturalWidth(metrics, row[c]);
            whole = std::max(whole, width);
            if (numeric)
                numbers = std::max(numbers, width);
            else
                words = std::max(words, longestWord(metrics, row[c]));
        }
        // A hair more than the text measures, so that the layout, which adds
        // its glyphs' advances one by one, keeps the line whole.
        constexpr double kHair = 0.2 * kPoint;
        hard[c] = std::max(numbers, std::min(whole, narrowest)) + kHair;
        least[c] = std::max(hard[c], words + kHair);
        natural[c] = std::max(least[c], whole + kHair);
    }
    const auto sum = [](const std::vector<double> &widths) {
        double total = 0.0;
        for (double w : widths)
            total += w;
        return total;
    };
    const double room = textWidth() - 2 * kCellPadding * double(columns);
    const double naturalSum = sum(natural), leastSum = sum(least), hardSum = sum(hard);
    // When even the longest words do not fit, the widest columns are cut down
    // to one width, the others keep theirs: a short word stays whole.
    double cap = 0.0;
    if (leastSum > room && hardSum < room) {
        double low = 0.0, high = *std::max_element(least.begin(), least.end());
        for (int step = 0; step < 50; ++step) {
            const double middle = (low + high) / 2;
            double total = 0.0;
            for (std::size_t c = 0; c < columns; ++c)
                total += std::max(hard[c], std::min(least[c], middle));
            (total > room ? high : low) = middle;
        }
        cap = low;
    }
    Layout layout;
    double left = 0.0;
    for (std::size_t c = 0; c < columns; ++c) {
        double width = natural[c];
        if (naturalSum > room && leastSum <= room)
            width = least[c] + (natural[c] - least[c]) * (room - leastSum) / (naturalSum - leastSum);
        else if (leastSum > room)
            width = std::max(hard[c], std::min(least[c], cap));
        width += 2 * kCellPadding;
        layout.left.push_back(left);
        layout.width.push_back(width);
        left += width;
    }
    return layout;
}

std::vector<ReportPages::Cell> ReportPages::rowCells(const std::vector<std::string> &cells, const PrintedTable &table,
                                                    const Layout &layout, const QFont &font) const
{
    std::vector<Cell> row;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        const bool numeric = c < table.numeric.size() && table.numeric[c];
        row.push_back({wrapped(font, cells[c], layout.width[c] - 2 * kCellPadding,
                               numeric ? Qt::AlignRight : Qt::AlignLeft),
                       layout.left[c], 0});
    }
    return row;
}

double ReportPages::captionHeight(const PrintedTable &table, bool continued) const
{
    if (table.caption.empty())
        return 0.0;
    const std::string caption = continued ? table.caption + " (continued)" : table.caption;
    return std::min(wrapped(m_fonts.bold, caption, textWidth()).height(), bodyHeight() * kRepeatedHeaderPart) +
           2 * kPoint;
}

void ReportPages::tableHeader(const PrintedTable &table, const Layout &layout, const QFont &font, bool continued)
{
    QPainter &p = *m_painter;
    if (!table.caption.empty()) {
        const std::string caption = continued ? table.caption + " (continued)" : table.caption;
        WrappedText text = wrapped(m_fonts.bold, caption, textWidth());
        // A caption longer than a quarter of a page is written whole once only.
        if (!continued || text.height() <= bodyHeight() * kRepeatedHeaderPart) {
            std::vector<Cell> cells;
            cells.push_back({std::move(text), 0.0, 0});
            p.setPen(Qt::black);
            flow(cells, 0.0, nullptr, 0.0, {});
            m_y += 2 * kPoint;
        }
    }
    if (table.header.empty())
        return;
    QFont headerFont = font;
    headerFont.setBold(true);
    std::vector<Cell> cells = rowCells(table.header, table, layout, headerFont);
    double tallest = 0.0;
    for (const Cell &cell : cells)
        tallest = std::max(tallest, cell.text.height());
    if (continued && tallest > bodyHeight() * kRepeatedHeaderPart)
        return;
    p.setFont(headerFont);
    p.setPen(Qt::black);
    const double tableWidth = layout.left.back() + layout.width.back();
    flow(cells, kCellPadding, &kHeaderFill, tableWidth, {});
}

void ReportPages::table(const PrintedTable &table)
{
    if (table.rows.empty() && table.header.empty())
        return;
    const QFont &font = m_fonts.small;
    const Layout layout = layoutOf(table, font);
    const double tableWidth = layout.left.back() + layout.width.back();
    // The caption, header and first row start on the same page.
    double start = captionHeight(table, false);
    for (const std::vector<std::string> *row : {table.header.empty() ? nullptr : &table.header,
                                                table.rows.empty() ? nullptr : &table.rows.front()})
        if (row) {
            double tallest = 0.0;
            for (const Cell &cell : rowCells(*row, table, layout, font))
                tallest = std::max(tallest, cell.text.height());
            start += std::min(tallest + 2 * kCellPadding, bodyHeight() / 3);
        }
    ensureRoom(start);
    tableHeader(table, layout, font, false);
    const auto continued = [&] { tableHeader(table, layout, font, true); };
    for (const std::vector<std::string> &row : table.rows) {
        std::vector<Cell> cells = rowCells(row, table, layout, font);
        m_painter->setFont(font);
        m_painter->setPen(Qt::black);
        flow(cells, kCellPadding, nullptr, tableWidth, continued);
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
