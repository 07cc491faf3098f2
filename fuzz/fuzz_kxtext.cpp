// Fuzz target: bytes through the reader of the word processor's native text
// format, the document it made through the writer and the reader again, and
// the same bytes as an image payload and as a value stream.
// The reader repairs or drops what is damaged and never throws; anything
// else (a crash, a sanitizer report, an exception, std::bad_alloc) is a
// finding. Seeds: fuzz/corpus/fuzz_kxtext.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "platform/wordproc/kxtext_format.h"
#include "platform/wordproc/value_stream.h"
#include "platform/wordproc/wp_payload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    kx::TWPDocument doc;
    kx::TKxTextReadOptions options;
    options.maxBinary = 1 << 20;
    kx::KxTextLoad(doc, bytes, u"KXTEXT", options);
    const QByteArray written = kx::KxTextSave(doc);
    kx::TWPDocument again;
    kx::KxTextLoad(again, written, u"KXTEXT", options);
    kx::KxTextSave(again, u"KXTEXT-abbreviated,nosectiondata,");

    kx::TWPImagePayload payload;
    if (kx::WPParseImagePayload(bytes, payload)) kx::WPBuildImagePayload(payload);
    kx::TValueReader reader(bytes);
    try {
        while (!reader.AtEnd()) reader.ReadValue();
    } catch (const kx::TValueStreamError&) {
    }
    return 0;
}
