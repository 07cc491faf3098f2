#pragma once
// The printers: which exist, which one jobs go to, the program's own default
// printer, the paper and printable area of a printer, print jobs and the
// print dialog. The program reaches them through Printing(); the Qt/CUPS
// implementation serves the running program, the fake keeps each job as a
// PDF file for tests.
//
// Design notes:
//   1. The program keeps a default printer of its own, in its settings
//      (PrinterSettings, filled by the program from its installation
//      settings or portable INI file). Choosing a default never touches the
//      system's printer configuration.
//   2. The current printer is the one jobs go to. Until one is selected it
//      is the program's default printer when that is installed, else the
//      system's default printer; empty when there is none.
//   3. Printer names compare exactly, with case: a name that differs from an
//      installed printer only in case is not that printer.
//   4. A print job holds all pages of its range; copies are jobs of their
//      own, one after the other.
#include <QMarginsF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "platform/reports/page_renderer.h"
#include "platform/reports/page_store.h"

class QWidget;

namespace kx::reports {

// Where the program keeps its own default printer.
class PrinterSettings {
public:
    virtual ~PrinterSettings() = default;
    // The stored name; empty when none is stored.
    virtual QString DefaultPrinter() const = 0;
    // False when it could not be stored.
    virtual bool StoreDefaultPrinter(const QString& name) = 0;
};

// Settings held in memory only (the service's own when none is given).
class MemoryPrinterSettings : public PrinterSettings {
public:
    QString DefaultPrinter() const override { return name_; }
    bool StoreDefaultPrinter(const QString& name) override {
        name_ = name;
        return true;
    }

private:
    QString name_;
};

struct PrintJobOptions {
    int copies = 1;
    PageRange range;  // from 1, to 0: all pages
    QString jobName;
    // The PDF file this job goes into instead of a printer (no printer is
    // needed then); the print dialog fills it from its "print to file"
    // entry. Empty: the printer (or the dialog's file, see PrintFile).
    QString outputFile;
};

class PrinterService {
public:
    // settings: not owned; nullptr: kept in memory.
    explicit PrinterService(PrinterSettings* settings = nullptr);
    virtual ~PrinterService();
    PrinterService(const PrinterService&) = delete;
    PrinterService& operator=(const PrinterService&) = delete;

    // ---- the printers of the system ---------------------------------------
    virtual QStringList PrinterNames() const = 0;
    virtual QString SystemDefaultPrinter() const = 0;
    // The paper and its printable part of the named printer, in millimetres
    // from the paper's corner; false (both empty) when there is no such
    // printer or it cannot tell.
    virtual bool PageRects(const QString& printer, QRectF& paperMm, QRectF& printableMm) const = 0;

    bool IsInstalled(const QString& name) const;

    // ---- the program's default and the current printer --------------------
    PrinterSettings& Settings() const { return *settings_; }
    void SetSettings(PrinterSettings* settings);
    QString ProgramDefaultPrinter() const { return settings_->DefaultPrinter(); }
    // Stores an installed printer (exact name) as the program's default and
    // makes it current; anything else changes nothing and returns false.
    bool SetProgramDefaultPrinter(const QString& name);

    QString CurrentPrinter() const;
    // Makes an installed printer (exact name) current; false and no change
    // otherwise. An empty name goes back to the default (note 2).
    bool SelectPrinter(const QString& name);

    // ---- jobs ---------------------------------------------------------------
    // Prints the range on the current printer, one job per copy. False with
    // a German message when there is no printer or a job failed.
    virtual bool Print(const PageStore& store, const PrintJobOptions& options, QString* error = nullptr) = 0;
    // The print dialog on the current printer: the printer, the copies and,
    // when allowed, the page range (1 to pageCount). True when confirmed;
    // the chosen printer is then current and the options are filled.
    virtual bool ExecPrintDialog(PrintJobOptions& options, int pageCount, bool allowPageRange,
                                 QWidget* parent = nullptr) = 0;

    // The PDF file that the print dialog's "print to file" entry chose: the
    // jobs that follow that dialog without a file of their own go into this
    // file instead of a printer (so a computer without a printer still
    // prints). Empty: the printer. Each print dialog sets it anew, and also
    // hands it to its caller in the options (outputFile), so a print run
    // can send its jobs to files of its own choosing.
    QString PrintFile() const { return printFile_; }
    void SetPrintFile(const QString& fileName) { printFile_ = fileName; }

private:
    MemoryPrinterSettings ownSettings_;
    PrinterSettings* settings_;
    QString selected_;  // empty: the default (note 2)
    QString printFile_;
};

// The system's printers through Qt Print Support (CUPS on Linux).
class QtPrinterService : public PrinterService {
public:
    using PrinterService::PrinterService;
    QStringList PrinterNames() const override;
    QString SystemDefaultPrinter() const override;
    bool PageRects(const QString& printer, QRectF& paperMm, QRectF& printableMm) const override;
    bool Print(const PageStore& store, const PrintJobOptions& options, QString* error = nullptr) override;
    bool ExecPrintDialog(PrintJobOptions& options, int pageCount, bool allowPageRange,
                         QWidget* parent = nullptr) override;
};

// Printers that exist only in memory; each job is written as a PDF file
// ("job-001.pdf", ...) into a folder and listed. A job for a file (its
// outputFile, or the file the last dialog chose) is written into that file
// and needs no printer, as with the system's service.
class FakePrinterService : public PrinterService {
public:
    struct Printer {
        QString name;
        QSizeF paperMm = QSizeF(210, 297);
        QMarginsF unprintableMm;  // the strips at the paper's edges
    };
    struct Job {
        QString printer;
        QString name;
        QString fileName;
        int pages = 0;
    };
    // The user's answer to the print dialog: fills the options and returns
    // true (confirmed) or false (cancelled); it may select another printer.
    using DialogAnswer = std::function<bool(PrintJobOptions& options, int pageCount, bool allowPageRange)>;

    explicit FakePrinterService(const QString& jobFolder, PrinterSettings* settings = nullptr);

    void AddPrinter(const Printer& printer);
    void SetSystemDefaultPrinter(const QString& name) { systemDefault_ = name; }
    void SetDialogAnswer(DialogAnswer answer) { answer_ = std::move(answer); }
    const std::vector<Job>& Jobs() const { return jobs_; }
    int DialogCount() const { return dialogs_; }

    QStringList PrinterNames() const override;
    QString SystemDefaultPrinter() const override { return systemDefault_; }
    bool PageRects(const QString& printer, QRectF& paperMm, QRectF& printableMm) const override;
    bool Print(const PageStore& store, const PrintJobOptions& options, QString* error = nullptr) override;
    // Without an answer the dialog counts as cancelled.
    bool ExecPrintDialog(PrintJobOptions& options, int pageCount, bool allowPageRange,
                         QWidget* parent = nullptr) override;

private:
    QString folder_;
    std::vector<Printer> printers_;
    QString systemDefault_;
    DialogAnswer answer_;
    std::vector<Job> jobs_;
    int dialogs_ = 0;
};

// The printer service of the program run: the installed one, else a Qt/CUPS
// service made on first use with its default kept in memory.
PrinterService& Printing();
// Installs a service (not owned); nullptr uninstalls. Returns the previous.
PrinterService* SetPrinterService(PrinterService* service);

class ScopedPrinterService {
public:
    explicit ScopedPrinterService(PrinterService& service) : previous_(SetPrinterService(&service)) {}
    ~ScopedPrinterService() { SetPrinterService(previous_); }
    ScopedPrinterService(const ScopedPrinterService&) = delete;
    ScopedPrinterService& operator=(const ScopedPrinterService&) = delete;

private:
    PrinterService* previous_;
};

}  // namespace kx::reports
