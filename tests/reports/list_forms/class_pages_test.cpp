// The banded lists in the running program: a class-page list run over the
// school's pupils by the banded list routine into the list preview (a page
// per class, rows numbered per group, "Schüler" for the marked pupils), and
// "Tabelle drucken" of the list editor that the absence dialog opens.
#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include "core/domain/qvschule.h"
#include "platform/reports/page_dump.h"
#include "platform/reports/printer_service.h"
#include "records/absences/frm_fehlzeiten.h"
#include "reports/list_forms/class_page_layout.h"
#include "reports/list_forms/list_form.h"
#include "reports/lists/list_dispatcher.h"
#include "reports/previews/frm_qvqr_preview.h"
#include "reports/print_program_fixture.h"

namespace kxtest {
namespace class_pages_test {

using kx::reports::PageStore;
using kx::reports::PagePrimitive;
using kx::reports::PrimitiveKind;

// A class-page list as the class lists build theirs.
class TestClassPageForm : public kx::TListForm {
public:
    // Both members are already default-constructed when this body runs, so counter exists by the
    // time BuildClassPageLayout receives it. The page setup comes first and the layout is then
    // built on the same QR.
    explicit TestClassPageForm(kxplatform::TDataSet* rows) : TListForm(rows) {
        SetPupilListPage(QR, 20);
        QR.ReportTitle = QStringLiteral("Liste");
        layout = kx::BuildClassPageLayout(QR, counter);
    }
    kx::TRowCounter counter;
    // Kept as a member so that a test can still reach the bands after construction; RunClassPages
    // changes the class group's expression through it.
    kx::TClassPageLayout layout;
};

// The texts of the named controls on one page (from 1).
QStringList PageTexts(const PageStore& store, int page, const QStringList& names) {
    // The texts follow the order of the primitives on the page, not the order of names. With rows,
    // the results therefore interleave, as in "1.", "Claus, Kim", "2.", "Dorn, Kim". The page
    // number counts from 1 while PageAt counts from 0, hence the subtraction.
    QStringList out;
    for (const PagePrimitive& p : store.PageAt(page - 1).Primitives())
        if (p.kind == PrimitiveKind::Text && names.contains(p.objectName)) out << p.text;
    return out;
}

// Runs lists against a fake printer and catches what the preview shows. The printer service and
// the preview flag are globals, so both are saved before the test and put back after it.
class BandedListsInTheProgram : public PrintProgramTest {
protected:
    void SetUp() override {
        PrintProgramTest::SetUp();
        kx::QVSchule().Schulname1 = QStringLiteral("Grundschule Am Bach");
        printers.AddPrinter({QStringLiteral("Laser"), QSizeF(210, 297), QMarginsF()});
        printers.SetSystemDefaultPrinter(QStringLiteral("Laser"));
        // The call hands back the service it replaces. The global now points at a member of this
        // fixture, so it has to be reset before the fixture is destroyed.
        previousPrinters = kx::reports::SetPrinterService(&printers);
        previousFlag = kx::PrintPreviewFlag;
        kx::PrintPreviewFlag = 1;
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the fixture's own globals go back first, then the base class
        // tears down.
        kx::PrintPreviewFlag = previousFlag;
        kx::reports::SetPrinterService(previousPrinters);
        PrintProgramTest::TearDown();
    }

    // Answers the list preview: keeps its pages and title, then runs more.
    void AnswerListPreview(std::function<void(kx::TfrmQVQRPreview&)> more = {}) {
        // This only registers the answer, so a test calls it before the action that opens the
        // preview.
        ui.AnswerDialog(
            [this, more](QDialog& d) {
                auto* form = dynamic_cast<kx::TfrmQVQRPreview*>(&d);
                // Another dialog type or a preview without pages leaves seen untouched, so the
                // test's page-count check reports the problem instead of a null pointer being
                // followed here.
                if (form == nullptr || form->Pages() == nullptr) return static_cast<int>(QDialog::Rejected);
                seenTitle = form->windowTitle();
                // A copy, because the tests read the pages after the preview has closed and its
                // own store may no longer be there.
                seen = *form->Pages();
                // Runs after the copy, so whatever the extra step does to the preview cannot
                // change the pages already kept.
                if (more) more(*form);
                return static_cast<int>(QDialog::Rejected);
            },
            QStringLiteral("TfrmQVQRPreview"));
    }

    void RunClassPages(const QString& classExpression) {
        // The list routine gets the statement, a factory for the form and a hook that adjusts the
        // finished form. The ORDER BY starts with Klasse because a group breaks where its
        // expression changes from one row to the next; unsorted rows would split a class over
        // several groups.
        kx::RunBandedList(
            DM(), {QStringLiteral("SELECT * FROM schueler"), QStringLiteral("ORDER BY Klasse, Geschlecht, Name, Vorname")},
            [this] { return std::make_unique<TestClassPageForm>(&DM().Qy); },
            [classExpression](kx::TBandedListForm& form) {
                // The cast to a reference throws if the form is not the one made by the factory
                // above, so a mismatch cannot pass unnoticed.
                dynamic_cast<TestClassPageForm&>(form).layout.QRGroupKlasse->Expression = classExpression;
            });
    }

    // Declared before printers, whose initialiser takes its path. Members are destroyed in
    // reverse, so the folder outlives the printer service that was given it.
    QTemporaryDir jobs;
    kx::reports::FakePrinterService printers{jobs.path()};
    kx::reports::PrinterService* previousPrinters = nullptr;
    unsigned char previousFlag = 0;
    PageStore seen;
    QString seenTitle;
};

TEST_F(BandedListsInTheProgram, EachClassStandsOnAPageOfItsOwnWithItsRowsNumbered) {
    AnswerListPreview();
    RunClassPages(QStringLiteral("Klasse"));
    ASSERT_EQ(seen.PageCount(), 3);
    EXPECT_EQ(seenTitle, QStringLiteral("Liste"));
    const QStringList names{QStringLiteral("lbKlasse"), QStringLiteral("QRSysData3"), QStringLiteral("QRDBText3")};
    EXPECT_EQ(PageTexts(seen, 1, names), (QStringList{"Klasse  5a", "1.", "Albers, Kim"}));
    EXPECT_EQ(PageTexts(seen, 2, names), (QStringList{"Klasse  5b", "1.", "Berg, Kim"}));
    // The number starts again at 1 with each class; 6a is the class with two pupils and so shows
    // that it also counts up.
    EXPECT_EQ(PageTexts(seen, 3, names), (QStringList{"Klasse  6a", "1.", "Claus, Kim", "2.", "Dorn, Kim"}));
    // The school year of the reference date (1 August 2024) and the school's
    // name lines on every class page.
    EXPECT_EQ(PageTexts(seen, 3, {QStringLiteral("lbTitle1")}), QStringList{QStringLiteral("Schuljahr 2024/2025")});
    EXPECT_TRUE(PageTexts(seen, 2, {QStringLiteral("qrSchulname")}).value(0).startsWith(QStringLiteral("Grundschule Am Bach\n")));
    // The list's rows stay in the shared query.
    EXPECT_TRUE(DM().Qy.Active());
}

TEST_F(BandedListsInTheProgram, AnEmptiedClassGroupPrintsTheWholeSelectionUnderSchueler) {
    AnswerListPreview();
    // An empty expression never changes between rows, so no class break occurs: one page, with the
    // four pupils numbered straight through.
    RunClassPages(QString());
    ASSERT_EQ(seen.PageCount(), 1);
    EXPECT_EQ(PageTexts(seen, 1, {QStringLiteral("lbKlasse"), QStringLiteral("QRSysData3")}),
              (QStringList{"Schüler", "1.", "2.", "3.", "4."}));
}

TEST_F(BandedListsInTheProgram, PrintingTheListEditorsTableShowsItsRowsAndPrintsADatentabelleJob) {
    // Returning true accepts the printer dialog and leaves the job options as they came.
    printers.SetDialogAnswer([](kx::reports::PrintJobOptions&, int, bool) { return true; });
    ui.AnswerDialog(
        [](QDialog& d) {
            auto* grid = d.findChild<QTableWidget*>(QStringLiteral("sgDaten"));
            // The old row count is the index of the row about to be appended.
            const int row = grid->rowCount();
            grid->insertRow(row);
            grid->setItem(row, 1, new QTableWidgetItem(QStringLiteral("E")));
            grid->setItem(row, 2, new QTableWidgetItem(QStringLiteral("Exkursion")));
            // The preview opens from inside this trigger, while the editor is still open, so its
            // answer has to be registered before the editor is opened.
            d.findChild<QAction*>(QStringLiteral("actTabelleDrucken"))->trigger();
            // The editor is left with Rejected, yet the new row is expected in the printout: the
            // print takes what stands in the grid.
            return static_cast<int>(QDialog::Rejected);
        },
        QStringLiteral("TfrmFaecherlisteBearbeiten"));
    AnswerListPreview([](kx::TfrmQVQRPreview& form) { form.findChild<QToolButton*>(QStringLiteral("btPrint"))->click(); });
    kx::TfrmFehlzeiten absences(DM());
    absences.findChild<QPushButton*>(QStringLiteral("btFehlzeitenGruende"))->click();

    EXPECT_EQ(seenTitle, QStringLiteral("Datentabelle"));
    ASSERT_GE(seen.PageCount(), 1);
    const QString dump = kx::reports::DumpStore(seen);
    // The search includes the quotation marks of the dump, so the whole text has to match; "Seite
    // 10" would not pass for "Seite 1".
    EXPECT_TRUE(dump.contains(QStringLiteral("\"Schuldaten\""))) << dump.toStdString();
    EXPECT_TRUE(dump.contains(QStringLiteral("\"Kürzel\""))) << dump.toStdString();
    EXPECT_TRUE(dump.contains(QStringLiteral("\"Exkursion\""))) << dump.toStdString();
    EXPECT_TRUE(dump.contains(QStringLiteral("\"Seite 1\""))) << dump.toStdString();
    ASSERT_EQ(printers.Jobs().size(), 1u);
    EXPECT_EQ(printers.Jobs()[0].name, QStringLiteral("Datentabelle"));
    EXPECT_EQ(printers.Jobs()[0].pages, seen.PageCount());
    // The stand-in that told the user "not yet available" is gone.
    for (const auto& call : kx::SeamCalls()) EXPECT_NE(call.function, QStringLiteral("PrintGrid"));
}

}  // namespace class_pages_test
}  // namespace kxtest
