#pragma once
// A pupil's school career: one entry per school year, kept as a binary value
// stream in the BLOB column "Laufbahn" of the pupil table.
//
// Stream layout (from position 0; every value is a type byte and its data,
// numbers little-endian):
//   integer   2 + int8 when in -128..127; 3 + int16 when in -32768..32767;
//             else 4 + int32
//   boolean   8 false, 9 true (no data)
//   text      only characters below 128: 6 + one length byte + bytes when
//             shorter than 256 characters, else 12 + int32 length + bytes;
//             any other character: 20 + int32 byte count + UTF-8
//             (the text as Windows-1252 stores it, then UTF-8)
//   list      1 begins, 0 ends
// A career is: the signature "KLADIX:Laufbahn 1" as a text, list begin, per
// entry the 18 fields in order (Schuljahr and Stufe as integers, twelve
// texts, NV and Beurlaubt as booleans, two texts) followed by three reserved
// empty texts, list end.
// Reading also accepts text type 18 (int32 count of UTF-16 code units and the
// units); texts of types 18 and 20 are brought to Windows-1252 on reading.
//
// Invariants:
//  1. LoadFromStream never throws: a foreign signature gives false and no
//     entries; a stream that breaks off keeps the entries before the break.
//  2. No entry of school year 1950 or earlier enters the list through Add or
//     LoadFromStream.
//  3. A length in a damaged stream is never trusted beyond the bytes that
//     are there.
//  4. LastRead() tells a whole read from a partial or foreign one: only a
//     career read whole may be written back, else the entries after the
//     break (or all of a foreign stream) would be lost.
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QIODevice;

namespace kx {

class TSchullaufbahndaten {
public:
    std::int32_t Schuljahr = 0;  // first calendar year: 2023 for "2023/2024"
    std::int32_t Stufe = 0;
    QString Schulform;
    QString Klasse;
    QString Reserve1;  // always written empty
    QString Klassenlehrer;
    QString Schule;
    QString Reserve2;  // always written empty
    QString Relikurs;
    QString AuFoe;
    QString Fremdsprachen;
    QString Betreuungsgruppe;
    QString FUnterricht;
    QString AG;
    bool NV = false;
    bool Beurlaubt = false;
    QString Fehlzeiten;
    QString Reserve3;  // always written empty

    bool operator==(const TSchullaufbahndaten&) const = default;
};

// How the last read went.
enum class CareerRead {
    Complete,  // the signature, every entry and the list end, nothing after
    Partial,   // the signature, then a break or bytes after the list end
    Foreign,   // no career signature: nothing was read
};

class TSchullaufbahn {
public:
    TSchullaufbahn();
    ~TSchullaufbahn();
    TSchullaufbahn(const TSchullaufbahn&) = delete;
    TSchullaufbahn& operator=(const TSchullaufbahn&) = delete;

    static constexpr const char* kSignature = "KLADIX:Laufbahn 1";
    const QString& Signature() const { return signature_; }

    int Count() const { return static_cast<int>(items_.size()); }
    // REQUIRES: 0 <= index < Count().
    const TSchullaufbahndaten& Item(int index) const { return *items_[static_cast<std::size_t>(index)]; }
    void Clear() { items_.clear(); }

    // Reads from position 0 and appends the entries to the list. False (and
    // nothing appended) when the stream does not begin with the signature;
    // true otherwise, also when it breaks off (the entries before the break
    // are kept).
    // REQUIRES: the device is open for reading.
    bool LoadFromStream(QIODevice& stream);
    // The same from the bytes of a stored BLOB ("Laufbahn"); empty bytes
    // leave the career as it is and give true (a complete read).
    bool LoadFromBytes(const std::string& stored);
    // How the last LoadFromStream or LoadFromBytes went (Complete before
    // any read).
    CareerRead LastRead() const { return lastRead_; }
    // Writes the career from position 0; true. The caller empties the BLOB
    // first (opening it for writing does).
    // REQUIRES: the device is open for writing.
    bool SaveToStream(QIODevice& stream) const;

    // The first entry of that school year, or -1.
    int IndexOfSchuljahr(int year) const;
    // Appends a copy; its index, or -1 (nothing added) for a school year of
    // 1950 or earlier.
    int Add(const TSchullaufbahndaten& entry);
    // Copies all fields of entry into the entry at index; false (nothing
    // changed) for an index outside the list.
    bool ReplaceItem(int index, const TSchullaufbahndaten& entry);

private:
    QString signature_;
    CareerRead lastRead_ = CareerRead::Complete;
    std::vector<std::unique_ptr<TSchullaufbahndaten>> items_;
};

}  // namespace kx
