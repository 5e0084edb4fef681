/*
 * Converts between text and doubles without using the locale. Parsing trims the text, folds
 * decimal digits of other scripts to ASCII, and then applies one ASCII grammar; plain ASCII text
 * skips the folding step. std::from_chars does the rounding, and its range errors become an
 * infinity or a zero according to a magnitude estimate. Writing builds the shortest round-trip
 * text from the scientific digits of std::to_chars, and builds display forms that switch to four
 * significant digits when four decimals would show a nonzero value as zero. withBriefNumbers scans
 * a message with the same grammar and shortens long decimals. The functions share no state.
 */
#include "number_format.h"

#include "utf8_text.h"

#include <QChar>
#include <QString>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace carvalis {
namespace {

// QChar::isSpace accepts Unicode spaces as well as ASCII ones. It is used only to trim the ends of
// the text.
bool isWhiteSpace(char32_t cp) { return QChar::isSpace(static_cast<uint>(cp)); }

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Only the characters of `a` are lowered, so `b` must already be lowercase. The callers pass
// lowercase literals: "INF" against "inf" is equal, but "inf" against "INF" is not.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i])
            return false;
    }
    return true;
}

// Folds the trimmed text to ASCII: other scripts' decimal digits become 0-9.
// Any other non-ASCII character, or white space inside, makes it no number.
std::optional<std::string> foldToAscii(std::string_view utf8)
{
    // The whole text is decoded before trimming, so that trimming and folding work on code points.
    // Any invalid UTF-8 sequence makes the text no number.
    std::u32string cps;
    cps.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        char32_t cp;
        if (!decodeUtf8(utf8, pos, cp))
            return std::nullopt;
        cps.push_back(cp);
    }
    std::size_t first = 0, last = cps.size();
    while (first < last && isWhiteSpace(cps[first]))
        ++first;
    while (last > first && isWhiteSpace(cps[last - 1]))
        --last;
    std::string ascii;
    ascii.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) {
        const char32_t cp = cps[i];
        // ASCII is kept as it is, including an inner space. parseAsciiNumber then rejects anything
        // outside the grammar.
        if (cp < 0x80) {
            ascii.push_back(static_cast<char>(cp));
        } else if (QChar::category(static_cast<uint>(cp)) == QChar::Number_DecimalDigit) {
            // A decimal digit of any script becomes the ASCII digit of its value. A digit of value
            // 7 becomes '7'.
            ascii.push_back(static_cast<char>('0' + QChar::digitValue(static_cast<uint>(cp))));
        } else {
            return std::nullopt;
        }
    }
    return ascii;
}

// True when `s` (no sign) is digits with at most one point and at least one
// digit, optionally followed by an exponent.
bool isDecimalNumeral(std::string_view s)
{
    // Scans digits and at most one point in one pass. "5." and ".5" pass, "." and "e5" fail.
    // "1.5e-3" passes and "1e" fails.
    std::size_t i = 0, digits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        if (isAsciiDigit(s[i]))
            ++digits;
        else if (s[i] == '.' && !point)
            point = true;
        else
            break;
    }
    if (digits == 0)
        return false;
    if (i == s.size())
        return true;
    // Anything after the digits other than an exponent fails, such as a second point or a letter.
    if (s[i] != 'e' && s[i] != 'E')
        return false;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    if (i == s.size())
        return false;
    for (; i < s.size(); ++i)
        if (!isAsciiDigit(s[i]))
            return false;
    return true;
}

// Whether a numeral that from_chars found out of range is too large (true) or
// too small (false) for a double: compares its decimal magnitude with zero.
bool overflows(std::string_view numeral)
{
    long long exponent = 0;
    const std::size_t e = numeral.find_first_of("eE");
    if (e != std::string_view::npos) {
        std::string_view digits = numeral.substr(e + 1);
        bool negative = false;
        if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
            negative = digits[0] == '-';
            digits.remove_prefix(1);
        }
        for (char c : digits) {
            // The cap keeps the long long from overflowing. It lies far beyond any double's range,
            // so the sign of the final sum is still right.
            exponent = exponent * 10 + (c - '0');
            if (exponent > 100000000)
                break;
        }
        if (negative)
            exponent = -exponent;
    }
    const std::string_view mantissa = numeral.substr(0, e);
    const std::size_t point = mantissa.find('.');
    const std::size_t intDigits = point == std::string_view::npos ? mantissa.size() : point;
    // Position of the first significant digit relative to the point.
    long long magnitude = 0;
    bool found = false;
    // The first nonzero digit gives the power of ten plus one. "123.4" gives 3; "0.005" has
    // intDigits 1 and the digit at i = 4, giving -(4 - 1) + 1 = -2.
    for (std::size_t i = 0; i < mantissa.size(); ++i) {
        if (mantissa[i] == '.' || mantissa[i] == '0')
            continue;
        magnitude = i < intDigits ? static_cast<long long>(intDigits - i)
                                  : -static_cast<long long>(i - intDigits) + 1;
        found = true;
        break;
    }
    // A positive sum means at least 1, so the range error was an overflow. "1e400" gives 1 + 400
    // and becomes infinity; "1e-400" gives 1 - 400 and becomes zero. An all-zero mantissa finds no
    // digit and gives zero.
    return found && magnitude + exponent > 0;
}

// Visible ASCII only: nothing to trim and no digit of another script to fold.
bool isPlainAscii(std::string_view s)
{
    // Any byte outside '!'..'~', such as a space, a control character or a UTF-8 byte, sends the
    // text to the slower path through foldToAscii.
    for (char c : s)
        if (c <= ' ' || c > '~')
            return false;
    return true;
}

// The number syntax on a text already trimmed and folded to ASCII.
std::optional<double> parseAsciiNumber(std::string_view s)
{
    bool negative = false;
    // Only one sign is stripped, so "--1" fails in isDecimalNumeral. The digits and from_chars see
    // the magnitude alone.
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    double value;
    if (equalsIgnoringCase(s, "inf") || equalsIgnoringCase(s, "infinity")) {
        value = std::numeric_limits<double>::infinity();
    } else if (equalsIgnoringCase(s, "nan")) {
        value = std::numeric_limits<double>::quiet_NaN();
    } else if (isDecimalNumeral(s)) {
        // chars_format::general accepts both the positional form and the exponent form.
        const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value,
                                                  std::chars_format::general);
        if (end != s.data() + s.size())
            return std::nullopt;
        // On result_out_of_range, from_chars leaves `value` unchanged, so it is set here.
        if (error == std::errc::result_out_of_range)
            value = overflows(s) ? std::numeric_limits<double>::infinity() : 0.0;
        else if (error != std::errc())
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // The sign is applied last, so "-0" gives a negative zero.
    return negative ? -value : value;
}

} // namespace

std::optional<double> parseNumber(std::string_view utf8)
{
    // Fields as written by the tool take the short road, which the calculation
    // walks hundreds of times per item.
    if (isPlainAscii(utf8))
        return parseAsciiNumber(utf8);
    const std::optional<std::string> folded = foldToAscii(utf8);
    if (!folded)
        return std::nullopt;
    return parseAsciiNumber(*folded);
}

std::optional<double> parseNumber(const QString &text)
{
    return parseNumber(toUtf8(text));
}

std::optional<std::uint64_t> wholeNumber(std::string_view text, std::uint64_t min, std::uint64_t max)
{
    // Checking for digits first rejects a sign or a space, which from_chars would let through or
    // stop at. A value above the uint64 range fails as a range error. "007" with min 1 gives 7.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max)
        return std::nullopt;
    return value;
}

std::string shortestRoundTrip(double x)
{
    if (std::isnan(x))
        return "nan";
    if (std::isinf(x))
        return x < 0 ? "-inf" : "inf";
    // Scientific form without a precision gives the fewest digits that read back exactly. fabs
    // removes the sign, which signbit adds back below, so -0.0 becomes "-0.0".
    std::array<char, 64> buffer;
    // Scientific form gives the shortest digits d1.d2...dn and the exponent.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                      std::fabs(x), std::chars_format::scientific);
    const std::string_view sci(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
    const std::size_t ePos = sci.find('e');
    std::string digits;
    // 1234.5 is written "1.2345e+03", which gives the digits "12345" and the exponent 3.
    for (char c : sci.substr(0, ePos))
        if (c != '.')
            digits.push_back(c);
    int exponent = 0;
    // The leading '+' is skipped because from_chars for an int accepts only a '-'.
    std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+' ? 1 : 0),
                    sci.data() + sci.size(), exponent);

    std::string out = std::signbit(x) ? "-" : "";
    if (exponent >= -4 && exponent <= 15) {
        // 0.015 has the digits "15" and exponent -2: "0." plus one zero plus "15" gives "0.015".
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else {
            // The exponent plus one gives the digits before the point. 1234.5 gives "1234.5"; 100
            // has the digits "1" and whole 3, giving "100.0".
            const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= whole) {
                out += digits;
                out.append(whole - digits.size(), '0');
                out += ".0";
            } else {
                out += digits.substr(0, whole);
                out += '.';
                out += digits.substr(whole);
            }
        }
    } else {
        // 1e20 gives "1e+20" and 1.5e-7 gives "1.5e-07". The exponent always has at least two
        // digits.
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += exponent < 0 ? "e-" : "e+";
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10)
            out += '0';
        out += std::to_string(magnitude);
    }
    return out;
}

QString shortestRoundTripQ(double x) { return QString::fromStdString(shortestRoundTrip(x)); }

std::string fixedDecimals(double x, int decimals)
{
    // Unlike shortestRoundTrip, a NaN here keeps its sign.
    if (std::isnan(x))
        return std::signbit(x) ? "-nan" : "nan";
    if (std::isinf(x))
        return x < 0 ? "-inf" : "inf";
    decimals = std::max(decimals, 0);
    // The widest double in fixed form has a sign, 309 whole digits and the point.
    std::string text(311 + static_cast<std::size_t>(decimals), '\0');
    const auto result = std::to_chars(text.data(), text.data() + text.size(), x, std::chars_format::fixed, decimals);
    // Cuts the zero-filled buffer back to the characters to_chars wrote.
    text.resize(static_cast<std::size_t>(result.ptr - text.data()));
    return text;
}

namespace {

bool hasNonzeroDigit(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= '1' && c <= '9'; });
}

// Four significant digits in the exponent form: 1.780e-05.
std::string fourSignificantDigits(double x)
{
    std::array<char, 64> buffer;
    // A precision of 3 in scientific form gives one digit before the point and three after, four
    // significant in all.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x, std::chars_format::scientific, 3);
    return std::string(buffer.data(), result.ptr);
}

// `digits` significant digits, positional or with an exponent as printf's %g
// chooses, trailing zeros dropped.
std::string roundedToDigits(double x, int digits)
{
    std::array<char, 64> buffer;
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x, std::chars_format::general, digits);
    return std::string(buffer.data(), result.ptr);
}

// A numeral may start or end only next to something that is not a digit, a point or an ASCII
// letter, so "v2.0" and "x1.5" are left alone.
bool isNumberBoundary(char c) { return !(isAsciiDigit(c) || c == '.' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')); }

// The length of a decimal numeral with a point (digits, '.', digits, an
// optional exponent) at the start of `text`, or 0.
std::size_t decimalNumeralLength(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isAsciiDigit(text[i]))
        ++i;
    // Digits are required on both sides of the point, so "12." and ".5" give 0. An exponent is
    // taken only when digits follow it, so "1.5e" ends after "1.5".
    if (i == 0 || i + 1 >= text.size() || text[i] != '.' || !isAsciiDigit(text[i + 1]))
        return 0;
    ++i;
    while (i < text.size() && isAsciiDigit(text[i]))
        ++i;
    if (i + 1 < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t e = i + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-'))
            ++e;
        if (e < text.size() && isAsciiDigit(text[e])) {
            while (e < text.size() && isAsciiDigit(text[e]))
                ++e;
            i = e;
        }
    }
    return i;
}

std::size_t significantDigitCount(std::string_view numeral)
{
    const std::string_view mantissa = numeral.substr(0, numeral.find_first_of("eE"));
    std::size_t count = 0;
    bool started = false;
    // Counting starts at the first nonzero digit and then counts every digit, trailing zeros
    // included. "0.001230" has 4.
    for (char c : mantissa) {
        if (!isAsciiDigit(c))
            continue;
        started = started || c != '0';
        count += started;
    }
    return count;
}

} // namespace

std::string readableDecimals(double x)
{
    if (std::isnan(x))
        return "nan";
    // Both zeros take this branch, because -0.0 == 0.0, so "-0.0000" is never returned.
    if (x == 0.0)
        return fourDecimals(0.0);
    std::string fixed = fourDecimals(x);
    // Infinities return "inf" or "-inf" as they are. 0.0000178 in fixed form is "0.0000", which
    // has no nonzero digit, so it becomes "1.780e-05". -0.00001 becomes "-1.000e-05".
    if (!std::isfinite(x) || hasNonzeroDigit(fixed))
        return fixed;
    return fourSignificantDigits(x);
}

std::optional<int> significantDecimals(double x)
{
    if (!std::isfinite(x))
        return std::nullopt;
    if (x == 0.0)
        return 4;
    // The exponent after rounding to four digits: 0.00099996 is 1.000e-03.
    const std::string rounded = fourSignificantDigits(x);
    const std::size_t e = rounded.find('e') + 1;
    int exponent = 0;
    std::from_chars(rounded.data() + e + (rounded[e] == '+'), rounded.data() + rounded.size(), exponent);
    if (exponent < -4 || exponent >= 6)
        return std::nullopt;
    // 0.0011 has exponent -3, which gives 6 decimals and "0.001100". 52000 has exponent 4, which
    // gives max(0, -1) = 0 and "52000". Exponents -4 to 5 stay positional.
    return std::max(0, 3 - exponent);
}

std::string significantDigits(double x)
{
    if (std::isnan(x))
        return "nan";
    if (x == 0.0)
        return fourDecimals(0.0);
    if (const std::optional<int> decimals = significantDecimals(x))
        return fixedDecimals(x, *decimals);
    // An infinity has no significantDecimals, and its fixed form gives "inf" or "-inf".
    return std::isinf(x) ? fixedDecimals(x, 0) : fourSignificantDigits(x);
}

std::string readableNumber(double x, NumberStyle style)
{
    return style == NumberStyle::Significant ? significantDigits(x) : readableDecimals(x);
}

// -0.0 == 0.0 holds, so a negative zero is replaced with +0.0 and written "0.0".
std::string exactForReader(double x) { return shortestRoundTrip(x == 0.0 ? 0.0 : x); }

std::string withBriefNumbers(std::string_view message)
{
    constexpr std::size_t kDigits = 6;
    std::string out;
    out.reserve(message.size());
    for (std::size_t i = 0; i < message.size();) {
        // A numeral is looked for only at the start or after a boundary character, so the "1.5"
        // inside "a1.5" stays as written.
        const std::size_t length =
            i == 0 || isNumberBoundary(message[i - 1]) ? decimalNumeralLength(message.substr(i)) : 0;
        // The numeral must end at the text's end, at a boundary, or at a '.', so a sentence-ending
        // point still counts. "1.5kg" stays unchanged.
        const bool ends = length > 0 && (i + length == message.size() || isNumberBoundary(message[i + length]) ||
                                         message[i + length] == '.');
        if (!ends) {
            out.push_back(message[i++]);
            continue;
        }
        const std::string_view numeral = message.substr(i, length);
        const std::optional<double> value = parseAsciiNumber(numeral);
        // 0.123456789 has nine significant digits and becomes "0.123457". An infinite parse, such
        // as a huge exponent, keeps its text.
        if (value && std::isfinite(*value) && significantDigitCount(numeral) > kDigits)
            out += roundedToDigits(*value, int(kDigits));
        else
            out += numeral;
        i += length;
    }
    return out;
}

std::string withThousands(std::uint64_t n)
{
    std::string digits = std::to_string(n);
    // Commas go in from the right. For 1234567, i = 7 inserts at 4 and i = 4 inserts at 1, giving
    // "1,234,567".
    for (std::size_t i = digits.size(); i > 3; i -= 3)
        digits.insert(i - 3, 1, ',');
    return digits;
}

} // namespace carvalis
