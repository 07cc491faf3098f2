// The template form editor: the form-field names it offers, saving under
// another name with the type of the current file, the question before a
// changed form is left, the keys it handles itself, the choice texts'
// pop-up, the print area of the current printer on the screen; and the
// main window's "Briefe und Drucksachen bearbeiten..." reaching it through
// the template collection.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QMenu>
#include <QPushButton>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "app/program_entry.h"
#include "core/program/qvprog.h"
#include "core/settings/program_settings.h"
#include "documents/letters/form_editor_control.h"
#include "documents/letters/form_tools.h"
#include "documents/letters/frm_qvwp_formular_edit.h"
#include "engine/components/engine_component.h"
#include "platform/reports/printer_service.h"
#include "platform/system/private_temp.h"
#include "platform/wordproc/wp_document.h"
#include "platform/wordproc/wp_formats.h"
#include "records/main_window/frm_main.h"
#include "records/school_db/sample_school.h"
#include "support_app/program_test_helpers.h"
#include "support_app/scripted_ui_services.h"
#include "support_app/whole_program.h"

namespace {
namespace form_editor_test {

using kx::TWPDocument;
using kx::TWPParagraph;

// Appends a pair the way the document stores it: an opener object, the inner text, a closer
// object. Objects sit in p.objects, and a placeholder character in p.chars refers to each by
// index. On an empty paragraph the inner text "B" gives three characters: object 0, the letter,
// object 1.
void AddPair(TWPParagraph& p, int type, const QString& name, int pair, const QString& inner, const QString& source = {}) {
    kx::TWPTextObject open;
    open.type = type;
    open.mode = kx::WPOBJMODE_Pairwise | kx::WPOBJMODE_Opening;
    open.name = name;
    open.source = source;
    open.pairNumber = pair;
    // The closer is copied from the finished opener, so type, name, source and pair number agree,
    // and the mode alone tells the two ends apart. A field set on the opener after this line would
    // be missing from the closer.
    kx::TWPTextObject close = open;
    close.mode = kx::WPOBJMODE_Pairwise | kx::WPOBJMODE_Closing;
    p.objects.push_back(open);
    // The object has to be pushed before its character, because size() - 1 is its index only then.
    p.chars.push_back({1, 0, false, static_cast<int>(p.objects.size() - 1)});
    p.AppendText(inner, 0);
    p.objects.push_back(close);
    p.chars.push_back({1, 0, false, static_cast<int>(p.objects.size() - 1)});
}

class FormEditorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp.IsValid()); }
    void TearDown() override {
        // A test also fails here when the script recorded a failure or when a queued answer was
        // never used, so an expected dialog that did not open is noticed without a check in the
        // test itself.
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
        EXPECT_EQ(ui.PendingAnswers(), 0u);
    }

    // A failed save is recorded but does not stop the test, and the path is returned either way.
    QString Write(const QString& name, const TWPDocument& doc) {
        const QString path = temp.FilePath(name);
        EXPECT_TRUE(kx::WPSaveFile(doc, path));
        return path;
    }
    QString WriteText(const QString& name, const QString& text) {
        TWPDocument doc;
        doc.AddParagraph(kx::WPPAR_P)->AppendText(text, 0);
        return Write(name, doc);
    }

    // Sends a key press without a release, straight to the widget and synchronously, so its effect
    // can be checked as soon as the call returns. The text argument is what an ordinary key would
    // insert.
    static void Key(QWidget* w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(w, &press);
    }

    kx::PrivateTempDir temp;
    kx::ScriptedUiServices ui;
    // Declared after ui because it is built from a reference to it. Members are destroyed in
    // reverse order, so the guard goes first and never refers to a dead script.
    kx::ScopedUiServices guard{ui};
};

// The template holds three merge fields, but two names are expected in the list: SNR@schueler is
// left out. The order is that of the document, body first and then footer.
TEST_F(FormEditorTest, TheFormFieldWindowOffersTheFormFieldNamesOfTheTemplate) {
    TWPDocument doc;
    TWPParagraph* p = doc.AddParagraph(kx::WPPAR_P);
    AddPair(*p, kx::WPOBJ_MergeField, QStringLiteral("Text_Bemerkungen@zeugnis"), 1, QStringLiteral("B"));
    AddPair(*p, kx::WPOBJ_MergeField, QStringLiteral("SNR@schueler"), 2, QStringLiteral("S"));
    // This field lives in a footer element and not in the body, so the list is complete only if
    // the search for names goes beyond the body paragraphs.
    TWPParagraph* footer = doc.AddElement(kx::TWPElementKind::Footer, kx::TWPRange::OnAllPages)->AddParagraph();
    AddPair(*footer, kx::WPOBJ_MergeField, QStringLiteral("Text_Sozialverhalten@zeugnis"), 3, QStringLiteral("V"));
    const QString file = Write(QStringLiteral("Zeugnis.wjz"), doc);

    QStringList offered;
    QString caption;
    // This only queues the steps. They run while EditTemplateFile below shows the form, and the
    // returned number becomes the dialog's result. Locals are captured by reference, so what was
    // seen can be checked after the form has closed.
    ui.AnswerDialog(
        [&](QDialog& d) {
            caption = d.windowTitle();
            d.findChild<QToolButton*>(QStringLiteral("btFormularfeld"))->click();
            auto* window = d.findChild<QDialog*>(QStringLiteral("TfrmWPFormularfeld"));
            // ASSERT_NE would not compile in a lambda that returns int, so the failure is recorded
            // with EXPECT_NE and a null window is left by hand before it is used.
            EXPECT_NE(window, nullptr);
            if (window == nullptr) return int(QDialog::Rejected);
            auto* names = window->findChild<QComboBox*>(QStringLiteral("cbFeldname"));
            for (int i = 0; i < names->count(); ++i) offered << names->itemText(i);
            EXPECT_EQ(names->currentText(), QString());
            return int(QDialog::Rejected);
        },
        QStringLiteral("TfrmQVWPFormularEdit"));
    kx::TfrmQVWPFormularEdit form;
    // The scripted steps end the dialog with Rejected, and that is expected to come back as false.
    EXPECT_FALSE(form.EditTemplateFile(file, temp.Path()));
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Text_Bemerkungen@zeugnis"), QStringLiteral("Text_Sozialverhalten@zeugnis")}));
    EXPECT_EQ(caption, QStringLiteral("Formular bearbeiten  [Zeugnis.wjz]"));
}

// The user types "Kopie" without an extension in each case. "Liste.WJL" must select filter 7 and
// end as "Kopie.wjl", so the type is recognised in upper case and the extension added in lower
// case; a new form falls back to filter 1 and .xqt.
TEST_F(FormEditorTest, SaveAsOffersTheTypeOfTheCurrentFileAndAddsItsExtension) {
    const struct {
        const char* file;  // empty: a new form
        int index;
        const char* savedAs;
        const char* begins;  // the saved file's start
    } cases[] = {
        {"Liste.WJL", 7, "Kopie.wjl", "<!KxText_Format"},
        {"Brief.rtf", 3, "Kopie.rtf", "{\\rtf"},
        {"", 1, "Kopie.xqt", "<!KxText_Format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.savedAs);
        const QString target = temp.FilePath(QStringLiteral("Ablage"));
        // The cases share one folder name, so it is emptied first and the file found later can
        // only come from the current case.
        QDir(target).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(target));
        kx::TfrmQVWPFormularEdit form;
        QString source;
        if (*c.file) {
            source = WriteText(QString::fromLatin1(c.file), QStringLiteral("Klassenliste"));
            form.LoadFile(source);
        } else {
            // Without a loaded file the form has no folder of its own, so the save dialog must
            // start in InitialFolder. source stays empty in this branch.
            form.InitialFolder = target;
        }
        ui.AnswerSaveFile(target + QStringLiteral("/Kopie"));
        form.Command(QStringLiteral("mnuSpeichernUnter"))->trigger();
        EXPECT_EQ(form.LastSaveFilterIndex(), c.index);
        const auto calls = ui.CallsOf(kx::UiCallKind::SaveFile);
        ASSERT_FALSE(calls.empty());
        // The script lives through the whole loop and keeps the calls of earlier cases, so the
        // last one belongs to this case.
        EXPECT_EQ(calls.back().caption, QStringLiteral("Formulardatei speichern unter"));
        EXPECT_EQ(calls.back().folder, *c.file ? source : target + QStringLiteral("/*.xqt"));
        const QString saved = target + QLatin1Char('/') + QString::fromLatin1(c.savedAs);
        QFile f(saved);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << saved.toStdString();
        EXPECT_TRUE(f.readAll().contains(c.begins));
        // Saving under another name moves the form to the new file: it takes over the name with
        // the added extension and counts as unchanged.
        EXPECT_EQ(form.FileName(), saved);
        EXPECT_FALSE(form.Modified());
    }
}

// The new-form command runs four times against one typed change. The answers are cancel (103),
// save as a new form (100) with its file dialog cancelled, and replace (101); the fourth run finds
// nothing changed and must not ask.
TEST_F(FormEditorTest, AChangedFormAsksBeforeItIsLeftAndCancelKeepsIt) {
    const QString file = WriteText(QStringLiteral("Brief.xqv"), QStringLiteral("Alt"));
    kx::TfrmQVWPFormularEdit form;
    form.LoadFile(file);
    form.Editor()->setFocus();
    QTextCursor c = form.Editor()->textCursor();
    c.movePosition(QTextCursor::End);
    // textCursor() returns a copy, so moving it has no effect until it is set back. With the caret
    // at the end the typed letter turns "Alt" into "AltX", which the file is checked for below.
    form.Editor()->setTextCursor(c);
    Key(form.Editor(), Qt::Key_X, Qt::NoModifier, QStringLiteral("X"));
    ASSERT_TRUE(form.Modified());

    // "Abbrechen" stays on the changes, "Vorhandenes Formular ersetzen"
    // saves them and goes on to a new form.
    ui.AnswerTaskDialog(103, QStringLiteral("Änderungen an der Formulardatei speichern?"));
    form.Command(QStringLiteral("mnuNeu"))->trigger();
    EXPECT_EQ(form.FileName(), file);
    EXPECT_TRUE(form.Modified());
    // A save as a new form that is cancelled stays on the changes too.
    ui.AnswerTaskDialog(100, QStringLiteral("Änderungen an der Formulardatei speichern?"));
    // Answer 100 leads on to the file dialog, so two answers are queued for one command. The empty
    // name stands for the cancelled dialog.
    ui.AnswerSaveFile(QString());
    form.Command(QStringLiteral("mnuNeu"))->trigger();
    EXPECT_EQ(form.FileName(), file);
    EXPECT_TRUE(form.Modified());
    ui.AnswerTaskDialog(101, QStringLiteral("Änderungen an der Formulardatei speichern?"));
    form.Command(QStringLiteral("mnuNeu"))->trigger();
    EXPECT_EQ(form.FileName(), QString());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Formular bearbeiten [Neu]"));
    TWPDocument stored;
    // Reads the file from disk again, since the form has already gone on to an empty document and
    // can no longer show what was saved.
    ASSERT_TRUE(kx::WPLoadFile(stored, file));
    EXPECT_EQ(kx::WPPlainText(stored), QStringLiteral("AltX"));
    // An unchanged form is left without a question.
    form.Command(QStringLiteral("mnuNeu"))->trigger();
    // Three questions for four commands: 103, 100 and 101. The file dialog is recorded under
    // another kind and does not count here.
    EXPECT_EQ(ui.CallsOf(kx::UiCallKind::TaskDialog).size(), 3u);
}

TEST_F(FormEditorTest, AMissingFileIsReportedAndLeavesAnEmptyEditor) {
    kx::TfrmQVWPFormularEdit form;
    // The message must be answered from the script, because LoadFile shows it before returning.
    // Afterwards the form holds no name, not the path that could not be loaded.
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Formular nicht vorhanden"));
    form.LoadFile(temp.FilePath(QStringLiteral("Elternbrief.xqv")));
    EXPECT_EQ(kx::WPPlainText(form.Document()), QString());
    EXPECT_EQ(form.FileName(), QString());
}

// "Hallo" stays selected while the keys are sent, so a Tab that reached the text would replace the
// word and not just add a character. The plain text at the end shows that neither Tab nor the
// control character of Ctrl+B got in.
TEST_F(FormEditorTest, TabInsertsNothingAndCtrlBMakesTheSelectionBold) {
    const QString file = WriteText(QStringLiteral("Brief.xqv"), QStringLiteral("Hallo Welt"));
    kx::TfrmQVWPFormularEdit form;
    form.LoadFile(file);
    kx::TFormEditorControl* editor = form.Editor();
    QTextCursor c = editor->textCursor();
    c.setPosition(0);
    c.setPosition(5, QTextCursor::KeepAnchor);
    editor->setTextCursor(c);
    Key(editor, Qt::Key_B, Qt::ControlModifier, QString(QChar(2)));
    Key(editor, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    Key(editor, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    // Typing and formatting happen in the editor's own text document. They have to be carried into
    // the model before form.Document() is read.
    editor->ApplyToModel();
    EXPECT_EQ(kx::WPPlainText(form.Document()), QStringLiteral("Hallo Welt"));
    const TWPParagraph& p = *form.Document().body.front();
    // In "Hallo Welt" character 0 is the selected "H" and character 6 the "W" behind the
    // selection, so bold must apply to the first and not to the second.
    EXPECT_TRUE(kx::WPResolveCharStyle(form.Document(), &p, p.chars[0].charSet).bold);
    EXPECT_FALSE(kx::WPResolveCharStyle(form.Document(), &p, p.chars[6].charSet).bold);
}

TEST_F(FormEditorTest, ClickingAChoiceTextOffersItsChoicesAndAChoiceReplacesTheText) {
    TWPDocument doc;
    TWPParagraph* p = doc.AddParagraph(kx::WPPAR_P);
    p->AppendText(QStringLiteral("Gruß: "), 0);
    // The choices are a comma-separated list in the object's source. Quotation marks enclose an
    // entry with a blank and are not part of it: "Moin Moin" gives one menu item without them.
    AddPair(*p, kx::WPOBJ_Hyperlink, QString(), 1, QStringLiteral("Guten Tag"), QStringLiteral("Hallo,Tach,\"Moin Moin\""));
    const QString file = Write(QStringLiteral("Gruss.xqv"), doc);
    kx::TfrmQVWPFormularEdit form;
    form.LoadFile(file);
    kx::TFormEditorControl* editor = form.Editor();
    // "Gruß: " fills positions 0 to 5 and the choice text follows, so 2 lies in plain text and 9
    // inside "Guten Tag". The result tells whether the press hit a choice text.
    EXPECT_FALSE(editor->PressAt(2));  // on "Gruß"
    ASSERT_TRUE(editor->PressAt(9));   // on "Guten Tag"
    EXPECT_EQ(editor->ChoiceMenu(), nullptr);  // only after 100 ms
    // The menu comes from a timer, which fires only while events are processed; a plain sleep
    // would never show it. 300 ms leaves room beyond the 100 ms delay.
    QEventLoop loop;
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    QMenu* menu = editor->ChoiceMenu();
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction* a : menu->actions()) items << a->text();
    EXPECT_EQ(items, (QStringList{QStringLiteral("Hallo"), QStringLiteral("Tach"), QStringLiteral("Moin Moin")}));
    // Triggering the action picks the third choice without a mouse. The pop-up is not closed by
    // that, so it is hidden by hand.
    menu->actions().at(2)->trigger();
    menu->hide();
    editor->ApplyToModel();
    EXPECT_EQ(kx::WPPlainText(form.Document()), QStringLiteral("Gruß: Moin Moin"));
    EXPECT_TRUE(form.Modified());
}

// Mouse positions are worked out from the laid-out text, so the form has to be sized, shown and
// its events processed before a coordinate is taken. Clicks and moves then go to the viewport,
// which is what those coordinates refer to.
TEST_F(FormEditorTest, ACheckBoxIsClickedWhereItIsDrawnAndTheHintPanelNamesWhatTheMouseIsOver) {
    TWPDocument doc;
    TWPParagraph* p = doc.AddParagraph(kx::WPPAR_P);
    p->AppendText(QStringLiteral("Name: "), 0);
    AddPair(*p, kx::WPOBJ_MergeField, QStringLiteral("Name@schueler"), 1, QStringLiteral("Name@schueler"));
    p->AppendText(QStringLiteral(" frei: "), 0);
    // A check box is one single object with one placeholder character, unlike the field before it,
    // which is an opener and a closer around its shown text.
    kx::TWPTextObject box;
    box.type = kx::WPOBJ_TextObject;
    box.name = QStringLiteral("FORMCHECKBOX");
    box.source = QStringLiteral("_Check");
    box.params = QStringLiteral("on");
    p->objects.push_back(box);
    p->chars.push_back({1, 0, false, static_cast<int>(p->objects.size() - 1)});
    p->AppendText(QStringLiteral(" Ende"), 0);
    const QString file = Write(QStringLiteral("Box.xqv"), doc);
    kx::TfrmQVWPFormularEdit form;
    form.LoadFile(file);
    form.resize(1000, 700);
    form.show();
    QCoreApplication::processEvents();
    kx::TFormEditorControl* editor = form.Editor();
    int at = -1;
    // Searches for the box by name, so the test does not depend on how many positions the field in
    // front of it takes. If it is missing, at stays -1 and the next check stops the test.
    for (int i = 0; i < editor->document()->characterCount() && at < 0; ++i)
        if (editor->ObjectAt(i) != nullptr && editor->ObjectAt(i)->name == QLatin1String("FORMCHECKBOX")) at = i;
    ASSERT_GE(at, 0);
    // Takes the point halfway between the caret positions before and after one character. This
    // holds only while both lie on the same line, which the wide form ensures for this short text.
    const auto middle = [&](int position) {
        QTextCursor a(editor->document()), b(editor->document());
        a.setPosition(position);
        b.setPosition(position + 1);
        return QPoint((editor->cursorRect(a).x() + editor->cursorRect(b).x()) / 2, editor->cursorRect(a).center().y());
    };
    // "on" shows the empty box but counts as checked: the click turns it "off".
    EXPECT_EQ(editor->ObjectText(at), QStringLiteral("\u2610"));
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, middle(at));
    editor->ApplyToModel();
    // The box was added after the two ends of the field, so it is the last object of the
    // paragraph.
    EXPECT_EQ(form.Document().body.front()->objects.back().params, QStringLiteral("off"));
    EXPECT_TRUE(form.Modified());

    auto* hint = form.findChild<QLabel*>(QStringLiteral("sbFeld"));
    ASSERT_NE(hint, nullptr);
    // Builds a move with no button held, so it counts as hovering and not as dragging. Local and
    // global positions are made from the same point.
    const auto move = [&](const QPoint& to) {
        QMouseEvent event(QEvent::MouseMove, QPointF(to), QPointF(editor->viewport()->mapToGlobal(to)), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(editor->viewport(), &event);
    };
    move(middle(at));
    EXPECT_EQ(hint->text(), QStringLiteral("Maus über Datenfeld  FORMCHECKBOX"));
    move(middle(9));  // inside the field's shown name
    EXPECT_EQ(hint->text(), QStringLiteral("Maus über Datenfeld  Name@schueler"));
    move(middle(1));
    EXPECT_EQ(hint->text(), QString());
    QTextCursor c(editor->document());
    c.setPosition(9);
    // The same label serves mouse and caret. Placing the caret in the field must change its
    // wording without any mouse event.
    editor->setTextCursor(c);
    EXPECT_EQ(hint->text(), QStringLiteral("Cursor in Datenfeld  Name@schueler"));
    // The click has changed the form and no answer is queued for the question about changes, so
    // the change flag is cleared before the form goes away.
    form.Editor()->document()->setModified(false);
}

// The page is 210 by 297 mm with 5 mm margins on three sides. A bottom margin of 30 mm must bring
// up the label with the printer's name, one of 2 mm must not, and the printer and PDF targets
// never get it.
TEST_F(FormEditorTest, ThePrintAreaOfAPrinterWithALargeBottomMarginIsFramedOnTheScreenOnly) {
    const struct {
        double bottomMm;
        bool framed;
    } cases[] = {{30, true}, {2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bottomMm);
        kx::reports::FakePrinterService printers(temp.FilePath(QStringLiteral("jobs")));
        printers.AddPrinter({QStringLiteral("Etikettendrucker"), QSizeF(210, 297), QMarginsF(5, 5, 5, c.bottomMm)});
        printers.SetSystemDefaultPrinter(QStringLiteral("Etikettendrucker"));
        // The service must be in place before the form is created. Declared in this order, the
        // form is destroyed first, then the scope, then the fake printers.
        kx::reports::ScopedPrinterService scope(printers);
        kx::TfrmQVWPFormularEdit form;
        // Joins the text items and ignores the other kinds, so an empty result means that no label
        // is drawn.
        auto label = [](const std::vector<kx::TWatermarkItem>& items) {
            QString out;
            for (const kx::TWatermarkItem& item : items)
                if (item.kind == kx::TWatermarkItem::Text) out += item.text;
            return out;
        };
        const QString screen = label(form.Editor()->DecorationItems(kx::TWPPaintTarget::Screen, 96));
        EXPECT_EQ(screen, c.framed ? QStringLiteral("Druckbereich: Etikettendrucker") : QString());
        EXPECT_EQ(label(form.Editor()->DecorationItems(kx::TWPPaintTarget::Printer, 300)), QString());
        EXPECT_EQ(label(form.Editor()->DecorationItems(kx::TWPPaintTarget::Pdf, 300)), QString());
    }
}

// ---- the main window's command -----------------------------------------------------------------

class FormEditorCommandTest : public ::testing::Test {
protected:
    // Prepares a whole program start: engine components are shut down, the old settings file is
    // removed, and the sample school is unpacked before the settings that point to its folder are
    // written.
    void SetUp() override {
        kxdb::FinalizeEngineComponents();
        ASSERT_TRUE(temp.IsValid());
        QFile::remove(kxtest::Registry().FileName());
        dataFolder = temp.FilePath(QStringLiteral("Daten"));
        ASSERT_TRUE(kx::HasSampleSchool());
        kx::UnpackSampleSchoolInto(dataFolder);
        auto reg = kxtest::Registry();
        reg.WriteString("Datei", "DO", "A");
        reg.WriteString("Datei", "DatenordnerA", dataFolder);
        reg.WriteString("Datei", "Datenbank", QStringLiteral("Musterschule"));
        reg.WriteBool("Programm", "AutoBackup", false);
    }
    void TearDown() override {
        // Runs while the members still exist, so the script and the temporary folder are available
        // during the shutdown. The program-wide state is reset to its defaults, otherwise the next
        // test would start with this one's.
        kxdb::FinalizeEngineComponents();
        QFile::remove(kxtest::Registry().FileName());
        kx::ProgramWide() = {};
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
    }

    kx::PrivateTempDir temp;
    QString dataFolder;
    kx::ScriptedUiServices ui;
    kx::ScopedUiServices uiGuard{ui};
};

// The callback runs inside the started program with its main window. Results are kept in outer
// variables and checked after the program has ended; an ASSERT in the callback leaves only the
// callback, not the test.
TEST_F(FormEditorCommandTest, BriefeUndDrucksachenBearbeitenOpensTheChosenTemplateInTheFormEditor) {
    QString root, template_, editedFile, initialFolder;
    bool letterheadHidden = false;
    const int rc = kxtest::RunWholeProgram(temp.FilePath(QStringLiteral("kladdix")), [&](kx::TfrmMain& w) {
        root = kx::QVProg->GetFormsFolder();
        // The forms folder may come with or without a final slash. Adding one only where it is
        // missing keeps root comparable with the form's InitialFolder below, which is expected to
        // end in a slash too.
        if (!root.endsWith(QLatin1Char('/'))) root += QLatin1Char('/');
        root += QStringLiteral("Briefe und Drucksachen/");
        template_ = root + QStringLiteral("Probe.Elternbrief.xqv");
        ASSERT_TRUE(QDir().mkpath(root));
        TWPDocument doc;
        doc.AddParagraph(kx::WPPAR_P)->AppendText(QStringLiteral("Liebe Eltern"), 0);
        ASSERT_TRUE(kx::WPSaveFile(doc, template_));
        ui.AnswerDialog(
            [&](QDialog& d) {
                auto* tree = d.findChild<QTreeWidget*>(QStringLiteral("tvFormulare"));
                letterheadHidden = d.findChild<QWidget*>(QStringLiteral("cbFormularkopf"))->isHidden();
                // The collection lists the template without ".xqv" but keeps the dot inside its
                // name.
                const auto found = tree->findItems(QStringLiteral("Probe.Elternbrief"), Qt::MatchExactly);
                EXPECT_EQ(found.size(), 1);
                if (found.isEmpty()) return int(QDialog::Rejected);
                tree->setCurrentItem(found.front());
                d.findChild<QPushButton*>(QStringLiteral("btOK"))->click();
                // Returns the result the OK button has set and does not assume Accepted, so an OK
                // that is refused is passed on as such.
                return d.result();
            },
            QStringLiteral("TfrmWPTextFormularsammlung"));
        ui.AnswerDialog(
            [&](QDialog& d) {
                // The cast to a reference throws if the dialog is of another class, so the values
                // below are read only from the real form editor.
                auto& form = dynamic_cast<kx::TfrmQVWPFormularEdit&>(d);
                editedFile = form.FileName();
                initialFolder = form.InitialFolder;
                return int(QDialog::Rejected);
            },
            QStringLiteral("TfrmQVWPFormularEdit"));
        // Both dialogs open within this call, the collection first and the form editor after its
        // OK, so their answers had to be queued before.
        EXPECT_TRUE(w.Commands().Run(QStringLiteral("mnuBriefe")));
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(letterheadHidden);
    EXPECT_EQ(editedFile, QFileInfo(template_).absoluteFilePath());
    EXPECT_EQ(initialFolder, root);
}

}  // namespace form_editor_test
}  // namespace
