/*
 * Gives each new-item error its name, and gives each name its title, text and details for the
 * error box. The name table is filled at compile time from kNamed and checked so that every error
 * has a name. The file also escapes texts from files for messages. sequenceLength accepts only
 * well-formed UTF-8. appendEscaped turns malformed bytes and control characters into escapes and
 * copies every other character whole. The shortened and quoted forms stop after the character that
 * reaches `longest` input bytes and add the raw length.
 */
#include "errors.h"

#include "species.h"

#include <cstdint>
#include <utility>

namespace carvalis {

namespace {

// Each error beside its name, so that the order of these lines does not matter.
constexpr std::pair<NewItemError, std::string_view> kNamed[] = {
    {NewItemError::ExistingItem, "Error_Item"},
    {NewItemError::Species, "Error_Espece"},
    {NewItemError::Breed, "Error_Race"},
    {NewItemError::Category, "Error_Category"},
    {NewItemError::Rearing, "Error_Rearing"},
    {NewItemError::Coproduct, "Error_Coproduct"},
    {NewItemError::Gompertz, "Error_Gompertz"},
    {NewItemError::EBW0, "Error_EBW0"},
    {NewItemError::EBWm, "Error_EBWm"},
    {NewItemError::EBWsl, "Error_EBWsl"},
    {NewItemError::FAT0, "Error_FAT0"},
    {NewItemError::FATm, "Error_FATm"},
    {NewItemError::FATmax, "Error_FATmax"},
    {NewItemError::Rwp, "Error_Rwp"},
    {NewItemError::Z1, "Error_z1"},
    {NewItemError::Z2, "Error_z2"},
    {NewItemError::ActCoeff, "Error_act_coeff"},
    {NewItemError::CarcassYield, "Error_Carcass_Yield"},
};

// Every name starts empty, so any error left out of kNamed stays empty, and everyErrorNamed
// detects it.
constexpr std::array<std::string_view, kErrorCount> namesByError()
{
    std::array<std::string_view, kErrorCount> names{};
    for (const auto &[error, name] : kNamed)
        names[indexOf(error)] = name;
    return names;
}

constexpr bool everyErrorNamed(const std::array<std::string_view, kErrorCount> &names)
{
    for (std::string_view name : names)
        if (name.empty())
            return false;
    return true;
}

} // namespace

const std::array<std::string_view, kErrorCount> errorNames = namesByError();
// The check runs at compile time, so a NewItemError added without a line in kNamed stops the build
// instead of showing an empty name.
static_assert(everyErrorNamed(namesByError()), "every NewItemError needs a name");

const std::map<std::string_view, std::string_view> Title = {
    {"Error_Item", "Existing Item"},
    {"Error_Espece", "No species provided or invalid species"},
    {"Error_Race", "No breed provided"},
    {"Error_Category", "No category provided"},
    {"Error_Rearing", "No rearing method provided"},
    {"Error_Coproduct", "No coproduct provided"},
    {"Error_Gompertz", "No Gompertz coefficient provided"},
    {"Error_EBW0", "No Empty Body Weight at Birth"},
    {"Error_EBWm", "No Empty Body Weight at Maturity"},
    {"Error_EBWsl", "No Empty Body Weight at Slaughter Age"},
    {"Error_FAT0", "No Birth Body Fat Percentage"},
    {"Error_FATm", "No Normal Mature Body Fat Percentage"},
    {"Error_FATmax", "No Fat Percentage at Slaughter Age"},
    {"Error_Rwp", "No Ratio of Body Weight Water to Protein"},
    {"Error_z1", "No Protein Energy Content"},
    {"Error_z2", "No Protein Lipid Content"},
    {"Error_act_coeff", "No Coefficient for Activity Energy"},
    {"Error_Carcass_Yield", "No Carcass Yield"},
};

const std::map<std::string_view, std::string_view> Text = {
    {"Error_Item", "This item already exists in the database"},
    {"Error_Espece", "You must fill the field \"Species\" or this field is invalid"},
    {"Error_Race", "You must fill the field \"Breed\""},
    {"Error_Category", "You must fill the field \"Category\""},
    {"Error_Rearing", "You must fill the field \"Rearing Method\""},
    {"Error_Coproduct", "You must enter at least one coproduct in the table"},
    {"Error_Gompertz", "You must provide a Gompertz coefficient"},
    {"Error_EBW0", "You must provide a value for the Empty Body Weight at Birth"},
    {"Error_EBWm", "You must provide a value for the Empty Body Weight at Maturity"},
    {"Error_EBWsl", "You must provide a value for the Empty Body Weight at Slaughter Age"},
    {"Error_FAT0", "You must provide a value for the Birth Body Fat Percentage"},
    {"Error_FATm", "You must provide a value for the Normal Mature Body Fat Percentage"},
    {"Error_FATmax", "You must provide a value for the Fat Percentage at Slaughter Age"},
    {"Error_Rwp", "You must provide a value for the Ratio of Body Weight Water to Protein"},
    {"Error_z1", "You must provide a value for the Protein Energy Content"},
    {"Error_z2", "You must provide a value for the Lipid Energy Content"},
    {"Error_act_coeff", "You must provide a value for the coefficient for Activity Energy"},
    {"Error_Carcass_Yield", "You must provide a value for the Carcass Yield"},
};

namespace {

// A new item may have any species that can be calculated. Defined before
// Details, which views it.
const std::string kSpeciesDetails = "The species must be " + speciesList("or");

} // namespace

const std::map<std::string_view, std::string_view> Details = {
    {"Error_Item", "You must change at leats one of the three characteristics (Breed, Category or Rearing Method)"},
    {"Error_Espece", kSpeciesDetails},
    {"Error_Race", "Examples: Charolaise, Limousine, etc."},
    {"Error_Category", "Examples: Boeuf, Jeune Bovin, etc."},
    {"Error_Rearing", "Examples: Pasture, Stall, etc."},
    {"Error_Coproduct", "If you already entered coproducts, be sure to start at the first line and that your list has no break"},
    {"Error_Gompertz", "Recommended value for bovine: 0.012 ; for ovine: 0.03"},
    {"Error_EBW0", "Recommended value for bovine: 50 ; for ovine: 5"},
    {"Error_EBWm", "Recommended value for bovine: 1000 ; for ovine: 65"},
    {"Error_EBWsl", "Recommended value for bovine: 742 ; for ovine: 39 ; for calf: 252"},
    {"Error_FAT0", "Recommended value for bovine: 0.06 ; for ovine: 0.01"},
    {"Error_FATm", "Recommended value for bovine: 0.3 ; for ovine: 0.25"},
    {"Error_FATmax", "Recommended value for bovine: 0.45 ; for ovine: 0.33"},
    {"Error_Rwp", "Recommended value for bovine: 3 ; for ovine: 3.5"},
    {"Error_z1", "Recommended value: 55.352"},
    {"Error_z2", "Recommended value: 49.167"},
    {"Error_act_coeff", "Recommended value for bovine: 0.17 ; for ovine: 0.0107"},
    {"Error_Carcass_Yield", "Recommended value for bovine: 0.53 ; for ovine : 0.48"},
};

namespace {

// Length of the UTF-8 sequence that starts at `at`, or 0 when the bytes there are
// not one.
std::size_t sequenceLength(std::string_view s, std::size_t at)
{
    const auto byte = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    // Leads 0x80 to 0xC1 give 0: continuation bytes cannot start a sequence, and C0 or C1 would
    // only start overlong two-byte forms; leads from 0xF5 up would exceed U+10FFFF.
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                         : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    // A sequence cut short by the end of the text counts as malformed, so its lead is escaped
    // alone and each following byte is examined on its own.
    if (length == 0 || at + length > s.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    // Overlong forms, surrogates and code points past U+10FFFF.
    const unsigned char second = byte(at + 1 < s.size() ? at + 1 : at);
    // Example: E0 80 80 is an overlong form, ED A0 80 a surrogate and F4 90 80 80 is past
    // U+10FFFF; all three give 0.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second >= 0x90))
        return 0;
    return length;
}

void appendHex(std::string &out, unsigned char byte)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    // High nibble first: the byte 0x1B becomes \x1B.
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
}

// Appends the escaped form of the character at `at` and returns its length in
// the text.
std::size_t appendEscaped(std::string &out, std::string_view text, std::size_t at)
{
    const auto byte = static_cast<unsigned char>(text[at]);
    const std::size_t length = sequenceLength(text, at);
    // A malformed byte is escaped alone and the scan resumes at the very next byte, so one bad
    // lead never swallows the valid characters that follow it.
    if (length == 0) {
        appendHex(out, byte);
        return 1;
    }
    if (length == 1) {
        // The backslash is printable and passes unchanged, so the output holds only printable
        // ASCII and well-formed non-control UTF-8; escaping that output again returns it
        // unchanged.
        switch (byte) {
        case '\n': out += "\\n"; return 1;
        case '\r': out += "\\r"; return 1;
        case '\t': out += "\\t"; return 1;
        case '\0': out += "\\0"; return 1;
        default: break;
        }
        // The other C0 controls and DEL become hex escapes, for example BEL as \x07.
        if (byte < 0x20 || byte == 0x7F)
            appendHex(out, byte);
        else
            out += static_cast<char>(byte);
        return 1;
    }
    // C1 controls, U+0080 to U+009F, are C2 80 to C2 9F.
    if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
        // Both bytes are escaped, so NEL (U+0085) reads as \xC2\x85.
        appendHex(out, byte);
        appendHex(out, static_cast<unsigned char>(text[at + 1]));
        return 2;
    }
    // Any other well-formed character, two to four bytes long, is copied whole.
    out.append(text.substr(at, length));
    return length;
}

} // namespace

std::string escapedForMessage(std::string_view text)
{
    std::string out;
    // Escaping never shortens the text, so the input size is a lower bound on the output size.
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();)
        at += appendEscaped(out, text, at);
    return out;
}

namespace {

// The escaped text up to `longest` bytes, and whether it was cut.
std::pair<std::string, bool> escapedStart(std::string_view text, std::size_t longest)
{
    std::string out;
    std::size_t at = 0;
    // `longest` counts input bytes, not escaped ones; a character that starts before the limit is
    // taken whole. Example: with longest 200 and 300 ASCII bytes, 200 characters are kept; a
    // 3-byte character starting at byte 199 ends the text at byte 202.
    while (at < text.size() && at < longest)
        at += appendEscaped(out, text, at);
    // The text counts as cut when input bytes remain, not when the escaped form grew longer than
    // `longest`.
    return {out, at < text.size()};
}

// The length given is that of the raw text, not of its escaped form.
std::string lengthNote(std::string_view text) { return "... (" + std::to_string(text.size()) + " bytes in all)"; }

} // namespace

std::string shortenedForMessage(std::string_view text, std::size_t longest)
{
    auto [out, cut] = escapedStart(text, longest);
    return cut ? out + lengthNote(text) : out;
}

std::string quotedForMessage(std::string_view text, std::size_t longest)
{
    auto [out, cut] = escapedStart(text, longest);
    // The length note goes after the closing quote, so the quotes enclose only text taken from the
    // file.
    return '"' + out + '"' + (cut ? lengthNote(text) : std::string());
}

} // namespace carvalis
