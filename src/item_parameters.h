#pragma once
// What the sensitivity and uncertainty studies share: the inputs of an item that
// take part in its calculation, and the results they report, per co-product or
// summed per destination.

#include "allocation.h"
#include "coproduct_record.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace carvalis {

// One input of the calculation: a growth parameter of the item (read from its
// first record) or a figure of one co-product.
struct ItemParameter {
    Field field = GompertzCoeff;
    int coproduct = -1; // record index, or -1 for a growth parameter
};

// The inputs of item_inputs.h that take part, in reading order: the ten growth
// parameters, then BW, Lipids, Proteins, Energy for Maint. and Value of each
// co-product in record order.
std::vector<ItemParameter> itemParameters(std::size_t coproductCount);

// The field's title, e.g. "Gompertz Coeff." or "BW (%)".
std::string parameterTitle(const ItemParameter &parameter);
// The co-product whose figure it is, or "" for a growth parameter.
std::string parameterCoproduct(const ItemParameter &parameter, const std::vector<CoproductRecord> &records);

// The figure that the calculation reads for `parameter`.
double &figureOf(ItemInputs &inputs, const ItemParameter &parameter);

// The three shares of one result, one per method of kMethods.
using MethodShares = std::array<double, kMethods.size()>;
// "Biophysical", "Mass", "Economic".
inline constexpr std::array<const char *, kMethods.size()> kMethodNames = [] {
    std::array<const char *, kMethods.size()> names{};
    for (std::size_t m = 0; m < kMethods.size(); ++m)
        names[m] = kMethods[m].name;
    return names;
}();

enum class ResultGrouping { ByCoproduct, ByDestination };

// The results reported for an item: its co-products in record order, or the
// eight destinations of the vocabulary, each the sum of its co-products' shares
// in record order, then "In no destination" when a co-product's destination is
// none of them (destination_check.h), the sum of those co-products' shares.
class ResultLayout {
public:
    ResultLayout(const std::vector<CoproductRecord> &records, ResultGrouping grouping);

    // "Co-product" or "Destination".
    const char *columnTitle() const;
    const std::vector<std::string> &names() const { return m_names; }
    std::vector<MethodShares> shares(const Alloc_fact &alloc) const;

private:
    ResultGrouping m_grouping;
    std::vector<std::string> m_names;
    std::vector<std::optional<std::size_t>> m_target; // per record: the result it counts in
};

} // namespace carvalis
