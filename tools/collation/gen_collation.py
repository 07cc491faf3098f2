#!/usr/bin/env python3
"""Generates engine/base/collation_tables.inc.

The engine compares Windows-1252 text with its own frozen tables so that the
order of stored indexes never depends on the C library, ICU or the host
locale. This script is run by hand when the tables are to change (which
changes the order of existing case-sensitive and locale indexes, so only
together with an index rebuild) and its output is committed.

Model: every byte becomes one or two collation elements. An element has
  - a primary weight: control characters, punctuation and symbols (in byte
    order), then the digits, then the letters a..z, then thorn and micro;
  - an accent weight: 0 for a plain letter, else the diacritic (or a variant
    mark for ligatures, sharp s, ordinal indicators and superscripts);
  - a case weight: 0 lower case or caseless, 1 upper case.
Letters with diacritics share the primary weight of their base letter;
sharp s is "ss", ae/oe ligatures are "ae"/"oe". The phone-book variant of
German sorts a/o/u with diaeresis as "ae"/"oe"/"ue".

Usage: gen_collation.py > engine/base/collation_tables.inc
"""
import sys
import unicodedata

ACCENTS = [
    "\u0301",  # acute
    "\u0300",  # grave
    "\u0306",  # breve
    "\u0302",  # circumflex
    "\u030c",  # caron
    "\u030a",  # ring above
    "\u0308",  # diaeresis
    "\u030b",  # double acute
    "\u0303",  # tilde
    "\u0307",  # dot above
    "\u0327",  # cedilla
    "\u0328",  # ogonek
    "\u0304",  # macron
]
ACCENT_STROKE = len(ACCENTS) + 1
ACCENT_ETH = len(ACCENTS) + 2
ACCENT_HOOK = len(ACCENTS) + 3
ACCENT_VARIANT = len(ACCENTS) + 4

# Letters that do not decompose into an ASCII base letter and a mark:
# char -> (base letters, accent weight)
SPECIAL_LETTERS = {
    "\u00df": ("ss", ACCENT_VARIANT),  # sharp s
    "\u00e6": ("ae", ACCENT_VARIANT),
    "\u00c6": ("AE", ACCENT_VARIANT),
    "\u0153": ("oe", ACCENT_VARIANT),
    "\u0152": ("OE", ACCENT_VARIANT),
    "\u00f0": ("d", ACCENT_ETH),
    "\u00d0": ("D", ACCENT_ETH),
    "\u00f8": ("o", ACCENT_STROKE),
    "\u00d8": ("O", ACCENT_STROKE),
    "\u0192": ("f", ACCENT_HOOK),
    "\u00aa": ("a", ACCENT_VARIANT),  # feminine ordinal indicator
    "\u00ba": ("o", ACCENT_VARIANT),  # masculine ordinal indicator
    "\u00b9": ("1", ACCENT_VARIANT),  # superscripts
    "\u00b2": ("2", ACCENT_VARIANT),
    "\u00b3": ("3", ACCENT_VARIANT),
}
# Letters of their own, sorting after z.
EXTRA_LETTERS = ["\u00fe", "\u00b5"]  # thorn, micro sign
EXTRA_UPPER = {"\u00de": "\u00fe"}

PHONE_BOOK = {
    "\u00e4": ("ae", 7), "\u00c4": ("AE", 7),
    "\u00f6": ("oe", 7), "\u00d6": ("OE", 7),
    "\u00fc": ("ue", 7), "\u00dc": ("UE", 7),
}


def decode(b):
    try:
        return bytes([b]).decode("cp1252")
    except UnicodeDecodeError:
        return None


def letter_form(c, phone_book):
    """(base text, accent weight) for a letter or digit, None for a symbol."""
    if c is None:
        return None
    if phone_book and c in PHONE_BOOK:
        return PHONE_BOOK[c]
    if c in SPECIAL_LETTERS:
        return SPECIAL_LETTERS[c]
    if c in EXTRA_LETTERS or c in EXTRA_UPPER:
        return (c, 0)
    if c.isascii() and c.isalnum():
        return (c, 0)
    decomposed = unicodedata.normalize("NFD", c)
    base, marks = decomposed[0], decomposed[1:]
    if len(decomposed) > 1 and base.isascii() and base.isalpha():
        accent = 0
        for m in marks:
            accent = accent * 16 + ACCENTS.index(m) + 1
        return (base, accent)
    return None


def build(phone_book):
    forms = [letter_form(decode(b), phone_book) for b in range(256)]
    symbols = [b for b in range(256) if forms[b] is None]
    primary_of = {}
    weight = 1
    for b in symbols:
        primary_of[("sym", b)] = weight
        weight += 1
    for d in "0123456789":
        primary_of[d] = weight
        weight += 1
    for ch in "abcdefghijklmnopqrstuvwxyz" + "".join(EXTRA_LETTERS):
        primary_of[ch] = weight
        weight += 1
    assert weight <= 256, "primary weights must fit into one byte"

    entries = []
    for b in range(256):
        form = forms[b]
        if form is None:
            entries.append(([primary_of[("sym", b)]], 0, 0))
            continue
        text, accent = form
        c = decode(b)
        upper = 1 if (c.isupper() or c in EXTRA_UPPER) else 0
        prims = []
        for ch in text:
            key = EXTRA_UPPER.get(ch, ch)
            key = key.lower() if key.isascii() else key
            prims.append(primary_of[key])
        assert 1 <= len(prims) <= 2
        assert accent < 256
        entries.append((prims, accent, upper))
    return entries


def case_map(to_upper):
    out = []
    for b in range(256):
        c = decode(b)
        mapped = b
        if c is not None:
            m = c.upper() if to_upper else c.lower()
            if len(m) == 1:
                try:
                    mb = m.encode("cp1252")
                    if len(mb) == 1:
                        mapped = mb[0]
                except UnicodeEncodeError:
                    pass
        out.append(mapped)
    return out


def emit_entries(name, entries, out):
    out.write(f"constexpr TCollationEntry {name}[256] = {{\n")
    for b, (prims, accent, upper) in enumerate(entries):
        p1 = prims[0]
        p2 = prims[1] if len(prims) > 1 else 0
        out.write(f"    {{{len(prims)}, {{{p1}, {p2}}}, {accent}, {upper}}},  // 0x{b:02X}\n")
    out.write("};\n\n")


def emit_map(name, values, out):
    out.write(f"constexpr unsigned char {name}[256] = {{\n")
    for row in range(0, 256, 16):
        out.write("    " + ", ".join(f"0x{v:02X}" for v in values[row:row + 16]) + ",\n")
    out.write("};\n\n")


def main():
    out = sys.stdout
    out.write("// Generated by tools/collation/gen_collation.py - do not edit by hand.\n")
    out.write(f"// Character data: Unicode {unicodedata.unidata_version}, code page Windows-1252.\n")
    out.write("// Included by locales.cpp inside its own namespace, after TCollationEntry.\n\n")
    emit_entries("kStandardCollation", build(False), out)
    emit_entries("kPhoneBookCollation", build(True), out)
    emit_map("kUpperCaseMap", case_map(True), out)
    emit_map("kLowerCaseMap", case_map(False), out)


if __name__ == "__main__":
    main()
