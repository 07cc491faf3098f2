#pragma once
// The program's default printer and the margins of the current printer, for
// the list preview's printer choice and the form editor's printable-area
// frame. They work on the program's printer service (platform/reports/
// printer_service.h) and keep no state of their own.
//
// The default printer is the program's own, kept in its settings
// (ProgramPrinterSettings): choosing one never changes the system's printer
// configuration and needs no administrator rights.
#include <QString>

#include "platform/reports/printer_service.h"

namespace kx {

class TQVProg;

// The unprintable strips at the edges of the current printer's paper, in
// centimetres.
struct TPrinterMargins {
    double Left = 0;
    double Right = 0;
    double Top = 0;
    double Bottom = 0;
};

// Goes back to the default printer, then makes the installed printer of
// that name (exact, with case) the program's default printer and the
// current one. Any other name changes nothing more.
void SetDefaultPrinter(const QString& printerName);
// The current printer's name; empty when there is no printer or on an error.
QString GetCurrentPrinterName();
// The current printer's unprintable strips, from its paper and printable
// rectangles; all 0 when there is no printer or on an error.
void GetPrinterMarginsCm(TPrinterMargins& margins);

// The program's default printer in its settings: the portable INI file
// beside the program when the installation is portable, else the
// installation settings under the program's key; section "Drucker", value
// "Standarddrucker".
class ProgramPrinterSettings : public reports::PrinterSettings {
public:
    explicit ProgramPrinterSettings(const TQVProg& program);
    QString DefaultPrinter() const override;
    bool StoreDefaultPrinter(const QString& name) override;

private:
    bool portable_;
    QString iniFile_;
    QString registryKey_;
};

// Installs the system's printers (Qt/CUPS) with the program's settings as
// the program's printer service; nullptr uninstalls.
void InstallReportPrinting(const TQVProg* program);

}  // namespace kx
