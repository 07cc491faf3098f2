// Fuzz target: bytes as an Excel workbook (".xls") through the reader: the
// sheet names, then every sheet (at most four, within small limits). What
// it reads from the first sheet is written again by our writer and read
// back: the cells must be the same. A refused file ends in TXlsError; a
// crash, a sanitizer report (libfreexl itself is not instrumented, but its
// calls into the C library are), another exception or a differing round
// trip is a finding. Seeds: fuzz/corpus/fuzz_xls (workbooks of our writer).
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_common.h"
#include "platform/xls/xls_workbook.h"

namespace {

// Rows without the empty cells at their ends and without the empty rows at
// the end: what a writer of texts keeps.
std::vector<QStringList> Trimmed(std::vector<QStringList> rows) {
    for (QStringList& row : rows)
        while (!row.isEmpty() && row.last().isEmpty()) row.removeLast();
    while (!rows.empty() && rows.back().isEmpty()) rows.pop_back();
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = kxfuzz::InputFile(data, size, ".xls");
    kx::TXlsReadOptions options;
    options.maxRows = 2000;
    options.maxColumns = 64;
    std::vector<QStringList> first;
    try {
        const QStringList names = kx::XlsSheetNames(path);
        for (int i = 0; i < names.size() && i < 4; ++i) {
            std::vector<QStringList> rows = kx::ReadXlsSheet(path, names[i], options);
            if (i == 0) first = Trimmed(std::move(rows));
        }
        if (names.isEmpty()) return 0;
    } catch (const kx::TXlsError&) {
        return 0;
    }
    kx::TXlsSheet sheet;
    sheet.name = QStringLiteral("Tabelle1");
    sheet.rows = first;
    const QString written = path + QStringLiteral(".written.xls");
    try {
        kx::WriteXlsWorkbook(written, {sheet});
    } catch (const kx::TXlsError&) {
        return 0;  // more than the format holds
    }
    std::vector<QStringList> back;
    try {
        back = Trimmed(kx::ReadXlsSheet(written, sheet.name));
    } catch (const kx::TXlsError&) {
        // A text longer than the reader takes is refused; anything else the
        // writer wrote must be readable.
        for (const QStringList& row : first)
            for (const QString& cell : row)
                if (cell.size() > 4000) return 0;
        kxfuzz::Mismatch("the written workbook is refused");
    }
    if (back != first) kxfuzz::Mismatch("XLS cells");
    return 0;
}
