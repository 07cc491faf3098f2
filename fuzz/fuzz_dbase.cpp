// Fuzz target: bytes through the dBase reader, as OEM and as ANSI text.
// Every record is walked and every field read in each form. The text fields
// of what the OEM reader accepts are written again with the file's own
// fields and language driver and read back: the texts must be the same. A
// refused file ends in TDbfError; a crash, a sanitizer report, another
// exception or a differing round trip is a finding.
// Seeds: fuzz/corpus/fuzz_dbase.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "platform/dbase/dbase_file.h"

using namespace kxdbase;

namespace {

constexpr int kMaxRecordsWalked = 2000;

// The texts of the C fields of every record not deleted.
std::vector<QString> Walk(TDbfReader& reader) {
    std::vector<QString> texts;
    int walked = 0;
    for (reader.First(); !reader.Eof() && walked < kMaxRecordsWalked; reader.Next(), ++walked) {
        for (int f = 0; f < static_cast<int>(reader.Fields().size()); ++f) {
            const QString text = reader.AsText(f);
            (void)reader.AsInteger(f);
            (void)reader.AsBool(f);
            if (reader.Fields()[static_cast<std::size_t>(f)].type == 'C') texts.push_back(text);
        }
    }
    return texts;
}

// The fields the writer makes (the reader takes more).
bool Writable(const TDbfField& f) {
    if (f.name.empty() || f.name.size() > 10 || f.name.find('\0') != std::string::npos) return false;
    switch (f.type) {
        case 'C': return f.width >= 1 && f.width <= 254 && f.decimals == 0;
        case 'N': return f.width >= 1 && f.width <= 20 && f.decimals >= 0 && f.decimals < f.width;
        case 'D': return f.width == 8 && f.decimals == 0;
        case 'L': return f.width == 1 && f.decimals == 0;
        default: return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        TDbfReader ansi(bytes, TDbfTextEncoding::Ansi, QStringLiteral("fuzz.dbf"));
        Walk(ansi);
    } catch (const TDbfError&) {
    }
    std::vector<TDbfField> fields;
    std::vector<QString> texts;
    std::uint8_t language = 0;
    try {
        TDbfReader oem(bytes, TDbfTextEncoding::Oem, QStringLiteral("fuzz.dbf"));
        texts = Walk(oem);
        fields = oem.Fields();
        language = oem.Language();
        if (oem.RecordCount() > kMaxRecordsWalked) return 0;
    } catch (const TDbfError&) {
        return 0;
    }
    for (const TDbfField& f : fields)
        if (!Writable(f)) return 0;
    if (fields.empty()) return 0;
    const std::uint8_t writeLanguage = CodePageOfLanguage(language) == 437 ? kLanguageUsOem : kLanguageGermanOem;
    if (CodePageOfLanguage(language) != CodePageOfLanguage(writeLanguage)) return 0;
    TDbfWriter writer(fields, writeLanguage);
    std::size_t next = 0;
    const std::size_t perRecord = [&] {
        std::size_t n = 0;
        for (const TDbfField& f : fields) n += f.type == 'C' ? 1 : 0;
        return n;
    }();
    if (perRecord == 0) return 0;
    while (next < texts.size()) {
        writer.Append();
        for (int f = 0; f < static_cast<int>(fields.size()); ++f)
            if (fields[static_cast<std::size_t>(f)].type == 'C') writer.SetText(f, texts[next++]);
        writer.Post();
    }
    TDbfReader back(writer.FileBytes(2024, 1, 1), TDbfTextEncoding::Oem, QStringLiteral("written.dbf"));
    if (Walk(back) != texts) kxfuzz::Mismatch("dBase texts");
    return 0;
}
