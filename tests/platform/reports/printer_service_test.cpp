// The printers behind the reports: which printer jobs go to, the program's
// own default printer, copies and page ranges as jobs, and the system's
// printers through Qt.
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/reports/page_store.h"
#include "platform/reports/printer_service.h"
#include "platform/reports/report_test_support.h"
#include "platform/ui/user_interface.h"
#include "support_app/scripted_ui_services.h"

namespace kx::reports {
namespace {
namespace printer_service_test {

PageStore Pages(int count) {
    PageStore store;
    for (int i = 1; i <= count; ++i)
        store.AddPage().AddText(20, 20, QStringLiteral("Seite %1").arg(i), PageFont{});
    return store;
}

int PdfPages(const QString& file) {
    const auto r = testing::RunTool(QStringLiteral("pdfinfo"), {file});
    const int at = r.out.indexOf(QStringLiteral("Pages:"));
    return at < 0 ? -1 : r.out.mid(at + 6).section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
}

QString PdfText(const QString& file) {
    return testing::RunTool(QStringLiteral("pdftotext"), {file, QStringLiteral("-")}).out;
}

class FakePrinters : public ::testing::Test {
protected:
    void SetUp() override {
        printers.AddPrinter({QStringLiteral("Laser"), QSizeF(210, 297), QMarginsF(5, 5, 5, 5)});
        printers.AddPrinter({QStringLiteral("Tinte"), QSizeF(210, 297), QMarginsF(3, 4, 6, 8)});
        printers.SetSystemDefaultPrinter(QStringLiteral("Laser"));
    }
    QTemporaryDir jobs;
    MemoryPrinterSettings settings;
    FakePrinterService printers{jobs.path(), &settings};
};

TEST_F(FakePrinters, TwoCopiesAreTwoJobsOfAllPages) {
    PrintJobOptions options;
    options.copies = 2;
    options.jobName = QStringLiteral("Klassenliste");
    ASSERT_TRUE(printers.Print(Pages(3), options));
    ASSERT_EQ(printers.Jobs().size(), 2u);
    for (const auto& job : printers.Jobs()) {
        EXPECT_EQ(job.printer, QStringLiteral("Laser"));
        EXPECT_EQ(job.name, QStringLiteral("Klassenliste"));
        EXPECT_EQ(PdfPages(job.fileName), 3);
        const QString text = PdfText(job.fileName);
        EXPECT_TRUE(text.contains(QStringLiteral("Seite 1")) && text.contains(QStringLiteral("Seite 3")));
    }
}

TEST_F(FakePrinters, APageRangeWithTwoCopiesIsTwoJobsOfThoseOnly) {
    PrintJobOptions options;
    options.copies = 2;
    options.range = PageRange{2, 3};
    ASSERT_TRUE(printers.Print(Pages(4), options));
    ASSERT_EQ(printers.Jobs().size(), 2u);
    for (const auto& job : printers.Jobs()) {
        EXPECT_EQ(PdfPages(job.fileName), 2);
        const QString text = PdfText(job.fileName);
        EXPECT_FALSE(text.contains(QStringLiteral("Seite 1")));
        EXPECT_TRUE(text.contains(QStringLiteral("Seite 2")) && text.contains(QStringLiteral("Seite 3")));
        EXPECT_FALSE(text.contains(QStringLiteral("Seite 4")));
    }
}

TEST_F(FakePrinters, TheProgramDefaultWinsOverTheSystemDefaultAndNeedsTheExactName) {
    EXPECT_EQ(printers.CurrentPrinter(), QStringLiteral("Laser"));  // the system's default
    EXPECT_TRUE(printers.SetProgramDefaultPrinter(QStringLiteral("Tinte")));
    EXPECT_EQ(settings.DefaultPrinter(), QStringLiteral("Tinte"));
    EXPECT_EQ(printers.CurrentPrinter(), QStringLiteral("Tinte"));

    for (const char* name : {"tinte", "LASER", "Tinte ", "Kopierer", ""}) {
        EXPECT_FALSE(printers.SetProgramDefaultPrinter(QString::fromLatin1(name))) << name;
        if (*name != '\0') {
            EXPECT_FALSE(printers.SelectPrinter(QString::fromLatin1(name))) << name;
        }
        EXPECT_EQ(settings.DefaultPrinter(), QStringLiteral("Tinte")) << name;
        EXPECT_EQ(printers.CurrentPrinter(), QStringLiteral("Tinte")) << name;
    }
    // A stored default that is no longer installed gives way to the system's.
    settings.StoreDefaultPrinter(QStringLiteral("Entfernt"));
    printers.SelectPrinter(QString());
    EXPECT_EQ(printers.CurrentPrinter(), QStringLiteral("Laser"));
}

TEST_F(FakePrinters, TheDialogsChoiceBecomesCurrentAndACancelPrintsNothing) {
    PrintJobOptions options;
    EXPECT_FALSE(printers.ExecPrintDialog(options, 3, true));  // no answer: cancelled
    printers.SetDialogAnswer([this](PrintJobOptions& o, int pageCount, bool allowRange) {
        EXPECT_EQ(pageCount, 3);
        EXPECT_TRUE(allowRange);
        o.copies = 2;
        return printers.SelectPrinter(QStringLiteral("Tinte"));
    });
    ASSERT_TRUE(printers.ExecPrintDialog(options, 3, true));
    EXPECT_EQ(printers.CurrentPrinter(), QStringLiteral("Tinte"));
    ASSERT_TRUE(printers.Print(Pages(3), options));
    EXPECT_EQ(printers.Jobs().size(), 2u);
    EXPECT_EQ(printers.Jobs().front().printer, QStringLiteral("Tinte"));
    // Selecting a printer is not making it the program's default.
    EXPECT_EQ(settings.DefaultPrinter(), QString());
}

TEST(NoPrinters, PrintingFailsWithAMessageAndWritesNoJob) {
    QTemporaryDir jobs;
    FakePrinterService printers(jobs.path());
    EXPECT_EQ(printers.CurrentPrinter(), QString());
    QString error;
    EXPECT_FALSE(printers.Print(Pages(1), {}, &error));
    EXPECT_EQ(error, QStringLiteral("Es ist kein Drucker eingerichtet."));
    EXPECT_TRUE(printers.Jobs().empty());
    QRectF paper, printable;
    EXPECT_FALSE(printers.PageRects(QStringLiteral("Laser"), paper, printable));
}

TEST(SystemPrinters, TheQtServiceAgreesWithItself) {
    // Whatever this machine has: the current printer is one of its printers
    // (or empty without any), and the program's default stays the program's.
    MemoryPrinterSettings settings;
    QtPrinterService printers(&settings);
    const QStringList names = printers.PrinterNames();
    if (names.isEmpty()) {
        EXPECT_EQ(printers.CurrentPrinter(), QString());
        QString error;
        EXPECT_FALSE(printers.Print(Pages(1), {}, &error));
        EXPECT_FALSE(error.isEmpty());
    } else {
        EXPECT_TRUE(names.contains(printers.CurrentPrinter()));
    }
    EXPECT_FALSE(printers.SetProgramDefaultPrinter(QStringLiteral("kein-solcher-Drucker-\u00E4")));
    EXPECT_EQ(settings.DefaultPrinter(), QString());
}

// A computer without a printer prints through the dialog's "print to file"
// entry: the dialog offers it, the jobs after it go into the chosen PDF
// (all pages, or the range), and a later dialog that picks no file sends
// jobs to the printer again.
TEST(SystemPrinters, TheDialogsPrintToFileWritesThePdf) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("Liste.pdf"));
    MemoryPrinterSettings settings;
    QtPrinterService printers(&settings);
    ScriptedUiServices ui;
    ScopedUiServices scope(ui);
    bool offered = false;
    ui.AnswerDialog([&](QDialog& dialog) {
        auto& print = dynamic_cast<QPrintDialog&>(dialog);
        offered = print.testOption(QAbstractPrintDialog::PrintToFile);
        print.printer()->setOutputFormat(QPrinter::PdfFormat);
        print.printer()->setOutputFileName(file);
        return int(QDialog::Accepted);
    });
    PrintJobOptions options;
    ASSERT_TRUE(printers.ExecPrintDialog(options, 3, true));
    EXPECT_TRUE(offered);
    EXPECT_EQ(printers.PrintFile(), file);
    QString error;
    ASSERT_TRUE(printers.Print(Pages(3), options, &error)) << error.toStdString();
    EXPECT_EQ(PdfPages(file), 3);
    EXPECT_TRUE(PdfText(file).contains(QStringLiteral("Seite 3")));
    // A range of the same dialog's file.
    ASSERT_TRUE(printers.Print(Pages(3), PrintJobOptions{1, PageRange{2, 2}, {}, {}}, &error));
    EXPECT_EQ(PdfPages(file), 1);
    EXPECT_TRUE(PdfText(file).contains(QStringLiteral("Seite 2")));
    // The next dialog chose no file: the file is no longer the target.
    ui.AnswerDialog([](QDialog& dialog) {
        dynamic_cast<QPrintDialog&>(dialog).printer()->setOutputFileName(QString());
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(printers.ExecPrintDialog(options, 3, true));
    EXPECT_EQ(printers.PrintFile(), QString());
}

TEST(ProgramPrinting, ScopedServiceIsTheOneReportsReach) {
    QTemporaryDir jobs;
    FakePrinterService fake(jobs.path());
    {
        ScopedPrinterService scope(fake);
        EXPECT_EQ(&Printing(), &fake);
    }
    EXPECT_NE(&Printing(), &fake);
}

}  // namespace printer_service_test
}  // namespace
}  // namespace kx::reports
