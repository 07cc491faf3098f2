/*
 * Builds dBase tables in memory and writes them out, and reads existing ones back from a byte
 * string. The writer fixes its record layout in the constructor, fills one record buffer between
 * Append and Post, and turns the posted records into a file image in FileBytes. The reader loads
 * the whole file first; Parse checks header, descriptors and sizes before First sets the cursor,
 * so the later accessors compute positions from the stored sizes without rechecking them against
 * the file. Both halves share the code page conversion, the little-endian helpers and the name
 * lookup.
 */
#include "platform/dbase/dbase_file.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace kxdbase {

namespace {

// The upper halves of the DOS code pages (bytes 0x80 to 0xFF).
constexpr std::array<char16_t, 128> kCp850 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

// Indexed by the byte minus 0x80, like the table above. The two pages agree on many letters but
// not on all: 0x9B is U+00A2 here and U+00F8 in page 850, so a wrong choice of page gives wrong
// characters without an error.
constexpr std::array<char16_t, 128> kCp437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Windows-1252 0x80 to 0x9F (0 where the page has no character); 0xA0 to
// 0xFF are Latin-1.
constexpr std::array<char16_t, 32> kCp1252Low = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Bytes below 0x80 are the same in each page. Byte 0x84 gives U+00E4 in pages 437 and 850 but
// U+201E in 1252. A page number other than 437 and 1252 is handled as 850.
char16_t CharOf(unsigned char byte, int codePage) {
    if (byte < 0x80) return byte;
    if (codePage == 437) return kCp437[byte - 0x80];
    if (codePage == 1252) {
        if (byte >= 0xA0) return byte;
        const char16_t c = kCp1252Low[byte - 0x80];
        // Holes in the table are stored as 0 and must not reach the text as a NUL character, so
        // they become the replacement character.
        return c != 0 ? c : char16_t(0xFFFD);
    }
    return kCp850[byte - 0x80];
}

// The inverse of CharOf: returns 0 to 255, or -1 when the page lacks the character. Characters
// below 0x80 return first, so a search never matches the 0 entries that mark holes in the 1252
// table.
int ByteOf(char16_t ch, int codePage) {
    if (ch < 0x80) return ch;
    if (codePage == 1252 && ch >= 0xA0 && ch <= 0xFF) return ch;
    const auto* table = codePage == 437 ? kCp437.data() : codePage == 1252 ? kCp1252Low.data() : kCp850.data();
    // Must go with the table chosen above: the 1252 table has only 32 entries, and a search over
    // 128 would run past its end.
    const int size = codePage == 1252 ? 32 : 128;
    for (int i = 0; i < size; ++i)
        if (table[i] == ch) return 0x80 + i;
    return -1;
}

// The casts to uint8 come before the widening because char may be signed; without them a byte such
// as 0x81 would set all the higher bits. The caller must make sure that four bytes exist at the
// position.
std::uint32_t Read32(const std::string& b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

int Read16(const std::string& b, std::size_t at) { return std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8; }

// Overwrites two bytes that must already exist, low byte first: 129 becomes 0x81 0x00. Bits above
// the 16th are dropped.
void Put16(std::string& b, std::size_t at, unsigned v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}

void Put32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Folds only A to Z; other bytes must match exactly, so the result does not depend on a locale.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// With duplicate names the first field wins; the later ones can be reached only by index.
int FindName(const std::vector<TDbfField>& fields, std::string_view name) {
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (SameName(fields[i].name, name)) return int(i);
    return -1;
}

// Strips blanks and NUL bytes from both ends, since either may serve as padding; a field of
// nothing but padding gives an empty string.
std::string Trimmed(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\0')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\0')) --e;
    return std::string(s.substr(b, e - b));
}

QString FileLabel(const QString& name) { return QStringLiteral("\u201E") + name + QStringLiteral("\u201C"); }

}  // namespace

int CodePageOfLanguage(std::uint8_t language) {
    switch (language) {
        case 0x01: case 0x09: case 0x0B: case 0x0D: case 0x0F: case 0x11: case 0x15: case 0x18: case 0x19:
        case 0x1B:
            return 437;
        case 0x03: case 0x57: case 0x58: case 0x59:
            return 1252;
        // The driver 0x10, which the writer uses by default, has no case of its own and gets its
        // page 850 here.
        default:
            return 850;
    }
}

// Each byte becomes exactly one UTF-16 unit, so the text is as long as the bytes.
QString DecodeCodePage(std::string_view bytes, int codePage) {
    QString out;
    out.reserve(qsizetype(bytes.size()));
    for (char c : bytes) out += QChar(CharOf(static_cast<unsigned char>(c), codePage));
    return out;
}

std::string EncodeCodePage(const QString& text, int codePage) {
    std::string out;
    out.reserve(std::size_t(text.size()));
    // Works on UTF-16 units: a character outside the basic plane is two units and therefore yields
    // two question marks.
    for (QChar ch : text) {
        const int b = ByteOf(ch.unicode(), codePage);
        out += b >= 0 ? char(b) : '?';
    }
    return out;
}

// ---- writer ---------------------------------------------------------------------------

TDbfWriter::TDbfWriter(std::vector<TDbfField> fields, std::uint8_t language)
    : fields_(std::move(fields)), language_(language) {
    // With at most 255 fields of at most 254 bytes, the record size stays at or below 64771 and
    // the header at 8193, so both fit the 16-bit slots that FileBytes fills.
    if (fields_.empty() || fields_.size() > 255) throw TDbfError("Eine dBase-Tabelle braucht 1 bis 255 Felder.");
    for (const TDbfField& f : fields_) {
        // Ten bytes leave at least one NUL in the 11-byte name slot of the descriptor.
        bool ok = !f.name.empty() && f.name.size() <= 10;
        switch (f.type) {
            case 'C': ok = ok && f.width >= 1 && f.width <= 254 && f.decimals == 0; break;
            case 'N': ok = ok && f.width >= 1 && f.width <= 20 && f.decimals >= 0 && f.decimals < f.width; break;
            case 'D': ok = ok && f.width == 8 && f.decimals == 0; break;
            case 'L': ok = ok && f.width == 1 && f.decimals == 0; break;
            default: ok = false;
        }
        if (!ok) throw TDbfError("Ungültiges dBase-Feld \"" + f.name + "\".");
        // recordSize_ starts at 1 for the deletion flag and doubles as the next free offset.
        // Widths 10 and 8 give offsets 1 and 11 and a record size of 19.
        offsets_.push_back(recordSize_);
        recordSize_ += f.width;
    }
}

int TDbfWriter::FieldIndex(std::string_view name) const { return FindName(fields_, name); }

void TDbfWriter::Append() {
    current_.assign(std::size_t(recordSize_), ' ');  // the flag ' ' and the empty fields
    editing_ = true;
}

// The common gate of the setters: it checks the editing state, then the index, then the type, and
// returns the field's place in current_. Setters call it before they touch fields_, because the
// index is unchecked until then.
char* TDbfWriter::FieldBytes(int field, char type) {
    if (!editing_) throw TDbfError("Kein dBase-Datensatz in Bearbeitung.");
    if (field < 0 || field >= int(fields_.size())) throw TDbfError("Unbekanntes dBase-Feld.");
    if (fields_[std::size_t(field)].type != type)
        throw TDbfError("Das dBase-Feld \"" + fields_[std::size_t(field)].name + "\" hat einen anderen Typ.");
    return current_.data() + offsets_[std::size_t(field)];
}

void TDbfWriter::SetText(int field, const QString& text) {
    char* at = FieldBytes(field, 'C');
    const int width = fields_[std::size_t(field)].width;
    const std::string bytes = EncodeCodePage(text, CodePageOfLanguage(language_));
    // Blanks first, so that a shorter text leaves nothing of an earlier, longer one in the same
    // record. The pages use one byte per character, so the cut below cannot split one.
    std::memset(at, ' ', std::size_t(width));
    std::memcpy(at, bytes.data(), std::min(bytes.size(), std::size_t(width)));
}

void TDbfWriter::SetInteger(int field, long long value) {
    char* at = FieldBytes(field, 'N');
    const TDbfField& f = fields_[std::size_t(field)];
    std::string digits = std::to_string(value);
    // The field's decimals are written as zeros: 5 in a field of width 6 with 2 decimals becomes
    // "5.00" and is stored with two blanks before it. The point and the zeros count towards the
    // width.
    if (f.decimals > 0) {
        digits += '.';
        digits.append(std::size_t(f.decimals), '0');
    }
    // Checked before the buffer is touched, so a refused number leaves the field as it was.
    if (int(digits.size()) > f.width)
        throw TDbfError("Die Zahl " + std::to_string(value) + " passt nicht in das dBase-Feld \"" + f.name + "\".");
    std::memset(at, ' ', std::size_t(f.width));
    std::memcpy(at + (f.width - int(digits.size())), digits.data(), digits.size());
}

void TDbfWriter::SetDate(int field, int year, int month, int day) {
    char* at = FieldBytes(field, 'D');
    // These ranges also keep the formatted text at exactly eight digits, which the 9-byte buffer
    // and the fixed copy of 8 rely on.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31)
        throw TDbfError("Ungültiges Datum für das dBase-Feld \"" + fields_[std::size_t(field)].name + "\".");
    char text[9];
    std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
    std::memcpy(at, text, 8);
}

void TDbfWriter::SetBool(int field, bool value) { *FieldBytes(field, 'L') = value ? 'T' : 'F'; }

void TDbfWriter::Post() {
    if (!editing_) throw TDbfError("Kein dBase-Datensatz in Bearbeitung.");
    // Stores a copy; the next record still needs its own Append, as the setters refuse to work
    // once editing_ is off.
    records_.push_back(current_);
    editing_ = false;
}

void TDbfWriter::Cancel() { editing_ = false; }

// Contains posted records only; one still being edited is left out. The object is not changed, so
// more records can be added and the bytes built again.
std::string TDbfWriter::FileBytes(int year, int month, int day) const {
    const std::size_t headerSize = 32 + 32 * fields_.size() + 1;
    // Filling with zeros pads the names and sets each header and descriptor byte not written
    // below.
    std::string out(headerSize, '\0');
    out[0] = 0x03;
    // One byte counting from 1900: 2024 is stored as 124. Years before 1900 become 0 and years
    // after 2155 become 255.
    out[1] = char(std::clamp(year - 1900, 0, 255));
    out[2] = char(month);
    out[3] = char(day);
    Put32(out, 4, std::uint32_t(records_.size()));
    Put16(out, 8, unsigned(headerSize));
    Put16(out, 10, unsigned(recordSize_));
    out[29] = char(language_);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const TDbfField& f = fields_[i];
        const std::size_t at = 32 + 32 * i;
        std::memcpy(out.data() + at, f.name.data(), f.name.size());
        out[at + 11] = f.type;
        out[at + 16] = char(f.width);
        out[at + 17] = char(f.decimals);
    }
    // For three fields the header has 32 + 96 + 1 = 129 bytes and this mark sits at 128.
    out[headerSize - 1] = 0x0D;
    out.reserve(headerSize + records_.size() * std::size_t(recordSize_) + 1);
    for (const std::string& r : records_) out += r;  // each begins with its flag ' '

    out += char(0x1A);
    return out;
}

void TDbfWriter::SaveToFile(const QString& path, int year, int month, int day) const {
    const std::string bytes = FileBytes(year, month, day);
    QSaveFile file(path);
    // The order matters: commit runs only after a complete write, and only commit replaces the
    // target. After a failure an existing file at the path keeps its content.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) ||
        !file.commit())
        throw TDbfError((QStringLiteral("Die Datei ") + FileLabel(path) +
                         QStringLiteral(" konnte nicht geschrieben werden.")).toStdString());
}

// ---- reader ---------------------------------------------------------------------------

TDbfReader::TDbfReader(const QString& path, TDbfTextEncoding encoding) : encoding_(encoding) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TDbfError((QStringLiteral("Die Datei ") + FileLabel(path) +
                         QStringLiteral(" kann nicht geöffnet werden.")).toStdString());
    const QByteArray all = file.readAll();
    bytes_.assign(all.constData(), std::size_t(all.size()));
    Parse(path);
}

TDbfReader::TDbfReader(std::string bytes, TDbfTextEncoding encoding, const QString& name)
    : bytes_(std::move(bytes)), encoding_(encoding) {
    // Runs in the constructor, so a refused file throws and leaves no reader object behind.
    Parse(name);
}

// The checks build on each other: each size is tested before it is used to reach further into the
// bytes. refuse always throws, so the code after a call can rely on the condition.
void TDbfReader::Parse(const QString& name) {
    auto refuse = [&](const char* why) {
        throw TDbfError((QStringLiteral("Die Datei ") + FileLabel(name) +
                         QStringLiteral(" ist keine gültige dBase-Datei: ") + QString::fromUtf8(why))
                            .toStdString());
    };
    const std::size_t size = bytes_.size();
    if (size < 32 + 32 + 1) refuse("sie ist zu kurz.");
    const std::uint8_t version = std::uint8_t(bytes_[0]);
    // The mask lets through variants whose low three bits are 3, such as 0x83. 0x30, 0x31 and 0x32
    // end in 0, 1 and 2 and must be named separately.
    if ((version & 0x07) != 0x03 && version != 0x30 && version != 0x31 && version != 0x32)
        refuse("unbekannte Version.");
    const std::uint32_t count = Read32(bytes_, 4);
    headerSize_ = Read16(bytes_, 8);
    recordSize_ = Read16(bytes_, 10);
    // Keeps the descriptor loop inside the bytes, since it tests its position only against the
    // header size.
    if (std::size_t(headerSize_) > size || headerSize_ < 32 + 32 + 1) refuse("der Kopf passt nicht zur Datei.");
    // The descriptors end with 0x0D inside the header.
    int sum = 1;
    std::size_t at = 32;
    for (;;) {
        if (at >= std::size_t(headerSize_)) refuse("das Ende der Feldbeschreibungen fehlt.");
        // Header bytes after this mark are ignored; the records are found through headerSize_, not
        // through the end of the descriptors.
        if (bytes_[at] == 0x0D) break;
        if (at + 32 > std::size_t(headerSize_)) refuse("eine Feldbeschreibung passt nicht in den Kopf.");
        TDbfField f;
        const char* raw = bytes_.data() + at;
        // Bounded because a foreign file may fill all 11 bytes without a closing NUL.
        f.name.assign(raw, strnlen(raw, 11));
        f.type = raw[11];
        f.width = std::uint8_t(raw[16]);
        f.decimals = std::uint8_t(raw[17]);
        // For texts the decimals byte is the high byte of the width: 44 and 1 give 44 + 256 = 300.
        // f.decimals keeps the raw byte.
        if (f.type == 'C') f.width |= f.decimals << 8;  // long texts keep the high byte there
        if (f.name.empty() || f.width == 0) refuse("ein Feld ohne Namen oder Breite.");
        offsets_.push_back(sum);
        sum += f.width;
        fields_.push_back(std::move(f));
        at += 32;
    }
    if (fields_.empty()) refuse("sie hat keine Felder.");
    // sum began at 1 for the flag, so it must equal the record size exactly; otherwise each record
    // after the first would be read from a shifted position.
    if (sum != recordSize_) refuse("die Satzlänge passt nicht zu den Feldern.");
    // Calculated in 64 bits, where a 32-bit count times a 16-bit size cannot overflow. The end
    // mark 0x1A is not demanded, so a file that stops right after its last record is accepted.
    if (std::uint64_t(headerSize_) + std::uint64_t(count) * std::uint64_t(recordSize_) > size)
        refuse("der Kopf nennt mehr Datensätze, als die Datei enthält.");
    count_ = int(count);
    const int language = CodePageOfLanguage(std::uint8_t(bytes_[29]));
    // The caller's choice goes before the file's: Ansi ignores the language driver, and Oem falls
    // back to 850 when the driver names the Windows page.
    codePage_ = encoding_ == TDbfTextEncoding::Ansi ? 1252 : (language == 1252 ? 850 : language);
    First();
}

std::uint8_t TDbfReader::Version() const { return std::uint8_t(bytes_[0]); }
std::uint8_t TDbfReader::Language() const { return std::uint8_t(bytes_[29]); }

int TDbfReader::FieldIndex(std::string_view name) const { return FindName(fields_, name); }

// Only '*' marks a deleted record; any other flag counts as kept. If all remaining records are
// deleted, the cursor stops at count_, which is Eof.
void TDbfReader::SkipDeleted() {
    while (current_ < count_ && bytes_[std::size_t(headerSize_) + std::size_t(current_) * std::size_t(recordSize_)] == '*')
        ++current_;
}

void TDbfReader::First() {
    current_ = 0;
    SkipDeleted();
}

void TDbfReader::Next() {
    // Without this test, calls at the end would push the cursor beyond count_.
    if (current_ < count_) ++current_;
    SkipDeleted();
}

// Returns a view into bytes_, valid only while the reader lives. With a header of 97 bytes, a
// record size of 19 and a field offset of 11, record 3 has the field at 97 + 57 + 11 = 165.
std::string_view TDbfReader::Raw(int field) const {
    if (Eof() || field < 0 || field >= int(fields_.size())) throw TDbfError("Kein dBase-Datensatz oder Feld.");
    const std::size_t at = std::size_t(headerSize_) + std::size_t(current_) * std::size_t(recordSize_) +
                           std::size_t(offsets_[std::size_t(field)]);
    return std::string_view(bytes_).substr(at, std::size_t(fields_[std::size_t(field)].width));
}

QString TDbfReader::AsText(int field) const {
    std::string_view raw = Raw(field);
    switch (fields_[std::size_t(field)].type) {
        case 'C': {
            // Only the right end is trimmed; leading blanks belong to the text.
            std::size_t e = raw.size();
            while (e > 0 && (raw[e - 1] == ' ' || raw[e - 1] == '\0')) --e;
            return DecodeCodePage(raw.substr(0, e), codePage_);
        }
        case 'L': {
            const char c = raw.empty() ? ' ' : raw[0];
            if (c == 'T' || c == 't' || c == 'Y' || c == 'y') return QStringLiteral("T");
            if (c == 'F' || c == 'f' || c == 'N' || c == 'n') return QStringLiteral("F");
            // Any other character, such as a blank or '?', means no value and gives an empty text,
            // which AsBool reads as false.
            return {};
        }
        default:
            return DecodeCodePage(Trimmed(raw), codePage_);
    }
}

long long TDbfReader::AsInteger(int field) const {
    const QString text = AsText(field).trimmed();
    bool ok = false;
    const long long whole = text.toLongLong(&ok);
    if (ok) return whole;
    // Reached for texts with a decimal point: "12.00" gives 12 and "-3.7" gives -3, as the cast
    // cuts towards zero.
    const double number = text.toDouble(&ok);
    // The bounds keep the cast within 64 bits, where it would otherwise be undefined; infinity and
    // NaN fail them too and give 0.
    return ok && number > -9.2e18 && number < 9.2e18 ? static_cast<long long>(number) : 0;
}

bool TDbfReader::AsBool(int field) const {
    const QString text = AsText(field).trimmed().toUpper();
    // A logical field is decided here, since AsText has already reduced its variants to "T", "F"
    // or empty.
    if (fields_[std::size_t(field)].type == 'L') return text == QLatin1String("T");
    if (text == QLatin1String("T") || text == QLatin1String("J") || text == QLatin1String("Y")) return true;
    return AsInteger(field) != 0;
}

}  // namespace kxdbase
