#pragma once
// Printing a table as it is shown in a form's grid (the subject editor's
// "Tabelle drucken"): a job name, a title line, the header and the rows.
// The lists and reports install the printer; until then the stand-in
// records the call and tells the user that printing is not there yet.
#include <QString>
#include <QStringList>
#include <vector>

namespace kx {

struct GridPrintJob {
    QString jobName;
    QString title;
    QStringList header;
    std::vector<QStringList> rows;
};

class GridPrinter {
public:
    virtual ~GridPrinter() = default;
    virtual void PrintGrid(const GridPrintJob& job) = 0;
};

// Records the call ("PrintGrid" with job name, title and the row count) and
// shows the not-yet notice.
class PendingGridPrinter : public GridPrinter {
public:
    void PrintGrid(const GridPrintJob& job) override;
};

GridPrinter& GridPrinting();
// Installs a printer (not owned); nullptr restores the stand-in. Returns the
// previous one (nullptr for the stand-in).
GridPrinter* SetGridPrinter(GridPrinter* printer);

}  // namespace kx
