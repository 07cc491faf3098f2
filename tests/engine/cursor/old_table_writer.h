/*
 * Turns a table described in plain structs into the bytes of its .dat, .blb and .idx files and
 * writes them to a directory. A test fills an OldTableSpec, making field values with the small
 * Old... helpers, and passes it to WriteOldTable. That function fixes the field offsets first,
 * then lays out the BLOB chains, because the records store each chain's first block and stamp; the
 * data file and the index file follow. Each piece is built in memory and scrambled only once its
 * bytes are complete. The returned OldTableLayout tells the test where fields and blocks ended up.
 */
#pragma once
// Writes tables in the older file formats 0 to 5 for the upgrade tests.
//
// Only what the upgrade reads is laid out: the 127-byte data header, the old
// field descriptors (265 bytes in formats 0 to 2, 768 bytes from 3), the
// record slots, the old index header with one entry per index (and, in
// format 5, the text index with its parameter page chain) and the BLOB file
// with its blocks. BLOB references are byte offsets into the BLOB file
// before format 5 and block numbers from 5; records carry a BLOB stamp from
// format 4 on. An encrypted table scrambles its header texts with the text
// key pair and everything else with the content key pair.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/base/text_utils.h"
#include "engine/storage/files/record_format.h"
#include "support/temp_dir.h"

namespace kxtest {

// Type, SubType, Size and Scale also decide the field's width in the record, through OldWidth; the
// remaining members only end up in the field descriptor.
struct OldFieldSpec {
    OldFieldSpec(std::string name, std::uint8_t type, std::uint8_t subType = 0, std::uint8_t size = 0,
                 std::uint8_t scale = 0, bool required = false, std::uint8_t charCase = 0, std::string min = {},
                 std::string max = {}, std::string def = {})
        : Name(std::move(name)), Type(type), SubType(subType), Size(size), Scale(scale), Required(required),
          CharCase(charCase), Min(std::move(min)), Max(std::move(max)), Default(std::move(def)) {}
    std::string Name;
    std::uint8_t Type = 0;
    std::uint8_t SubType = 0;
    std::uint8_t Size = 0;
    std::uint8_t Scale = 0;
    bool Required = false;
    // Reaches the file from format 4 on; earlier formats drop it.
    std::uint8_t CharCase = 0;
    std::string Min, Max, Default;
};

// The writer stores no keys, just this definition. KeySize is not derived from Fields but written
// as given, and formats 0 to 2 keep only its low byte, so 300 would be stored as 44.
struct OldIndexSpec {
    std::string Name;
    std::vector<std::int16_t> Fields;
    bool Unique = false;
    bool Descending = false;
    std::uint16_t KeySize = 0;
};

// One field value: NULL, or its bytes. Auto-increment fields: 4 bytes of the
// value; BLOB fields: the content; BCD fields before format 5: the 8 bytes of
// the old decimal; every other field: the value in its physical size.
struct OldValue {
    // A default-made value is NULL; OldNull relies on this.
    bool Null = true;
    std::string Bytes;
};

// Four little-endian bytes, which suits auto-increment fields and plain integer fields alike.
inline OldValue OldInt(std::int32_t v) {
    std::string b(4, '\0');
    kxdb::PutLEInt32(reinterpret_cast<std::uint8_t*>(b.data()), v);
    return {false, b};
}
inline OldValue OldText(const std::string& s) { return {false, s}; }
// Stores the number as eight little-endian bytes, so 258 gives 02 01 followed by six zeros. The
// shift works on the unsigned value, so a negative number keeps its two's complement bytes: -1
// gives eight FF bytes.
inline OldValue OldDecimal(std::int64_t v) {
    std::string b(8, '\0');
    for (int i = 0; i < 8; ++i) b[static_cast<std::size_t>(i)] = static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF);
    return {false, b};
}
inline OldValue OldNull() { return {}; }

// Values runs parallel to the table's Fields: one entry for each field, in the same order, with
// OldNull where there is nothing to store.
struct OldRecordSpec {
    std::uint8_t Status = 0;
    std::uint32_t RecordID = 0;
    std::vector<OldValue> Values;
};

struct OldTableSpec {
    std::uint8_t Version = 0;
    // Must be larger than 18, the size of the header in front of each block's content.
    std::uint32_t BlobBlockSize = 512;
    std::vector<OldFieldSpec> Fields;
    std::vector<OldIndexSpec> Indexes;  // [0] the primary index
    bool ReplacePrimary = false;        // formats 3 to 5: byte 3978
    std::string Description;
    bool Encrypted = false;
    std::string Password;
    std::uint16_t Language = 0, Sort = 0;
    std::uint16_t UserMajor = 0, UserMinor = 0;
    std::int32_t LastAutoInc = 0;
    // The same value goes to the start of the data, BLOB and index headers.
    std::uint32_t ChangeCounter = 7;
    std::vector<OldRecordSpec> Records;
    std::vector<std::int16_t> TextIndexFields;     // format 5
    std::vector<std::string> TextParameterPages;   // format 5: raw page bytes behind the page header
    bool WriteIndexFile = true;
};

// Where the writer put things, for the tests to check.
struct OldTableLayout {
    // Counted from the start of the record. For fields with a null flag this is the position of
    // the flag, and the value starts one byte later.
    std::vector<std::uint16_t> FieldOffsets;
    std::uint16_t RecordSize = 0;
    // First block number of each record's BLOB fields (0: none), record by
    // record in field order.
    std::vector<std::vector<std::int32_t>> FirstBlocks;
    // Also the number of the last block, since blocks are numbered from 1 without gaps.
    std::int32_t BlockCount = 0;
};

namespace oldfmt {

inline bool IsAutoInc(const OldFieldSpec& f) { return f.Type == kxdb::kxftInteger && f.SubType == kxdb::kxstAutoInc; }

// Asks the engine's own descriptor for the size, so field types whose old form did not differ
// follow the engine's rules without a second table here.
inline std::uint32_t PhysicalSize(const OldFieldSpec& f) {
    kxdb::TKXDBFieldDescriptor d;
    d.FieldType = f.Type;
    d.SubType = f.SubType;
    d.Size = f.Size;
    d.Scale = f.Scale;
    d.DerivePhysical();
    return d.PhysicalSize;
}

// Width in the record including the null flag. An auto-increment field has no flag, just its 4
// bytes. A BLOB field is flag and reference (5), plus a 4-byte stamp from format 4 on (9). A BCD
// field before format 5 is the flag and 8 bytes.
inline std::uint32_t OldWidth(const OldFieldSpec& f, std::uint8_t version) {
    if (IsAutoInc(f)) return 4;
    if (f.Type == kxdb::kxftBLOB) return version <= 3 ? 5 : 9;
    if (f.Type == kxdb::kxftBCD && version <= 4) return 9;
    return PhysicalSize(f) + 1;
}

inline void PutText(std::uint8_t* p, std::size_t width, const std::string& s) { kxdb::PutFieldText(p, width, s); }

}  // namespace oldfmt

// Each record must bring one value per field, and an auto-increment value that is not NULL must
// hold at least 4 bytes. The record size has to fit 16 bits, since offsets and size are stored
// that way.
inline OldTableLayout WriteOldTable(const std::string& directory, const std::string& name, const OldTableSpec& t) {
    using namespace oldfmt;
    const kxdb::TKXDBCursor::TKXDBOldScrambleKeys keys = kxdb::TKXDBCursor::OldScrambleKeys();
    // Does nothing for a plain table, so the code below can call it unconditionally.
    auto scramble = [&](void* p, std::size_t n) {
        if (t.Encrypted) kxdb::ScrambleBuffer(p, n, keys.ContentLow, keys.ContentHigh);
    };
    const std::uint8_t v = t.Version;
    const bool groupA = v <= 2;
    const std::size_t descSize = groupA ? 265 : 768;
    OldTableLayout layout;

    // Record layout.
    std::uint32_t offset = 9;
    std::uint16_t blobFields = 0;
    for (const auto& f : t.Fields) {
        layout.FieldOffsets.push_back(static_cast<std::uint16_t>(offset));
        offset += OldWidth(f, v);
        if (f.Type == kxdb::kxftBLOB) ++blobFields;
    }
    layout.RecordSize = static_cast<std::uint16_t>(offset);

    // BLOB file: the chains one after the other.
    const std::uint32_t bs = t.BlobBlockSize;
    const std::uint32_t dataSize = bs - 18;
    // The file header takes the first 512 bytes. It is filled in after the blocks, when their
    // number is known.
    std::string blob(512, '\0');
    std::int32_t stampCounter = 0;
    std::vector<std::vector<std::int32_t>> stamps;
    // Turns a block number into the form the format stores. With blocks of 512 bytes, block 3 is
    // 512 + 2 * 512 = 1536 up to format 4 and stays 3 in format 5. Zero means no block in both
    // forms.
    auto ref = [&](std::int32_t block) -> std::int32_t {
        if (block == 0) return 0;
        return v <= 4 ? static_cast<std::int32_t>(512 + (block - 1) * bs) : block;
    };
    for (const auto& r : t.Records) {
        std::vector<std::int32_t> firsts;
        std::vector<std::int32_t> recordStamps;
        for (std::size_t i = 0; i < t.Fields.size(); ++i) {
            if (t.Fields[i].Type != kxdb::kxftBLOB) continue;
            const OldValue& value = r.Values[i];
            // Empty content takes no block and so looks the same as NULL in the file. The zeros
            // pushed here keep one entry per BLOB field, which the record loop counts on.
            if (value.Null || value.Bytes.empty()) {
                firsts.push_back(0);
                recordStamps.push_back(0);
                continue;
            }
            const std::int32_t stamp = ++stampCounter;
            // Rounded up to whole blocks. With 512-byte blocks each holds 494 bytes, so 1000 bytes
            // need 3 blocks and the last one uses 12.
            const std::size_t n = (value.Bytes.size() + dataSize - 1) / dataSize;
            const std::int32_t first = layout.BlockCount + 1;
            for (std::size_t k = 0; k < n; ++k) {
                const std::int32_t block = first + static_cast<std::int32_t>(k);
                std::string b(bs, '\0');
                auto* p = reinterpret_cast<std::uint8_t*>(b.data());
                // The blocks are doubly linked: previous block at 0, next at 4, with 0 at either
                // end of the chain.
                kxdb::PutLEInt32(p + 0, k == 0 ? 0 : ref(block - 1));
                kxdb::PutLEInt32(p + 4, k + 1 < n ? ref(block + 1) : 0);
                const std::size_t used = std::min<std::size_t>(dataSize, value.Bytes.size() - k * dataSize);
                kxdb::PutLE16(p + 8, static_cast<std::uint16_t>(used));
                // Only the first block carries the stamp and the length of the whole content; in
                // the others these bytes stay zero.
                if (k == 0) {
                    kxdb::PutLEInt32(p + 10, v >= 4 ? stamp : 0);
                    kxdb::PutLEInt32(p + 14, static_cast<std::int32_t>(value.Bytes.size()));
                }
                std::memcpy(p + 18, value.Bytes.data() + k * dataSize, used);
                scramble(p, 18);
                scramble(p + 18, bs - 18);
                blob += b;
            }
            layout.BlockCount += static_cast<std::int32_t>(n);
            firsts.push_back(first);
            recordStamps.push_back(stamp);
        }
        layout.FirstBlocks.push_back(firsts);
        stamps.push_back(recordStamps);
    }
    {
        auto* h = reinterpret_cast<std::uint8_t*>(blob.data());
        kxdb::PutLE32(h + 0, t.ChangeCounter);
        kxdb::PutLEInt32(h + 9, 0);
        // The position behind the last block, in the form of the format: with 3 blocks of 512
        // bytes it is 2048 up to format 4 and 4 in format 5.
        kxdb::PutLEInt32(h + 13, v <= 4 ? static_cast<std::int32_t>(512 + layout.BlockCount * bs)
                                        : layout.BlockCount + 1);
        scramble(h, 512);
    }

    // Data file.
    std::string data(127, '\0');
    {
        auto* h = reinterpret_cast<std::uint8_t*>(data.data());
        kxdb::PutLE32(h + 0, t.ChangeCounter);
        kxdb::PutLE32(h + 4, bs);
        h[8] = v;
        kxdb::PutLEInt32(h + 9, 0);
        // One more than the number of records, so the next slot number: 4 for a table of 3
        // records.
        kxdb::PutLEInt32(h + 13, static_cast<std::int32_t>(t.Records.size()) + 1);
        kxdb::PutLEInt32(h + 17, t.LastAutoInc);
        kxdb::PutLE16(h + 21, layout.RecordSize);
        kxdb::PutLE16(h + 23, static_cast<std::uint16_t>(t.Fields.size()));
        kxdb::PutLE16(h + 25, blobFields);
        kxdb::PutLEDouble(h + 27, 36526.5);
        PutText(h + 35, 52, t.Description);
        h[86] = t.Encrypted ? 1 : 0;
        PutText(h + 87, 16, t.Password);
        // Only the two texts are scrambled here, with their own key pair; the counts and sizes in
        // this header stay readable.
        if (t.Encrypted) {
            kxdb::ScrambleBuffer(h + 35, 52, keys.TextLow, keys.TextHigh);
            kxdb::ScrambleBuffer(h + 87, 16, keys.TextLow, keys.TextHigh);
        }
        kxdb::PutLE16(h + 103, t.Language);
        kxdb::PutLE16(h + 105, t.Sort);
        kxdb::PutLE16(h + 107, t.UserMajor);
        kxdb::PutLE16(h + 109, t.UserMinor);
        if (v >= 3) kxdb::PutLEInt32(h + 112, stampCounter);
    }
    std::string descs(descSize * t.Fields.size(), '\0');
    for (std::size_t i = 0; i < t.Fields.size(); ++i) {
        const OldFieldSpec& f = t.Fields[i];
        auto* d = reinterpret_cast<std::uint8_t*>(descs.data() + i * descSize);
        kxdb::PutLE16(d + 0, static_cast<std::uint16_t>(i + 1));
        PutText(d + 2, 31, f.Name);
        d[84] = f.Type;
        d[85] = f.SubType;
        d[86] = f.Size;
        d[87] = f.Scale;
        // From format 3 on, the scale appears a second time at 89, which moves the offset, the
        // required flag and the texts two bytes further.
        if (groupA) {
            kxdb::PutLE16(d + 88, layout.FieldOffsets[i]);
            d[90] = f.Required ? 1 : 0;
        } else {
            d[89] = f.Scale;
            kxdb::PutLE16(d + 90, layout.FieldOffsets[i]);
            d[92] = f.Required ? 1 : 0;
            if (v >= 4) d[93] = f.CharCase;
        }
        const std::size_t texts = groupA ? 92 : 94;
        PutText(d + texts, 51, f.Min);
        PutText(d + texts + 51, 51, f.Max);
        PutText(d + texts + 102, 51, f.Default);
    }
    // Up to format 3 the scrambled length is cut to 16 bits. In format 3, 86 fields give 66048
    // bytes, of which only the first 512 are scrambled.
    scramble(descs.data(), v <= 3 ? descs.size() % 65536 : descs.size());
    data += descs;
    for (std::size_t r = 0; r < t.Records.size(); ++r) {
        const OldRecordSpec& rec = t.Records[r];
        std::string image(layout.RecordSize, '\0');
        auto* p = reinterpret_cast<std::uint8_t*>(image.data());
        p[0] = rec.Status;
        // Slots are numbered from 1; a record with a status other than 0 gets number 0.
        kxdb::PutLE32(p + 1, rec.Status == 0 ? static_cast<std::uint32_t>(r + 1) : 0);
        kxdb::PutLE32(p + 5, rec.RecordID);
        // Counts BLOB fields only, as FirstBlocks and stamps do, and so must advance for NULL
        // BLOBs too.
        std::size_t blobIndex = 0;
        for (std::size_t i = 0; i < t.Fields.size(); ++i) {
            const OldFieldSpec& f = t.Fields[i];
            const OldValue& value = rec.Values[i];
            std::uint8_t* at = p + layout.FieldOffsets[i];
            if (IsAutoInc(f)) {
                // Without a null flag, NULL leaves four zero bytes and reads like the value 0.
                if (!value.Null) std::memcpy(at, value.Bytes.data(), 4);
            } else if (f.Type == kxdb::kxftBLOB) {
                const std::int32_t first = layout.FirstBlocks[r][blobIndex];
                const std::int32_t stamp = stamps[r][blobIndex];
                ++blobIndex;
                at[0] = first != 0 ? 1 : 0;
                kxdb::PutLEInt32(at + 1, ref(first));
                if (v >= 4) kxdb::PutLEInt32(at + 5, stamp);
            } else if (!value.Null) {
                at[0] = 1;
                // A longer value is cut to the field's width, so it cannot run into the next
                // field; a shorter one is followed by zeros.
                std::memcpy(at + 1, value.Bytes.data(), std::min<std::size_t>(value.Bytes.size(), OldWidth(f, v) - 1));
            }
        }
        scramble(p, image.size());
        data += image;
    }
    WriteFileBytes(directory + "/" + name + ".dat", data);
    // A table with BLOB fields gets this file even if all of them are NULL; it then holds just the
    // header.
    if (blobFields > 0) WriteFileBytes(directory + "/" + name + ".blb", blob);

    // Index file.
    if (t.WriteIndexFile) {
        const std::size_t headerSize = groupA ? 2560 : 4096;
        std::string index(headerSize, '\0');
        auto* h = reinterpret_cast<std::uint8_t*>(index.data());
        kxdb::PutLE32(h + 0, t.ChangeCounter);
        // The primary index is not counted: three indexes store 2.
        h[13] = static_cast<std::uint8_t>(t.Indexes.empty() ? 0 : t.Indexes.size() - 1);
        const std::size_t entry = groupA ? 76 : 120;
        for (std::size_t i = 0; i < t.Indexes.size(); ++i) {
            const OldIndexSpec& x = t.Indexes[i];
            std::uint8_t* e = h + 14 + i * entry;
            PutText(e, 31, x.Name);
            if (groupA) {
                e[31] = static_cast<std::uint8_t>(x.KeySize);
                e[32] = x.Descending;
                e[34] = x.Unique;
                e[35] = static_cast<std::uint8_t>(x.Fields.size());
            } else {
                kxdb::PutLE16(e + 31, x.KeySize);
                e[33] = x.Descending;
                e[35] = x.Unique;
                e[37] = static_cast<std::uint8_t>(x.Fields.size());
            }
            for (std::size_t k = 0; k < x.Fields.size(); ++k)
                kxdb::PutLE16(e + (groupA ? 36 : 54) + 2 * k, static_cast<std::uint16_t>(x.Fields[k]));
        }
        if (!groupA && t.ReplacePrimary) h[3978] = 1;
        if (v == 5) {
            h[3891] = static_cast<std::uint8_t>(t.TextIndexFields.size());
            for (std::size_t k = 0; k < t.TextIndexFields.size(); ++k)
                kxdb::PutLE16(h + 3908 + 2 * k, static_cast<std::uint16_t>(t.TextIndexFields[k]));
            // The parameter pages go to pages 2, 3, ... (page 1 stays unused)
            // so that the chain's numbers differ from the new ones.
            if (!t.TextParameterPages.empty()) kxdb::PutLEInt32(h + 3950, 2);
        }
        // Must come before the resize below, which may move the string's memory and leave h
        // dangling.
        scramble(h, headerSize);
        if (v == 5 && !t.TextParameterPages.empty()) {
            index.resize(2 * 4096 + t.TextParameterPages.size() * 4096, '\0');
            for (std::size_t k = 0; k < t.TextParameterPages.size(); ++k) {
                auto* p = reinterpret_cast<std::uint8_t*>(index.data() + (2 + k) * 4096);
                p[0] = 4;
                // Number of the next page, 0 on the last: with two pages, page 2 points to 3 and
                // page 3 holds 0.
                kxdb::PutLEInt32(p + 7, k + 1 < t.TextParameterPages.size() ? static_cast<std::int32_t>(3 + k) : 0);
                // The page header takes 13 bytes, so at most 4083 bytes of the text are stored.
                std::memcpy(p + 13, t.TextParameterPages[k].data(), std::min<std::size_t>(4096 - 13, t.TextParameterPages[k].size()));
                scramble(p, 4096);
            }
        }
        WriteFileBytes(directory + "/" + name + ".idx", index);
    }
    return layout;
}

}  // namespace kxtest
