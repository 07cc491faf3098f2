#include "core/seams/grid_print.h"

#include "core/seams/seam_calls.h"

namespace kx {

namespace {
GridPrinter* gPrinter = nullptr;
}  // namespace

void PendingGridPrinter::PrintGrid(const GridPrintJob& job) {
    // The arguments are texts, so the row count is converted; a job with 3 rows records "3", and
    // the cells themselves are not recorded.
    RecordSeamCall(QStringLiteral("PrintGrid"), {job.jobName, job.title, QString::number(job.rows.size())});
    ShowNotYetAvailable(QStringLiteral("Das Drucken der Tabelle"));
}

GridPrinter& GridPrinting() {
    static PendingGridPrinter pending;
    return gPrinter != nullptr ? *gPrinter : pending;
}

GridPrinter* SetGridPrinter(GridPrinter* printer) {
    GridPrinter* previous = gPrinter;
    gPrinter = printer;
    return previous;
}

}  // namespace kx
