/*
 * Connects the program's stored default printer with the printer service that the reports use.
 * Installing creates one object holding both the settings and the service, and the free functions
 * reach the service through the global access point. Errors from the printer calls end here as
 * empty names, zero margins or false.
 */
#include "reports/templates/qvprint.h"

#include <memory>

#include "core/program/qvprog.h"
#include "platform/settings/ini_file.h"
#include "platform/settings/installation_settings.h"

namespace kx {

namespace {
const QString kSection = QStringLiteral("Drucker");
const QString kValue = QStringLiteral("Standarddrucker");
}  // namespace

void SetDefaultPrinter(const QString& printerName) {
    try {
        reports::PrinterService& printers = reports::Printing();
        // 1. Back to the default printer.
        printers.SelectPrinter(QString());
        // 2. The installed printer of exactly that name becomes the default.
        printers.SetProgramDefaultPrinter(printerName);
    } catch (const std::exception&) {
        // No printer call reports an error to the caller.
    }
}

QString GetCurrentPrinterName() {
    try {
        return reports::Printing().CurrentPrinter();
    } catch (const std::exception&) {
        return QString();
    }
}

void GetPrinterMarginsCm(TPrinterMargins& margins) {
    // Cleared first, so that each early return leaves zeros and not the caller's old numbers.
    margins = TPrinterMargins();
    try {
        const reports::PrinterService& printers = reports::Printing();
        const QString name = printers.CurrentPrinter();
        if (name.isEmpty()) return;
        QRectF paper, printable;
        if (!printers.PageRects(name, paper, printable) || !paper.isValid() || !printable.isValid()) return;
        // The rectangles are in millimetres: paper starting at 0 and a printable area starting at
        // 4.2 give a left margin of 0.42 cm.
        margins.Left = (printable.left() - paper.left()) / 10.0;
        margins.Top = (printable.top() - paper.top()) / 10.0;
        margins.Right = (paper.right() - printable.right()) / 10.0;
        margins.Bottom = (paper.bottom() - printable.bottom()) / 10.0;
    } catch (const std::exception&) {
        margins = TPrinterMargins();
    }
}

// Copies what it needs, so later changes to the program object have no effect until printing is
// installed again.
ProgramPrinterSettings::ProgramPrinterSettings(const TQVProg& program)
    : portable_(program.Portable), iniFile_(program.GetProgramIniFileName()), registryKey_(program.RegistryKey) {}

QString ProgramPrinterSettings::DefaultPrinter() const {
    try {
        if (portable_) return IniFile(iniFile_).ReadString(kSection, kValue);
        return InstallationSettings(registryKey_).ReadString(kSection, kValue);
    } catch (const std::exception&) {
        return QString();
    }
}

bool ProgramPrinterSettings::StoreDefaultPrinter(const QString& name) {
    try {
        if (portable_) {
            IniFile ini(iniFile_);
            ini.WriteString(kSection, kValue, name);
            return ini.Save();
        }
        InstallationSettings(registryKey_).WriteString(kSection, kValue, name);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

namespace {
// The order of the members matters: the service gets the address of the settings, so they are
// built before it and destroyed after it.
struct ProgramPrinting {
    ProgramPrinterSettings settings;
    reports::QtPrinterService service;
    explicit ProgramPrinting(const TQVProg& program) : settings(program), service(&settings) {}
};
std::unique_ptr<ProgramPrinting> g_printing;
}  // namespace

void InstallReportPrinting(const TQVProg* program) {
    if (program == nullptr) {
        // Detached before the object is destroyed, so the global access point never refers to a
        // dead service.
        if (g_printing) reports::SetPrinterService(nullptr);
        g_printing.reset();
        return;
    }
    auto printing = std::make_unique<ProgramPrinting>(*program);
    // The new service is registered before the assignment destroys the old one. Moving the pointer
    // leaves the object in place, so the registered address stays valid.
    reports::SetPrinterService(&printing->service);
    g_printing = std::move(printing);
}

}  // namespace kx
