// The two previews with a layout of their own: the text-module catalogue,
// opened from the table editor and filtered there, saved as PDF and
// printed; and the settings list, printed from "Drucken" of the school
// master data in the running program, with its values by type and never
// the administrator password's row.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "app/program_entry.h"
#include "app/program_modules.h"
#include "core/domain/domain_unit.h"
#include "core/program/qvprog.h"
#include "core/settings/program_settings.h"
#include "core/settings/qvoptions.h"
#include "documents/letters/program_letter_services.h"
#include "documents/text_modules/text_modules.h"
#include "engine/components/engine_component.h"
#include "platform/dataset/db_variant.h"
#include "platform/reports/printer_service.h"
#include "platform/system/clock.h"
#include "platform/system/desktop.h"
#include "platform/system/private_temp.h"
#include "records/main_window/frm_main.h"
#include "records/school_db/sample_school.h"
#include "reports/templates/frm_qv_auswahldaten_db_print.h"
#include "reports/templates/frm_tb_preview_fr.h"
#include "support_app/program_test_helpers.h"
#include "support_app/whole_program.h"
#include "support_app/scripted_ui_services.h"
#include "tests/reports/templates/template_fixture.h"

namespace kxtest {
namespace {
namespace fixed_layout_previews_test {

using kx::UiCallKind;

// Drives two print previews through their own buttons and checks what reaches the status line, the
// laid-out pages and the finished PDF, which is read back with the command line tools pdftotext
// and pdfinfo. The catalogue tests build a small text-module library and open the preview from
// inside the table editor. The settings list is tested once in the whole program and once directly
// over rows of known types. Dialogs nest, so the answer for an inner dialog is queued while the
// outer one is running. Controls are looked up by object name, and a missing one throws instead of
// handing back null.
template <class T>
T& PreviewControl(QObject& form, const char* name) {
    T* control = form.findChild<T*>(QString::fromLatin1(name));
    if (control == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return *control;
}

// The text of a PDF file, its layout kept (pdftotext -layout).
QString FixedLayoutPdfText(const QString& file) {
    // If the tool can't be started or takes longer than 20 seconds, the marker is returned in
    // place of the text, so a failed contains check that prints the text shows the cause.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    if (!p.waitForFinished(20000)) return QStringLiteral("<pdftotext>");
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The colon belongs to the match, so a key can't hit a longer one that begins the same way. For
// "Pages" the line "Pages:   2" is cut after six characters and trimmed to "2"; a key that isn't
// there gives an empty string.
QString FixedLayoutPdfInfo(const QString& file, const QString& key) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {file});
    if (!p.waitForFinished(20000)) return QStringLiteral("<pdfinfo>");
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.startsWith(key + QLatin1Char(':'))) return line.mid(key.size() + 1).trimmed();
    return QString();
}

// ---- the catalogue ------------------------------------------------------------------------

class TextModuleCatalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        kx::InstallProgramLetterServices();
        QDir().mkpath(temp.FilePath("programm"));
        prog = std::make_unique<kx::TQVProg>(temp.FilePath("programm/kladdix"));
        prog->ProductName = QStringLiteral("QVS Kladdix");
        // The global is a plain pointer to the object this fixture owns, so TearDown sets it to
        // null before it frees the object.
        kx::QVProg = prog.get();
        kx::SetDesktopServices(&desktop);
        kx::InstallTextModuleLibrary();
        kx::TQVTextbausteine& lib = kx::TextModuleLibrary();
        lib.FileName = temp.FilePath("schule/textbausteine.tbs");
        // The counts in the tests follow from these five modules: rating 3 fits AV3, AV3b and SV3,
        // and area AV narrows that to two. No module has rating 9, and LS has a single one.
        lib.AddOrUpdate("AV1", "Arbeitet sehr gut.", 1, "AV");
        lib.AddOrUpdate("AV3", "Arbeitet befriedigend.", 3, "AV");
        lib.AddOrUpdate("AV3b", QString::fromUtf8("Arbeitet meist befriedigend und hört zu."), 3, "AV");
        lib.AddOrUpdate("SV3", "Sozial befriedigend.", 3, "SV");
        lib.AddOrUpdate("LS", "Liest gern.", 0, "LS");
        ASSERT_TRUE(lib.SaveToFile());
    }
    void TearDown() override {
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join('\n').toStdString();
        // A leftover answer means that an expected dialog never opened.
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        kx::UninstallTextModuleLibrary();
        // The desktop fake is a member of this fixture and dies with it, so the global pointer to
        // it has to go first.
        kx::SetDesktopServices(nullptr);
        kx::QVProg = nullptr;
        prog.reset();
        kx::UninstallProgramLetterServices();
    }

    // The table editor with its print button; the catalogue's steps, then
    // the editor's own (after the catalogue closed).
    void PrintFromTable(const std::function<int(QDialog&)>& catalogue, const std::function<void(QDialog&)>& after = {}) {
        // Returns only after the table editor has closed, so the lambdas may capture the
        // parameters and the caller's locals by reference.
        ui.AnswerDialog(
            [&](QDialog& table) {
                // Queued before the click, since the click opens the catalogue and comes back only
                // when it has closed. That is also why the after steps see the editor with
                // whatever the catalogue changed.
                ui.AnswerDialog(catalogue, QStringLiteral("TfrmTBPreviewFR"));
                PreviewControl<QToolButton>(table, "btPrint").click();
                if (after) after(table);
                // Ends the editor's dialog; without it EditTable below would not return.
                PreviewControl<QAction>(table, "mnuClose").trigger();
                return table.result();
            },
            QStringLiteral("TfrmTBTabelle"));
        kx::TextModuleLibrary().EditTable();
    }

    // The change of index itself makes the preview filter again. A text that isn't in the list
    // gives index -1, which clears the choice.
    static void ChooseArea(QDialog& w, const char* area) {
        auto& chooser = PreviewControl<QComboBox>(w, "cbBereich");
        chooser.setCurrentIndex(chooser.findText(QString::fromLatin1(area)));
    }
    // The rating doubles as the index in the list. Qt sends activated only when a user picks an
    // entry, not on setCurrentIndex, so it is sent by hand here.
    static void ChooseRating(QDialog& w, int rating) {
        auto& chooser = PreviewControl<QComboBox>(w, "cbWertung");
        chooser.setCurrentIndex(rating);
        emit chooser.activated(rating);
    }
    // Reads the count from the third status panel, as the panels count from 0.
    static QString Count(QDialog& w) {
        return dynamic_cast<kx::TfrmTBPreviewFR&>(w).StatusPanel(2)->text();
    }

    // Each guard is declared after the object it installs. Members are destroyed in reverse order,
    // so the guard is gone before its clock or its scripted user.
    kx::FixedClock clock{kxplatform::EncodeDate(2024, 3, 10)};
    kx::ScopedClock clockGuard{clock};
    kx::DomainUnitScope domain;
    kx::PrivateTempDir temp;
    std::unique_ptr<kx::TQVProg> prog;
    kx::FakeDesktopServices desktop;
    kx::ScriptedUiServices ui;
    kx::ScopedUiServices uiGuard{ui};
};

TEST_F(TextModuleCatalogTest, TheCatalogueOfAnAreaAndRatingIsSavedAsPdf) {
    const QString pdf = temp.FilePath("Textbausteine.pdf");
    QString title;
    PrintFromTable([&](QDialog& w) {
        EXPECT_EQ(w.windowTitle(), " Textbausteinliste Druckvorschau");
        EXPECT_EQ(PreviewControl<QComboBox>(w, "cbBereich").currentText(), "<alle>");
        EXPECT_EQ(Count(w), "5 Textbausteine");
        // The two filters work together: rating 3 leaves three modules of five, and area AV then
        // drops SV3 and leaves two.
        ChooseRating(w, 3);
        EXPECT_EQ(Count(w), "3 Textbausteine");
        ChooseArea(w, "AV");
        EXPECT_EQ(Count(w), "2 Textbausteine");
        auto& preview = dynamic_cast<kx::TfrmTBPreviewFR&>(w);
        QStringList copied;
        for (const kx::TextModuleCatalogEntry& m : preview.PrintCopy()) copied << m.Kuerzel;
        EXPECT_EQ(copied, QStringList({"AV3", "AV3b"}));
        EXPECT_FALSE(preview.DeletePageAction()->isEnabled());
        // The title is taken from the laid-out page, because its two blanks can't be checked in
        // the text that pdftotext gives back.
        for (const auto& p : preview.Report().Pages().PageAt(0).Primitives())
            if (p.kind == kx::reports::PrimitiveKind::Text && p.objectName == "MemoTitel") title = p.text;
        // The file name must be waiting before the click, as the button asks for it at once.
        // Saving also closes the preview with mrOk.
        ui.AnswerSaveFile(pdf);
        PreviewControl<QToolButton>(w, "btPDF").click();
        EXPECT_EQ(w.result(), kx::mrOk);
        return w.result();
    });
    const auto saves = ui.CallsOf(UiCallKind::SaveFile);
    ASSERT_EQ(saves.size(), 1u);
    // The folder recorded for the call ends in the file name the program proposes.
    EXPECT_TRUE(saves[0].folder.endsWith("/Textbausteine.pdf")) << saves[0].folder.toStdString();
    const QString text = FixedLayoutPdfText(pdf);
    // pdftotext gives the two blanks of the page header as one gap.
    EXPECT_TRUE(text.simplified().contains("Textbausteine AV")) << text.toStdString();
    EXPECT_EQ(title, "Textbausteine  AV");
    EXPECT_TRUE(text.contains("QVS Kladdix"));
    for (const char* shown : {"AV3b", "meist befriedigend und hört zu.", "Kürzel", "Fachbereich", "Seite 1"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown;
    // AV1 is kept out by its rating, SV3 by its area and "Liest gern" by both.
    for (const char* hidden : {"AV1", "SV3", "Liest gern"}) EXPECT_FALSE(text.contains(QString::fromLatin1(hidden))) << hidden;
    EXPECT_EQ(FixedLayoutPdfInfo(pdf, "Author"), "QVS");
    EXPECT_EQ(FixedLayoutPdfInfo(pdf, "Creator"), "QVS Textbausteine");
    // The saved PDF is handed to the desktop to be opened, exactly once; the fake only records it.
    ASSERT_EQ(desktop.opened.size(), 1);
    EXPECT_EQ(desktop.opened[0], QUrl::fromLocalFile(pdf));
}

TEST_F(TextModuleCatalogTest, AnAreaChosenInTheCatalogueBecomesTheLibrarysFilter) {
    PrintFromTable(
        [&](QDialog& w) {
            // The choice reaches the library at once, while the catalogue is still open, and is
            // still there after the editor has closed.
            ChooseArea(w, "SV");
            EXPECT_EQ(kx::TextModuleLibrary().FilterFachbereich, "SV");
            // No module of rating 9: an empty preview.
            ChooseRating(w, 9);
            EXPECT_EQ(Count(w), "0 Textbausteine");
            EXPECT_TRUE(dynamic_cast<kx::TfrmTBPreviewFR&>(w).PrintCopy().empty());
            PreviewControl<QToolButton>(w, "btClose").click();
            return w.result();
        },
        [](QDialog& table) {
            // Only the area carries over to the editor. The rating 9 chosen in the catalogue does
            // not, or the row of SV3 with its rating 3 would be missing here.
            EXPECT_EQ(PreviewControl<QComboBox>(table, "cbBereich").currentText(), "SV");
            auto& grid = PreviewControl<QTableWidget>(table, "sgTB");
            ASSERT_EQ(grid.rowCount(), 1);
            EXPECT_EQ(grid.item(0, 0)->text(), "SV3");
        });
    EXPECT_EQ(kx::TextModuleLibrary().FilterFachbereich, "SV");
}

TEST_F(TextModuleCatalogTest, PrintingTheCatalogueGoesToThePrinterAndCloses) {
    kx::reports::FakePrinterService printers(temp.FilePath("Druck"));
    QDir().mkpath(temp.FilePath("Druck"));
    kx::reports::FakePrinterService::Printer laser;
    laser.name = QStringLiteral("Laser");
    printers.AddPrinter(laser);
    printers.SetSystemDefaultPrinter(QStringLiteral("Laser"));
    // Declared after the printer service it installs, so it is undone first at the end of the
    // test.
    kx::reports::ScopedPrinterService printing(printers);
    // Stands for the print dialog: it is confirmed only for a one-page job, so any other page
    // count would leave no job to check.
    printers.SetDialogAnswer([](kx::reports::PrintJobOptions&, int pages, bool) { return pages == 1; });
    // The table editor hands its chosen area to the catalogue.
    kx::TextModuleLibrary().FilterFachbereich = QStringLiteral("LS");
    PrintFromTable([&](QDialog& w) {
        EXPECT_EQ(PreviewControl<QComboBox>(w, "cbBereich").currentText(), "LS");
        EXPECT_EQ(Count(w), "1 Textbausteine");
        PreviewControl<QToolButton>(w, "btPrint").click();
        EXPECT_EQ(w.result(), kx::mrOk);
        return w.result();
    });
    ASSERT_EQ(printers.Jobs().size(), 1u);
    EXPECT_EQ(printers.Jobs()[0].pages, 1);
    // The fake printer leaves the job as a PDF file, so the printed text can be read back like a
    // saved one.
    EXPECT_TRUE(FixedLayoutPdfText(printers.Jobs()[0].fileName).contains("Liest gern."));
}

// ---- the settings list in the running program -------------------------------------------

class SettingsListTest : public ::testing::Test {
protected:
    // Builds the surroundings only; the program itself starts in RunProgram. The settings
    // therefore have to be complete here, so that it finds the unpacked school when it starts.
    void SetUp() override {
        kxdb::FinalizeEngineComponents();
        ASSERT_TRUE(temp.IsValid());
        // Removes settings left by an earlier run before new ones are written.
        QFile::remove(Registry().FileName());
        const QString dataFolder = temp.FilePath(QStringLiteral("Daten"));
        ASSERT_TRUE(kx::HasSampleSchool());
        kx::UnpackSampleSchoolInto(dataFolder);
        auto reg = Registry();
        reg.WriteString("Datei", "DO", "A");
        reg.WriteString("Datei", "DatenordnerA", dataFolder);
        reg.WriteString("Datei", "Datenbank", QStringLiteral("Musterschule"));
        reg.WriteBool("Programm", "AutoBackup", false);
        kx::SetDesktopServices(&desktop);
    }
    void TearDown() override {
        // The pointer is cleared while the desktop fake still lives. The program-wide state and
        // the settings file outlast the fixture, so they are reset here for the next test.
        kx::SetDesktopServices(nullptr);
        kxdb::FinalizeEngineComponents();
        QFile::remove(Registry().FileName());
        kx::ProgramWide() = {};
    }

    // Starts the program; the steps work the main window, which then closes.
    int RunProgram(const std::function<void(kx::TfrmMain&)>& steps) {
        return kxtest::RunWholeProgram(temp.FilePath(QStringLiteral("kladdix")), steps);
    }

    kx::PrivateTempDir temp;
    kx::FakeDesktopServices desktop;
    kx::ScriptedUiServices ui;
    kx::ScopedUiServices uiGuard{ui};
};

TEST_F(SettingsListTest, PrintingFromTheSchoolDataSavesTheSettingsAsPdfWithoutThePassword) {
    const QString pdf = temp.FilePath(QStringLiteral("Einstellungen.pdf"));
    QString countText;
    // The steps run inside the started program, so the options are written to the opened school.
    // An ASSERT in them ends the steps but not the test, which goes on to check the exit code.
    const int rc = RunProgram([&](kx::TfrmMain& w) {
        kx::TQVOptions& options = kx::QVOptions();
        // A switch that is off, a date that is empty, a text, and the
        // administrator password's row (kept under "DATEI").
        ASSERT_TRUE(options.SetBool(QStringLiteral("ZZPRUEF"), QStringLiteral("SchalterAus"), false));
        // A date value of 0 stands for no date and must print as an empty value.
        ASSERT_TRUE(options.SetDateTime(QStringLiteral("ZZPRUEF"), QStringLiteral("DatumLeer"), 0));
        ASSERT_TRUE(options.SetString(QStringLiteral("ZZPRUEF"), QStringLiteral("ZZText"), QStringLiteral("Wert-Text")));
        ASSERT_TRUE(options.SetBool(QStringLiteral("ZZPRUEF"), QStringLiteral("SchalterAn"), true));
        ASSERT_TRUE(options.SetString(QStringLiteral("DATEI"), QStringLiteral("PWAdmin"), QStringLiteral("GEHEIMWERT")));
        // Three levels deep: the school data dialog opens the preview, and the preview asks for
        // the file name. Each answer is queued just before the click or command that needs it.
        ui.AnswerDialog(
            [&](QDialog& d) {
                ui.AnswerDialog(
                    [&](QDialog& p) {
                        EXPECT_EQ(p.windowTitle(), " Druckvorschau");
                        countText = dynamic_cast<kx::TfrmQVAuswahldatenDBPrint&>(p).StatusPanel(2)->text();
                        ui.AnswerSaveFile(pdf);
                        PreviewControl<QToolButton>(p, "btPDF").click();
                        return p.result();
                    },
                    QStringLiteral("TfrmQVAuswahldatenDBPrint"));
                PreviewControl<QPushButton>(d, "btPrintEinstellungen").click();
                return int(QDialog::Rejected);
            },
            QStringLiteral("TfrmSchuldaten"));
        w.Commands().Run(QStringLiteral("btSchuldaten"));
        // The category "DATEI" alone gives no list at all.
        kx::QVOptions().PrintSettings(QStringLiteral("DATEI"));
    });
    EXPECT_EQ(rc, 0);
    // This fixture's TearDown doesn't look at the scripted user, so the test checks for failures
    // and leftover answers itself.
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join('\n').toStdString();
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_TRUE(countText.endsWith(" Einträge")) << countText.toStdString();

    const QString text = FixedLayoutPdfText(pdf);
    const QString pages = FixedLayoutPdfInfo(pdf, "Pages");
    // At least two pages are needed for the page numbers to mean something: the total comes from
    // the file's own data and must appear on the first and on the last page.
    ASSERT_GE(pages.toInt(), 2) << text.toStdString();
    EXPECT_TRUE(text.contains("Seite 1 von " + pages)) << text.left(2000).toStdString();
    EXPECT_TRUE(text.contains("Seite " + pages + " von " + pages));
    EXPECT_TRUE(text.contains("Musterschule"));
    EXPECT_TRUE(text.contains(QString::fromUtf8("Nr. / Kürzel")));
    EXPECT_TRUE(text.contains("ZZPRUEF"));
    EXPECT_FALSE(text.contains("PWAdmin"));
    EXPECT_FALSE(text.contains("GEHEIMWERT"));
    // The search respects upper and lower case, so it is the category as written above, "DATEI",
    // that must not appear.
    EXPECT_FALSE(text.contains("DATEI"));
    // Each row of the category on its own line: name, then value.
    auto lineOf = [&text](const QString& name) {
        // Takes the first line that begins with the name and returns the rest: "ZZText
        // Wert-Text" gives "Wert-Text". A missing row gives "<fehlt>", which keeps it apart from a
        // row whose value is empty.
        for (const QString& line : text.split(QLatin1Char('\n')))
            if (line.trimmed().startsWith(name)) return line.trimmed().mid(name.size()).trimmed();
        return QStringLiteral("<fehlt>");
    };
    // A switch that is off prints nothing, one that is on prints "X".
    EXPECT_EQ(lineOf("SchalterAus"), "");
    EXPECT_EQ(lineOf("DatumLeer"), "");
    EXPECT_EQ(lineOf("SchalterAn"), "X");
    EXPECT_EQ(lineOf("ZZText"), "Wert-Text");
    EXPECT_EQ(FixedLayoutPdfInfo(pdf, "Author"), "QVS");
    EXPECT_FALSE(FixedLayoutPdfInfo(pdf, "Creator").isEmpty());
}


// ---- the settings list's values ------------------------------------------------------------

class SettingsListValuesTest : public TemplateFixture {
protected:
    // For statements without a result set. It uses the data module's shared query, so whatever was
    // open in it is closed first.
    void Exec(const std::string& sql) {
        dm->Qy.Close();
        dm->Qy.SetSQL(sql);
        dm->Qy.ExecSQL();
    }
};

TEST_F(SettingsListValuesTest, EachTypeShowsItsValueAndTheFileCategoryNeverPrints) {
    OpenSchoolWith({{"Albers", "5a", Day(2020, 8, 1), 0, 5, {}}});
    // This name ends up in the list's heading, checked in the last line of the test.
    prog->ProductName = QStringLiteral("QVS Kladdix");
    struct Case {
        const char* name;
        const char* values;  // the columns after Name, as SQL
        const char* shown;
    };
    // The first number is the type and decides which column is shown: 0 takes VS, 1 VI, 2 VB, 3 VF
    // with a decimal comma, 6 VTXT. Some rows also fill VS with a decoy: 'nein', 'leer' and 'kurz'
    // must not appear, because their types read another column.
    const Case cases[] = {
        {"T0", "0, 'Text', NULL, NULL, NULL, NULL, NULL", "Text"},
        {"T1", "1, NULL, 42, NULL, NULL, NULL, NULL", "42"},
        {"T2an", "2, NULL, NULL, TRUE, NULL, NULL, NULL", "X"},
        {"T2aus", "2, 'nein', NULL, FALSE, NULL, NULL, NULL", ""},
        {"T3", "3, NULL, NULL, NULL, 2.5, NULL, NULL", "2,5"},
        {"T4leer", "4, 'leer', NULL, NULL, NULL, NULL, NULL", ""},
        {"T6", "6, 'kurz', NULL, NULL, NULL, NULL, 'Langer Text'", "Langer Text"},
        {"T9", "9, 'Bezeichnung', NULL, NULL, NULL, NULL, NULL", "Bezeichnung"},
    };
    for (const Case& c : cases)
        Exec(std::string("INSERT INTO Einstellungen (Kategorie, Name, Typ, VS, VI, VB, VF, VDT, VTXT) VALUES "
                         "('ZZTYP', '") + c.name + "', " + c.values + ")");
    // Written as 'Datei' here and matched through UPPER in the query, so the row does reach the
    // preview and must be left out there whatever its case.
    Exec("INSERT INTO Einstellungen (Kategorie, Name, Typ, VS) VALUES ('Datei', 'PWAdmin', 0, 'GEHEIMWERT')");
    // A caller that asks for every category, the file category included.
    Select(QStringLiteral("SELECT *, VS AS Bezeichnung FROM Einstellungen WHERE Kategorie='ZZTYP' OR "
                          "UPPER(Kategorie)='DATEI' ORDER BY Kategorie,Nr,Name"));
    kx::TfrmQVAuswahldatenDBPrint window;
    // Prepare lays the list out from the open query without showing the window; the status panels
    // are filled by a call of their own.
    window.Prepare(dm->Qy);
    window.UpdateStatus();
    // The password's row is selected too but not counted, which leaves the eight cases.
    EXPECT_EQ(window.StatusPanel(2)->text(), QString::fromUtf8("8 Einträge"));
    QStringList texts;
    // Texts of all pages in one list, so a row that falls on a later page is found as well.
    for (int page = 0; page < window.Report().Pages().PageCount(); ++page) texts << PageTexts(window.Report().Pages(), page);
    EXPECT_FALSE(texts.contains("PWAdmin"));
    // The list's contains compares whole entries; joining finds the value inside a longer text
    // too. The separator keeps two neighbouring texts from forming a match together.
    EXPECT_FALSE(texts.join('|').contains("GEHEIMWERT"));
    for (const Case& c : cases) {
        // Matches the whole entry. The entry after it is the value, and an empty value has an
        // entry of its own: after "T2aus" comes "", not the name of the next row.
        const int at = int(texts.indexOf(QString::fromLatin1(c.name)));
        ASSERT_GE(at, 0) << c.name;
        // The value follows its name.
        const QString next = at + 1 < texts.size() ? texts[at + 1] : QStringLiteral("<fehlt>");
        EXPECT_EQ(next, QString::fromLatin1(c.shown)) << c.name;
    }
    EXPECT_TRUE(texts.contains("Einstellungen QVS Kladdix"));
}

}  // namespace fixed_layout_previews_test
}  // namespace
}  // namespace kxtest
