// Fuzz target: bytes through the word processor's HTML reader (Qt's
// rich-text parser, which needs a GUI application: the offscreen platform),
// the document through the HTML writer, and that through the reader and the
// writer again. A crash, a sanitizer report or an exception is a finding,
// and with KX_FUZZ_ROUND_TRIP=1 a second writing that differs from the
// first.
// Seeds: fuzz/corpus/fuzz_html.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_common.h"
#include "fuzz_gui.h"
#include "platform/wordproc/wp_document.h"
#include "platform/wordproc/wp_html.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kxfuzz::EnsureGuiApplication();
    return 0;
}

namespace {
bool StrictRoundTrip() {
    static const bool strict = std::getenv("KX_FUZZ_ROUND_TRIP") != nullptr;
    return strict;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    kx::TWPDocument doc;
    kx::WPReadHtml(doc, bytes);
    const QByteArray written = kx::WPWriteHtml(doc);
    kx::TWPDocument again;
    kx::WPReadHtml(again, written);
    const QByteArray twice = kx::WPWriteHtml(again);
    // The exact round trip is asked for with KX_FUZZ_ROUND_TRIP=1: the
    // reader does not yet read back all the writer writes (see
    // docs/fuzzing.md), and without it the target looks for crashes only.
    if (StrictRoundTrip() && twice != written) kxfuzz::Mismatch("HTML", written, twice);
    return 0;
}
