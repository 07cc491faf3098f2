#!/usr/bin/env python3
# Writes the seed corpus of the fuzz targets of the file readers
# (fuzz/corpus/<target>/): report templates from the program's own forms,
# small dBase tables, RTF and HTML documents, pupil XML files and exchange
# files (SQLite databases). The XLS seeds are workbooks of the program's own
# writer and are made by the XLS tests' fixture; they are committed as they
# are. Run from anywhere; the files are committed.
import os
import shutil
import sqlite3
import struct
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def put(target, name, data):
    folder = os.path.join(HERE, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ---- fuzz_kxr: templates of the program, one of each kind of object ----
for rel in ["reports/templates/fixed_layouts/Einstellungen.kxr",
            "resources/musterformulare/Schuelerlisten/Telefonliste.kxr",
            "resources/musterformulare/Schuelerformulare/Schuelerausweis.kxr",
            "documents/pupil_file/dbdata/KXR_Aktennotiz.kxr"]:
    with open(os.path.join(ROOT, rel), "rb") as f:
        put("fuzz_kxr", os.path.basename(rel).replace(" ", "_"), f.read())


# ---- fuzz_dbase: dBase IV tables as the pupil exports write them ----
def dbf(fields, records, language=0x10, deleted=()):
    record_size = 1 + sum(w for _, _, w, _ in fields)
    header_size = 32 + 32 * len(fields) + 1
    out = struct.pack("<B3BIHH", 0x03, 124, 5, 17, len(records), header_size, record_size)
    out += b"\0" * 17 + bytes([language]) + b"\0\0"
    for name, kind, width, decimals in fields:
        out += name.encode().ljust(11, b"\0") + kind.encode() + b"\0" * 4 + bytes([width, decimals]) + b"\0" * 14
    out += b"\r"
    for i, rec in enumerate(records):
        out += b"*" if i in deleted else b" "
        for (name, kind, width, _), value in zip(fields, rec):
            out += value.rjust(width) if kind == "N" else value.ljust(width)
    return out + b"\x1a"


PUPILS = [("SNR", "N", 6, 0), ("NAME", "C", 20, 0), ("VORNAME", "C", 15, 0), ("GEBDAT", "D", 8, 0),
          ("AKTIV", "L", 1, 0)]
put("fuzz_dbase", "pupils_oem", dbf(PUPILS, [
    [b"1", b"M\x81ller", b"Anna", b"20150401", b"T"],
    [b"2", b"\x99zt\x81rk", b"Ben", b"20140502", b"F"],
    [b"3", b"Stra\xe1e", b"", b"", b" "]], deleted={2}))
put("fuzz_dbase", "pupils_ansi", dbf(PUPILS, [[b"17", b"M\xfcller", b"J\xf6rg", b"20100101", b"Y"]], language=0x57))
put("fuzz_dbase", "no_records", dbf([("X", "C", 1, 0)], []))

# ---- fuzz_rtf and fuzz_html: documents as the word processor writes them ----
put("fuzz_rtf", "letter", rb"""{\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fswiss Arial;}{\f1\froman Times New Roman;}}
{\colortbl;\red255\green0\blue0;}\paperw11906\paperh16838\margl1134\margr1134
{\header \pard\qc Kopfzeile\par}
\pard\ql\fi-284\li284\sb120\sa60 Sehr geehrte {\b Frau} {\i M\'fcller},\par
\pard\qj {\cf1\ul rot} und \u8364? Euro\tab weiter\line neue Zeile\par
{\field{\*\fldinst MERGEFIELD Vorname}{\fldrslt Max}}\par
\trowd\cellx2000\cellx4000\trrh-400 A\cell B\cell\row
\sect\pard Seite {\field{\*\fldinst PAGE}{\fldrslt 1}} von {\field{\*\fldinst NUMPAGES}{\fldrslt 2}}\par}""")
put("fuzz_rtf", "hostile", b"{\\rtf1{{{{{{{{" + b"\\bin5 abcde" + b"\\u-1?\\'zz}}}}}}" + b"{\\*\\unknown x}" + b"\\par" * 3)
put("fuzz_html", "letter", """<html><head><meta charset="utf-8"><style>p { margin: 0 }</style></head><body>
<p align="center"><b>Zeugnis</b></p><p style="margin-left:20px">Sch\u00fcler: <span class="mergefield">Name</span></p>
<p><i>kursiv</i> <u>unter</u> <span style="color:#ff0000;font-size:14pt;font-family:Arial">rot</span> \u20ac</p>
<table border="1"><tr><td>A</td><td>B</td></tr><tr><td colspan="2">C</td></tr></table>
<ol><li>eins</li><li>zwei</li></ol><p>&lt;&amp;&gt;&nbsp;&#x41;</p></body></html>""".encode("utf-8"))
put("fuzz_html", "fragments", b"<p>offen<table><tr><td>x<p>y</table><img src=\"x.png\"><a href=\"http://x\">l</a>")

# ---- fuzz_pupil_xml: the pupil XML file of the program ----
put("fuzz_pupil_xml", "pupils", """<?xml version="1.0" encoding="utf-8"?>
<QVS-Schule>
\t<Programm>Kladdix</Programm>
\t<Programmversion>1.0</Programmversion>
\t<Schule/>
\t<Schueler>
\t\t<Schuelerdaten ID="17" SNR="17">
\t\t\t<SNR>17</SNR>
\t\t\t<Name>M\u00fcller &amp; S\u00f6hne</Name>
\t\t\t<Geburtsdatum>2015-04-01T00:00:00Z</Geburtsdatum>
\t\t\t<Aktiv>true</Aktiv>
\t\t\t<Beitrag>12.5</Beitrag>
\t\t\t<Foto>
\t\t\t\tiVBORw0KGgo=
\t\t\t</Foto>
\t\t</Schuelerdaten>
\t</Schueler>
</QVS-Schule>
""".encode("utf-8"))
put("fuzz_pupil_xml", "doctype", b'<?xml version="1.0"?><!DOCTYPE a [<!ENTITY e "x">]><a>&e;</a>')
put("fuzz_pupil_xml", "utf16", '<?xml version="1.0" encoding="utf-16"?><danis><SNR>-0012</SNR><x>False</x></danis>'
    .encode("utf-16"))

# ---- fuzz_exchange_file: cipher byte, then an exchange file (SQLite) ----
with tempfile.TemporaryDirectory() as tmp:
    path = os.path.join(tmp, "x.db")
    db = sqlite3.connect(path)
    db.execute("PRAGMA page_size=1024")
    db.execute("CREATE TABLE Schueler (SNR INTEGER PRIMARY KEY, Name TEXT, Vorname TEXT, Geburt REAL, Foto BLOB)")
    db.execute("CREATE INDEX ByName ON Schueler (Name)")
    db.executemany("INSERT INTO Schueler VALUES (?,?,?,?,?)",
                   [(i, "M\u00fcller %d" % i, "Anna", 42000.0 + i, bytes([i]) * 40) for i in range(1, 30)])
    db.execute("CREATE TABLE Kontakte (SNR INTEGER, Art TEXT, Wert TEXT)")
    db.execute("INSERT INTO Kontakte VALUES (1, 'Telefon1', '0511 1')")
    db.commit()
    db.close()
    with open(path, "rb") as f:
        plain = f.read()
for cipher in range(7):
    put("fuzz_exchange_file", "pupils_%d" % cipher, bytes([cipher]) + plain)
