#pragma once
// "Tabelle drucken" of the forms with a grid: the table handed over (job
// name, title, header, rows) printed as a banded list in the list preview.
//
//   page header   the title (14 pt bold) and the school's first name line
//   column header a black bar with the header's captions (white, 9 pt bold)
//   detail        one line per row (9 pt), a thin rule below
//   page footer   the footer line and "Seite n"
// The columns share the printable width by the length of their longest
// text; the job name is the report's title.
#include "core/seams/grid_print.h"
#include "platform/reports/banded_report.h"

namespace kx {

// Lays the job out on the report over the rows (both filled here).
void BuildGridReport(reports::TBandedReport& qr, reports::MemoryBandDataSet& rows, const GridPrintJob& job);

class TBandedGridPrinter : public GridPrinter {
public:
    // Shows the table in the list preview; a failure is told to the user.
    void PrintGrid(const GridPrintJob& job) override;
};

// Installs the banded grid printer as the program's grid printer; the
// uninstall puts the stand-in back.
void InstallGridPrinting();
void UninstallGridPrinting();

}  // namespace kx
