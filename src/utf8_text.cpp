#include "utf8_text.h"

#include <QString>
#include <QTextCodec>

namespace carvalis {

bool decodeUtf8(std::string_view s, std::size_t &pos, char32_t &cp)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        cp = b0;
        ++pos;
        return true;
    }
    int extra;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        cp = b0 & 0x1F; extra = 1; min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        cp = b0 & 0x0F; extra = 2; min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        cp = b0 & 0x07; extra = 3; min = 0x10000;
    } else {
        return false;
    }
    for (int k = 1; k <= extra; ++k) {
        if (pos + k >= s.size() || (byte(pos + k) & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (byte(pos + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    pos += static_cast<std::size_t>(extra) + 1;
    return true;
}

std::size_t firstInvalidUtf8(std::string_view s)
{
    std::size_t pos = 0;
    char32_t cp;
    while (pos < s.size()) {
        // ASCII runs are by far the most common: skip them eight bytes at a time.
        while (pos + 8 <= s.size()) {
            unsigned long long chunk;
            __builtin_memcpy(&chunk, s.data() + pos, 8);
            if (chunk & 0x8080808080808080ULL)
                break;
            pos += 8;
        }
        if (pos >= s.size())
            break;
        if (!decodeUtf8(s, pos, cp))
            return pos;
    }
    return std::string_view::npos;
}

std::size_t codePointCount(std::string_view s)
{
    std::size_t count = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++count;
    return count;
}

QString toQString(std::string_view utf8)
{
    // QString::fromUtf8 drops a leading U+FEFF as a byte-order mark; a field
    // that begins with one must keep it, or it no longer equals its own record.
    static QTextCodec *const codec = QTextCodec::codecForMib(106); // UTF-8
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return codec->toUnicode(utf8.data(), static_cast<int>(utf8.size()), &state);
}

std::string toUtf8(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace carvalis
