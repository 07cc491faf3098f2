// Fuzz target: bytes through the word processor's HTML reader (Qt's
// rich-text parser, which needs a GUI application: the offscreen platform),
// the document through the HTML writer, and that through the reader and the
// writer again: the second writing must equal the first. A crash, a
// sanitizer report, an exception or a differing round trip is a finding.
// Seeds: fuzz/corpus/fuzz_html.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "fuzz_common.h"
#include "fuzz_gui.h"
#include "platform/wordproc/wp_document.h"
#include "platform/wordproc/wp_html.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kxfuzz::EnsureGuiApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    kx::TWPDocument doc;
    kx::WPReadHtml(doc, bytes);
    const QByteArray written = kx::WPWriteHtml(doc);
    kx::TWPDocument again;
    kx::WPReadHtml(again, written);
    if (kx::WPWriteHtml(again) != written) kxfuzz::Mismatch("HTML");
    return 0;
}
