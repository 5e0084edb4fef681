#include "item_inputs.h"

#include "errors.h"
#include "number_format.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace carvalis {

namespace {

template <class Figures, std::size_t N>
const InputField<Figures> *inputIn(const std::array<InputField<Figures>, N> &table, Field field)
{
    for (const InputField<Figures> &input : table)
        if (input.field == field && input.takesPart())
            return &input;
    return nullptr;
}

template <class Figures, std::size_t N>
double &figureIn(Figures &figures, const std::array<InputField<Figures>, N> &table, Field field)
{
    if (const InputField<Figures> *input = inputIn(table, field))
        return figures.*(input->figure);
    // Only a fault of the program names a figure the calculation does not have:
    // every parameter of a study comes from the tables above.
    std::abort();
}

Problem fieldProblem(Field field, std::string_view coproduct, const char *what, std::string_view text)
{
    return Problem{"field " + quotedForMessage(titres[field]) + " of co-product " + quotedForMessage(coproduct) + " "
                   + what + ": " + quotedForMessage(text)};
}

// Reads the numeric fields of one record and keeps the first problem met.
class FieldReader {
public:
    explicit FieldReader(const RecordFields &record) : m_record(record) {}

    // A field that takes part in the result must be finite: NaN or an infinity
    // would only turn the results into NaN. Any other field need only be a number.
    double number(Field field, bool takesPart)
    {
        const std::optional<double> value = parseNumber(m_record[field]);
        if (!value) {
            fail(field, "is not a number");
            return 0.0;
        }
        if (takesPart && !std::isfinite(*value)) {
            fail(field, "is not a finite number");
            return 0.0;
        }
        return *value;
    }

    // Every field of `table`, in its order, into `figures`.
    template <class Figures, std::size_t N>
    void read(const std::array<InputField<Figures>, N> &table, Figures &figures)
    {
        for (const InputField<Figures> &input : table) {
            const double value = number(input.field, input.takesPart());
            if (input.takesPart())
                figures.*(input.figure) = value;
        }
    }

    // Good until the first field that cannot be read.
    const Outcome &outcome() const { return m_outcome; }

private:
    void fail(Field field, const char *what)
    {
        if (m_outcome)
            m_outcome = fieldProblem(field, m_record[Coproduct], what, m_record[field]);
    }

    const RecordFields &m_record;
    Outcome m_outcome;
};

CoproductFigures readCoproduct(FieldReader &reader, const RecordFields &record)
{
    CoproductFigures c;
    c.name = record[Coproduct];
    c.spreading = record[Destination] == kSpreading;
    c.disposal = record[Destination] == kDisposal;
    reader.read(kCoproductFields, c);
    return c;
}

template <class Figures, std::size_t N>
Outcome checkFinite(const Figures &figures, const std::array<InputField<Figures>, N> &table,
                    std::string_view coproduct)
{
    for (const InputField<Figures> &input : table) {
        if (!input.takesPart())
            continue;
        const double value = figures.*(input.figure);
        if (!std::isfinite(value))
            return fieldProblem(input.field, coproduct, "is not a finite number", shortestRoundTrip(value));
    }
    return {};
}

} // namespace

std::optional<InputOwner> inputOwner(Field field)
{
    if (inputIn(kGrowthFields, field))
        return InputOwner::Item;
    if (inputIn(kCoproductFields, field))
        return InputOwner::Coproduct;
    return std::nullopt;
}

double &inputFigure(GrowthParameters &parameters, Field field) { return figureIn(parameters, kGrowthFields, field); }

double &inputFigure(CoproductFigures &coproduct, Field field) { return figureIn(coproduct, kCoproductFields, field); }

// The first record's parameters, then every record in order, up to the first
// that cannot be read.
Expected<ItemInputs> readItemInputs(const ItemView &records)
{
    if (records.empty())
        return Problem{"the item has no co-products"};
    ItemInputs inputs;
    const RecordFields firstRecord = records.fields(0);
    FieldReader first(firstRecord);
    first.read(kGrowthFields, inputs.parameters);
    if (!first.outcome())
        return first.outcome().problem();
    inputs.coproducts.reserve(records.size());
    for (const RecordFields &record : records) {
        FieldReader reader(record);
        inputs.coproducts.push_back(readCoproduct(reader, record));
        if (!reader.outcome())
            return reader.outcome().problem();
    }
    return inputs;
}

Outcome checkFiniteInputs(const ItemInputs &in)
{
    if (const Outcome checked = checkFinite(in.parameters, kGrowthFields, in.coproducts.front().name); !checked)
        return checked;
    for (const CoproductFigures &c : in.coproducts)
        if (const Outcome checked = checkFinite(c, kCoproductFields, c.name); !checked)
            return checked;
    return {};
}

} // namespace carvalis
