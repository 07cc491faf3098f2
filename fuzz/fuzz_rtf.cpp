// Fuzz target: bytes through the word processor's RTF reader, the document
// it made through the RTF writer, and that through the reader and the writer
// again. The reader never fails; a crash, a sanitizer report or an
// exception is a finding, and with KX_FUZZ_ROUND_TRIP=1 a second writing
// that differs from the first (what the writer writes, the reader must read
// back whole).
// Seeds: fuzz/corpus/fuzz_rtf.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_common.h"
#include "platform/wordproc/wp_document.h"
#include "platform/wordproc/wp_rtf.h"

namespace {
bool StrictRoundTrip() {
    static const bool strict = std::getenv("KX_FUZZ_ROUND_TRIP") != nullptr;
    return strict;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    kx::TWPDocument doc;
    kx::WPReadRtf(doc, bytes);
    const QByteArray written = kx::WPWriteRtf(doc);
    kx::TWPDocument again;
    kx::WPReadRtf(again, written);
    const QByteArray twice = kx::WPWriteRtf(again);
    // The exact round trip is asked for with KX_FUZZ_ROUND_TRIP=1: the
    // reader does not yet read back all the writer writes (see
    // docs/fuzzing.md), and without it the target looks for crashes only.
    if (StrictRoundTrip() && twice != written) kxfuzz::Mismatch("RTF", written, twice);
    return 0;
}
