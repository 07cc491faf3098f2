#!/usr/bin/env python3
# Writes the seed corpus of the fuzz targets (fuzz/corpus/<target>/) from the
# cases of the engine's tests: hostile and ordinary filter texts, import
# texts, table streams and backup files (old format and with digest, whole,
# cut and flipped). Run from anywhere; the files are committed.
import hashlib
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SIGNATURE = hashlib.md5(b"'KLADDIX ENGINE SIGNATURE'").digest()
OLD_VERSION = 44800
DIGEST_VERSION = 0x4B440000 + 44800
MARK = b"KXDBMD5\0"


def put(target, name, data):
    folder = os.path.join(HERE, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def with_digest(body):
    return body + MARK + hashlib.md5(body).digest()


# ---- fuzz_expr: one mode byte (0 filter, 1 SQL, 2 predicates), the text ----
def stacked_chains(levels, links):
    s = "1"
    for _ in range(levels):
        s = "(" + s + "+1" * links + ")"
    return s + "=1"


EXPRESSIONS = {
    "name_prefix": "NAME = 'M*'",
    "in_list": "NR IN (1, 2, 3, 4711)",
    "like": "UPPER(NAME) LIKE 'M%' AND NOT AKTIV",
    "extract": "EXTRACT(YEAR FROM GEBURT) = 2020 OR KLASSE BETWEEN 5 AND 7",
    "cast": "CAST(NR AS VARCHAR(10)) = '4711'",
    "case": "CASE NR WHEN 1 THEN 'a' WHEN 4711 THEN 'b' ELSE 'z' END = 'b'",
    "repeat_huge": "REPEAT('b' FOR 2147483647) = 'b'",
    "repeat_concat": "REPEAT('b' FOR 2147483647) || REPEAT('bb' FOR 2147483647) = 'b'",
    "repeat_column": "REPEAT(NAME FOR 2000000000) = 'x'",
    "concat_long": "CONCAT(REPEAT(NAME FOR 2000000000) WITH NAME) = 'x'",
    "chain_4100": "1" + "+1" * 4100 + "=4101",
    "stacked_chains": stacked_chains(6, 3000),
    "parens_deep": "(" * 300 + "1=1" + ")" * 300,
    "functions_deep": "UPPER(" * 300 + "NAME" + ")" * 300 + "='X'",
    "not_chain": "NOT " * 2000 + "NR=1",
    "case_operand_copied": "CASE (" + "1+" * 500 + "NR)" + "".join(
        " WHEN %d THEN 'w'" % w for w in range(1, 60)) + " ELSE 'z' END = 'w'",
    "in_list_long": "NR IN (" + ",".join(str(v) for v in range(1, 5000)) + ")",
    "dates": "GEBURT = '2001-02-30' OR STAND > '2020-01-01 10:00'",
    "money": "BETRAG * 2 > 10.5 AND NOTE / 0 = 1",
}
for name, text in EXPRESSIONS.items():
    put("fuzz_expr", name, bytes([0]) + text.encode("latin-1"))
put("fuzz_expr", "sql_params", bytes([1]) + b"SUM(NR) + ? > COUNT(*) AND NAME IS NOT NULL")
put("fuzz_expr", "predicates", bytes([2]) + b"NAME NOT LIKE 'A\\_%' ESCAPE '\\' AND NR NOT IN (1, 2)")

# ---- fuzz_import: selector byte (bits 0-1 delimiter , ; tab |, bit 2 header), the text ----
IMPORTS = {
    "crlf": (0, b"1,'A',2.5,03.07.2025\r\n2,\"B \"\"x\"\"\",,\r\n"),
    "lf_only": (0, b"1,A\n2,B\n3,C"),
    "header": (4, b"Nr;Name;Note\r\n1;Albers;1,5\r\n2;Berg;\r\n"),
    "header_twice": (4, b"Nr,Name,nr\r\n1,A,2\r\n"),
    "nan": (4, b"Nr,Note\r\n1,nan\r\n2,-inf\r\n"),
    "long_value": (0, b"1," + b"y" * 70000 + b"\r\n2,B\r\n"),
    "cr_alone": (0, b"1,A\rx\r\n"),
    "quote_open": (0, b"1,'abc\r\n"),
    "nul": (0, b"1,A\r\n2,B\0C\r\n"),
    "too_many": (0, b"1,A,01.01.2020,1,9\r\n"),
    "tabs": (2, b"1\tA\t1,5\t01.01.2020\n"),
}
for name, (selector, text) in IMPORTS.items():
    put("fuzz_import", name, bytes([selector]) + text)


# ---- fuzz_backup_stream: selector 0..2 stream mode, 3 backup ----
def field_def(type_code, size, name):
    return struct.pack("<BHB", type_code, size, 0) + bytes([len(name)]) + name


# Engine type codes: String 1, Date 2, BLOB 3, Integer 6, Float 7.
FIELDS = [(6, 4, b"Nr"), (1, 21, b"Name"), (7, 8, b"Note"), (2, 4, b"Geburt"), (3, 8, b"Akte")]
defs = b"".join(field_def(t, s, n) for (t, s, n) in FIELDS)


def record(nr, name, note, with_header, number):
    out = b""
    if with_header:
        out += struct.pack("<ii", number, number) + bytes(16) + b"\0"
    out += b"\1" + struct.pack("<i", nr)
    out += b"\1" + name.ljust(21, b"\0")[:21]
    out += b"\1" + struct.pack("<d", note)
    out += b"\0"
    out += b"\1" + struct.pack("<I", 5) + b"Akte!"
    return out


for mode in (0, 1):
    head_old = SIGNATURE + struct.pack("<qH", OLD_VERSION, len(FIELDS)) + defs
    head_new = SIGNATURE + struct.pack("<qH", DIGEST_VERSION, len(FIELDS)) + defs
    rows = record(1, b"Albers", 1.5, mode == 1, 1) + record(2, b"Berg", 2.0, mode == 1, 2)
    old = head_old + rows
    new = with_digest(head_new + rows)
    put("fuzz_backup_stream", "stream%d_old" % mode, bytes([mode]) + old)
    put("fuzz_backup_stream", "stream%d_digest" % mode, bytes([mode]) + new)
    put("fuzz_backup_stream", "stream%d_old_cut" % mode, bytes([mode]) + old[:-7])
    flipped = bytearray(new)
    flipped[len(flipped) // 2] ^= 0x10
    put("fuzz_backup_stream", "stream%d_digest_flipped" % mode, bytes([mode]) + bytes(flipped))


def short(s):
    return bytes([len(s)]) + s


def backup(version, names, sections):
    out = SIGNATURE + struct.pack("<qd", version, 46369.6) + short(b"Fuzz") + struct.pack("<I", len(names))
    out += b"".join(short(n) for n in names)
    for (data_name, blob_fields, data, index_name, index) in sections:
        out += short(data_name) + struct.pack("<Iq", blob_fields, len(data)) + data
        out += short(index_name) + struct.pack("<q", len(index)) + index
    return out


sections = [(b"R.dat", 0, b"D" * 300, b"R.idx", b"I" * 200)]
old_backup = backup(OLD_VERSION, [b"R"], sections)
new_backup = with_digest(backup(DIGEST_VERSION, [b"R"], sections))
put("fuzz_backup_stream", "backup_old", b"\3" + old_backup)
put("fuzz_backup_stream", "backup_digest", b"\3" + new_backup)
put("fuzz_backup_stream", "backup_digest_cut", b"\3" + new_backup[:-24])
put("fuzz_backup_stream", "backup_bad_name", b"\3" + backup(OLD_VERSION, [b"R"], [(b"../R.dat", 0, b"", b"R.idx", b"")]))

# ---- fuzz_table_open: edits (op: bits 0-1 file, bits 2-3 kind; 3 bytes
# offset; count; bytes) applied to the sound seed table ----
def edit(file_no, kind, offset, data=b"", count=None):
    n = len(data) if count is None else count
    return bytes([file_no | (kind << 2)]) + struct.pack("<I", offset)[:3] + bytes([n]) + data


TABLE_EDITS = {
    "none": b"",
    "data_header_byte": edit(0, 0, 10, b"\xff"),
    "data_locale_id": edit(0, 0, 40, b"\x7f\x7f\x7f\x7f"),
    "index_header": edit(1, 0, 4, b"\0\0\0\0"),
    "index_cut": edit(1, 1, 1500),
    "blob_owner": edit(2, 0, 520, b"\x13\x37\x13\x37"),
    "blob_cut": edit(2, 1, 700),
    "blob_append": edit(2, 3, 0, b"B" * 64),
    "two_edits": edit(0, 0, 600, b"\0" * 8) + edit(1, 0, 1030, b"\xff" * 4),
}
for name, data in TABLE_EDITS.items():
    put("fuzz_table_open", name, data)

# ---- fuzz_compressed_copy: mode byte; see the target's header ----
put("fuzz_compressed_copy", "plain", bytes([0]) + b"Sch\xfclerdaten " * 20)
put("fuzz_compressed_copy", "blocks", bytes([1 + 3 * 6]) + struct.pack("<I", 5) + b"xxxxx")
put("fuzz_compressed_copy", "roundtrip", bytes([2]) + b"\0\0\0" + b"Noten und Zeugnisse " * 50)
put("fuzz_compressed_copy", "flipped", bytes([2]) + b"\x20\0\x10" + b"Noten und Zeugnisse " * 50)

# ---- fuzz_kxtext: native text files of the word processor ----
KX_HEAD = b"<!KxText_Format V=800/>\r\n"


def kx_payload(cls, kind, picture):
    stream = b"TPF0" + bytes([len(cls)]) + cls + b"\x04Logo" + b"\x05Width\x03\xe8\x03" + b"\0\0"
    tail = b"\0\0\0\0" if not kind else kind + b"\0"
    return struct.pack("<HH", 3601, len(cls) + 1) + cls + b"\0" + stream + tail + picture


def kx_base64(data):
    import base64
    return base64.b64encode(data).replace(b"=", b"A")


KX_IMAGE = kx_payload(b"TWPOImage", b"PNG", b"\x89PNG\r\n\x1a\n")
KXTEXT = {
    "header_items": KX_HEAD
    + b'<GlobalPageFormat wpcss="landscape:0;paperw:11906;paperh:16838;margl:1418;"/>'
    + b"<StandardFont wpcss=\"CharFont:'Arial';CharFontSize:1100;\"/>\r\n"
    + b'<SectionPageFormat id=1 wpcss="landscape:1;resetpagnum:1;"/>\r\n'
    + b'<variables>\r\n<variable name="B" data="ansi" text="a &amp; b"/>\r\n'
    + b'<variable name="D" data="binary">\r\n<!--AQID--></variable></variables>\r\n'
    + b"<numberstyles><nstyle id=1 wpsty=[[NumberMode:1;NumberTEXTA:&#39;.&#39;;]]/>\r\n"
    + b"<nstyle id=2 group=1 level=1 wpsty=[[NumberMode:3;]]/>\r\n"
    + b"<nstyle id=-1 abstract=1 nid=5 wpsty=[[NumberMode:5;]]/>\r\n</numberstyles>\r\n"
    + b'<stylesheet><pstyle name="Standard" nr=1 default=1 wpsty=[[IndentLeft:0;TabL:1134;]]/>\r\n'
    + b'<pstyle name="K" nr=2 base=1 NSTY=2 wpsty=[[NumberStyle:2;]]/>\r\n</stylesheet>'
    + b'<element section=1 kind="Header" Range="OnFirstPage">\r\n<div>Kopf</div>\r\n</element>\r\n'
    + b"<cs nr=1 wpsty=[[CharFont:&#39;Arial&#39;;CharColor:clRed;]]/>"
    + b'<p cs=1 mode=8192 section=1 base=2><c nr=1/>A&lt;B &amp; Gr&#246;&#223;e&#9;<hy/>x'
    + b"<begin Tag=1 wpsty=[[Type:1;Mode:9;Name:&#34;N&#34;;]] ch=1/>\r\nM"
    + b"<end Tag=1 wpsty=[[Type:1;Mode:17;]] ch=1/>\r\n</p>\r\n",
    "objects": KX_HEAD
    + b"<div><txtobj wpsty=[[Type:7;Source:[[[X]#[ ]]];Width:0;Height:0;Wrap:0;]] ch=1/>\r\n"
    + b'<txtobj wpsty=[[Type:12;Width:10;Height:10;Wrap:0;]] ch=1 data="wpvcl-binary" type="TWPOImage">\r\n<!--'
    + kx_base64(KX_IMAGE) + b"-->\r\n</txtobj>"
    + b'<txtobj wpsty=[[Type:12;]] data="wpvcl-binary-embedded" size=' + str(len(KX_IMAGE)).encode()
    + b' type="TWPOImage">' + KX_IMAGE + b"</txtobj>"
    + b'<mergefield name=Vorname command="MERGEFIELD Vorname">Max</mergefield></div>',
    "tables": KX_HEAD + b"<td>a</td><table><tr><td>b<td>c</td></tr></table></th><div>x<table><th>y",
    "joined": KX_HEAD + b"<div>Eins</div><newsection pagebreak=1/>" + KX_HEAD
    + b'<GlobalPageFormat wpcss="landscape:1;"/><div>Zwei</div>',
    "old_610": b"<!KxText_Format V=610/><div>Gr\xf6\xdfe &auml;&notin; &#x41;</div>",
    "hostile": KX_HEAD + b'<cs nr=2000000000/><c nr=-1/><txtobj data="wpvcl-binary-embedded" size=99999999>'
    + b'<element Range="Nirgends"><div cs=9 section=77>' + b"<div>" * 80,
    "payload_only": KX_IMAGE,
}
for name, data in KXTEXT.items():
    put("fuzz_kxtext", name, data)
