// Reading texts as numbers, the shortest round-trip form and the four-decimal text.

#include "number_format.h"

#include <QString>
#include <QtTest>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

using carvalis::fixedDecimals;
using carvalis::fourDecimals;
using carvalis::parseNumber;
using carvalis::shortestRoundTrip;

namespace {

// Infinity, quiet NaN and the smallest positive subnormal (2^-1074) are named once so that the
// data rows stay short; kNaN is only compared with std::isnan, so its sign and payload never
// matter.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMinSubnormal = std::numeric_limits<double>::denorm_min();

// The raw IEEE bits, so that comparisons tell -0.0 from 0.0, which compare equal as doubles.
std::uint64_t bitsOf(double x) { return std::bit_cast<std::uint64_t>(x); }

QString describe(double x)
{
    // %a prints the value exactly in hexadecimal, so a failure message shows the very double and
    // not a rounded decimal.
    return QString::asprintf("%a", x);
}

// The exact decimal value of k * 2^binaryExponent, as digits and a decimal
// exponent, so that the tests can hit exact halfway points between doubles.
std::string exactDecimal(std::uint64_t k, int binaryExponent)
{
    std::vector<int> digits; // least significant first
    for (std::uint64_t v = k; v != 0; v /= 10)
        digits.push_back(static_cast<int>(v % 10));
    // A negative binary exponent n is turned into a decimal one by multiplying k by 5 n times and
    // appending e-n; a positive one multiplies by 2 and needs no exponent.
    const int factor = binaryExponent < 0 ? 5 : 2;
    const int times = binaryExponent < 0 ? -binaryExponent : binaryExponent;
    // Each pass multiplies the little-endian digit vector by factor with a running carry. For k =
    // 3 and binaryExponent = -2: [3] becomes [5,1] (15) and then [5,7] (75), giving the text
    // "75e-2", which is exactly 0.75.
    for (int t = 0; t < times; ++t) {
        int carry = 0;
        for (int &d : digits) {
            const int p = d * factor + carry;
            d = p % 10;
            carry = p / 10;
        }
        // A carry left after the top digit can be more than one digit wide, so it is split into
        // new high digits.
        for (; carry != 0; carry /= 10)
            digits.push_back(carry % 10);
    }
    std::string text;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it)
        text.push_back(static_cast<char>('0' + *it));
    // k * 2^-n = k * 5^n * 10^-n
    if (binaryExponent < 0)
        text += "e-" + std::to_string(times);
    return text;
}

// Wraps a std::string with its explicit length so that row data built by exactDecimal can feed the
// QByteArray columns.
QByteArray bytes(const std::string &s) { return QByteArray(s.data(), static_cast<int>(s.size())); }

// A helper built on QVERIFY2, whose failure returns only from this function, so callers check
// QTest::currentTestFailed afterwards. Any NaN passes against a NaN expectation whatever its sign
// or payload; every other value must match bit for bit, sign of zero included.
void compareBits(double actual, double expected)
{
    if (std::isnan(expected)) {
        QVERIFY2(std::isnan(actual), qPrintable(describe(actual)));
        return;
    }
    QVERIFY2(bitsOf(actual) == bitsOf(expected),
             qPrintable(describe(actual) + " instead of " + describe(expected)));
}

} // namespace

// Each slot ending in _data fills a table of rows, and QtTest runs the slot of the same name
// without the suffix once per row, reading the columns with QFETCH.
class TestNumberFormat : public QObject {
    Q_OBJECT

private slots:
    void readsNumbers_data();
    void readsNumbers();
    void refusesNonNumbers_data();
    void refusesNonNumbers();

    void writesShortestRoundTrip_data();
    void writesShortestRoundTrip();
    void shortestFormReadsBackToTheSameBits();

    void writesFourDecimals_data();
    void writesFourDecimals();
    void fixedDecimalsRoundsTiesToEven_data();
    void fixedDecimalsRoundsTiesToEven();

    void readableDecimalsNeverHideAValue_data();
    void readableDecimalsNeverHideAValue();
    void significantDigitsShowFourOfThem_data();
    void significantDigitsShowFourOfThem();
    void notesRoundLongDecimalsOnly_data();
    void notesRoundLongDecimalsOnly();
};

void TestNumberFormat::readsNumbers_data()
{
    // The texts are stored as UTF-8 bytes so that the same row can be given to both the
    // string_view overload and, after decoding, the QString overload.
    QTest::addColumn<QByteArray>("text"); // UTF-8
    QTest::addColumn<double>("expected");

    // The syntax table.
    QTest::newRow("whole") << QByteArray("5") << 5.0;
    QTest::newRow("trailing point") << QByteArray("5.") << 5.0;
    QTest::newRow("leading point") << QByteArray(".5") << 0.5;
    QTest::newRow("plus and leading point") << QByteArray("+.5") << 0.5;
    QTest::newRow("exponent") << QByteArray("1e3") << 1000.0;
    QTest::newRow("capital exponent with sign") << QByteArray("1.5E+3") << 1500.0;
    QTest::newRow("negative exponent") << QByteArray("25e-1") << 2.5;
    QTest::newRow("point then exponent") << QByteArray("5.e3") << 5000.0;
    QTest::newRow("leading zeros") << QByteArray("007.50") << 7.5;
    // Expected as -0.0, which compareBits tells apart from 0.0 by its sign bit.
    QTest::newRow("negative zero") << QByteArray("-0") << -0.0;
    QTest::newRow("ascii blanks around") << QByteArray(" \t5\r\n\v\f ") << 5.0;
    QTest::newRow("-Infinity") << QByteArray("-Infinity") << -kInf;
    QTest::newRow("INF") << QByteArray("INF") << kInf;
    QTest::newRow("+inf") << QByteArray("+inf") << kInf;
    QTest::newRow("NaN") << QByteArray("NaN") << kNaN;
    QTest::newRow("-nAn") << QByteArray("-nAn") << kNaN;
    QTest::newRow("word with blanks around") << QByteArray("\tinfinity ") << kInf;

    // White space beyond ASCII around the number.
    QTest::newRow("no-break space") << QByteArray("\u00A05\u00A0") << 5.0;
    QTest::newRow("em space and ideographic space") << QByteArray("\u2003\u30005.25\u2003") << 5.25;
    QTest::newRow("line separator") << QByteArray("\u2028-1\u2029") << -1.0;

    // Decimal digits of other scripts.
    QTest::newRow("arabic-indic") << QByteArray("\u0663") << 3.0;
    QTest::newRow("arabic-indic with point") << QByteArray("\u0661\u0662.\u0665") << 12.5;
    QTest::newRow("devanagari") << QByteArray("\u0969.\u096B") << 3.5;
    QTest::newRow("fullwidth") << QByteArray("\uFF11\uFF12e\uFF13") << 12000.0;
    QTest::newRow("mixed scripts") << QByteArray("1\u0663") << 13.0;
    QTest::newRow("mathematical digit beyond the BMP") << QByteArray("\U0001D7D3") << 5.0;

    // Correct rounding.
    QTest::newRow("0.1") << QByteArray("0.1") << 0.1;
    QTest::newRow("0.1+0.2") << QByteArray("0.30000000000000004") << 0.1 + 0.2;
    // 2^53+1 lies exactly halfway between 2^53 and 2^53+2; the tie goes to the even significand,
    // 2^53. For 2^53+3, the even neighbour is 2^53+4.
    QTest::newRow("2^53+1 ties to even below") << QByteArray("9007199254740993") << 9007199254740992.0;
    QTest::newRow("2^53+3 ties to even above") << QByteArray("9007199254740995") << 9007199254740996.0;
    // A single nonzero digit far past the tie point breaks the tie upward, so the reader must look
    // at every digit and not only the first seventeen.
    QTest::newRow("just above 2^53+1")
        << QByteArray("9007199254740993.00000000000000000000001") << 9007199254740994.0;
    QTest::newRow("many digits") << QByteArray("3.14159265358979323846264338327950288419716939937510")
                                 << 3.141592653589793;
    QTest::newRow("largest double") << QByteArray("1.7976931348623157e308") << DBL_MAX;
    // DBL_MAX is (2^53-1)*2^971, and the halfway point to 2^1024 is 2^1024-2^970; these two rows
    // sit just below and just above it.
    QTest::newRow("below the overflow halfway") << QByteArray("1.7976931348623158079e308") << DBL_MAX;
    QTest::newRow("above the overflow halfway") << QByteArray("1.797693134862315807938e308") << kInf;
    // (2^54-1)*2^970 equals 2^1024-2^970, the exact halfway point; DBL_MAX has an odd significand,
    // so the tie rounds away to infinity.
    QTest::newRow("overflow halfway ties to infinity")
        << bytes(exactDecimal((std::uint64_t{1} << 54) - 1, 970)) << kInf;

    // Overflow and underflow.
    QTest::newRow("1e5000") << QByteArray("1e5000") << kInf;
    QTest::newRow("-1e5000") << QByteArray("-1e5000") << -kInf;
    QTest::newRow("huge exponent") << QByteArray("1e99999999999999999999999") << kInf;
    // Four hundred nines with no exponent still overflow to infinity, so a long run of whole
    // digits must not be refused.
    QTest::newRow("many whole digits") << QByteArray(400, '9') << kInf;
    QTest::newRow("1e-400") << QByteArray("1e-400") << 0.0;
    QTest::newRow("-1e-400") << QByteArray("-1e-400") << -0.0;
    QTest::newRow("tiny exponent") << QByteArray("-1e-99999999999999999999999") << -0.0;
    QTest::newRow("zero with a huge exponent") << QByteArray("0e5000") << 0.0;
    QTest::newRow("zeros with a huge exponent") << QByteArray("-0.000e99999999999999999999") << -0.0;
    // The 400 zeros after the point are offset by e400, so the result is 0.1; the exponent has to
    // be combined with the digit position without overflowing or flushing to zero.
    QTest::newRow("many zeros then a digit") << QByteArray("0." + QByteArray(400, '0') + "1e400") << 0.1;

    // Subnormals.
    QTest::newRow("smallest subnormal") << QByteArray("4.9406564584124654e-324") << kMinSubnormal;
    QTest::newRow("rounds up to smallest subnormal") << QByteArray("2.5e-324") << kMinSubnormal;
    QTest::newRow("negative smallest subnormal") << QByteArray("-3e-324") << -kMinSubnormal;
    QTest::newRow("just below half the smallest") << QByteArray("2.4703282292062327e-324") << 0.0;
    // 1*2^-1075 is exactly half the smallest subnormal; the tie goes to the even neighbour, zero.
    QTest::newRow("exactly half the smallest ties to zero") << bytes(exactDecimal(1, -1075)) << 0.0;
    // Replacing "e-1075" with "1e-1076" appends a digit 1 and shifts the exponent, so the text is
    // the halfway value plus 10^-1076, just enough to round up.
    QTest::newRow("just above half the smallest")
        << bytes(exactDecimal(1, -1075)).replace("e-1075", "1e-1076") << kMinSubnormal;
    // 3*2^-1075 is 1.5 and 5*2^-1075 is 2.5 smallest subnormals; both ties land on 2, the even
    // multiple.
    QTest::newRow("1.5 smallest ties to 2") << bytes(exactDecimal(3, -1075)) << 2 * kMinSubnormal;
    QTest::newRow("2.5 smallest ties to 2") << bytes(exactDecimal(5, -1075)) << 2 * kMinSubnormal;
    QTest::newRow("1e-310") << QByteArray("1e-310") << 1e-310;
    QTest::newRow("largest subnormal") << QByteArray("2.2250738585072011e-308") << std::nextafter(DBL_MIN, 0.0);
    QTest::newRow("smallest normal") << QByteArray("2.2250738585072012e-308") << DBL_MIN;
}

// Each row is read twice, from raw UTF-8 and from a QString, and both overloads must give the same
// bits.
void TestNumberFormat::readsNumbers()
{
    QFETCH(QByteArray, text);
    QFETCH(double, expected);
    const std::optional<double> fromUtf8 = parseNumber(std::string_view(text.constData(), text.size()));
    QVERIFY(fromUtf8.has_value());
    compareBits(*fromUtf8, expected);
    // Stops before the QString pass so that a row that fails on UTF-8 reports one failure and not
    // two.
    if (QTest::currentTestFailed())
        return;
    const std::optional<double> fromQString = parseNumber(QString::fromUtf8(text));
    QVERIFY(fromQString.has_value());
    compareBits(*fromQString, expected);
}

void TestNumberFormat::refusesNonNumbers_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("comma as decimal mark") << QByteArray("0,5");
    QTest::newRow("grouping blank") << QByteArray("1 000");
    QTest::newRow("grouping no-break space") << QByteArray("1\u00A0000");
    QTest::newRow("grouping underscore") << QByteArray("1_000");
    QTest::newRow("grouping apostrophe") << QByteArray("1'000");
    QTest::newRow("grouping comma") << QByteArray("1,000.5");
    QTest::newRow("hexadecimal") << QByteArray("0x10");
    QTest::newRow("hexadecimal float") << QByteArray("0x1p3");
    QTest::newRow("exponent without digits") << QByteArray("1e");
    QTest::newRow("exponent sign without digits") << QByteArray("1e+");
    QTest::newRow("exponent alone") << QByteArray("e5");
    QTest::newRow("point and exponent") << QByteArray(".e5");
    QTest::newRow("point alone") << QByteArray(".");
    QTest::newRow("signed point") << QByteArray("-.");
    QTest::newRow("two points") << QByteArray("1.2.3");
    QTest::newRow("fractional exponent") << QByteArray("1e5.5");
    QTest::newRow("two exponents") << QByteArray("1e5e5");
    QTest::newRow("blank after the sign") << QByteArray("- 5");
    QTest::newRow("no-break space after the sign") << QByteArray("-\u00A05");
    QTest::newRow("blank in the exponent") << QByteArray("1e 5");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("blanks only") << QByteArray("  ");
    QTest::newRow("unicode blanks only") << QByteArray("\u00A0\u2003");
    QTest::newRow("sign alone") << QByteArray("-");
    QTest::newRow("two signs") << QByteArray("++1");
    QTest::newRow("mixed signs") << QByteArray("+-1");
    QTest::newRow("fullwidth plus") << QByteArray("\uFF0B5");
    QTest::newRow("minus sign U+2212") << QByteArray("\u22125");
    QTest::newRow("arabic decimal separator") << QByteArray("\u0663\u066B\u0665");
    QTest::newRow("zero-width space is no white space") << QByteArray("\u200B5");
    QTest::newRow("letter after") << QByteArray("5a");
    QTest::newRow("percent") << QByteArray("5%");
    QTest::newRow("truncated word") << QByteArray("infinit");
    QTest::newRow("longer word") << QByteArray("infinityy");
    QTest::newRow("word with blank inside") << QByteArray("in f");
    QTest::newRow("nan payload") << QByteArray("nan(1)");
    QTest::newRow("sign word sign") << QByteArray("-inf-");
    QTest::newRow("not UTF-8") << QByteArray("\xff" "5");
    // The explicit length keeps the NUL inside the array; without it the text would end at "5" and
    // be read as a number.
    QTest::newRow("nul character") << QByteArray("5\0", 2);
}

void TestNumberFormat::refusesNonNumbers()
{
    QFETCH(QByteArray, text);
    const std::optional<double> value = parseNumber(std::string_view(text.constData(), text.size()));
    // value_or(0) only feeds the message: when a text is wrongly accepted, the failure shows the
    // value that was read.
    QVERIFY2(!value.has_value(), qPrintable(describe(value.value_or(0))));
}

void TestNumberFormat::writesShortestRoundTrip_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");

    // Whole values keep a ".0" so that the text still reads as a floating-point number.
    QTest::newRow("50") << 50.0 << "50.0";
    QTest::newRow("742") << 742.0 << "742.0";
    QTest::newRow("0.012") << 0.012 << "0.012";
    QTest::newRow("0.0001") << 0.0001 << "0.0001";
    // The rows fix where fixed notation switches to exponents: 0.0001 stays fixed while 1e-05 does
    // not, and 1e15 stays fixed while 1e16 does not; exponents have a sign and at least two
    // digits.
    QTest::newRow("0.00001") << 0.00001 << "1e-05";
    QTest::newRow("0.00000015") << 0.00000015 << "1.5e-07";
    QTest::newRow("9.999e-5") << 9.999e-5 << "9.999e-05";
    QTest::newRow("1e15") << 1e15 << "1000000000000000.0";
    QTest::newRow("1e16") << 1e16 << "1e+16";
    QTest::newRow("1e100") << 1e100 << "1e+100";
    QTest::newRow("exponent 15 with fraction") << 1234567890123456.7 << "1234567890123456.8";
    QTest::newRow("exponent 17") << 123456789012345680.0 << "1.2345678901234568e+17";
    QTest::newRow("1.5e300") << 1.5e300 << "1.5e+300";
    QTest::newRow("0.1+0.2") << 0.1 + 0.2 << "0.30000000000000004";
    QTest::newRow("1/3") << 1.0 / 3.0 << "0.3333333333333333";
    QTest::newRow("zero") << 0.0 << "0.0";
    QTest::newRow("negative zero") << -0.0 << "-0.0";
    QTest::newRow("negative") << -742.5 << "-742.5";
    QTest::newRow("negative small") << -0.00001 << "-1e-05";
    // Non-finite values are written as the lowercase words that parseNumber accepts back.
    QTest::newRow("nan") << kNaN << "nan";
    QTest::newRow("inf") << kInf << "inf";
    QTest::newRow("-inf") << -kInf << "-inf";
    QTest::newRow("smallest subnormal") << kMinSubnormal << "5e-324";
    QTest::newRow("smallest normal") << DBL_MIN << "2.2250738585072014e-308";
    QTest::newRow("largest double") << DBL_MAX << "1.7976931348623157e+308";
    QTest::newRow("2^53+2") << 9007199254740994.0 << "9007199254740994.0";
}

void TestNumberFormat::writesShortestRoundTrip()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(shortestRoundTrip(value)), expected);
    QCOMPARE(carvalis::shortestRoundTripQ(value), expected);
}

// A round-trip check over many values, without exact expected texts: each written form must be
// read back by parseNumber to the identical bits.
void TestNumberFormat::shortestFormReadsBackToTheSameBits()
{
    std::mt19937_64 random(20240517);
    std::vector<double> values;
    // Any bit pattern: all exponents, subnormals included.
    for (int i = 0; i < 100000; ++i) {
        // Reinterpreting random 64-bit words covers every exponent, subnormals and infinities
        // included.
        const double x = std::bit_cast<double>(random());
        // NaNs are left out because they are written as "nan" with no payload, so their bits
        // cannot come back.
        if (!std::isnan(x))
            values.push_back(x);
    }
    // Values like those of a database: few decimals, near the switch to exponents.
    std::uniform_int_distribution<int> decimals(0, 20);
    // An integer below 10^8 divided by 10^0 to 10^20 gives short decimals on both sides of the
    // switch to exponent notation.
    for (int i = 0; i < 100000; ++i)
        values.push_back(static_cast<double>(random() % 100000000) / std::pow(10.0, decimals(random)));
    // Powers of ten from 10^-330 to 10^310; the ends go past the double range, so zero and
    // infinity are covered as well.
    for (int e = -330; e <= 310; ++e)
        values.push_back(std::pow(10.0, e));

    for (double x : values) {
        const std::string text = shortestRoundTrip(x);
        const std::optional<double> back = parseNumber(text);
        // The first value that does not come back ends the test with its exact hexadecimal form
        // and the text it was written as.
        if (!back || bitsOf(*back) != bitsOf(x))
            QFAIL(qPrintable(describe(x) + " is written " + QString::fromStdString(text)));
    }
}

void TestNumberFormat::writesFourDecimals_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("1/3") << 1.0 / 3.0 << "0.3333";
    QTest::newRow("2/3") << 2.0 / 3.0 << "0.6667";
    QTest::newRow("zero") << 0.0 << "0.0000";
    QTest::newRow("negative zero") << -0.0 << "-0.0000";
    QTest::newRow("negative rounding to zero") << -0.00001 << "-0.0000";
    QTest::newRow("negative just below a half unit") << -0.00004999 << "-0.0000";
    QTest::newRow("whole") << 742.0 << "742.0000";
    QTest::newRow("negative") << -1.5 << "-1.5000";
    // Exact binary ties go to the even digit.
    QTest::newRow("1/32 tie down") << 0.03125 << "0.0312";
    QTest::newRow("3/32 tie up") << 0.09375 << "0.0938";
    QTest::newRow("5/32 tie down") << 0.15625 << "0.1562";
    QTest::newRow("-1/32 tie") << -0.03125 << "-0.0312";
    // Decimal ties that are no ties in binary: the exact value decides.
    QTest::newRow("0.00005 is above the half") << 0.00005 << "0.0001";
    QTest::newRow("0.00015 is below the half") << 0.00015 << "0.0001";
    QTest::newRow("1.00005 is above the half") << 1.00005 << "1.0001";
    // 2.00005 is stored slightly below the decimal tie, so it rounds down, while 1.00005 is stored
    // slightly above it; the digits are taken from the exact binary value.
    QTest::newRow("2.00005 is below the half") << 2.00005 << "2.0000";
    QTest::newRow("0.12345 is above the half") << 0.12345 << "0.1235";
    QTest::newRow("carry into the whole part") << 9.99995 << "10.0000";
    QTest::newRow("large with fraction") << 123456789.12345 << "123456789.1234";
    QTest::newRow("1e20") << 1e20 << "100000000000000000000.0000";
    QTest::newRow("2^70") << 1180591620717411303424.0 << "1180591620717411303424.0000";
    // Large values are printed in full with no exponent, so the text for DBL_MAX holds every one
    // of its 309 whole digits.
    QTest::newRow("largest double")
        << DBL_MAX
        << "17976931348623157081452742373170435679807056752584499659891747680315726078002853876058955"
           "86327668781715404589535143824642343213268894641827684675467035375169860499105765512820762"
           "45490090389328944075868508455133942304583236903222948165808559332123348274797826204144723"
           "168738177180919299881250404026184124858368.0000";
    QTest::newRow("inf") << kInf << "inf";
    QTest::newRow("-inf") << -kInf << "-inf";
    QTest::newRow("nan") << kNaN << "nan";
}

void TestNumberFormat::writesFourDecimals()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(fourDecimals(value)), expected);
}

void TestNumberFormat::fixedDecimalsRoundsTiesToEven_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("expected");

    QTest::newRow("2.5 to 0") << 2.5 << 0 << "2";
    QTest::newRow("3.5 to 0") << 3.5 << 0 << "4";
    // The sign of a negative value that rounds to zero stays in the text.
    QTest::newRow("-0.5 to 0") << -0.5 << 0 << "-0";
    QTest::newRow("0.125 to 2") << 0.125 << 2 << "0.12";
    QTest::newRow("0.375 to 2") << 0.375 << 2 << "0.38";
    QTest::newRow("2.675 to 2 (below in binary)") << 2.675 << 2 << "2.67";
    // With enough decimals the exact binary expansion of 0.1 shows past the seventeenth digit.
    QTest::newRow("0.1 to 20, its binary value shows") << 0.1 << 20 << "0.10000000000000000555";
    // The expected text is built from fourDecimals, so this row is only right when
    // writesFourDecimals passes for -DBL_MAX; the four zeros are widened to thirty.
    QTest::newRow("-largest to 30") << -DBL_MAX << 30
                                    << QString::fromStdString(fourDecimals(-DBL_MAX)).replace(".0000", "." + QString(30, '0'));
}

void TestNumberFormat::fixedDecimalsRoundsTiesToEven()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(fixedDecimals(value, decimals)), expected);
}

void TestNumberFormat::readableDecimalsNeverHideAValue_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("exact");

    QTest::newRow("a share") << 0.14876691885330867 << "0.1488" << "0.14876691885330867";
    QTest::newRow("a burden") << 773.5879780372051 << "773.5880" << "773.5879780372051";
    QTest::newRow("a negative burden") << -773.5879780372051 << "-773.5880" << "-773.5879780372051";
    QTest::newRow("the smallest shown by four decimals") << 0.00005 << "0.0001" << "5e-05";
    // When four decimals would show zero for a nonzero value, readableDecimals switches to four
    // significant digits with an exponent.
    QTest::newRow("a factor per kg that four decimals hide") << 1.78e-05 << "1.780e-05" << "1.78e-05";
    // 0.0000499999 rounds to 0.0000 at four decimals, so the exponent form is used, and it rounds
    // to 5.000e-05.
    QTest::newRow("just below half the last decimal") << 0.0000499999 << "5.000e-05" << "4.99999e-05";
    QTest::newRow("a small credit") << -3.25e-07 << "-3.250e-07" << "-3.25e-07";
    QTest::newRow("zero") << 0.0 << "0.0000" << "0.0";
    // Negative zero is shown unsigned by both functions, unlike shortestRoundTrip, which writes
    // "-0.0".
    QTest::newRow("negative zero, a zero share of a credit") << -0.0 << "0.0000" << "0.0";
    QTest::newRow("the smallest subnormal") << 4.9406564584124654e-324 << "4.941e-324" << "5e-324";
    QTest::newRow("infinity") << kInf << "inf" << "inf";
    QTest::newRow("nan") << kNaN << "nan" << "nan";
}

void TestNumberFormat::readableDecimalsNeverHideAValue()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QFETCH(QString, exact);
    // readableDecimals gives the short text, and exactForReader gives the round-trip digits of the
    // same value.
    QCOMPARE(QString::fromStdString(carvalis::readableDecimals(value)), expected);
    QCOMPARE(QString::fromStdString(carvalis::exactForReader(value)), exact);
}

void TestNumberFormat::significantDigitsShowFourOfThem_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("decimals"); // of the spreadsheet's format; -1: an exponent

    // The decimals column is the count needed to show four significant digits in fixed form; -1
    // stands for an empty result from significantDecimals, which the rows pair with exponent texts
    // and non-finite values.
    QTest::newRow("a factor per kg four decimals show with two digits") << 0.0011 << "0.001100" << 6;
    QTest::newRow("a swing four decimals show with one digit") << 0.00034567 << "0.0003457" << 7;
    QTest::newRow("a negative difference") << -0.00051234 << "-0.0005123" << 7;
    QTest::newRow("a factor per kg above 1") << 2.3456789 << "2.346" << 3;
    QTest::newRow("a burden") << 773.5879780372051 << "773.6" << 1;
    // At five or more whole digits no decimals are added and the whole digits are kept, not
    // rounded to four.
    QTest::newRow("a large burden keeps its whole digits") << 52000.4 << "52000" << 0;
    // The decimal count follows the rounded value: 0.00099996 becomes 0.001000, with four
    // significant digits after the leading zeros, so 6 decimals.
    QTest::newRow("rounding up to the next power of ten") << 0.00099996 << "0.001000" << 6;
    QTest::newRow("rounding up to 1") << 0.99996 << "1.000" << 3;
    // Values below 0.0001 and values of a million or more use the exponent form, as
    // readableDecimals does for small values.
    QTest::newRow("below 0.0001, an exponent") << 1.78e-05 << "1.780e-05" << -1;
    QTest::newRow("a million, an exponent") << 1234567.8 << "1.235e+06" << -1;
    QTest::newRow("zero") << 0.0 << "0.0000" << 4;
    QTest::newRow("negative zero") << -0.0 << "0.0000" << 4;
    QTest::newRow("infinity") << kInf << "inf" << -1;
    QTest::newRow("nan") << kNaN << "nan" << -1;
}

void TestNumberFormat::significantDigitsShowFourOfThem()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QFETCH(int, decimals);
    QCOMPARE(QString::fromStdString(carvalis::significantDigits(value)), expected);
    QCOMPARE(QString::fromStdString(carvalis::readableNumber(value, carvalis::NumberStyle::Significant)), expected);
    // value_or(-1) turns an empty result into the -1 of the data column.
    QCOMPARE(carvalis::significantDecimals(value).value_or(-1), decimals);
    // A share of the same value keeps its four decimals.
    QCOMPARE(carvalis::readableNumber(value, carvalis::NumberStyle::Share), carvalis::readableDecimals(value));
}

void TestNumberFormat::notesRoundLongDecimalsOnly_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");

    // Decimals longer than six significant digits are cut to six, here 1006.2794137427652 becoming
    // 1006.28, while the rest of the message, including "10,000", is left as it is.
    QTest::newRow("a weight of 17 digits")
        << "the growth curve never reaches the slaughter weight EBWsl = 1006.2794137427652 kg within 10,000 days"
        << "the growth curve never reaches the slaughter weight EBWsl = 1006.28 kg within 10,000 days";
    QTest::newRow("a negative number, then the end of a sentence")
        << "BW (%) of Blood is -0.43434343434343436." << "BW (%) of Blood is -0.434343.";
    QTest::newRow("an exponent") << "a factor of 1.2345678901234567e-05 here" << "a factor of 1.23457e-05 here";
    QTest::newRow("six digits stay") << "EBWsl is 742.125" << "EBWsl is 742.125";
    // Whole numbers of any length stay, and so do digits joined to a name, such as Fat2.1234567.
    QTest::newRow("whole numbers and names stay")
        << "draw 12345678 of PAP C3 and Fat2.1234567 (9876543210)"
        << "draw 12345678 of PAP C3 and Fat2.1234567 (9876543210)";
    // Zeros after the point do not count as significant, so 0.000123456789 keeps six digits,
    // 123457.
    QTest::newRow("leading zeros do not count") << "0.000123456789" << "0.000123457";
}

void TestNumberFormat::notesRoundLongDecimalsOnly()
{
    QFETCH(QString, message);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(carvalis::withBriefNumbers(message.toStdString())), expected);
}

// Builds a main that runs every private slot without a GUI application; the .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestNumberFormat)
#include "tst_number_format.moc"
