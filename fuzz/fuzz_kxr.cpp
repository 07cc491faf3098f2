// Fuzz target: bytes through the report-template reader (".kxr"). What it
// accepts goes through the writer and the reader again; the second writing
// must equal the first. A refused file ends in TemplateError; a crash, a
// sanitizer report, another exception or a differing round trip is a
// finding. Seeds: fuzz/corpus/fuzz_kxr.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "fuzz_common.h"
#include "fuzz_gui.h"
#include "platform/reports/kxr_format.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kxfuzz::EnsureGuiApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    kx::reports::ReportTemplate report;
    try {
        report = kx::reports::ReadKxr(bytes, QStringLiteral("fuzz.kxr"));
    } catch (const kx::reports::TemplateError&) {
        return 0;
    }
    const QByteArray written = kx::reports::WriteKxr(report);
    kx::reports::ReportTemplate again;
    try {
        again = kx::reports::ReadKxr(written, QStringLiteral("written.kxr"));
    } catch (const kx::reports::TemplateError&) {
        kxfuzz::Mismatch("the written template is refused");
    }
    const QByteArray twice = kx::reports::WriteKxr(again);
    if (twice != written) kxfuzz::Mismatch("KXR", written, twice);
    return 0;
}
