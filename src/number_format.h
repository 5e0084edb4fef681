#pragma once
// Text <-> number conversions shared by the whole system. None of them depends on
// the user's locale: the decimal mark is always '.'.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QString;

namespace carvalis {

// The number syntax: optional white space (Unicode included) around an optional
// sign and either a decimal numeral with an optional exponent, or one of the words
// inf, infinity, nan in any case. Decimal digits of other scripts count as the
// digit of the same value. Correctly rounded; overflow gives a signed infinity,
// underflow a signed zero or the nearest subnormal. The text is UTF-8.
std::optional<double> parseNumber(std::string_view utf8);
std::optional<double> parseNumber(const QString &text);

// A whole number from min to max written in ASCII decimal digits only: no sign,
// no space, no point (the counts and seeds of a command line).
std::optional<std::uint64_t> wholeNumber(std::string_view text, std::uint64_t min, std::uint64_t max);

// The shortest text that reads back to exactly x: positional for decimal
// exponents -4..15 (always with a digit after the point), otherwise d.ddde+XX.
std::string shortestRoundTrip(double x);

// 1234567 as "1,234,567": a count or a limit told in words.
std::string withThousands(std::uint64_t n);
QString shortestRoundTripQ(double x);

// Fixed-point text with exactly `decimals` digits after the point, correctly
// rounded from the exact value of x, like printf("%.Nf") in the C locale.
std::string fixedDecimals(double x, int decimals);

// The four-decimal text of every displayed result.
inline std::string fourDecimals(double x) { return fixedDecimals(x, 4); }

// The text of a number in a table the user reads: four decimals, unless they
// would show a value that is not zero as zero; then four significant digits
// (1.780e-05). A zero of either sign is "0.0000": never a negative zero.
std::string readableDecimals(double x);

// How a table shows a column of numbers to a reader.
enum class NumberStyle {
    Share,       // a part of 1: readableDecimals
    Significant, // a factor per kg, a burden, a swing: significantDigits
};

// Four significant digits for a quantity that is not a part of 1 (a factor per
// kg of 0.0011 is "0.001100", not "0.0011"): positional from 0.0001 up to below
// 1,000,000 (every whole digit kept: 52000), with an exponent outside
// (1.780e-05, 1.235e+06). A zero of either sign is "0.0000", as a share's.
std::string significantDigits(double x);
// The digits after the point that significantDigits writes for x, or nothing
// where it writes an exponent (or x is not finite): what a spreadsheet's
// number format needs to show x as the window does.
std::optional<int> significantDecimals(double x);
// x as a table shows a number of that style.
std::string readableNumber(double x, NumberStyle style);

// Every digit of x (its shortest round-trip text) for a reader: a negative
// zero is written "0.0", as the value it stands for.
std::string exactForReader(double x);

// A message for a note on screen, its decimal numbers of more than six
// significant digits rounded to six (1006.2794137427652 -> 1006.28); other
// texts, whole numbers and digits within words are kept as they are.
std::string withBriefNumbers(std::string_view message);

} // namespace carvalis
