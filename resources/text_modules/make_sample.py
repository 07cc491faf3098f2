#!/usr/bin/env python3
"""Writes Mustertextbausteine.tbs, the sample text modules that the program
merges into a school's new text-module file, from the table below.

The file is a value stream: the format id, a list of modules (code, text,
subject area as strings; rating and two reserved numbers as integers), the
list end and "ENDE". Strings with a character above 127 are UTF-8 (type 20),
others type 6 (up to 255 bytes) or 12.

Usage: make_sample.py [OUTPUT]   (default: beside this script)
"""
import os
import struct
import sys

MODULES = [
    # code, subject area, rating, text
    ("AV1", "AV", 1, "<Schülervornames> Arbeitsverhalten verdient besondere Anerkennung. <Er/Sie> arbeitete stets "
                     "selbstständig, zuverlässig und sorgfältig."),
    ("AV2", "AV", 2, "<Schülervorname> arbeitete im Unterricht aufmerksam und ausdauernd mit. "
                     "<Sein/Ihr> Arbeitsverhalten entspricht den Erwartungen in vollem Umfang."),
    ("AV3", "AV", 3, "<Schülervornames> Arbeitsverhalten entspricht den Erwartungen."),
    ("AV4", "AV", 4, "<Schülervorname> arbeitete nicht immer aufmerksam mit. <Er/Sie> sollte sich mehr "
                     "anstrengen und <seine/ihre> Aufgaben sorgfältiger erledigen."),
    ("SV1", "SV", 1, "<Schülervornames> Sozialverhalten verdient besondere Anerkennung. <Er/Sie> ist "
                     "hilfsbereit und in der Klasse sehr beliebt."),
    ("SV2", "SV", 2, "<Schülervorname> verhielt sich gegenüber Mitschülern und Lehrkräften stets freundlich "
                     "und hilfsbereit."),
    ("SV3", "SV", 3, "<Schülervornames> Sozialverhalten entspricht den Erwartungen."),
    ("SV4", "SV", 4, "<Schülervorname> hielt sich nicht immer an die Regeln der Klassengemeinschaft."),
    ("VV1", "VV", 0, "<Schülervorname> wird in die Klassenstufe <SchülerNeueStufe> versetzt."),
    ("VV2", "VV", 0, "<Schülervorname> wird nicht versetzt und wiederholt die Klassenstufe <SchülerStufe>."),
    ("BM1", "BM", 0, "<Schülervorname> nahm im Schuljahr <Schuljahr> regelmäßig an der Arbeitsgemeinschaft teil."),
    ("BM2", "BM", 0, "Die Zeugniskonferenz fand am <DatumZeugniskonferenz> statt."),
]


def string_value(text):
    if any(ord(c) > 127 for c in text):
        data = text.encode("utf-8")
        return bytes([20]) + struct.pack("<I", len(data)) + data
    data = text.encode("ascii")
    if len(data) <= 255:
        return bytes([6, len(data)]) + data
    return bytes([12]) + struct.pack("<I", len(data)) + data


def integer_value(n):
    if -128 <= n <= 127:
        return bytes([2]) + struct.pack("<b", n)
    if -32768 <= n <= 32767:
        return bytes([3]) + struct.pack("<h", n)
    return bytes([4]) + struct.pack("<i", n)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                              "Mustertextbausteine.tbs")
    data = bytearray(string_value("Textbausteine - V1"))
    data.append(1)
    for code, area, rating, text in MODULES:
        data += string_value(code) + string_value(text) + string_value(area)
        data += integer_value(rating) + integer_value(0) + integer_value(0)
    data.append(0)
    data += string_value("ENDE")
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
