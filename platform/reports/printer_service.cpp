/*
 * Decides which printer a job goes to and carries the job out, on a real device or as a PDF. The
 * base class resolves the current printer from the names its subclass lists, so both services
 * share one fallback order. A confirmed dialog leaves the print file behind in the service; Print
 * reads it afterwards, and a file wins over a printer. The in-memory service takes the same path
 * but writes PDFs and records each finished job. Printing() hands out the installed service or
 * else a Qt-backed one.
 */
#include "platform/reports/printer_service.h"

#include <QDir>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include "platform/ui/user_interface.h"

namespace kx::reports {

// ---- PrinterService -----------------------------------------------------------

PrinterService::PrinterService(PrinterSettings* settings) : settings_(settings ? settings : &ownSettings_) {}
PrinterService::~PrinterService() = default;

// nullptr switches to the service's own memory settings. The default stored in the previous
// settings isn't carried over, and a selected printer stays selected.
void PrinterService::SetSettings(PrinterSettings* settings) { settings_ = settings ? settings : &ownSettings_; }

bool PrinterService::IsInstalled(const QString& name) const {
    return !name.isEmpty() && PrinterNames().contains(name, Qt::CaseSensitive);
}

// The name is stored before it becomes current, so a failed store leaves the selection as it was.
bool PrinterService::SetProgramDefaultPrinter(const QString& name) {
    if (!IsInstalled(name)) return false;
    if (!settings_->StoreDefaultPrinter(name)) return false;
    selected_ = name;
    return true;
}

// Each step is checked against the printers listed now, so a name that has gone missing falls
// through to the next one. The selection itself is kept: when that printer is listed again, it is
// current again.
QString PrinterService::CurrentPrinter() const {
    if (IsInstalled(selected_)) return selected_;
    const QString programDefault = settings_->DefaultPrinter();
    if (IsInstalled(programDefault)) return programDefault;
    const QString systemDefault = SystemDefaultPrinter();
    if (IsInstalled(systemDefault)) return systemDefault;
    // No default is installed: the first listed printer takes the job, and the name is empty only
    // when none is listed.
    const QStringList names = PrinterNames();
    return names.isEmpty() ? QString() : names.first();
}

bool PrinterService::SelectPrinter(const QString& name) {
    if (name.isEmpty()) {
        selected_.clear();
        return true;
    }
    if (!IsInstalled(name)) return false;
    selected_ = name;
    return true;
}

// ---- QtPrinterService -----------------------------------------------------------

QStringList QtPrinterService::PrinterNames() const { return QPrinterInfo::availablePrinterNames(); }

QString QtPrinterService::SystemDefaultPrinter() const { return QPrinterInfo::defaultPrinterName(); }

bool QtPrinterService::PageRects(const QString& printer, QRectF& paperMm, QRectF& printableMm) const {
    // Emptied first, so that each early return leaves both rectangles empty.
    paperMm = printableMm = QRectF();
    if (!IsInstalled(printer)) return false;
    const QPrinterInfo info = QPrinterInfo::printerInfo(printer);
    if (info.isNull()) return false;
    QPrinter device(info, QPrinter::HighResolution);
    if (!device.isValid()) return false;
    const QPageLayout layout = device.pageLayout();
    paperMm = layout.fullRect(QPageLayout::Millimeter);
    printableMm = layout.paintRect(QPageLayout::Millimeter);
    return paperMm.isValid();
}

bool QtPrinterService::Print(const PageStore& store, const PrintJobOptions& options, QString* error) {
    // Printed to a file: one PDF of the range (a copy writes the same file).
    const QString file = !options.outputFile.isEmpty() ? options.outputFile : PrintFile();
    if (!file.isEmpty()) return WritePdf(store, file, options.range, error);
    const QString name = CurrentPrinter();
    auto fail = [&](const QString& message) {
        if (error != nullptr) *error = message;
        return false;
    };
    if (name.isEmpty()) return fail(QStringLiteral("Es ist kein Drucker eingerichtet."));
    // One job per copy, each on a fresh QPrinter; 0 or negative copies still print once. When a
    // later copy fails, the earlier ones have already been handed over.
    for (int copy = 0; copy < std::max(1, options.copies); ++copy) {
        QPrinter printer(QPrinterInfo::printerInfo(name), QPrinter::HighResolution);
        printer.setDocName(options.jobName);
        // The loop makes the copies. Passing options.copies here as well would ask for 9 prints
        // instead of 3.
        printer.setCopyCount(1);
        if (!PrintPages(printer, store, options.range))
            return fail(QStringLiteral("Der Druck auf \"%1\" ist fehlgeschlagen.").arg(name));
    }
    return true;
}

bool QtPrinterService::ExecPrintDialog(PrintJobOptions& options, int pageCount, bool allowPageRange,
                                       QWidget* parent) {
    const QString name = CurrentPrinter();
    // Without a printer the dialog still opens on an empty printer info, since its file entry
    // needs no device.
    QPrinter printer(name.isEmpty() ? QPrinterInfo() : QPrinterInfo::printerInfo(name), QPrinter::HighResolution);
    printer.setCopyCount(std::max(1, options.copies));
    QPrintDialog dialog(&printer, parent);
    // The dialog's "print to file" entry: the way to a PDF without a printer.
    QAbstractPrintDialog::PrintDialogOptions dialogOptions = QAbstractPrintDialog::PrintToFile;
    if (allowPageRange && pageCount > 1) {
        dialogOptions |= QAbstractPrintDialog::PrintPageRange;
        dialog.setMinMax(1, pageCount);
        printer.setFromTo(1, pageCount);
    }
    dialog.setOptions(dialogOptions);
    // Cancelling returns before the options, the print file or the selection change.
    if (Ui().ExecDialog(dialog) != QDialog::Accepted) return false;
    const bool toFile = printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty();
    // Set on every confirmed dialog: choosing a printer clears the file of an earlier dialog,
    // which Print would otherwise keep using.
    SetPrintFile(toFile ? printer.outputFileName() : QString());
    options.outputFile = PrintFile();
    if (!toFile) SelectPrinter(printer.printerName());
    options.copies = std::max(1, printer.copyCount());
    options.range = PageRange{};
    if (allowPageRange && printer.printRange() == QPrinter::PageRange)
        options.range = PageRange{printer.fromPage(), printer.toPage()};
    return true;
}

// ---- FakePrinterService -----------------------------------------------------------

FakePrinterService::FakePrinterService(const QString& jobFolder, PrinterSettings* settings)
    : PrinterService(settings), folder_(jobFolder) {}

void FakePrinterService::AddPrinter(const Printer& printer) { printers_.push_back(printer); }

QStringList FakePrinterService::PrinterNames() const {
    QStringList names;
    for (const Printer& p : printers_) names << p.name;
    return names;
}

bool FakePrinterService::PageRects(const QString& printer, QRectF& paperMm, QRectF& printableMm) const {
    paperMm = printableMm = QRectF();
    for (const Printer& p : printers_) {
        if (p.name != printer) continue;
        paperMm = QRectF(QPointF(0, 0), p.paperMm);
        // Strips of 5 mm on all sides of a 210 x 297 paper leave a printable box at (5, 5) of 200
        // x 287.
        printableMm = paperMm.marginsRemoved(p.unprintableMm);
        return true;
    }
    return false;
}

bool FakePrinterService::Print(const PageStore& store, const PrintJobOptions& options, QString* error) {
    const QString file = !options.outputFile.isEmpty() ? options.outputFile : PrintFile();
    const QString name = CurrentPrinter();
    if (!file.isEmpty()) {
        // Into the file, as the system's service does: one PDF of the range.
        PageRange range = options.range;
        // An open or too large end becomes the last page. With 5 pages, 2 to 0 counts as 2 to 5,
        // so 4 pages; a start of 7 gives -1, which is recorded as 0.
        if (range.to <= 0 || range.to > store.PageCount()) range.to = store.PageCount();
        if (range.from < 1) range.from = 1;
        if (!WritePdf(store, file, options.range, error)) return false;
        jobs_.push_back({name, options.jobName, file, std::max(0, range.to - range.from + 1)});
        return true;
    }
    if (name.isEmpty()) {
        if (error != nullptr) *error = QStringLiteral("Es ist kein Drucker eingerichtet.");
        return false;
    }
    PageRange range = options.range;
    if (range.to <= 0 || range.to > store.PageCount()) range.to = store.PageCount();
    if (range.from < 1) range.from = 1;
    for (int copy = 0; copy < std::max(1, options.copies); ++copy) {
        Job job;
        job.printer = name;
        job.name = options.jobName;
        // The number follows the whole job list, so jobs written to chosen files count too: after
        // two of those, the next is job-003.pdf.
        job.fileName = QDir(folder_).filePath(QStringLiteral("job-%1.pdf").arg(jobs_.size() + 1, 3, 10, QLatin1Char('0')));
        job.pages = std::max(0, range.to - range.from + 1);
        if (!WritePdf(store, job.fileName, range, error)) return false;
        jobs_.push_back(job);
    }
    return true;
}

bool FakePrinterService::ExecPrintDialog(PrintJobOptions& options, int pageCount, bool allowPageRange, QWidget*) {
    ++dialogs_;
    options.outputFile.clear();
    if (!answer_ || !answer_(options, pageCount, allowPageRange)) return false;
    // The answer's file is the run's, as the system's dialog makes it.
    SetPrintFile(options.outputFile);
    return true;
}

// ---- the program's service ------------------------------------------------------------

namespace {
PrinterService* g_installed = nullptr;
}  // namespace

PrinterService& Printing() {
    if (g_installed != nullptr) return *g_installed;
    static QtPrinterService fallback;
    return fallback;
}

// The caller keeps ownership, and the service must outlive its installation. Returning the
// previous one lets nested installs be undone in reverse order.
PrinterService* SetPrinterService(PrinterService* service) {
    PrinterService* previous = g_installed;
    g_installed = service;
    return previous;
}

}  // namespace kx::reports
