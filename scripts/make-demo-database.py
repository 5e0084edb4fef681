#!/usr/bin/env python3
"""Writes examples/demo-database.csv, the example database shipped with Carvalis.

Deterministic and standard library only: running it again gives the same bytes.
Every item lists co-products of every destination and every tissue group; the
body-weight shares of an item add up to exactly 100 (they are whole hundredths),
the "Carcass" shares add up to the item's carcass yield, water and dry matter add
up to 100, lipids and proteins fit in the dry matter, no percentage is negative,
and the item-wide fields are the same on every record of an item. The script
checks all of this on the texts it is about to write and writes nothing when a
check fails.

Usage: scripts/make-demo-database.py [output path]
"""

import os
import sys
from decimal import Decimal

TITLES = [
    "Species", "Breed", "Category", "Rearing Method", "Co-product", "Destination",
    "Group of tissues", "BW (%)", "Water (%)", "DM  (%)", "Lipids  (%)", "Proteins (%)",
    "Gompertz Coeff.", "EBW0", "EBWm", "EBWsl", "FAT0", "FATm", "FATsl", "Rwp", "Z1prot",
    "Z2lip", "Act. Coeff.", "Energy for Maint.", "Value", "Carcass Yield",
]

# MJ/kg/d, one value per tissue group.
ENERGY_FOR_MAINTENANCE = {
    "whole body": "0.613", "Carcass": "0.354", "GIT": "4.024", "Liver": "2.013", "Others": "0.343",
}

GROWTH_FIELDS = ["Gompertz Coeff.", "EBW0", "EBWm", "EBWsl", "FAT0", "FATm", "FATsl", "Rwp",
                 "Z1prot", "Z2lip", "Act. Coeff.", "Carcass Yield"]

GROWTH = {
    "Bovine": ["0.012", "50", "1000", "742", "0.06", "0.3", "0.45", "3", "55.352", "49.167", "0.17", "0.53"],
    "Ovine": ["0.03", "5", "65", "39", "0.01", "0.25", "0.33", "3.5", "55.352", "49.167", "0.0107", "0.48"],
    "Calf": ["0.012", "45", "1000", "252", "0.05", "0.3", "0.15", "3", "55.352", "49.167", "0.17", "0.58"],
}

# Co-products of a typical animal of each species:
# (name, destination, tissue group, BW weight, water %, lipids %, proteins %, value €/t, optional).
# BW weights are scaled per item so that the "Carcass" group makes the carcass yield.
COPRODUCTS = {
    "Bovine": [
        ("Meat", "Human food", "Carcass", 36.0, 70.0, 8.0, 20.5, 5200, False),
        ("Carcass fat", "Fat and greaves C3", "Carcass", 4.5, 18.0, 78.0, 3.5, 180, False),
        ("Bones", "PAP C3", "Carcass", 9.0, 42.0, 18.0, 22.0, 45, False),
        ("Trimmings", "Pet food", "Carcass", 2.0, 65.0, 14.0, 18.0, 600, False),
        ("Bones for gelatin", "Gelatin C3", "Carcass", 1.3, 45.0, 10.0, 24.0, 120, True),
        ("Spinal cord", "C1-C2 for disposal", "Carcass", 0.2, 76.0, 12.0, 10.0, 0, False),
        ("Hide", "Skin tannery C3", "whole body", 7.0, 62.0, 3.0, 32.0, 450, False),
        ("Blood", "PAP C3", "whole body", 3.6, 80.0, 0.2, 17.5, 30, False),
        ("Rumen content", "Spreading/Compost", "GIT", 11.0, 86.0, 0.8, 2.2, 0, False),
        ("Tripe", "Human food", "GIT", 2.6, 80.0, 4.0, 14.5, 900, False),
        ("Intestines", "C1-C2 for disposal", "GIT", 2.8, 78.0, 8.0, 12.0, 0, False),
        ("Mesenteric fat", "Fat and greaves C3", "GIT", 2.0, 20.0, 74.0, 4.0, 150, False),
        ("Liver", "Human food", "Liver", 1.3, 71.0, 4.5, 20.0, 1800, False),
        ("Head", "C1-C2 for disposal", "Others", 2.8, 60.0, 10.0, 18.0, 0, False),
        ("Tongue", "Human food", "Others", 0.3, 68.0, 17.0, 15.0, 4000, False),
        ("Heart", "Human food", "Others", 0.45, 74.0, 6.0, 17.5, 1500, False),
        ("Lungs", "Pet food", "Others", 0.75, 79.0, 2.5, 16.0, 250, False),
        ("Kidneys", "Human food", "Others", 0.22, 79.0, 3.0, 16.5, 1200, False),
        ("Spleen", "Pet food", "Others", 0.18, 77.0, 2.5, 18.0, 200, True),
        ("Feet", "Gelatin C3", "Others", 2.0, 55.0, 6.0, 25.0, 80, False),
        ("Tail", "Human food", "Others", 0.15, 60.0, 15.0, 19.0, 3500, True),
        ("Brain", "C1-C2 for disposal", "Others", 0.08, 77.0, 10.5, 10.5, 0, True),
    ],
    "Ovine": [
        ("Meat", "Human food", "Carcass", 36.0, 68.0, 14.0, 18.0, 7500, False),
        ("Carcass fat", "Fat and greaves C3", "Carcass", 4.0, 20.0, 75.0, 4.0, 150, False),
        ("Bones", "PAP C3", "Carcass", 8.0, 45.0, 15.0, 21.0, 40, False),
        ("Skin with wool", "Skin tannery C3", "whole body", 11.0, 55.0, 8.0, 30.0, 600, False),
        ("Blood", "PAP C3", "whole body", 4.0, 80.0, 0.2, 17.5, 20, False),
        ("Rumen content", "Spreading/Compost", "GIT", 10.0, 85.0, 1.0, 2.5, 0, False),
        ("Tripe", "Pet food", "GIT", 3.0, 80.0, 4.0, 14.0, 150, False),
        ("Casings", "Human food", "GIT", 1.5, 80.0, 5.0, 12.0, 1800, False),
        ("GIT fat", "Fat and greaves C3", "GIT", 1.5, 20.0, 72.0, 5.0, 100, False),
        ("Liver", "Human food", "Liver", 1.6, 71.0, 5.0, 20.0, 1500, False),
        ("Head", "Pet food", "Others", 7.0, 60.0, 10.0, 18.0, 80, False),
        ("Feet", "Gelatin C3", "Others", 2.2, 55.0, 6.0, 24.0, 60, False),
        ("Heart", "Human food", "Others", 0.5, 74.0, 6.0, 17.0, 1200, False),
        ("Lungs", "Pet food", "Others", 1.2, 79.0, 2.5, 16.0, 200, False),
        ("Kidneys", "Human food", "Others", 0.35, 78.0, 3.5, 16.5, 1400, True),
        ("Spleen", "C1-C2 for disposal", "Others", 0.2, 77.0, 2.5, 18.0, 0, False),
    ],
    "Calf": [
        ("Veal", "Human food", "Carcass", 42.0, 74.0, 4.0, 20.5, 9000, False),
        ("Carcass fat", "Fat and greaves C3", "Carcass", 3.0, 25.0, 68.0, 5.0, 200, False),
        ("Bones", "Gelatin C3", "Carcass", 11.0, 48.0, 12.0, 22.0, 150, False),
        ("Trimmings", "Pet food", "Carcass", 2.0, 70.0, 10.0, 18.0, 500, False),
        ("Hide", "Skin tannery C3", "whole body", 8.0, 65.0, 2.0, 31.0, 900, False),
        ("Blood", "PAP C3", "whole body", 4.5, 81.0, 0.2, 17.0, 30, False),
        ("Stomach content", "Spreading/Compost", "GIT", 4.0, 88.0, 1.0, 2.0, 0, False),
        ("Rennet stomach", "Human food", "GIT", 0.8, 80.0, 3.0, 14.0, 1500, False),
        ("Intestines", "C1-C2 for disposal", "GIT", 3.5, 80.0, 5.0, 12.0, 0, False),
        ("GIT fat", "Fat and greaves C3", "GIT", 1.2, 22.0, 70.0, 5.0, 120, True),
        ("Liver", "Human food", "Liver", 2.2, 72.0, 4.0, 19.5, 6000, False),
        ("Head", "PAP C3", "Others", 4.5, 62.0, 8.0, 19.0, 60, False),
        ("Feet", "Gelatin C3", "Others", 2.5, 58.0, 5.0, 24.0, 90, False),
        ("Sweetbreads", "Human food", "Others", 0.3, 76.0, 4.0, 17.0, 15000, True),
        ("Heart", "Human food", "Others", 0.5, 75.0, 4.0, 17.5, 1600, False),
        ("Lungs", "Pet food", "Others", 1.1, 79.0, 2.0, 16.0, 250, False),
        ("Kidneys", "Human food", "Others", 0.3, 79.0, 3.0, 16.0, 2000, False),
        ("Tongue", "Human food", "Others", 0.35, 70.0, 12.0, 16.0, 5000, True),
        ("Brain", "Human food", "Others", 0.15, 78.0, 10.0, 10.0, 1500, True),
    ],
}

# (species, breed, category, rearing method, growth overrides, optional co-products left out)
ITEMS = [
    ("Bovine", "Charolaise", "Jeune Bovin", "Stall", {}, []),
    ("Bovine", "Charolaise", "Vache de réforme", "Pasture",
     {"Gompertz Coeff.": "0.0115", "EBWsl": "760", "FATsl": "0.42", "Carcass Yield": "0.52"}, ["Tail"]),
    ("Bovine", "Limousine", "Jeune Bovin", "Pasture",
     {"EBWsl": "700", "FAT0": "0.055", "Carcass Yield": "0.55"}, ["Brain"]),
    ("Bovine", "Limousine", "Jeune Bovin", "Stall",
     {"EBWsl": "720", "Act. Coeff.": "0.15", "Carcass Yield": "0.56"}, ["Brain", "Spleen"]),
    ("Bovine", "Limousine", "Boeuf", "Pasture",
     {"Gompertz Coeff.": "0.0125", "EBWsl": "780", "FATsl": "0.48", "Carcass Yield": "0.54"},
     ["Bones for gelatin"]),
    ("Ovine", "Lacaune", "Agneau", "Stall", {}, []),
    ("Ovine", "Texel", "Agneau", "Pasture",
     {"EBWsl": "42", "FATsl": "0.3", "Carcass Yield": "0.5"}, ["Kidneys"]),
    ("Ovine", "Île-de-France", "Brebis de réforme", "Pasture",
     {"Gompertz Coeff.": "0.028", "EBWm": "70", "EBWsl": "60", "FATsl": "0.36", "Carcass Yield": "0.46"}, []),
    ("Calf", "Prim'Holstein", "Veau de boucherie", "Stall", {}, []),
    ("Calf", "Limousine", "Veau sous la mère", "Pasture",
     {"EBW0": "42", "EBWsl": "230", "FAT0": "0.045", "Carcass Yield": "0.6"}, ["Sweetbreads", "Brain"]),
    ("Calf", "Blonde d'Aquitaine", "Veau sous la mère", "Pasture",
     {"EBW0": "48", "EBWsl": "265", "Carcass Yield": "0.59"}, ["GIT fat", "Tongue"]),
]


class Sequence:
    """A small linear congruential generator: the same numbers on every Python."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def uniform(self, low, high):
        self.state = (1664525 * self.state + 1013904223) & 0xFFFFFFFF
        return low + (high - low) * self.state / 2**32


def percent_hundredths(fraction_text):
    """'0.53' -> 5300: a fraction of one, as hundredths of a percent."""
    whole, _, fraction = fraction_text.partition(".")
    fraction = (fraction + "0000")[:4]
    return int(whole) * 10000 + int(fraction)


def split(total, weights):
    """Whole parts proportional to the weights, adding up to exactly `total`;
    the largest part takes what rounding leaves over."""
    scale = total / sum(weights)
    parts = [round(w * scale) for w in weights]
    largest = max(range(len(parts)), key=lambda i: parts[i])
    parts[largest] += total - sum(parts)
    assert all(p > 0 for p in parts)
    return parts


def decimal_text(units, places):
    """Whole units of 10^-places as a decimal text: (3612, 2) -> '36.12'."""
    sign = "-" if units < 0 else ""
    units = abs(units)
    whole, fraction = divmod(units, 10**places)
    return f"{sign}{whole}.{fraction:0{places}d}"


def item_records(index, species, breed, category, rearing, overrides, left_out):
    growth = dict(zip(GROWTH_FIELDS, GROWTH[species]))
    growth.update(overrides)
    sequence = Sequence(2024 + 7919 * index)
    coproducts = [c for c in COPRODUCTS[species] if c[0] not in left_out]
    assert 10 <= len(coproducts) <= 25
    for name in left_out:
        assert any(c[0] == name and c[8] for c in COPRODUCTS[species]), name

    weights = [c[3] * sequence.uniform(0.92, 1.08) for c in coproducts]
    carcass_total = percent_hundredths(growth["Carcass Yield"])
    carcass = [i for i, c in enumerate(coproducts) if c[2] == "Carcass"]
    rest = [i for i, c in enumerate(coproducts) if c[2] != "Carcass"]
    bw = [0] * len(coproducts)  # hundredths of a percent
    for indices, total in ((carcass, carcass_total), (rest, 10000 - carcass_total)):
        for i, part in zip(indices, split(total, [weights[i] for i in indices])):
            bw[i] = part
    assert sum(bw) == 10000

    records = []
    for i, (name, destination, group, _, water, lipids, proteins, value, _) in enumerate(coproducts):
        water_tenths = round(10 * water * sequence.uniform(0.98, 1.02))
        dry_tenths = 1000 - water_tenths
        protein_tenths = round(10 * proteins * sequence.uniform(0.95, 1.05))
        lipid_tenths = round(10 * lipids * sequence.uniform(0.9, 1.1))
        # At least 1 % of the tissue is ash: proteins and then lipids give way to
        # it in the driest and fattest tissues.
        room = dry_tenths - 10
        protein_tenths = min(protein_tenths, room)
        lipid_tenths = min(lipid_tenths, room - protein_tenths)
        euros = round(value * sequence.uniform(0.95, 1.05))
        records.append([
            species, breed, category, rearing, name, destination, group,
            decimal_text(bw[i], 2), decimal_text(water_tenths, 1), decimal_text(dry_tenths, 1),
            decimal_text(lipid_tenths, 1), decimal_text(protein_tenths, 1),
            growth["Gompertz Coeff."], growth["EBW0"], growth["EBWm"], growth["EBWsl"],
            growth["FAT0"], growth["FATm"], growth["FATsl"], growth["Rwp"], growth["Z1prot"],
            growth["Z2lip"], growth["Act. Coeff."], ENERGY_FOR_MAINTENANCE[group], str(euros),
            growth["Carcass Yield"],
        ])
    return records


PERCENTAGES = ["BW (%)", "Water (%)", "DM  (%)", "Lipids  (%)", "Proteins (%)"]
ITEM_WIDE = GROWTH_FIELDS


def consistency_problems(rows):
    """What makes the records physically impossible, one text per fault."""
    problems = []
    items = {}
    for line, row in enumerate(rows[1:], start=2):
        field = dict(zip(TITLES, row))
        number = {title: Decimal(field[title]) for title in PERCENTAGES}
        where = f"line {line} ({' / '.join(row[:5])})"
        for title, value in number.items():
            if value < 0:
                problems.append(f"{where}: {title} is negative ({field[title]})")
        if number["Water (%)"] + number["DM  (%)"] != 100:
            problems.append(f"{where}: water + dry matter is not 100")
        if number["Lipids  (%)"] + number["Proteins (%)"] > number["DM  (%)"]:
            problems.append(f"{where}: lipids + proteins exceed the dry matter")
        items.setdefault(tuple(row[:4]), []).append(field)
    for key, records in items.items():
        name = " / ".join(key)
        if sum(Decimal(r["BW (%)"]) for r in records) != 100:
            problems.append(f"{name}: the BW do not add up to 100")
        carcass = sum(Decimal(r["BW (%)"]) for r in records if r["Group of tissues"] == "Carcass")
        if carcass != Decimal(records[0]["Carcass Yield"]) * 100:
            problems.append(f"{name}: the Carcass BW add up to {carcass}, not to the carcass yield")
        for title in ITEM_WIDE:
            if len({r[title] for r in records}) != 1:
                problems.append(f"{name}: {title} differs between its records")
    return problems


def quoted(field):
    if any(c in field for c in ';"\r\n'):
        return '"' + field.replace('"', '""') + '"'
    return field


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "examples", "demo-database.csv")
    rows = [TITLES]
    for index, item in enumerate(ITEMS):
        rows.extend(item_records(index, *item))
    assert all(len(row) == len(TITLES) for row in rows)
    problems = consistency_problems(rows)
    if problems:
        print("not written, the example database would not be consistent:", *problems, sep="\n  ", file=sys.stderr)
        sys.exit(1)
    text = "".join(";".join(quoted(f) for f in row) + "\r\n" for row in rows)
    # Written whole or not at all.
    partial = path + ".partial"
    with open(partial, "wb") as out:
        out.write(text.encode("utf-8"))
    os.replace(partial, path)


if __name__ == "__main__":
    main()
