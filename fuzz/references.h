#pragma once
// Plain, slow models of the file format and of the number rules, written apart
// from the readers so that the fuzz targets can hold the readers against them.
// Each model follows the rules of the format directly and trades speed for
// being easy to check by eye.

#include <QChar>

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzref {

// ---- UTF-8 ---------------------------------------------------------------

// Offset of the first byte that does not start a well-formed sequence, by the
// table of well-formed byte sequences of the Unicode standard; npos when all is
// well-formed.
inline std::size_t firstMalformedUtf8(std::string_view s)
{
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char b = at(i);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        unsigned char secondLow = 0x80, secondHigh = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b == 0xE0) {
            length = 3;
            secondLow = 0xA0;
        } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
            length = 3;
        } else if (b == 0xED) {
            length = 3;
            secondHigh = 0x9F;
        } else if (b == 0xF0) {
            length = 4;
            secondLow = 0x90;
        } else if (b >= 0xF1 && b <= 0xF3) {
            length = 4;
        } else if (b == 0xF4) {
            length = 4;
            secondHigh = 0x8F;
        } else {
            return i;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if (i + k >= s.size())
                return i;
            const unsigned char c = at(i + k);
            const unsigned char low = k == 1 ? secondLow : 0x80;
            const unsigned char high = k == 1 ? secondHigh : 0xBF;
            if (c < low || c > high)
                return i;
        }
        i += length;
    }
    return std::string_view::npos;
}

// The code points of well-formed UTF-8.
inline std::u32string codePoints(std::string_view s)
{
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t cp = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < length; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += length;
    }
    return out;
}

inline std::string utf8Of(char32_t cp)
{
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// ---- Records ---------------------------------------------------------------

inline bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

// 1-based line of the byte at `offset`: CR LF, LF and CR each end one line.
inline std::uint32_t lineAt(std::string_view s, std::size_t offset)
{
    std::uint32_t line = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
            ++i;
        if (isLineEnd(s[i]))
            ++line;
    }
    return line;
}

struct Record {
    std::vector<std::string> fields;
    std::uint32_t line = 0;
    bool quoted = false; // a '"' opened one of its fields
};

// A line of NUL bytes alone is refused: one unquoted field of them.
inline bool onlyNulBytes(const Record &record)
{
    return !record.quoted && record.fields.size() == 1 && !record.fields[0].empty() &&
           record.fields[0].find_first_not_of('\0') == std::string::npos;
}

struct RecordsRead {
    bool ok = false;
    std::uint32_t problemLine = 0; // where the reading failed
    std::vector<Record> records;
};

// The record format as a character-by-character state machine: ';' between
// fields, a field opened by '"' runs to the next lone '"', "" inside stands for
// one quote, a line end inside reads as LF, text after the closing quote is kept.
inline RecordsRead readRecords(std::string_view s)
{
    RecordsRead out;
    // Of a byte that is not UTF-8 and a quote never closed, the earlier line is told.
    std::optional<std::uint32_t> malformedLine;
    if (const std::size_t bad = firstMalformedUtf8(s); bad != std::string_view::npos)
        malformedLine = lineAt(s, bad);
    enum class State { RecordStart, FieldStart, Unquoted, Quoted, QuoteInQuoted };
    State state = State::RecordStart;
    std::uint32_t line = 1, quoteLine = 0;
    Record record;
    std::string field;
    const auto endField = [&] {
        record.fields.push_back(field);
        field.clear();
    };
    std::optional<std::uint32_t> nulLine; // the first line of NUL bytes alone
    const auto endRecord = [&] {
        if (onlyNulBytes(record) && !nulLine)
            nulLine = record.line;
        out.records.push_back(record);
        record = Record{};
    };
    // Reading stops at the first line refused, whichever fault that is.
    const auto earliest = [&](std::optional<std::uint32_t> line) {
        if (nulLine && (!line || *nulLine < *line))
            return nulLine;
        return line;
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool lineEnd = isLineEnd(c);
        if (lineEnd && c == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
            ++i; // CR LF is one line end
        switch (state) {
        case State::RecordStart:
            record.line = line;
            if (lineEnd) {
                endRecord();
                break;
            }
            state = State::FieldStart;
            [[fallthrough]];
        case State::FieldStart:
            if (c == '"') {
                quoteLine = line;
                record.quoted = true;
                state = State::Quoted;
            } else if (c == ';') {
                endField();
            } else if (lineEnd) {
                endField();
                endRecord();
                state = State::RecordStart;
            } else {
                field += c;
                state = State::Unquoted;
            }
            break;
        case State::Unquoted:
            if (c == ';') {
                endField();
                state = State::FieldStart;
            } else if (lineEnd) {
                endField();
                endRecord();
                state = State::RecordStart;
            } else {
                field += c;
            }
            break;
        case State::Quoted:
            if (c == '"')
                state = State::QuoteInQuoted;
            else
                field += lineEnd ? '\n' : c;
            break;
        case State::QuoteInQuoted:
            if (c == '"') {
                field += '"';
                state = State::Quoted;
            } else if (c == ';') {
                endField();
                state = State::FieldStart;
            } else if (lineEnd) {
                endField();
                endRecord();
                state = State::RecordStart;
            } else {
                field += c;
                state = State::Unquoted;
            }
            break;
        }
        if (lineEnd)
            ++line;
    }
    switch (state) {
    case State::RecordStart:
        break;
    case State::Quoted:
        out.problemLine = *earliest(malformedLine ? std::min(*malformedLine, quoteLine) : quoteLine);
        out.records.clear();
        return out;
    case State::FieldStart:
    case State::Unquoted:
    case State::QuoteInQuoted:
        endField();
        endRecord();
        break;
    }
    if (const std::optional<std::uint32_t> refused = earliest(malformedLine)) {
        out.problemLine = *refused;
        out.records.clear();
        return out;
    }
    out.ok = true;
    return out;
}

// ---- Numbers ---------------------------------------------------------------

inline bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

inline char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The number grammar on ASCII text without white space around it.
inline bool isNumberText(std::string_view s)
{
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    std::string word;
    for (std::size_t k = i; k < s.size(); ++k)
        word += lower(s[k]);
    if (word == "inf" || word == "infinity" || word == "nan")
        return true;
    std::size_t digits = 0;
    while (i < s.size() && isDigit(s[i]))
        ++i, ++digits;
    if (i < s.size() && s[i] == '.')
        ++i;
    while (i < s.size() && isDigit(s[i]))
        ++i, ++digits;
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        std::size_t exponentDigits = 0;
        while (i < s.size() && isDigit(s[i]))
            ++i, ++exponentDigits;
        if (exponentDigits == 0)
            return false;
    }
    return i == s.size();
}

// The C library's conversion, pinned to the C locale: correctly rounded, and
// written by other hands than the system's number syntax.
inline double cLocaleValue(const std::string &text)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return strtod_l(text.c_str(), nullptr, cLocale);
}

// The text trimmed of white space and folded to ASCII (decimal digits of other
// scripts as 0-9); nothing when something else outside ASCII remains. Qt serves
// only as the Unicode character database.
inline std::optional<std::string> foldedText(std::string_view utf8)
{
    if (firstMalformedUtf8(utf8) != std::string_view::npos)
        return std::nullopt;
    const std::u32string cps = codePoints(utf8);
    std::size_t first = 0, last = cps.size();
    while (first < last && QChar::isSpace(static_cast<uint>(cps[first])))
        ++first;
    while (last > first && QChar::isSpace(static_cast<uint>(cps[last - 1])))
        --last;
    std::string ascii;
    for (std::size_t i = first; i < last; ++i) {
        const char32_t cp = cps[i];
        if (cp < 0x80)
            ascii += static_cast<char>(cp);
        else if (QChar::category(static_cast<uint>(cp)) == QChar::Number_DecimalDigit)
            ascii += static_cast<char>('0' + QChar::digitValue(static_cast<uint>(cp)));
        else
            return std::nullopt;
    }
    return ascii;
}

// What the number syntax reads from a text.
inline std::optional<double> numberOf(std::string_view utf8)
{
    const std::optional<std::string> folded = foldedText(utf8);
    if (!folded || !isNumberText(*folded))
        return std::nullopt;
    return cLocaleValue(*folded);
}

// A whole number: optional sign, then ASCII digits, fitting 64 bits.
inline std::optional<std::int64_t> wholeNumberOf(std::string_view s)
{
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty())
        return std::nullopt;
    __int128 value = 0;
    for (char c : s) {
        if (!isDigit(c))
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > (static_cast<__int128>(1) << 63))
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT64_MAX)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// ---- Shortest round-trip form ----------------------------------------------

// Significant decimal digits (no leading or trailing zeros) and the decimal
// exponent of the first one.
struct Decimal {
    std::string digits;
    int exponent = 0;
};

// The number of significant digits after the first of the exact decimal value
// of a finite, non-zero, positive double, or a little more. x = m * 2^e with m
// odd: for e >= 0 it is a whole number of at most 309 digits; otherwise it is
// m * 5^-e / 10^-e, whose digits are those of m * 5^-e.
inline int exactPrecision(double x)
{
    int e;
    const double fraction = std::frexp(x, &e);
    auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    e -= 53;
    while (m % 2 == 0) {
        m /= 2;
        ++e;
    }
    if (e >= 0)
        return 310;
    return static_cast<int>(std::log10(static_cast<double>(m)) + (-e) * 0.69897000433601886) + 3;
}

// The exact decimal value of a finite, non-zero, positive double.
inline Decimal exactDecimal(double x)
{
    // 767 significant digits are the most that any double needs.
    char buffer[900];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific,
                                      exactPrecision(x));
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = text.find('e');
    Decimal out;
    for (char c : text.substr(0, e))
        if (c != '.')
            out.digits += c;
    while (out.digits.size() > 1 && out.digits.back() == '0')
        out.digits.pop_back();
    std::string_view exponent = text.substr(e + 1);
    if (exponent.front() == '+')
        exponent.remove_prefix(1);
    std::from_chars(exponent.data(), exponent.data() + exponent.size(), out.exponent);
    return out;
}

inline bool readsBackTo(const Decimal &d, double x)
{
    const double back = cLocaleValue(d.digits + "e" + std::to_string(d.exponent - static_cast<int>(d.digits.size()) + 1));
    return std::bit_cast<std::uint64_t>(back) == std::bit_cast<std::uint64_t>(x);
}

inline Decimal normalised(std::string digits, int exponent)
{
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    return {digits, exponent};
}

// The n-digit decimal just above the exact value whose first n digits are `prefix`.
inline Decimal nextUp(std::string prefix, int exponent)
{
    std::size_t i = prefix.size();
    while (i > 0 && prefix[i - 1] == '9')
        prefix[--i] = '0';
    if (i == 0)
        return {"1", exponent + 1};
    ++prefix[i - 1];
    return normalised(prefix, exponent);
}

// The text of digits d1..dn with exponent e, by the layout rules of the form.
inline std::string layout(const Decimal &d, bool negative)
{
    std::string out = negative ? "-" : "";
    const std::string &digits = d.digits;
    if (d.exponent >= -4 && d.exponent <= 15) {
        if (d.exponent < 0)
            return out + "0." + std::string(static_cast<std::size_t>(-d.exponent - 1), '0') + digits;
        const std::size_t whole = static_cast<std::size_t>(d.exponent) + 1;
        std::string padded = digits;
        if (padded.size() < whole)
            padded.append(whole - padded.size(), '0');
        const std::string fraction = padded.size() > whole ? padded.substr(whole) : "0";
        return out + padded.substr(0, whole) + "." + fraction;
    }
    out += digits.substr(0, 1);
    if (digits.size() > 1)
        out += "." + digits.substr(1);
    const int magnitude = d.exponent < 0 ? -d.exponent : d.exponent;
    out += d.exponent < 0 ? "e-" : "e+";
    if (magnitude < 10)
        out += '0';
    return out + std::to_string(magnitude);
}

// Whether some decimal of n significant digits reads back to x: the two that
// bracket its exact value are the nearest of that length.
struct Candidates {
    Decimal below, above;
    std::string rest; // the exact digits after the first n; empty when exact
    bool belowReads = false, aboveReads = false;
    bool any() const { return belowReads || aboveReads; }
};

inline Candidates candidates(const Decimal &exact, double x, std::size_t n)
{
    Candidates out;
    std::string prefix = exact.digits.substr(0, n);
    prefix.append(n - prefix.size(), '0');
    out.rest = n < exact.digits.size() ? exact.digits.substr(n) : "";
    out.below = normalised(prefix, exact.exponent);
    out.above = nextUp(prefix, exact.exponent);
    out.belowReads = readsBackTo(out.below, x);
    out.aboveReads = !out.rest.empty() && readsBackTo(out.above, x);
    return out;
}

// Every text that the shortest round-trip form allows for a finite x: the
// fewest digits that read back to x, the nearer of the two candidates of that
// length when both do (either on an exact tie).
inline std::vector<std::string> shortestForms(double x)
{
    const bool negative = std::signbit(x);
    const double magnitude = negative ? -x : x;
    if (magnitude == 0)
        return {negative ? "-0.0" : "0.0"};
    const Decimal exact = exactDecimal(magnitude);
    // A length that reads back makes every longer one read back too (its
    // candidates lie nearer), so the fewest digits are found by halving; 17
    // always suffice.
    std::size_t low = 1, high = 17;
    while (low < high) {
        const std::size_t mid = (low + high) / 2;
        if (candidates(exact, magnitude, mid).any())
            high = mid;
        else
            low = mid + 1;
    }
    const Candidates c = candidates(exact, magnitude, low);
    if (c.belowReads && c.aboveReads) {
        if (c.rest == "5")
            return {layout(c.below, negative), layout(c.above, negative)};
        return {layout(c.rest < "5" ? c.below : c.above, negative)};
    }
    return {layout(c.belowReads ? c.below : c.above, negative)};
}

} // namespace fuzzref
