#pragma once
// dBase IV tables without memo file: a writer that makes a new file and a
// reader that walks an existing one. The program's pupil exports and its
// pupil import use them.
//
// The file, byte by byte (numbers little-endian):
//   header, 32 bytes:
//      0      version: 0x03 (dBase III/IV without memo) when written
//      1..3   date of the last change: year - 1900, month, day
//      4..7   number of records (deleted ones included)
//      8..9   header size: 32 + 32 per field + 1 (the terminator)
//     10..11  record size: 1 (the deletion flag) + the field widths
//     29      language driver: 0x10 (German, code page 850) when written
//   one 32-byte descriptor per field:
//      0..10  name, at most 10 characters, padded with 0
//     11      type: C text, N number, D date, L logical (others read as text)
//     16      width, 17 decimals
//   0x0D, the end of the descriptors;
//   the records: the flag (' ' kept, '*' deleted) and the fields side by
//   side, C blank-padded on the right, N right-aligned, D "yyyymmdd",
//   L "T"/"F" (blank: no value);
//   0x1A, the end of the file.
//
// Texts: the writer converts every text into the code page its language
// driver names (a character that page lacks becomes "?"); the reader
// converts from the DOS code page of the file's language driver (437 or 850;
// 850 for an unknown one) when asked for OEM, from Windows-1252 when asked
// for ANSI.
//
// Invariants of the reader: the header, every descriptor and every record
// it walks lie inside the file; the record size is the sum of the widths;
// a file that breaks one of them is refused whole (TDbfError) when it is
// opened, before a single record is handed out.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kxdbase {

// What the reader refuses and what the writer cannot do; the text is German.
class TDbfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TDbfField {
    std::string name;  // at most 10 characters
    char type = 'C';   // 'C', 'N', 'D', 'L'
    int width = 1;
    int decimals = 0;
};

// The language drivers the program writes and reads.
inline constexpr std::uint8_t kLanguageGermanOem = 0x10;  // code page 850
inline constexpr std::uint8_t kLanguageUsOem = 0x01;      // code page 437
inline constexpr std::uint8_t kLanguageAnsi = 0x57;       // Windows-1252

// The code page of a language driver: 437, 850 or 1252 (850 for unknown).
int CodePageOfLanguage(std::uint8_t language);
// Text <-> bytes in code page 437, 850 or 1252.
QString DecodeCodePage(std::string_view bytes, int codePage);
std::string EncodeCodePage(const QString& text, int codePage);

// ---- writer -----------------------------------------------------------------------

class TDbfWriter {
public:
    // REQUIRES: names of 1 to 10 characters, types C (width 1 to 254),
    // N (1 to 20), D (8), L (1); otherwise TDbfError.
    explicit TDbfWriter(std::vector<TDbfField> fields, std::uint8_t language = kLanguageGermanOem);

    const std::vector<TDbfField>& Fields() const { return fields_; }
    // The field of that name (without regard to case), or -1.
    int FieldIndex(std::string_view name) const;

    // Starts a new record with every field empty (a record begun before and
    // not posted is dropped).
    void Append();
    // REQUIRES: a record is begun; the field's type fits, else TDbfError.
    // Texts longer than the width are cut.
    void SetText(int field, const QString& text);
    // A number too wide for its field is an error.
    void SetInteger(int field, long long value);
    void SetDate(int field, int year, int month, int day);
    void SetBool(int field, bool value);
    void Post();
    void Cancel();
    bool Editing() const { return editing_; }
    int RecordCount() const { return static_cast<int>(records_.size()); }

    // The whole file with the given date of the last change.
    std::string FileBytes(int year, int month, int day) const;
    // Writes the file under a temporary name beside path and renames it over
    // path only when complete; TDbfError names the file when that failed.
    void SaveToFile(const QString& path, int year, int month, int day) const;

private:
    char* FieldBytes(int field, char type);

    std::vector<TDbfField> fields_;
    std::vector<int> offsets_;
    int recordSize_ = 1;
    std::uint8_t language_;
    std::vector<std::string> records_;
    std::string current_;
    bool editing_ = false;
};

// ---- reader -----------------------------------------------------------------------

enum class TDbfTextEncoding { Oem, Ansi };

class TDbfReader {
public:
    // Reads and checks the file; TDbfError when it cannot be read or is no
    // sound dBase table.
    TDbfReader(const QString& path, TDbfTextEncoding encoding);
    // The same on bytes already read (name for the messages).
    TDbfReader(std::string bytes, TDbfTextEncoding encoding, const QString& name);

    std::uint8_t Version() const;
    std::uint8_t Language() const;
    const std::vector<TDbfField>& Fields() const { return fields_; }
    // Without regard to case; -1 when the file has no such field.
    int FieldIndex(std::string_view name) const;
    bool HasField(std::string_view name) const { return FieldIndex(name) >= 0; }
    // The header's count (deleted records included).
    int RecordCount() const { return count_; }

    // Walks the records that are not deleted.
    void First();
    void Next();
    bool Eof() const { return current_ >= count_; }
    // The number of the current record in the file, from 0.
    int RecNo() const { return current_; }

    // REQUIRES: !Eof() and a field of the file.
    // C: without the blanks on the right; N, F: trimmed; D: "yyyymmdd" or
    // empty; L: "T", "F" or empty; other types: their bytes as text.
    QString AsText(int field) const;
    // The text read as a whole number (a number field's decimals cut); 0 when
    // it is none.
    long long AsInteger(int field) const;
    // L: "T", "t", "Y", "y" true; other types: a number not 0, or "T"/"J"/"Y".
    bool AsBool(int field) const;

private:
    void Parse(const QString& name);
    void SkipDeleted();
    std::string_view Raw(int field) const;

    std::string bytes_;
    TDbfTextEncoding encoding_;
    int codePage_ = 850;
    std::vector<TDbfField> fields_;
    std::vector<int> offsets_;
    int headerSize_ = 0;
    int recordSize_ = 0;
    int count_ = 0;
    int current_ = 0;
};

}  // namespace kxdbase
