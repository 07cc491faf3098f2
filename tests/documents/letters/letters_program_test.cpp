// The letters in the whole program on the sample school, in its real
// message loop: the record editor's e-mail button reaches the user's mail
// program, "Briefkopf bearbeiten..." of the main window opens the
// letterhead editor beside the window and stores the school's letterhead,
// and "Brief/Text" and the chooser's "Elternbrief" open the letter editor
// on the current pupil.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMap>
#include <QTextCursor>
#include <QAction>
#include <QTableWidget>
#include <QRegularExpression>
#include <QRadioButton>
#include <QProcess>
#include <QPrinter>
#include <QPrintDialog>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>

#include "app/program_entry.h"
#include "app/program_modules.h"
#include "core/program/qvprog.h"
#include "core/seams/letter_services.h"
#include "core/settings/program_settings.h"
#include "documents/letters/frm_wp_db_text.h"
#include "documents/letters/frm_wp_text_briefkopf.h"
#include "engine/components/engine_component.h"
#include "platform/system/desktop.h"
#include "platform/system/private_temp.h"
#include "platform/text/cp1252_codec.h"
#include "platform/wordproc/wp_document.h"
#include "platform/wordproc/wp_editor.h"
#include "platform/wordproc/wp_formats.h"
#include "records/main_window/frm_main.h"
#include "records/school_db/dm_data.h"
#include "records/school_db/sample_school.h"
#include "reports/chooser/dbprint_frm.h"
#include "support_app/program_test_helpers.h"
#include "support_app/whole_program.h"
#include "support_app/scripted_ui_services.h"

namespace {
namespace letters_program_test {

using kxtest::Registry;

// Runs the whole program against a freshly unpacked sample school and works it through its real
// windows. Each test hands its steps to RunProgram, which calls them with the main window. A
// dialog runs inside the command that opens it, so its answer is queued in ui beforehand, and a
// handler may queue further answers for dialogs opened from its own dialog. Handlers copy what
// they see into locals of the test, which are mostly checked once the program has ended. SetUp and
// TearDown reset the registry file, the engine components, the desktop services and the
// program-wide state, because these outlive a single test.
class LettersProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Engine components are global to the process; finalizing them here as well as in TearDown
        // keeps a test from starting on what an earlier one left open.
        kxdb::FinalizeEngineComponents();
        ASSERT_TRUE(temp.IsValid());
        // Only the values written below may count, so settings left by another test go first.
        QFile::remove(Registry().FileName());
        dataFolder = temp.FilePath(QStringLiteral("Daten"));
        ASSERT_TRUE(kx::HasSampleSchool());
        // The school has to lie in the folder before RunProgram, since the settings below already
        // point there.
        kx::UnpackSampleSchoolInto(dataFolder);
        auto reg = Registry();
        reg.WriteString("Datei", "DO", "A");
        // Folder and database name together lead to the school: the letterhead test expects its
        // file under dataFolder plus "/Musterschule".
        reg.WriteString("Datei", "DatenordnerA", dataFolder);
        reg.WriteString("Datei", "Datenbank", QStringLiteral("Musterschule"));
        reg.WriteBool("Programm", "AutoBackup", false);
        // The fake records addresses instead of opening them. The former services are kept so that
        // TearDown can put them back.
        previousDesktop = kx::SetDesktopServices(&desktop);
    }
    void TearDown() override {
        // The fake is a member of the fixture and dies with it, so the global pointer must be
        // turned back before that.
        kx::SetDesktopServices(previousDesktop);
        kxdb::FinalizeEngineComponents();
        QFile::remove(Registry().FileName());
        kx::ProgramWide() = {};
        // A queued answer that was not used means an expected dialog did not open. Without this
        // check such a test could pass although its handler never ran.
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
    }

    // Starts the program; in its message loop the steps work the main
    // window, which then closes. The exit code.
    int RunProgram(const std::function<void(kx::TfrmMain&)>& steps) {
        return kxtest::RunWholeProgram(temp.FilePath(QStringLiteral("kladdix")), steps);
    }

    // Sends one key press per character straight to the widget. The key code is 0 and only the
    // event's text is set, so "ab" becomes two events that insert text without acting as named
    // keys. sendEvent works synchronously, so the text has been handled when this returns.
    static void Type(QWidget* widget, const QString& text) {
        widget->setFocus();
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(widget, &press);
        }
    }

    kx::PrivateTempDir temp;
    QString dataFolder;
    kx::FakeDesktopServices desktop;
    kx::DesktopServices* previousDesktop = nullptr;
    kx::ScriptedUiServices ui;
    // Declared after ui, so it is destroyed first and does not outlast the object it refers to.
    kx::ScopedUiServices uiGuard{ui};
};

TEST_F(LettersProgramTest, TheRecordEditorsMailButtonReachesTheMailProgram) {
    QString pupil;
    const int rc = RunProgram([&](kx::TfrmMain& w) {
        // Queued before the command runs, because Run does not come back until the dialog has been
        // answered.
        ui.AnswerDialog(
            [&](QDialog& d) {
                auto* address = d.findChild<QLineEdit*>(QStringLiteral("dbEmail"));
                auto* first = d.findChild<QLineEdit*>(QStringLiteral("dbVorname"));
                auto* name = d.findChild<QLineEdit*>(QStringLiteral("dbName"));
                auto* button = d.findChild<QToolButton*>(QStringLiteral("btEmail"));
                EXPECT_TRUE(address && first && name && button);
                // An EXPECT does not leave the handler, and ASSERT cannot be used in a lambda that
                // returns a value. This return keeps the lines below from using a null pointer.
                if (!(address && first && name && button)) return int(QDialog::Rejected);
                // The expected name is read from the form itself, so the test does not depend on
                // which pupil the sample school shows first.
                pupil = first->text() + QLatin1Char(' ') + name->text();
                // With the stored address selected, the first typed character replaces it;
                // otherwise the new text would be added to the old.
                address->selectAll();
                Type(address, QStringLiteral("eltern@example.org"));
                // Clicked before F9 is sent, so the mail has to take the address as it stands in
                // the field, not yet saved.
                button->click();
                QKeyEvent save(QEvent::KeyPress, Qt::Key_F9, Qt::NoModifier);
                QCoreApplication::sendEvent(address, &save);
                return int(QDialog::Accepted);
            },
            QStringLiteral("TfrmDatenblatt"));
        w.Commands().Run(QStringLiteral("btSchueler"));
    });
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(desktop.opened.size(), 1);
    const QUrl url = desktop.opened[0];
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(), QStringLiteral("eltern@example.org"));
    const QString query = url.query(QUrl::FullyDecoded);
    // Only the beginning is compared, because the body goes on after the pupil's name.
    // FullyDecoded has turned escapes such as %0D%0A back into the line break written here.
    EXPECT_TRUE(query.startsWith(QStringLiteral("subject=Post aus dem Schulbüro&body=Hallo,\r\n") + pupil))
        << query.toStdString();
}

TEST_F(LettersProgramTest, BriefkopfBearbeitenOpensTheEditorBesideTheWindowAndStoresTheLetterhead) {
    const QString letterhead = dataFolder + QStringLiteral("/Musterschule/Briefkopf.xqv");
    // Without a file from the sample school, whatever is loaded at the end must have been stored
    // by this run.
    QFile::remove(letterhead);
    QPoint windowCorner, editorCorner;
    // Starts with the failing value, so the check below also fails if the handler does not run.
    bool waitShownInside = true;
    const int rc = RunProgram([&](kx::TfrmMain& w) {
        // Makes sure the program uses the very path that was cleared above and is read back below.
        EXPECT_EQ(kx::LetterheadFileName(), letterhead);
        ui.AnswerDialog(
            [&](QDialog& d) {
                // Position and wait display are taken while the dialog is open; after Run returns
                // they could no longer be observed.
                editorCorner = d.pos();
                waitShownInside = kx::QVProg->WaitInfo() != nullptr;
                // The dialog was matched by its title, so the cast is what proves that it is the
                // letterhead editor.
                auto* form = dynamic_cast<kx::TfrmWPTextBriefkopf*>(&d);
                EXPECT_NE(form, nullptr);
                if (form == nullptr) return int(QDialog::Rejected);
                Type(form->Editor(), QStringLiteral("Grundschule Musterstadt"));
                d.findChild<QPushButton*>(QStringLiteral("btSave"))->click();
                // Passes on the result the click on the save button left, instead of forcing one.
                return d.result();
            },
            QStringLiteral("Briefkopf bearbeiten"));
        // frameGeometry includes the window frame, as pos() of the dialog does, so both corners
        // are measured alike.
        windowCorner = w.frameGeometry().topLeft();
        EXPECT_TRUE(w.Commands().Run(QStringLiteral("mnuBriefkopf")));
        EXPECT_EQ(kx::QVProg->WaitInfo(), nullptr);
    });
    EXPECT_EQ(rc, 0);
    // A window at (100, 50) must give an editor at (120, 70).
    EXPECT_EQ(editorCorner, windowCorner + QPoint(20, 20));
    EXPECT_FALSE(waitShownInside);
    kx::TWPDocument stored;
    // Reads the stored file with the program's own loader, so the check covers the written format
    // and not just the file's existence.
    ASSERT_TRUE(kx::WPLoadFile(stored, letterhead));
    EXPECT_EQ(kx::WPPlainText(stored), QStringLiteral("Grundschule Musterstadt"));
}

// The letter editor as the main window opens it: what it shows.
struct EditorSeen {
    // opened and waitShown start with the values the tests reject, so a handler that does not run
    // cannot look like a success.
    bool opened = false;
    bool waitShown = true;
    QString caption;
    QString name;
    QString text;
};

// Queues one answer for the letter editor, which copies what the editor shows into seen and closes
// it with Rejected. The handler runs later and holds seen by reference, so the caller's variable
// must live until the program run is over.
void AnswerLetterEditor(kx::ScriptedUiServices& ui, EditorSeen& seen) {
    ui.AnswerDialog(
        [&seen](QDialog& d) {
            auto* editor = dynamic_cast<kx::TfrmWPDBText*>(&d);
            EXPECT_NE(editor, nullptr);
            if (editor == nullptr) return int(QDialog::Rejected);
            seen.opened = true;
            seen.waitShown = kx::QVProg->WaitInfo() != nullptr;
            seen.caption = d.windowTitle();
            seen.name = d.findChild<QLabel*>(QStringLiteral("lbName"))->text();
            // The text is read from the document, not from the widget, so the editor's content is
            // applied to it first.
            editor->Editor()->ApplyToModel();
            seen.text = kx::WPPlainText(editor->Document());
            return int(QDialog::Rejected);
        },
        QStringLiteral("TfrmWPDBText"));
}

// Builds the line the editor should show from the table's current record: Name "Berg", Vorname
// "Bernd" and Klasse "6b" give "Berg, Bernd   6b", with three spaces before the class. The table
// holds Cp1252 text, which must be converted before it can be compared with a label.
QString CurrentPupilLine(kx::TfrmMain&) {
    const auto& t = kx::dmData().tbDaten;
    return kx::Cp1252ToQString(t.FieldByName("Name").AsString()) + QStringLiteral(", ") +
           kx::Cp1252ToQString(t.FieldByName("Vorname").AsString()) + QStringLiteral("   ") +
           kx::Cp1252ToQString(t.FieldByName("Klasse").AsString());
}

TEST_F(LettersProgramTest, BriefTextOpensTheEditorOnTheCurrentPupil) {
    EditorSeen seen;
    QString pupil;
    const int rc = RunProgram([&](kx::TfrmMain& w) {
        // Taken before the command, so it names the record that is current when the editor is
        // asked for.
        pupil = CurrentPupilLine(w);
        AnswerLetterEditor(ui, seen);
        EXPECT_TRUE(w.Commands().Run(QStringLiteral("btBriefText")));
        EXPECT_EQ(kx::QVProg->WaitInfo(), nullptr);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(seen.opened);
    EXPECT_FALSE(seen.waitShown);
    EXPECT_EQ(seen.caption, QStringLiteral("Briefe und Drucksachen [neuer Text]"));
    // The separators are part of the line in any case, so this shows that the steps ran.
    EXPECT_FALSE(pupil.isEmpty());
    EXPECT_EQ(seen.name, pupil);
    EXPECT_TRUE(seen.text.trimmed().isEmpty()) << "an empty sheet";
}

// Two dialogs follow each other here, the chooser and then the letter editor, and their answers
// are queued in that order before the one command that leads to both.
TEST_F(LettersProgramTest, TheChoosersElternbriefOpensTheSampleLetterMergedForTheCurrentPupil) {
    EditorSeen seen;
    QString pupil, firstName;
    const int rc = RunProgram([&](kx::TfrmMain& w) {
        pupil = CurrentPupilLine(w);
        firstName = kx::Cp1252ToQString(kx::dmData().tbDaten.FieldByName("Vorname").AsString());
        ui.AnswerDialog(
            [](QDialog& d) {
                // A cast to a reference throws on a wrong class, so no null check follows.
                auto& chooser = dynamic_cast<kx::TDBPrintFRM&>(d);
                auto* tree = d.findChild<QTreeWidget*>(QStringLiteral("tvFormu"));
                // Compares the visible text of the node; if several nodes carried it, the last one
                // would stay selected.
                for (QTreeWidgetItem* node : chooser.Nodes())
                    if (node->text(0) == QLatin1String("Elternbrief")) tree->setCurrentItem(node);
                d.findChild<QPushButton*>(QStringLiteral("btPrint"))->click();
                return d.result();
            },
            QStringLiteral("TDBPrintFRM"));
        AnswerLetterEditor(ui, seen);
        EXPECT_TRUE(w.Commands().Run(QStringLiteral("btDrucken")));
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(seen.opened);
    EXPECT_EQ(seen.name, pupil);
    EXPECT_TRUE(seen.text.contains(QStringLiteral("Einladung zum Elternsprechtag"))) << seen.text.toStdString();
    // The first name comes from the current record, so finding it in the text shows that the merge
    // used this pupil.
    EXPECT_TRUE(seen.text.contains(firstName)) << seen.text.toStdString();
    EXPECT_FALSE(seen.text.contains(QStringLiteral("Vorname"))) << "every field merged";
}

// The heights of the words of a PDF (pdftotext -bbox), first occurrence each.
QMap<QString, double> WordHeights(const QString& pdf) {
    QProcess p;
    // The final "-" makes pdftotext write to standard output, so no second file is needed.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    QMap<QString, double> out;
    // Also taken when pdftotext cannot be started. The empty map then fails the caller's check
    // that the words are present.
    if (!p.waitForFinished(30000)) return out;
    // Group 1 is the upper edge, group 2 the lower edge and group 3 the word.
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"[0-9.]+\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    for (auto it = word.globalMatch(QString::fromUtf8(p.readAllStandardOutput())); it.hasNext();) {
        const auto m = it.next();
        // Height is yMax minus yMin: 70.5 and 84.3 give 13.8. Later occurrences of a word do not
        // replace the first.
        if (!out.contains(m.captured(3))) out[m.captured(3)] = m.captured(2).toDouble() - m.captured(1).toDouble();
    }
    return out;
}

// The letter printed for the current pupil into the PDF file, through the
// print dialog of the system's printer service.
void PrintLetterToPdf(kx::ScriptedUiServices& ui, kx::TfrmWPDBText& e, const QString& pdf) {
    // Both answers must be waiting before the action is triggered: first the program's own print
    // dialog, then Qt's.
    ui.AnswerDialog(
        [](QDialog& d) {
            d.findChild<QRadioButton*>(QStringLiteral("rbAktuell"))->setChecked(true);
            return int(QDialog::Accepted);
        },
        QStringLiteral("TfrmWPDBTextPrint"));
    ui.AnswerDialog(
        [pdf](QDialog& d) {
            auto* dialog = dynamic_cast<QPrintDialog*>(&d);
            EXPECT_NE(dialog, nullptr);
            if (dialog == nullptr) return int(QDialog::Rejected);
            // With PDF output and a file name the printer writes a file, so no real printer
            // receives the letter.
            dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
            dialog->printer()->setOutputFileName(pdf);
            return int(QDialog::Accepted);
        },
        QString());
    // The action is looked up by its menu text, including the "&" of the shortcut letter.
    e.Action(QStringLiteral("&Drucken..."))->trigger();
}

// A secretary's letter on the sample school: typed with a bold word (Ctrl+B),
// printed, filed into the pupil file; opened again from the document
// management and printed again. Both times the bold word stands as high as
// the plain word beside it.
TEST_F(LettersProgramTest, ABoldWordOfAFiledLetterPrintsAtThePlainTextsHeightWhenOpenedAgain) {
    // Separate files keep both printouts, so each can be measured after the run.
    const QString typed = temp.FilePath(QStringLiteral("getippt.pdf"));
    const QString reopened = temp.FilePath(QStringLiteral("wieder.pdf"));
    const QString title = QStringLiteral("Sportfest-Brief");
    bool filed = false, shownAgain = false;
    const int rc = RunProgram([&](kx::TfrmMain& w) {
        ui.AnswerDialog(
            [&](QDialog& d) {
                auto* e = dynamic_cast<kx::TfrmWPDBText*>(&d);
                EXPECT_NE(e, nullptr);
                if (e == nullptr) return int(QDialog::Rejected);
                Type(e->Editor(), QStringLiteral("Einladung Sportfest Schulhof"));
                // find returns a cursor that selects the word; setting it on the editor limits the
                // bold action to "Sportfest".
                const QTextCursor word = e->Editor()->document()->find(QStringLiteral("Sportfest"));
                e->Editor()->setTextCursor(word);
                QAction* bold = e->Action(QStringLiteral("&Fett"));
                EXPECT_EQ(bold->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_B));
                bold->trigger();
                PrintLetterToPdf(ui, *e, typed);
                // Queued only now, after printing has used up its own two answers and just before
                // the click that opens the entry dialog.
                ui.AnswerDialog(
                    [&](QDialog& entry) {
                        entry.findChild<QLineEdit*>(QStringLiteral("edTitel"))->setText(title);
                        filed = true;
                        return int(QDialog::Accepted);
                    },
                    QStringLiteral("TfrmAkteEintrag"));
                d.findChild<QToolButton*>(QStringLiteral("btSaveDB"))->click();
                // The letter was already filed by the click, so the editor can be left with
                // Rejected.
                return int(QDialog::Rejected);
            },
            QStringLiteral("TfrmWPDBText"));
        EXPECT_TRUE(w.Commands().Run(QStringLiteral("btBriefText")));
        // Opened again from the document management.
        ui.AnswerDialog(
            [&](QDialog& d) {
                auto* grid = d.findChild<QTableWidget*>(QStringLiteral("sgDokumente"));
                EXPECT_NE(grid, nullptr);
                if (grid == nullptr) return int(QDialog::Rejected);
                // Looks through all cells for the exact title, so the test does not depend on the
                // column that holds it.
                for (int r = 0; r < grid->rowCount(); ++r)
                    for (int c = 0; c < grid->columnCount(); ++c)
                        if (grid->item(r, c) != nullptr && grid->item(r, c)->text() == title) grid->setCurrentCell(r, c);
                // currentRow is -1 as long as the grid has no current cell.
                EXPECT_GE(grid->currentRow(), 0) << "the filed letter is listed";
                // Nested, because the editor opens from within the document management when
                // btAnzeigen is clicked.
                ui.AnswerDialog(
                    [&](QDialog& editor) {
                        auto* e = dynamic_cast<kx::TfrmWPDBText*>(&editor);
                        EXPECT_NE(e, nullptr);
                        if (e == nullptr) return int(QDialog::Rejected);
                        shownAgain = e->Editor()->toPlainText().contains(QStringLiteral("Einladung Sportfest Schulhof"));
                        PrintLetterToPdf(ui, *e, reopened);
                        return int(QDialog::Rejected);
                    },
                    QStringLiteral("TfrmWPDBText"));
                d.findChild<QPushButton*>(QStringLiteral("btAnzeigen"))->click();
                return int(QDialog::Rejected);
            },
            QStringLiteral("TfrmDokumentenverwaltung"));
        EXPECT_TRUE(w.Commands().Run(QStringLiteral("btAkten")));
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(filed);
    EXPECT_TRUE(shownAgain);
    for (const QString& pdf : {typed, reopened}) {
        SCOPED_TRACE(pdf.toStdString());
        const QMap<QString, double> h = WordHeights(pdf);
        // A missing word would read as 0 from the map and spoil the division below, so the test
        // stops here.
        ASSERT_TRUE(h.contains(QStringLiteral("Sportfest")) && h.contains(QStringLiteral("Einladung")));
        EXPECT_GT(h[QStringLiteral("Einladung")], 5.0) << "plain text at a letter's size";
        // Allows 5 percent either way: beside a plain word 13.8 high, the bold one may measure
        // about 13.1 to 14.5.
        EXPECT_NEAR(h[QStringLiteral("Sportfest")] / h[QStringLiteral("Einladung")], 1.0, 0.05)
            << h[QStringLiteral("Sportfest")] << " beside " << h[QStringLiteral("Einladung")];
    }
}

}  // namespace letters_program_test
}  // namespace
