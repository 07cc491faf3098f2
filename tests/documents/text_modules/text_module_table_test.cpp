// The text-module table editor as the user works it: the grid by the
// subject-area and rating filters, marking and exporting the marked
// modules, deleting with and without the question, the version-4 import,
// a read-only school, the administrator gate, the quick-entry table with
// pasted rows, the rename dialog, and the save after closing.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "core/domain/domain_unit.h"
#include "core/program/password_hash.h"
#include "core/program/qvprog.h"
#include "documents/letters/program_letter_services.h"
#include "documents/text_modules/frm_bereich_rename.h"
#include "documents/text_modules/frm_tb_tabelle.h"
#include "documents/text_modules/text_modules.h"
#include "platform/dataset/db_variant.h"
#include "platform/system/clock.h"
#include "platform/system/private_temp.h"
#include "support_app/program_test_helpers.h"
#include "support_app/scripted_ui_services.h"

namespace kx {
namespace {
namespace text_module_table_test {

// Looks up a control by its object name, at any depth below the parent, and returns it as a
// reference. A missing name or a wrong type throws, because a gtest ASSERT cannot be used in a
// function that returns a value. The exception names the control, so a renamed widget is quick to
// find.
template <typename T>
T& TableChild(QObject& parent, const char* name) {
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    if (child == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return *child;
}

// Reads column 0 from top to bottom, so the result shows the filter and the sort order at once.
// Each listed row must have an item in that column, as the pointer is not checked.
QStringList GridCodes(QDialog& d) {
    auto& grid = TableChild<QTableWidget>(d, "sgTB");
    QStringList codes;
    for (int row = 0; row < grid.rowCount(); ++row) codes << grid.item(row, 0)->text();
    return codes;
}

// Gives -1 for a code the current filter hides or the library lacks. Rows shift whenever the list
// is filled again, so look the row up anew after each filter change or deletion instead of keeping
// the number.
int RowOfCode(QDialog& d, const QString& code) { return int(GridCodes(d).indexOf(code)); }

// The commands on a single module work on the grid's current row, so select first and trigger
// after. With a hidden code the row is -1 and no cell is current.
void SelectCode(QDialog& d, const QString& code) {
    TableChild<QTableWidget>(d, "sgTB").setCurrentCell(RowOfCode(d, code), 0);
}

// Runs the menu command without opening the menu. Dialogs the command opens are answered from the
// script, so their answers must be queued in ui before this call. An action that was disabled
// explicitly ignores the trigger.
void Trigger(QDialog& d, const char* action) { TableChild<QAction>(d, action).trigger(); }

// Gives every test its own temporary folder, fixed date, program object and scripted user
// interface, plus a school file with five modules. A test queues its answers in ui, works the
// window through EditTable, and then reads the file back with Stored.
class TextModuleTableTest : public ::testing::Test {
protected:
    // The program folder and the program object come first and QVProg is pointed at the object
    // before the library is installed, so the global pointer is valid for everything the library
    // and the editor do.
    void SetUp() override {
        InstallProgramLetterServices();
        QDir().mkpath(temp.FilePath("programm"));
        prog = std::make_unique<TQVProg>(temp.FilePath("programm/kladdix"));
        prog->ProductName = QStringLiteral("QVS Kladdix");
        QVProg = prog.get();
        WriteSchoolModules();
    }
    // The school's five modules, in a fresh program library.
    void WriteSchoolModules() {
        // Removing the old library first makes this callable again in the middle of a test. The
        // loops over several cases use it to start every round from the same five modules.
        UninstallTextModuleLibrary();
        InstallTextModuleLibrary();
        TQVTextbausteine& lib = TextModuleLibrary();
        lib.FileName = temp.FilePath("schule/textbausteine.tbs");
        // The arguments are code, text, rating and area. The set is chosen so that the filters
        // give different counts: area AV has three modules, rating 3 has three (AV3, AV3b, SV3),
        // and both together leave two. LS has rating 0, which the grid shows without a number.
        lib.AddOrUpdate("AV1", "Arbeitet sehr gut.", 1, "AV");
        lib.AddOrUpdate("AV3", "Arbeitet befriedigend.", 3, "AV");
        lib.AddOrUpdate("AV3b", "Arbeitet meist befriedigend.", 3, "AV");
        lib.AddOrUpdate("SV3", "Sozial befriedigend.", 3, "SV");
        lib.AddOrUpdate("LS", "Liest gern.", 0, "LS");
        // A failing ASSERT leaves only this helper, not the test that called it. The helper has to
        // return void for the macro to compile.
        ASSERT_TRUE(lib.SaveToFile());
        // Empties the memory but leaves the file and FileName. The five modules a test then sees
        // in the grid must have been loaded from the file by the editor itself.
        lib.Clear();
    }
    // Undoes SetUp in reverse: the library goes while the program object still exists, and QVProg
    // is cleared before the object is destroyed, so the global never points at freed memory.
    void TearDown() override {
        UninstallTextModuleLibrary();
        QVProg = nullptr;
        prog.reset();
        UninstallProgramLetterServices();
    }

    // Opens the table editor; the steps work the window, which then closes
    // with "Speichern und Beenden" (or "Beenden").
    void EditTable(const std::function<void(QDialog&)>& steps) {
        // The script entry has to be queued before EditTable of the library is called, because the
        // steps run inside that call while the window is open. The lambda holds steps by
        // reference, so it is valid only until this method returns.
        ui.AnswerDialog(
            [&](QDialog& d) {
                // An ASSERT that fails inside the steps leaves only the steps lambda. The close
                // command below still runs, so the window ends in the usual way.
                steps(d);
                Trigger(d, "mnuClose");
                return d.result();
            },
            QStringLiteral("TfrmTBTabelle"));
        TextModuleLibrary().EditTable();
    }

    // The library as the school's file holds it.
    TQVTextbausteine Stored(const QString& file = {}) {
        // Loads into a separate library object, so the expectations check what was really written
        // and not what the program library still holds in memory. Called inside the steps, it
        // shows whether a command saved at once or only on closing.
        TQVTextbausteine stored;
        stored.FileName = file.isEmpty() ? TextModuleLibrary().FileName : file;
        stored.LoadFromFile();
        return stored;
    }

    // Members are built from top to bottom and destroyed in reverse. Each guard therefore stands
    // after the object it is given, so that it ends first; keep that order when adding members.
    FixedClock clock{kxplatform::EncodeDate(2024, 3, 10)};
    ScopedClock clockGuard{clock};
    DomainUnitScope domain;
    PrivateTempDir temp;
    std::unique_ptr<TQVProg> prog;
    // Holds the queued answers and records the calls. Each test ends by checking that Failures is
    // empty, and some also check PendingAnswers, because an answer left over means that an
    // expected dialog did not appear.
    ScriptedUiServices ui;
    ScopedUiServices uiGuard{ui};
};

// Walks through area and rating together. Rating 0 does not restrict the list: with "<alle>" it
// shows all five modules, whatever their rating.
TEST_F(TextModuleTableTest, GridListsTheModulesOfTheFiltersWithTheirCount) {
    struct Case {
        const char* area;
        int rating;
        QStringList codes;
        const char* status;
        const char* areaCell;  // the area cell of the first row
    };
    // The order counts: the last case leaves area LS and rating 2 behind, which is checked after
    // the window has closed. The status text uses the singular for exactly one module, so zero
    // takes the plural. The area cell joins area and rating as "AV.3", and with rating 0 it is
    // just "LS".
    const Case cases[] = {
        {"<alle>", 0, {"AV1", "AV3", "AV3b", "LS", "SV3"}, "5  Textbausteine", "AV.1"},
        {"AV", 3, {"AV3", "AV3b"}, "2  Textbausteine", "AV.3"},
        {"<alle>", 3, {"AV3", "AV3b", "SV3"}, "3  Textbausteine", "AV.3"},
        {"LS", 0, {"LS"}, "1  Textbaustein", "LS"},
        {"LS", 2, {}, "0  Textbausteine", ""},
    };
    EditTable([&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Textbausteinsammlung bearbeiten - QVS Kladdix");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.area) + "/" + std::to_string(c.rating));
            auto& area = TableChild<QComboBox>(d, "cbBereich");
            const int index = area.findText(QString::fromLatin1(c.area));
            ASSERT_GE(index, 0);
            // QComboBox sends activated only for a choice by the user, not when code sets the
            // index. Emitting the signal stands in for that choice.
            emit area.activated(index);
            // The digit keys in the grid choose the rating.
            auto& grid = TableChild<QTableWidget>(d, "sgTB");
            // The digit keys have consecutive key codes, so rating 3 gives Key_3. The same number
            // is then expected as the index of the rating box, which shows that key and box stay
            // in step.
            QTest::keyClick(&grid, Qt::Key(Qt::Key_0 + c.rating));
            EXPECT_EQ(GridCodes(d), c.codes);
            EXPECT_EQ(TableChild<QStatusBar>(d, "StatusBar1").currentMessage(), QString::fromLatin1(c.status));
            EXPECT_EQ(TableChild<QComboBox>(d, "cbTBWertung").currentIndex(), c.rating);
            // With an empty list there is no item in row 0, and reading its text would go through
            // a null pointer.
            if (!c.codes.isEmpty()) {
                EXPECT_EQ(grid.item(0, 2)->text(), QString::fromLatin1(c.areaCell));
            }
            EXPECT_EQ(TableChild<QToolButton>(d, "btTBEdit").isEnabled(), !c.codes.isEmpty());
        }
    });
    // The filter lives in the library and not in the window, so the last choice is still there
    // after closing.
    EXPECT_EQ(TextModuleLibrary().FilterFachbereich, "LS");
    EXPECT_EQ(TextModuleLibrary().FilterWertung, 2);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join('\n').toStdString();
}

TEST_F(TextModuleTableTest, AClickOnARowsStarMarksItsModuleAndASecondClickUnmarksIt) {
    // Asks the library and not the grid, so it also works for modules the filter hides. The code
    // must exist, because the index goes to Item unchecked.
    const auto marked = [](const char* code) {
        return TextModuleLibrary().Item(TextModuleLibrary().IndexOfCode(QString::fromLatin1(code))).Markiert;
    };
    EditTable([&](QDialog& d) {
        // StarRect belongs to the concrete window class, while the script hands over a plain
        // QDialog.
        auto* table = dynamic_cast<TfrmTBTabelle*>(&d);
        ASSERT_NE(table, nullptr);
        d.resize(900, 500);
        // The star's rectangle depends on the real column widths and row heights. The window has
        // to be shown and its events processed before the positions can be used for clicks.
        d.show();
        QCoreApplication::processEvents();
        auto& grid = TableChild<QTableWidget>(d, "sgTB");
        const auto clickStar = [&](const char* code) {
            // The rectangle is fetched anew for each click, since the row may have moved: SV3
            // stands in row 4 of the full list but in row 2 once rating 3 is chosen.
            const QRect star = table->StarRect(RowOfCode(d, QString::fromLatin1(code)));
            ASSERT_FALSE(star.isEmpty()) << code;
            // The click goes to the viewport, because a scroll area receives its mouse events
            // there, and the rectangle is used in the viewport's coordinates.
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, star.center());
        };
        // A click on the text beside the star marks nothing.
        const QRect star = table->StarRect(RowOfCode(d, "SV3"));
        // Same row, 60 pixels to the left of the star: this shows that only the star reacts, not
        // the whole cell.
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, QPoint(star.left() - 60, star.center().y()));
        EXPECT_FALSE(marked("SV3"));

        clickStar("SV3");
        EXPECT_TRUE(marked("SV3"));
        EXPECT_EQ(grid.currentRow(), RowOfCode(d, "SV3"));
        EXPECT_FALSE(grid.item(RowOfCode(d, "SV3"), 1)->icon().isNull());
        EXPECT_FALSE(marked("AV3"));
        // The mark belongs to the module: the list filled again by the
        // rating 3 still shows it, and the module still carries it.
        QTest::keyClick(&grid, Qt::Key_3);
        ASSERT_EQ(GridCodes(d), QStringList({"AV3", "AV3b", "SV3"}));
        EXPECT_FALSE(grid.item(RowOfCode(d, "SV3"), 1)->icon().isNull());
        EXPECT_TRUE(grid.item(RowOfCode(d, "AV3"), 1)->icon().isNull());
        clickStar("AV3");
        EXPECT_TRUE(marked("AV3"));

        clickStar("SV3");
        EXPECT_FALSE(marked("SV3"));
        EXPECT_TRUE(grid.item(RowOfCode(d, "SV3"), 1)->icon().isNull());
        EXPECT_TRUE(marked("AV3"));
        // "Alle mit gelbem Stern markierten Bausteine löschen" takes the one
        // starred by its click.
        ui.AnswerTaskDialog(100, "Markierte Textbausteine löschen?");
        Trigger(d, "mnuDeleteMarked");
        EXPECT_EQ(GridCodes(d), QStringList({"AV3b", "SV3"}));
    });
    EXPECT_EQ(Stored().IndexOfCode("AV3"), -1);
    EXPECT_GE(Stored().IndexOfCode("SV3"), 0);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join('\n').toStdString();
}

// The export dialog leaves the area at "<alle>", so the check box for marked modules is the only
// thing that narrows the export: one module of five, then none.
TEST_F(TextModuleTableTest, AStarredModuleIsExportedByMarkedOnlyUntilItIsUnstarred) {
    const QString target = temp.FilePath("export/markiert.tbs");
    QDir().mkpath(temp.FilePath("export"));
    auto exportMarked = [&](QDialog& d) {
        // The answer for the file dialog is queued inside the export dialog, before OK is clicked,
        // since that click is what asks for the file name.
        ui.AnswerDialog(
            [&](QDialog& e) {
                EXPECT_EQ(TableChild<QComboBox>(e, "eFachbereich").currentText(), "<alle>");
                TableChild<QCheckBox>(e, "cbTBMark").setChecked(true);
                ui.AnswerSaveFile(target);
                TableChild<QPushButton>(e, "btnOK").click();
                return e.result();
            },
            QStringLiteral("TfrmTBSaveFachbereich"));
        Trigger(d, "mnuExport");
    };
    EditTable([&](QDialog& d) {
        SelectCode(d, "SV3");
        TableChild<QToolButton>(d, "btTBMarkieren").click();
        EXPECT_TRUE(TextModuleLibrary().Item(TextModuleLibrary().IndexOfCode("SV3")).Markiert);
        auto& grid = TableChild<QTableWidget>(d, "sgTB");
        EXPECT_FALSE(grid.item(RowOfCode(d, "SV3"), 1)->icon().isNull());
        exportMarked(d);
        ASSERT_TRUE(QFileInfo::exists(target));
        TQVTextbausteine exported = Stored(target);
        ASSERT_EQ(exported.Count(), 1);
        EXPECT_EQ(exported.Item(0).Kuerzel, "SV3");
        EXPECT_EQ(exported.Item(0).Text, "Sozial befriedigend.");
        // Without removing the first export, the check below could not tell whether the second one
        // had written a file.
        QFile::remove(target);

        // Starred again: the mark is gone, and an export of marked modules
        // finds none and writes no file.
        SelectCode(d, "SV3");
        TableChild<QToolButton>(d, "btTBMarkieren").click();
        EXPECT_FALSE(TextModuleLibrary().Item(TextModuleLibrary().IndexOfCode("SV3")).Markiert);
        EXPECT_TRUE(grid.item(RowOfCode(d, "SV3"), 1)->icon().isNull());
        exportMarked(d);
        EXPECT_FALSE(QFileInfo::exists(target));
    });
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join('\n').toStdString();
}

// Three rounds cover the button with Ctrl, a declined question and a confirmed one. Grid and file
// are both compared, so a row that only vanishes from the display does not pass.
TEST_F(TextModuleTableTest, DeleteAsksUnlessCtrlIsHeldOnTheButton) {
    struct Case {
        const char* how;  // "ctrl": Ctrl held on the button; "yes"/"no": the question's answer
        bool deleted;
    };
    for (const Case c : {Case{"ctrl", true}, Case{"no", false}, Case{"yes", true}}) {
        SCOPED_TRACE(c.how);
        WriteSchoolModules();
        const QString how = QString::fromLatin1(c.how);
        EditTable([&](QDialog& d) {
            SelectCode(d, "AV3");
            auto& button = TableChild<QToolButton>(d, "btTBDelete");
            if (how == "ctrl") {
                // A simulated mouse click is needed here because it can carry the Ctrl key;
                // QToolButton's own click() has no modifiers.
                QTest::mouseClick(&button, Qt::LeftButton, Qt::ControlModifier);
            } else {
                ui.AnswerMessage(how == "yes" ? mrYes : mrNo,
                                 QString::fromUtf8("Möchten Sie den Baustein \"AV3\" wirklich löschen?"));
                QTest::mouseClick(&button, Qt::LeftButton);
            }
            EXPECT_EQ(GridCodes(d).contains("AV3"), !c.deleted);
        });
        EXPECT_EQ(Stored().ContainsCode("AV3"), !c.deleted);
        // In the "yes" and "no" rounds a leftover answer would mean that the question had not been
        // asked.
        EXPECT_EQ(ui.PendingAnswers(), 0u);
    }
    // The question is a message titled "Textbausteine" with Yes and No.
    const auto messages = ui.CallsOf(UiCallKind::MessageBox);
    // Two messages from three rounds show that the round with Ctrl asked nothing.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].caption, "Textbausteine");
    EXPECT_EQ(messages[0].buttons, unsigned(ubYes | ubNo));
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join('\n').toStdString();
}

TEST_F(TextModuleTableTest, AVersion4FileAddsItsNumberedModulesInTheirAreas) {
    struct Case {
        const char* set;
        int n;
        const char* area;
    };
    // The area depends on the set named in the file's first line and on the module number. The
    // pair 349 and 350 pins a border in the set z12-V2: the first is still SV, the second already
    // ZG. Number 50 or 60 means nothing without its set.
    const Case areas[] = {
        {"Textbausteine z12-V2", 3, "AV"},     {"Textbausteine z12-V2", 120, "LS"},
        {"Textbausteine z12-V2", 349, "SV"},   {"Textbausteine z12-V2", 350, "ZG"},
        {"Textbausteine zRS-V2", 60, "BM"},    {"Textbausteine zGY-V2", 149, "AV"},
        {"Textbausteine zSoS5-V3", 50, "DEMA"}, {"Textbausteine zOS-V2", 250, "ZG"},
        {"Textbausteine zSoS7-V3", 100, "AVSV"},
    };
    for (const Case& c : areas)
        EXPECT_EQ(Version4Area(QString::fromLatin1(c.set), c.n), QString::fromLatin1(c.area)) << c.set << " " << c.n;

    // The file of the old program, in its Windows code page.
    const QString folder = temp.FilePath("zeugnis/zdaten");
    QDir().mkpath(folder);
    const QString file = folder + "/klasse34.t34";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The code is the line's position counted from 0 at the heading, so the sixth line becomes
        // "005" and the seventh "006". Blank lines add nothing, and neither does the comment line.
        // The byte fc is "ü" in the Windows code page, the spaces around the text are cut off, and
        // the old placeholders become the present ones.
        f.write("Textbausteine zOS-V2\r\nKommentar\r\n\r\n\r\n\r\n  <Vorname> arbeitet gr\xfcndlich.  \r\n"
                "<Name> kam am <Konfdat>.\r\n");
    }
    EditTable([&](QDialog& d) {
        ui.AnswerOpenFile(file).AnswerMessage(mrOk, "Textbausteine wurden hinzugefügt.");
        Trigger(d, "mnuImportWJ4");
        EXPECT_TRUE(GridCodes(d).contains("005"));
    });
    TQVTextbausteine stored = Stored();
    ASSERT_TRUE(stored.ContainsCode("005"));
    const TQVTextbaustein& m = stored.Item(stored.IndexOfCode("005"));
    EXPECT_EQ(m.Text, QString::fromUtf8("<Schülervorname> arbeitet gründlich."));
    EXPECT_EQ(m.Fachbereich, "WU");  // n = 3 of set zOS-V2
    EXPECT_EQ(m.Wertung, 0);
    EXPECT_EQ(stored.GetText("006"), QString::fromUtf8("<Schülername> kam am <Konferenzdatum>."));
    EXPECT_FALSE(stored.ContainsCode("002"));
    EXPECT_FALSE(stored.ContainsCode("003"));
    // Taken before the second round below, so exactly one file dialog has been recorded so far.
    // Its folder also carries the name pattern of the old files.
    const auto opens = ui.CallsOf(UiCallKind::OpenFile);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].caption, QString::fromUtf8("Textbausteindatei WJ4 öffnen"));
    EXPECT_TRUE(opens[0].folder.endsWith("zeugnis/zdaten/*.t*")) << opens[0].folder.toStdString();

    // A module the library has keeps its text; a foreign file adds nothing.
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The heading and four blank lines put "anders" on the sixth line again, so it meets the
        // existing code "005". The closing message is the same as for a real addition, and only
        // the stored text shows that nothing was replaced.
        f.write("Textbausteine zOS-V2\r\n\r\n\r\n\r\n\r\nanders\r\n");
    }
    const QString foreign = folder + "/fremd.txt";
    {
        QFile f(foreign);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Textbausteine z99-V2\r\n\r\nText\r\n");
    }
    EditTable([&](QDialog& d) {
        ui.AnswerOpenFile(file).AnswerMessage(mrOk, "Textbausteine wurden hinzugefügt.");
        Trigger(d, "mnuImportWJ4");
        ui.AnswerOpenFile(foreign).AnswerMessage(mrOk, QString::fromUtf8("keine gültigen Textbausteine"));
        Trigger(d, "mnuImportWJ4");
    });
    EXPECT_EQ(Stored().GetText("005"), QString::fromUtf8("<Schülervorname> arbeitet gründlich."));
    // The five school modules plus "005" and "006" make seven; the second import and the foreign
    // file add none.
    EXPECT_EQ(Stored().Count(), 7);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join('\n').toStdString();
}

TEST_F(TextModuleTableTest, AReadOnlySchoolShowsTheTableWithoutChangingIt) {
    prog->ReadOnly = true;
    // Keeps the raw bytes and not the parsed modules, so even a rewrite with the same content in
    // another form would be noticed. The file is closed again when the lambda ends, before the
    // editor opens.
    const QByteArray before = [&] {
        QFile f(TextModuleLibrary().FileName);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    EditTable([&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Textbausteinsammlung bearbeiten - QVS Kladdix  (schreibgeschützt)");
        // The ampersand only marks the shortcut letter in the menu text, so it is removed before
        // comparing.
        EXPECT_EQ(TableChild<QAction>(d, "mnuClose").text().remove('&'), "Beenden");
        for (const char* name : {"btTBInsert", "btTBEdit", "btTBDelete", "btTBCopy"})
            EXPECT_FALSE(TableChild<QToolButton>(d, name).isEnabled()) << name;
        for (const char* name : {"acTBInsert", "acTBEdit", "acTBDelete", "acTBCopy", "mnuSpeichern", "mnuImportTBS"})
            EXPECT_FALSE(TableChild<QAction>(d, name).isEnabled()) << name;
        EXPECT_FALSE(TableChild<QMenu>(d, "mnuBearbeiten").isEnabled());
        EXPECT_FALSE(TableChild<QMenu>(d, "mnuLoeschen").isEnabled());
        EXPECT_FALSE(TableChild<QMenu>(d, "mnuImport").isEnabled());
        // Keys in the grid edit nothing; the list is still there to read.
        auto& grid = TableChild<QTableWidget>(d, "sgTB");
        grid.setCurrentCell(0, 0);
        QTest::keyClick(&grid, Qt::Key_Delete);
        QTest::keyClick(&grid, Qt::Key_E);
        EXPECT_EQ(GridCodes(d).size(), 5);
    });
    QFile f(TextModuleLibrary().FileName);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join('\n').toStdString();
}

TEST_F(TextModuleTableTest, ARefusedAdministratorGateChangesNothing) {
    prog->AdminPassword = HashPassword(QStringLiteral("Rektor#1"), kPasswordHashMinIterations);
    // These are the commands behind the password. The close command is not among them: EditTable
    // triggers it without queuing a password.
    const char* commands[] = {"acTBInsert", "acTBCopy",        "acTBEdit",         "acTBDelete",
                              "mnuDeleteAll", "mnuDeleteMarked", "mnuMoveMarked",  "mnuRenameBereich",
                              "mnuImportTBS", "mnuImportWJ4",    "mnuSchnelleingabe", "mnuSpeichern"};
    EditTable([&](QDialog& d) {
        for (const char* command : commands) {
            SCOPED_TRACE(command);
            // Commands that work on one module need a current row, so one is selected before each
            // round.
            SelectCode(d, "AV1");
            // A refusal takes two answers: the password dialog is cancelled and the notice that
            // follows is confirmed. With none pending afterwards, the command did reach the gate;
            // a command that simply did nothing would leave both in the queue.
            ui.CancelPassword(QStringLiteral("Administratorkennwort")).AnswerTaskDialog(mrOk);
            Trigger(d, command);
            EXPECT_EQ(ui.PendingAnswers(), 0u);
            EXPECT_EQ(GridCodes(d).size(), 5);
        }
        // The digit keys only filter: no gate.
        QTest::keyClick(&TableChild<QTableWidget>(d, "sgTB"), Qt::Key_3);
        EXPECT_EQ(GridCodes(d).size(), 3);
        // LS has rating 0 and is hidden while rating 3 is chosen, so the full list must be back
        // before it can be selected.
        QTest::keyClick(&TableChild<QTableWidget>(d, "sgTB"), Qt::Key_0);
        // The right password lets the command through.
        SelectCode(d, "LS");
        // The password is asked before the question about deleting, and the answers are queued in
        // that order.
        ui.AnswerPassword(QStringLiteral("Rektor#1"), QStringLiteral("Administratorkennwort"));
        ui.AnswerMessage(mrYes, "LS");
        Trigger(d, "acTBDelete");
        EXPECT_EQ(GridCodes(d).size(), 4);
    });
    EXPECT_EQ(Stored().Count(), 4);
    EXPECT_EQ(Stored().GetText("AV1"), "Arbeitet sehr gut.");
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join('\n').toStdString();
}

TEST_F(TextModuleTableTest, QuickEntryTakesPastedAndTypedRows) {
    EditTable([&](QDialog& d) {
        ui.AnswerDialog(
            [&](QDialog& q) {
                EXPECT_EQ(q.windowTitle(),
                          QString::fromUtf8(" Textbaustein-Schnelleingabe  (Neue Bausteine direkt in Tabelle eingeben)"));
                auto& grid = TableChild<QTableWidget>(q, "sg");
                // Columns moved by the user: "Text" before "Bereich".
                grid.horizontalHeader()->moveSection(2, 1);
                // One row for each case. NEU1 is a new module with bracketed placeholders. LEER
                // has no text and is not taken over. AV1 already exists, so its text is replaced,
                // and the rating "x", which is no number, becomes 0.
                QGuiApplication::clipboard()->setText(QString::fromUtf8(
                    "NEU1\t[Vorname] hilft [Name]s Freunden.\tSV\t2\r\n"
                    "LEER\t\tSV\t1\r\n"
                    "AV1\tArbeitet [Folgeklasse]-gerecht.\tAV\tx\r\n"));
                grid.setCurrentCell(0, 0);
                ui.AnswerTaskDialog(100, QString::fromUtf8("Texbausteine aus der Zwischenablage einfügen?"));
                TableChild<QPushButton>(q, "btImportClipboard").click();
                EXPECT_EQ(grid.item(0, 2)->text(), QString::fromUtf8("<Schülervorname> hilft <Schülername>s Freunden."));
                // A typed area is carried to the codes typed afterwards.
                // (as the cell editor commits what was typed)
                QAbstractItemModel& cells = *grid.model();
                // Setting the data through the model reports a change as a finished cell edit
                // does, and it also works for cells that have no item yet. The area typed in row 4
                // appears in row 5 as soon as a code is entered there. Row 4 itself has neither
                // code nor text and adds no module.
                cells.setData(cells.index(4, 1), "AV");
                cells.setData(cells.index(5, 0), "NEU2");
                cells.setData(cells.index(5, 2), "Zweiter [Wiederbeginn]");
                EXPECT_EQ(grid.item(5, 1)->text(), "AV");
                ui.AnswerTaskDialog(100, QString::fromUtf8("Texbausteine übernehmen?"));
                TableChild<QPushButton>(q, "btnOK").click();
                EXPECT_EQ(q.result(), 0);  // the window stays open
                // OK has already handed the rows over, so leaving with Cancel does not take them
                // back. NEU1 is in the editor's grid afterwards.
                TableChild<QPushButton>(q, "btnCancel").click();
                return q.result();
            },
            QStringLiteral("TfrmTBImportTabelle"));
        Trigger(d, "mnuSchnelleingabe");
        EXPECT_TRUE(GridCodes(d).contains("NEU1"));
    });
    TQVTextbausteine stored = Stored();
    ASSERT_TRUE(stored.ContainsCode("NEU1"));
    const TQVTextbaustein& neu = stored.Item(stored.IndexOfCode("NEU1"));
    EXPECT_EQ(neu.Text, QString::fromUtf8("<Schülervorname> hilft <Schülername>s Freunden."));
    EXPECT_EQ(neu.Fachbereich, "SV");
    EXPECT_EQ(neu.Wertung, 2);
    EXPECT_FALSE(stored.ContainsCode("LEER"));
    const TQVTextbaustein& av1 = stored.Item(stored.IndexOfCode("AV1"));
    EXPECT_EQ(av1.Text, QString::fromUtf8("Arbeitet <SchülerNeueStufe>-gerecht."));
    EXPECT_EQ(av1.Wertung, 0);
    ASSERT_TRUE(stored.ContainsCode("NEU2"));
    EXPECT_EQ(stored.Item(stored.IndexOfCode("NEU2")).Fachbereich, "AV");
    EXPECT_EQ(stored.GetText("NEU2"), "Zweiter <Konferenzdatum>");
    // Five modules plus NEU1 and NEU2; AV1 was replaced and not added.
    EXPECT_EQ(stored.Count(), 7);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join('\n').toStdString();
}

TEST_F(TextModuleTableTest, QuickEntryRowsAreInsertedAndDeleted) {
    EditTable([&](QDialog& d) {
        ui.AnswerDialog(
            [&](QDialog& q) {
                auto& grid = TableChild<QTableWidget>(q, "sg");
                QGuiApplication::clipboard()->setText("R1\tDE\tErster\t\nR2\tDE\tZweiter\t\nR3\tDE\tDritter\t\n");
                grid.setCurrentCell(0, 0);
                ui.AnswerTaskDialog(100);
                TableChild<QPushButton>(q, "btImportClipboard").click();
                // The table has more rows than were pasted, so the count is measured here and
                // later compared as plus one after inserting and unchanged after deleting.
                const int rows = grid.rowCount();
                // A row above the second one, typed into.
                grid.setCurrentCell(1, 0);
                // The new row takes index 1 and pushes the others down: R1 stays at 0, R2 moves to
                // 2 and R3 to 3. That is why the deletion below aims at row 3.
                TableChild<QAction>(q, "pmnuZeileEinfuegen").trigger();
                EXPECT_EQ(grid.rowCount(), rows + 1);
                EXPECT_EQ(grid.currentRow(), 1);
                QAbstractItemModel& cells = *grid.model();
                cells.setData(cells.index(1, 0), "NEU");
                cells.setData(cells.index(1, 2), "Eingeschoben");
                EXPECT_EQ(grid.item(2, 0)->text(), "R2");
                // The third pasted row goes.
                grid.setCurrentCell(3, 2);
                TableChild<QAction>(q, "pmnuZeileLoeschen").trigger();
                EXPECT_EQ(grid.rowCount(), rows);
                EXPECT_EQ(grid.currentRow(), 3);
                // The row that moved up was never filled. Such a cell may have no item at all or
                // one with empty text, and both count as empty.
                EXPECT_TRUE(grid.item(3, 0) == nullptr || grid.item(3, 0)->text().isEmpty());
                ui.AnswerTaskDialog(100, QString::fromUtf8("Texbausteine übernehmen?"));
                TableChild<QPushButton>(q, "btnOK").click();
                return int(QDialog::Rejected);
            },
            QStringLiteral("TfrmTBImportTabelle"));
        Trigger(d, "mnuSchnelleingabe");
    });
    TQVTextbausteine stored = Stored();
    EXPECT_TRUE(stored.ContainsCode("R1"));
    EXPECT_TRUE(stored.ContainsCode("R2"));
    EXPECT_FALSE(stored.ContainsCode("R3"));
    ASSERT_TRUE(stored.ContainsCode("NEU"));
    EXPECT_EQ(stored.GetText("NEU"), "Eingeschoben");
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join('\n').toStdString();
}

// The area comes from the first row, here DE. K2 has a text and changes from MA to DE; K3 has
// none, so it keeps MA and is not taken over either.
TEST_F(TextModuleTableTest, TheFirstRowsAreaGoesToEveryRowWithText) {
    EditTable([&](QDialog& d) {
        ui.AnswerDialog(
            [&](QDialog& q) {
                auto& grid = TableChild<QTableWidget>(q, "sg");
                QGuiApplication::clipboard()->setText("K1\tDE\tErster\t\nK2\tMA\tZweiter\t\nK3\tMA\t\t\n");
                ui.AnswerTaskDialog(100);
                TableChild<QPushButton>(q, "btImportClipboard").click();
                // Declined: nothing changes; confirmed: rows with a text.
                ui.AnswerTaskDialog(101, "Bereich [DE] für alle eintragen");
                TableChild<QAction>(q, "pmnuBereichFuerAlle").trigger();
                EXPECT_EQ(grid.item(1, 1)->text(), "MA");
                ui.AnswerTaskDialog(100, "Bereich [DE] für alle eintragen");
                TableChild<QAction>(q, "pmnuBereichFuerAlle").trigger();
                EXPECT_EQ(grid.item(1, 1)->text(), "DE");
                EXPECT_EQ(grid.item(2, 1)->text(), "MA");
                ui.AnswerTaskDialog(100, QString::fromUtf8("Texbausteine übernehmen?"));
                TableChild<QPushButton>(q, "btnOK").click();
                return int(QDialog::Rejected);
            },
            QStringLiteral("TfrmTBImportTabelle"));
        // This command opens the same quick-entry window as mnuSchnelleingabe.
        Trigger(d, "mnuImportClipboard");
    });
    TQVTextbausteine stored = Stored();
    EXPECT_EQ(stored.Item(stored.IndexOfCode("K2")).Fachbereich, "DE");
    EXPECT_FALSE(stored.ContainsCode("K3"));
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join('\n').toStdString();
}

TEST_F(TextModuleTableTest, RenameNeedsARealAreaAndANewName) {
    struct Case {
        const char* oldName;
        const char* newName;
        bool allowed;
    };
    // "<alle>" is the filter entry for everything and no area, so it cannot be renamed. The
    // comparison is exact: "AV" to "AV" is refused, while a change of case only, "AV" to "av",
    // counts as a new name.
    for (const Case c : {Case{"<alle>", "XY", false}, Case{"AV", "", false}, Case{"AV", "AV", false},
                         Case{"AV", "av", true}, Case{"AV", "Arbeit", true}})
        EXPECT_EQ(TfrmBereichRename::CanRename(QString::fromLatin1(c.oldName), QString::fromLatin1(c.newName)), c.allowed)
            << c.oldName << " -> " << c.newName;

    EditTable([&](QDialog& d) {
        // With "<alle>" chosen the dialog cannot be confirmed.
        ui.AnswerDialog(
            [](QDialog& r) {
                EXPECT_EQ(TableChild<QComboBox>(r, "eBezeichnungAlt").currentText(), "<alle>");
                // Even a valid new name does not enable OK while the old one is "<alle>". The old
                // name is preset from the area chosen in the main window.
                TableChild<QLineEdit>(r, "eBezeichnungNeu").setText("XY");
                EXPECT_FALSE(TableChild<QPushButton>(r, "btnOK").isEnabled());
                return int(QDialog::Rejected);
            },
            QStringLiteral("TfrmBereichRename"));
        Trigger(d, "mnuRenameBereich");
        // With "AV" chosen it renames the area's modules.
        auto& area = TableChild<QComboBox>(d, "cbBereich");
        emit area.activated(area.findText("AV"));
        ui.AnswerDialog(
            [](QDialog& r) {
                EXPECT_EQ(TableChild<QComboBox>(r, "eBezeichnungAlt").currentText(), "AV");
                // The spaces around the name are cut off, as the stored area "Arbeit" shows.
                TableChild<QLineEdit>(r, "eBezeichnungNeu").setText(" Arbeit ");
                EXPECT_TRUE(TableChild<QPushButton>(r, "btnOK").isEnabled());
                TableChild<QPushButton>(r, "btnOK").click();
                return r.result();
            },
            QStringLiteral("TfrmBereichRename"));
        Trigger(d, "mnuRenameBereich");
        // Saved at once.
        TQVTextbausteine now = Stored();
        EXPECT_EQ(now.Item(now.IndexOfCode("AV1")).Fachbereich, "Arbeit");
    });
    TQVTextbausteine stored = Stored();
    EXPECT_EQ(stored.Item(stored.IndexOfCode("AV3")).Fachbereich, "Arbeit");
    EXPECT_TRUE(stored.Fachbereiche.contains("Arbeit"));
    // All modules of AV moved, so the list of areas, read anew from the file, no longer contains
    // it.
    EXPECT_FALSE(stored.Fachbereiche.contains("AV"));
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join('\n').toStdString();
}

TEST_F(TextModuleTableTest, DeletingMarkedAreaAndAllAsksFirst) {
    EditTable([&](QDialog& d) {
        // Two starred modules; the question declined keeps them.
        for (const char* code : {"AV1", "LS"}) {
            SelectCode(d, code);
            TableChild<QToolButton>(d, "btTBMarkieren").click();
        }
        ui.AnswerTaskDialog(101, "Markierte Textbausteine löschen?");
        Trigger(d, "mnuDeleteMarked");
        EXPECT_EQ(GridCodes(d).size(), 5);
        ui.AnswerTaskDialog(100, "Markierte Textbausteine löschen?");
        Trigger(d, "mnuDeleteMarked");
        EXPECT_EQ(GridCodes(d), QStringList({"AV3", "AV3b", "SV3"}));
        // The area "SV" at once from the file.
        auto& area = TableChild<QComboBox>(d, "cbBereich");
        emit area.activated(area.findText("SV"));
        // Deleting an area is offered only while a real one is chosen. Once SV is gone the filter
        // falls back to "<alle>" and the command is disabled again.
        EXPECT_TRUE(TableChild<QAction>(d, "mnuDeleteBereich").isEnabled());
        ui.AnswerTaskDialog(100, QString::fromUtf8("Alle Textbausteine des Fachbereichs <B>\"SV\"</B> werden gelöscht."));
        Trigger(d, "mnuDeleteBereich");
        EXPECT_EQ(GridCodes(d), QStringList({"AV3", "AV3b"}));
        EXPECT_EQ(TableChild<QComboBox>(d, "cbBereich").currentText(), "<alle>");
        EXPECT_FALSE(TableChild<QAction>(d, "mnuDeleteBereich").isEnabled());
        // Read while the window is still open: the two remaining modules are already in the file,
        // before any save on closing.
        EXPECT_EQ(Stored().Count(), 2);
        // Everything.
        ui.AnswerTaskDialog(100, "Alle Textbausteine wirklich löschen ?");
        Trigger(d, "mnuDeleteAll");
        EXPECT_TRUE(GridCodes(d).isEmpty());
    });
    EXPECT_EQ(Stored().Count(), 0);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join('\n').toStdString();
}

// The two marked modules come from different areas, AV and SV. After the move the filter switches
// to the new area, so the grid shows exactly these two, and the unmarked AV3 keeps its area.
TEST_F(TextModuleTableTest, MovingMarkedModulesGivesThemTheTypedArea) {
    EditTable([&](QDialog& d) {
        for (const char* code : {"AV1", "SV3"}) {
            SelectCode(d, code);
            TableChild<QToolButton>(d, "btTBMarkieren").click();
        }
        ui.AnswerTaskDialog(100, "Textbausteine in anderen Fachbereich verschieben?");
        // The input box follows the confirmation and is recognised by its title; the script types
        // straight into its edit field.
        ui.AnswerDialog(
            [](QDialog& box) {
                TableChild<QLineEdit>(box, "edValue").setText("NEU");
                return int(QDialog::Accepted);
            },
            QString::fromUtf8("Neuer Fachbereich (Kürzel)"));
        Trigger(d, "mnuMoveMarked");
        EXPECT_EQ(GridCodes(d), QStringList({"AV1", "SV3"}));
        EXPECT_EQ(TableChild<QComboBox>(d, "cbBereich").currentText(), "NEU");
    });
    TQVTextbausteine stored = Stored();
    EXPECT_EQ(stored.Item(stored.IndexOfCode("AV1")).Fachbereich, "NEU");
    EXPECT_EQ(stored.Item(stored.IndexOfCode("SV3")).Fachbereich, "NEU");
    EXPECT_EQ(stored.Item(stored.IndexOfCode("AV3")).Fachbereich, "AV");
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join('\n').toStdString();
}

TEST_F(TextModuleTableTest, ImportingATextModuleFileAddsOrReplaces) {
    const QString other = temp.FilePath("andere.tbs");
    {
        // A library object of its own writes the file to import, so the program library stays
        // untouched. AV1 clashes with a school module and MA1 is new.
        TQVTextbausteine file;
        file.FileName = other;
        file.AddOrUpdate("AV1", "Neuer Text.", 2, "AV");
        file.AddOrUpdate("MA1", "Rechnet sicher.", 1, "MA");
        ASSERT_TRUE(file.SaveToFile());
    }
    struct Case {
        int choice;  // 100 A (add), 101 B (replace)
        int count;
    };
    // Adding gives six, the five own modules plus MA1, with AV1 overwritten. Replacing leaves just
    // the two from the file. Both ways end with the new text of AV1.
    for (const Case c : {Case{100, 6}, Case{101, 2}}) {
        WriteSchoolModules();
        EditTable([&](QDialog& d) {
            // The three answers stand in the order the command asks for them: the choice between
            // adding and replacing, the file, and the closing message.
            ui.AnswerTaskDialog(c.choice, "Textbausteindatei importieren")
                .AnswerOpenFile(other)
                .AnswerMessage(mrOk, "neue(r) Textbaustein(e) eingefügt");
            Trigger(d, "mnuImportTBS");
            EXPECT_EQ(GridCodes(d).size(), c.count);
        });
        TQVTextbausteine stored = Stored();
        EXPECT_EQ(stored.Count(), c.count);
        EXPECT_EQ(stored.GetText("AV1"), "Neuer Text.");
        EXPECT_TRUE(stored.ContainsCode("MA1"));
    }
    // Replacing by a file that is no text-module file keeps the own modules.
    WriteSchoolModules();
    const QString foreign = temp.FilePath("fremd.tbs");
    {
        QFile f(foreign);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keine Textbausteine");
    }
    // This case guards the order of work when replacing: the own modules may go only after the
    // chosen file has proved to be a text-module file.
    EditTable([&](QDialog& d) {
        ui.AnswerTaskDialog(101, "Textbausteindatei importieren")
            .AnswerOpenFile(foreign)
            .AnswerMessage(mrOk, QString::fromUtf8("beschädigt"));
        Trigger(d, "mnuImportTBS");
        EXPECT_EQ(GridCodes(d).size(), 5);
    });
    EXPECT_EQ(Stored().Count(), 5);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join('\n').toStdString();
}

TEST_F(TextModuleTableTest, HelpAndInformationDialogs) {
    EditTable([&](QDialog& d) {
        QString title;
        // No title is given here, so the script does not check which window it answers. The title
        // is captured and checked after the command returns.
        ui.AnswerDialog([&](QDialog& help) {
            title = help.windowTitle();
            return int(QDialog::Accepted);
        });
        Trigger(d, "mnuHilfe");
        EXPECT_TRUE(title.endsWith(" Hilfe")) << title.toStdString();
        ui.AnswerTaskDialog(mrOk, "Textbausteine aus anderen QVS-Programmen");
        Trigger(d, "mnuAndereProgramme");
        ui.AnswerTaskDialog(mrOk, "Textbausteine zum Download");
        Trigger(d, "mnuDownload");
    });
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join('\n').toStdString();
}

TEST_F(TextModuleTableTest, AFileThatCannotBeWrittenAfterClosingGivesAMessageAndKeepsTheModules) {
    // The school folder is a file: the text-module file cannot be created.
    QFile blocker(temp.FilePath("blockiert"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EditTable([&](QDialog& d) {
        // The path is changed only once the window is open, so loading has worked and just the
        // save on closing fails.
        TextModuleLibrary().FileName = temp.FilePath("blockiert/textbausteine.tbs");
        EXPECT_EQ(GridCodes(d).size(), 5);
        ui.AnswerMessage(mrOk, QString::fromUtf8("Textbausteine konnten nicht gespeichert werden. (Textbausteindatei "
                                                 "schreibgeschützt oder nicht freigegeben)"));
    });
    // The modules stay in memory after the failed save. The next check shows that the message was
    // really displayed and its answer used.
    EXPECT_EQ(TextModuleLibrary().Count(), 5);
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join('\n').toStdString();
}

// Long modules (a report-card sentence of several lines) keep the grid's
// rows at text height, so a dozen modules show at once in a window of
// 1024x768: one line for a short text, two for a long one with the rest
// elided and the whole text in the tooltip.
TEST_F(TextModuleTableTest, RowsStayAtOneOrTwoTextLinesAndLongTextsShowWholeInTheTooltip) {
    const QString longText = QString::fromUtf8(
        "Er arbeitet im Unterricht stets aufmerksam und engagiert mit, erledigt seine Hausaufgaben "
        "zuverlässig und sorgfältig und hilft seinen Mitschülerinnen und Mitschülern gern, wenn sie "
        "etwas nicht verstanden haben. Im Umgang mit anderen ist er höflich und hilfsbereit.");
    {
        TQVTextbausteine& lib = TextModuleLibrary();
        // The fixture emptied the memory, so the five school modules are loaded first; otherwise
        // the save would write only the new ones.
        lib.LoadFromFile();
        // Adds L01 to L12. Every third one is short, which makes four short and eight long texts,
        // and with the five school modules 17 rows.
        for (int i = 1; i <= 12; ++i)
            lib.AddOrUpdate(QStringLiteral("L%1").arg(i, 2, 10, QLatin1Char('0')),
                            i % 3 == 0 ? QStringLiteral("Kurz.") : longText + QStringLiteral("\nZweiter Absatz."), 2,
                            QStringLiteral("LV"));
        ASSERT_TRUE(lib.SaveToFile());
        lib.Clear();
    }
    EditTable([&](QDialog& d) {
        d.resize(1000, 700);
        d.show();
        QApplication::processEvents();
        auto& grid = TableChild<QTableWidget>(d, "sgTB");
        ASSERT_EQ(grid.rowCount(), 17);
        const QFontMetrics fm(grid.font());
        // Two text lines plus 12 pixels for the cell's margins. The limit comes from the grid's
        // own font, so it holds on systems with other fonts.
        const int twoLines = 2 * fm.lineSpacing() + 12;
        int visible = 0;
        for (int row = 0; row < grid.rowCount(); ++row) {
            SCOPED_TRACE(grid.item(row, 0)->text().toStdString());
            EXPECT_LE(grid.rowHeight(row), twoLines);
            EXPECT_GE(grid.rowHeight(row), fm.height());
            // Counts only rows that lie wholly inside the viewport; a row cut off at the bottom
            // edge does not count.
            if (grid.rowViewportPosition(row) + grid.rowHeight(row) <= grid.viewport()->height()) ++visible;
            const QString text = grid.item(row, 1)->text();
            if (text.startsWith(QStringLiteral("Er arbeitet"))) {
                EXPECT_EQ(grid.item(row, 1)->toolTip(), text);
                // Elided rows must really use their second line. Without this lower bound, rows of
                // one line each would pass the other checks too.
                EXPECT_GT(grid.rowHeight(row), fm.lineSpacing() + 6);
            } else if (text.size() < 30) {
                EXPECT_LE(grid.rowHeight(row), fm.height() + 10);
            }
        }
        EXPECT_GE(visible, 12);
        // The rows follow a narrower window: the short texts stay at one line.
        d.resize(640, 480);
        // The new row heights are in place only after the resize events have been processed, so
        // measuring earlier would see the old layout.
        QApplication::processEvents();
        for (int row = 0; row < grid.rowCount(); ++row) EXPECT_LE(grid.rowHeight(row), twoLines);
        d.resize(1000, 700);
        QApplication::processEvents();
        // A picture of the window for a look at it by eye.
        const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(shots);
        EXPECT_TRUE(d.grab().save(shots + QStringLiteral("/textbausteinsammlung.png")));
    });
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join('\n').toStdString();
}

}  // namespace text_module_table_test
}  // namespace
}  // namespace kx
