// Fuzz target: bytes through the word processor's RTF reader, the document
// it made through the RTF writer, and that through the reader and the writer
// again: the second writing must equal the first (what the writer writes,
// the reader reads back whole). The reader never fails; a crash, a
// sanitizer report, an exception or a differing round trip is a finding.
// Seeds: fuzz/corpus/fuzz_rtf.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "fuzz_common.h"
#include "platform/wordproc/wp_document.h"
#include "platform/wordproc/wp_rtf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    kx::TWPDocument doc;
    kx::WPReadRtf(doc, bytes);
    const QByteArray written = kx::WPWriteRtf(doc);
    kx::TWPDocument again;
    kx::WPReadRtf(again, written);
    if (kx::WPWriteRtf(again) != written) kxfuzz::Mismatch("RTF");
    return 0;
}
