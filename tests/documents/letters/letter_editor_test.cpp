// The letter editor on a school of three pupils, opened through the
// letters' services as the main window and the record editor open it: the
// sample letters merged pupil by pupil, serial printing into the fake
// printer, saving as RTF and text, filing into the pupil file, form mode,
// missing templates, smart quotes and the PDF handed to the mail program.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTextBlock>
#include <QToolBar>
#include <QToolButton>
#include <functional>

#include "core/domain/qvschueler.h"
#include "core/domain/qvschule.h"
#include "documents/letters/frm_wp_db_text.h"
#include "documents/letters/letter_editor.h"
#include "documents/letters/letter_editor_tools.h"
#include "documents/letters/program_letter_services.h"
#include "documents/letters/qv_brief.h"
#include "documents/letters/spell_check.h"
#include "documents/pupil_file/pupil_file.h"
#include "platform/reports/printer_service.h"
#include "platform/system/desktop.h"
#include "platform/wordproc/wp_editor.h"
#include "platform/wordproc/wp_formats.h"
#include "platform/wordproc/wp_ruler.h"
#include "records/dm_data_fixture.h"
#include "support_app/program_test_helpers.h"
#include "support_app/test_dictionary.h"

namespace {
namespace letter_editor_test {

using kx::TfrmWPDBText;
using kxtest::Day;

// The path is put together at build time from the KX_TEST_SOURCE_DIR macro and the literal after
// it, so the tests need the source tree in place when they run. The editor does not work on this
// folder itself: SetUp copies it into the test's temporary folder, and the tests open and add
// templates there.
const QString kSamples = QStringLiteral(KX_TEST_SOURCE_DIR "/../resources/musterformulare/Briefe und Drucksachen");

// Copies a folder tree.
void CopyTree(const QString& from, const QString& to) {
    // mkpath also makes missing parents and succeeds when the folder is already there. It has to
    // come before the loop, because QFile::copy creates no folders, and each recursive call makes
    // its own subfolder this way.
    QDir().mkpath(to);
    const QDir source(from);
    // Without NoDotAndDotDot the list would hold "." and "..", and the recursion would run into
    // the folder itself and its parent without end.
    for (const QFileInfo& info : source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to + QLatin1Char('/') + info.fileName();
        // A folder is walked by calling the function again, so the target gets the same tree.
        // QFile::copy refuses to overwrite an existing file, which is why the target has to start
        // out without these names.
        if (info.isDir())
            CopyTree(info.filePath(), target);
        else
            QFile::copy(info.filePath(), target);
    }
}

// Runs an external program and gives back what it wrote to standard output, read as UTF-8. A
// program that cannot be started or does not end in time gives an empty text instead of an error.
// A check that some word is absent would pass on that empty text, so callers pair it with a check
// that another word is present.
QString RunTool(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    // The limit is in milliseconds, so a hanging tool costs at most 30 seconds. waitForFinished is
    // also false when the program could not be started.
    if (!p.waitForFinished(30000)) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The "-" as output name makes pdftotext write to standard output, which is what RunTool collects;
// without it the text would go into a file beside the PDF.
QString PdfText(const QString& file) { return RunTool(QStringLiteral("pdftotext"), {file, QStringLiteral("-")}); }

// Base of the letter tests. The editor is a modal dialog, so a test does not drive it from
// outside: it queues answers in ui, opens the editor, and the queued steps run on the open form.
// Whatever the steps set off, such as a message, a file choice or a further dialog, needs its own
// answer queued before the action that raises it. The printer and the desktop are replaced by
// recording fakes, which the tests read afterwards.
class LetterEditorTest : public kxtest::DataModuleFixture {
protected:
    // The base fixture goes first because everything below uses its dm, prog, temp and ui. The
    // services are installed before the school is filled, and the letters' path is read from prog
    // only after FormsFolder points into the temporary folder. If an ASSERT fails here, the test
    // body does not run.
    void SetUp() override {
        DataModuleFixture::SetUp();
        kx::CreateQVSchueler();
        kx::InstallProgramLetterServices();
        kx::InstallPupilFile(*dm);
        // SignalSound gets a function that does nothing, so calling it during a test is valid and
        // has no effect.
        kx::PupilFile()->SignalSound = [] {};
        // The call hands back the services used so far, and they are kept for TearDown. The fake
        // is a member of this fixture, so the global setting must not go on pointing to it once
        // the test is over.
        previousDesktop = kx::SetDesktopServices(&desktop);
        // Adam, Berg and Christ get ids[0], ids[1] and ids[2] in this order, and the tests address
        // them by these indexes. The fourth value is the leaving date, with 0 for a pupil still at
        // the school. Adam alone has a mail address, which the mail test looks for in the draft.
        std::vector<kxtest::FixturePupil> pupils = {
            {"Adam", "5a", Day(2020, 8, 1), 0, 5, {{"Vorname", "Anna"}, {"EMail", "adam@example.org"}}},
            {"Berg", "6b", Day(2020, 8, 1), 0, 6, {{"Vorname", "Bernd"}}},
            {"Christ", "7c", Day(2020, 8, 1), 0, 7, {{"Vorname", "Carla"}}}};
        // Added behind the three, so their indexes stay the same in derived fixtures and the first
        // extra pupil is ids[3].
        pupils.insert(pupils.end(), morePupils.begin(), morePupils.end());
        ids = MakeSchool(pupils);
        ASSERT_TRUE(Open());
        kx::QVSchule().Schulname1 = QStringLiteral("Grundschule am Park");
        prog->FormsFolder = temp.FilePath(QStringLiteral("Formulare"));
        letters = prog->GetFormsFolder();
        // The tests append names such as "Briefe/Elternbrief.xqv" straight to letters, so it must
        // end with a slash. One is added here if GetFormsFolder gave none, and the next line
        // brings its own.
        if (!letters.endsWith(QLatin1Char('/'))) letters += QLatin1Char('/');
        letters += QStringLiteral("Briefe und Drucksachen/");
        CopyTree(kSamples, letters);
        // The fake printer was given this path when the fixture was constructed, but as a path
        // alone. The folder has to exist before the first job is written into it.
        QDir().mkpath(temp.FilePath(QStringLiteral("Druckauftraege")));
        printer.AddPrinter({QStringLiteral("Drucker"), QSizeF(210, 297), QMarginsF()});
        printer.SetSystemDefaultPrinter(QStringLiteral("Drucker"));
        // Each test starts on Adam unless it moves on with At. A failed Locate stops the test here
        // rather than letting it merge the wrong pupil's data.
        ASSERT_TRUE(At(0));
    }
    // Undoes SetUp in reverse order, from the desktop services down to QVSchueler, and calls the
    // base fixture last because ui belongs to it. The two checks on ui apply to each test without
    // being written there.
    void TearDown() override {
        kx::SetDesktopServices(previousDesktop);
        kx::UninstallPupilFile();
        kx::UninstallProgramLetterServices();
        kx::FreeQVSchueler();
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
        // An answer still waiting means that a dialog or message the test expected did not come.
        // Tests rely on this: they queue an answer and need no separate check that the question
        // was asked. It also means that an answer must not be queued for a question that will not
        // be asked.
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        DataModuleFixture::TearDown();
    }

    // Moves the data module's pupil table to the pupil and tells whether he was found. The letters
    // are merged for the table's current record, so this decides whose letter opens. The index
    // must lie within ids.
    bool At(int index) { return dm->tbDaten.Locate("ID", {kxplatform::TVariant(ids[index])}, {}); }
    int CurrentId() { return dm->tbDaten.FieldByName("ID").AsInteger(); }

    // The editor as the main window opens it; the steps work the open form.
    void OpenOn(const QString& templateFile, const std::function<void(TfrmWPDBText&)>& steps) {
        // The steps must be queued before the editor is opened, because they run while
        // EditFromTemplate has the dialog up. When OpenOn returns they are over, and the variables
        // they filled by reference can be checked.
        AnswerEditor(steps);
        kx::Letters().TfrmWPDBText_EditFromTemplate(letters, templateFile, 0);
    }
    // The editor as the record editor opens a stored document.
    void OpenStored(int entryId, const std::function<void(TfrmWPDBText&)>& steps) {
        // The entry's text and its ID are passed together and must belong to the same entry: the
        // text is what is shown, the ID is what a later save can replace.
        AnswerEditor(steps);
        kx::Letters().TfrmWPDBText_EditStoredDocument(kx::Letters().TQVAkte_GetEntryText(entryId), entryId);
    }
    // Queues the steps as the answer to the next TfrmWPDBText. The function object is copied into
    // the answer, but the variables it captured by reference must live until the editor has
    // closed, which they do when the test declares them before opening.
    void AnswerEditor(const std::function<void(TfrmWPDBText&)>& steps) {
        ui.AnswerDialog(
            [steps](QDialog& d) {
                auto* editor = dynamic_cast<TfrmWPDBText*>(&d);
                // EXPECT and not ASSERT, since the lambda returns a value and ASSERT works in void
                // functions alone. A dialog of another type is recorded as a failure and the steps
                // are skipped.
                EXPECT_NE(editor, nullptr);
                if (editor != nullptr) steps(*editor);
                return int(QDialog::Rejected);
            },
            QStringLiteral("TfrmWPDBText"));
    }

    QString Elternbrief() const { return letters + QStringLiteral("Briefe/Elternbrief.xqv"); }
    // The parents' letter still asks for its reply date: printed as it stands.
    void AnswerFormFieldUnfilled() {
        // Printing the parents' letter with its reply date left open asks this before the print
        // dialog appears. It has to be queued once for each print run on the unchanged letter; the
        // yes lets the run go on.
        ui.AnswerMessage(kx::mrYes, QStringLiteral("Das Feld „Datum der Rückmeldung“ ist noch nicht ausgefüllt."));
    }
    QString Unfallanzeige() const { return letters + QStringLiteral("Unfallmeldung/Unfallanzeige Schüler.xqv"); }

    static QString Text(TfrmWPDBText& editor) {
        // What is typed sits in the editor's own text document until ApplyToModel carries it into
        // the model. WPPlainText reads the model, so without this call it would give the text as
        // it was before the last typing.
        editor.Editor()->ApplyToModel();
        return kx::WPPlainText(editor.Document());
    }
    // Sends one key press per character with key code 0, so the character alone counts. sendEvent
    // delivers at once and needs no focus, so the text is in place when the function returns. The
    // widget sees each character after the ones before it, which the smart quotes depend on.
    static void Type(QWidget* widget, const QString& text) {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(widget, &press);
        }
    }
    // For keys such as Tab that are known by their code and carry no text; Type is the counterpart
    // for characters.
    static void Key(QWidget* widget, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &press);
    }
    // Finds the menu item by its caption, written exactly as in the menu with its "&" and dots,
    // and runs it. The call returns when the action is done, so answers for its dialogs must be
    // queued first. A failed ASSERT leaves this helper alone, and the calling steps carry on.
    static void Trigger(TfrmWPDBText& editor, const char* caption) {
        QAction* action = editor.Action(QString::fromUtf8(caption));
        ASSERT_NE(action, nullptr) << caption;
        action->trigger();
    }
    // Looks for a widget by object name and type at any depth below the parent. A missing one is
    // recorded by name, as EXPECT, because the function has to return a value.
    template <class T>
    static T* Child(QWidget& parent, const char* name) {
        T* w = parent.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // A row of the pupil file: its pupil and its text.
    struct Row {
        // id is the entry's own number in the table, sid the ID of the pupil it belongs to,
        // comparable with ids.
        int id = 0, sid = 0;
        std::string daten;
    };
    // Opens a table of its own on "dokumente", so the rows are read from what was stored and not
    // from what the editor still holds, and no other cursor is moved. An empty pupil file gives an
    // empty list.
    std::vector<Row> Rows() {
        kxdb::TKXDBTable t;
        Bind(t, "dokumente");
        t.Open();
        std::vector<Row> out;
        for (t.First(); !t.Eof(); t.Next())
            out.push_back({t.FieldByName("ID").AsInteger(), t.FieldByName("SID").AsInteger(),
                           t.FieldByName("Daten").AsString()});
        return out;
    }
    // The entry's title as stored.
    std::string TitleOf(int entryId) {
        kxdb::TKXDBTable t;
        Bind(t, "dokumente");
        t.Open();
        // An entry that does not exist gives an empty title rather than a failure, so a test
        // compares with a title that is not empty.
        return t.Locate("ID", {kxplatform::TVariant(entryId)}, {}) ? t.FieldByName("Bezeichnung").AsString()
                                                                   : std::string();
    }
    // Files the text for the pupil as the letter editor does; the entry's ID.
    int FileDocument(int pupilId, const QString& body, const QString& title = QStringLiteral("Brief")) {
        // Builds a document of one paragraph and files it through the letters' service. The entry
        // dialog that SaveEntry brings up is confirmed by the answer queued here, so a caller
        // needs none. Callers check that the ID returned is above 0 before they open the entry.
        kx::TWPDocument doc;
        doc.AddParagraph()->AppendText(body, 0);
        ui.AnswerDialog([](QDialog&) { return int(QDialog::Accepted); }, QStringLiteral("TfrmAkteEintrag"));
        kx::PupilFileEntry e;
        e.pupilId = pupilId;
        e.title = title;
        e.type = QStringLiteral("XQT");
        const QByteArray bytes = kx::WPSave(doc, u"KXTEXT");
        // Latin-1 turns each byte into exactly one character, so the saved bytes go into the text
        // field unchanged. Reading them as UTF-8 could alter any byte above 127.
        e.text = QString::fromLatin1(bytes);
        return kx::Letters().TQVAkte_SaveEntry(e);
    }
    // The pupil file's entry dialog confirmed; a title is typed where the
    // editor proposes none (a stored document has neither file nor template).
    void AnswerEntryDialog() {
        ui.AnswerDialog(
            [](QDialog& d) {
                auto* title = Child<QLineEdit>(d, "edTitel");
                // A title the editor proposes is left as it is. Typing one into an empty field
                // keeps a missing title from getting in the way of tests that are about the text
                // or the pupil.
                if (title != nullptr && title->text().isEmpty()) title->setText(QStringLiteral("Brief"));
                return int(QDialog::Accepted);
            },
            QStringLiteral("TfrmAkteEintrag"));
    }

    std::vector<kxtest::FixturePupil> morePupils;  // after the three, set before SetUp
    // Filled by SetUp in the order of the pupils given, so an index here is an index into that
    // list.
    std::vector<int> ids;
    QString letters;
    kx::FakeDesktopServices desktop;
    kx::DesktopServices* previousDesktop = nullptr;
    // Members are built in the order they are declared and destroyed in reverse. printerGuard
    // refers to printer, so it has to stay below it; the guard then goes before the printer it
    // refers to.
    kx::reports::FakePrinterService printer{temp.FilePath(QStringLiteral("Druckauftraege"))};
    kx::reports::ScopedPrinterService printerGuard{printer};
};

// ---- merging and moving between pupils ---------------------------------------------------------

TEST_F(LetterEditorTest, TheParentsLetterIsMergedForTheCurrentPupilAndAfterNextForTheNext) {
    QString first, second, nameFirst, nameSecond, caption;
    // Each flag starts with the opposite of what is expected at the end, so the test fails if the
    // steps do not run or do not reach the line that sets it.
    bool priorShown = true, priorShownAfter = false, nextShownAtLast = true;
    OpenOn(Elternbrief(), [&](TfrmWPDBText& e) {
        caption = e.windowTitle();
        first = Text(e);
        nameFirst = Child<QLabel>(e, "lbName")->text();
        // isVisibleTo asks whether the button would show if the form did. isVisible would be false
        // for any child while the form itself is not on the screen.
        priorShown = Child<QToolButton>(e, "btPrior")->isVisibleTo(&e);
        Child<QToolButton>(e, "btNext")->click();
        second = Text(e);
        nameSecond = Child<QLabel>(e, "lbName")->text();
        priorShownAfter = Child<QToolButton>(e, "btPrior")->isVisibleTo(&e);
        // The second click reaches Christ, the last of the three, where there is no next pupil to
        // go to.
        Child<QToolButton>(e, "btNext")->click();
        nextShownAtLast = Child<QToolButton>(e, "btNext")->isVisibleTo(&e);
        // Merging and moving on rewrite the fields' contents, but that must not count as a change
        // by the user, or paging through the class would ask about saving.
        EXPECT_FALSE(e.Modified());
    });
    EXPECT_EQ(caption, QStringLiteral("Briefe und Drucksachen [neuer Text]"));
    EXPECT_TRUE(first.contains(QStringLiteral("Anna Adam"))) << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("Klasse 5a"))) << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("10.03.2024"))) << first.toStdString();
    // Each letter is also checked for the other pupil's name, so values left over from an earlier
    // merge would show.
    EXPECT_FALSE(first.contains(QStringLiteral("Bernd")));
    EXPECT_TRUE(second.contains(QStringLiteral("Bernd Berg"))) << second.toStdString();
    EXPECT_TRUE(second.contains(QStringLiteral("Klasse 6b")));
    EXPECT_FALSE(second.contains(QStringLiteral("Anna")));
    EXPECT_EQ(nameFirst, QStringLiteral("Adam, Anna   5a"));
    EXPECT_EQ(nameSecond, QStringLiteral("Berg, Bernd   6b"));
    EXPECT_FALSE(priorShown);
    EXPECT_TRUE(priorShownAfter);
    EXPECT_FALSE(nextShownAtLast);
    // Moving in the editor moves the main window's table as well: it started on Adam and stands on
    // Christ after two clicks.
    EXPECT_EQ(CurrentId(), ids[2]);
}

TEST_F(LetterEditorTest, TextTypedOutsideTheFieldsStaysWhenMovingOn) {
    QString after;
    OpenOn(Elternbrief(), [&](TfrmWPDBText& e) {
        // A new QTextCursor stands at position 0, ahead of the first field. Moving on refills the
        // fields, so text typed outside them is what must survive.
        QTextCursor c(e.Editor()->document());
        e.Editor()->setTextCursor(c);
        Type(e.Editor(), QStringLiteral("PS: Bitte pünktlich. "));
        EXPECT_TRUE(e.Modified());
        Child<QToolButton>(e, "btNext")->click();
        after = Text(e);
        EXPECT_TRUE(e.Modified());
        // A changed text asks before it is closed. The mark is cleared because no answer for that
        // question is queued here; many tests below do the same at the end of their steps.
        e.SetModified(false);
    });
    EXPECT_TRUE(after.contains(QStringLiteral("PS: Bitte pünktlich."))) << after.toStdString();
    EXPECT_TRUE(after.contains(QStringLiteral("Bernd Berg")));
}

TEST_F(LetterEditorTest, ClosingAChangedTextAsksAndCancelKeepsTheText) {
    QString kept, left;
    bool modifiedKept = false;
    // Two attempts to close the same form. After "cancel" the text and its modified mark must be
    // unchanged; after "no" the text is discarded and the sheet is empty. Text is read inside the
    // steps, while the form still exists.
    OpenOn(QStringLiteral("NEU"), [&](TfrmWPDBText& e) {
        Type(e.Editor(), QStringLiteral("Entwurf"));
        ui.AnswerMessage(kx::mrCancel, QStringLiteral("Möchten Sie die Änderungen im aktuellen Text speichern?"));
        e.reject();
        kept = Text(e).trimmed();
        modifiedKept = e.Modified();
        // The same question as before, given by its beginning alone: the expected text need only
        // be a part of the message.
        ui.AnswerMessage(kx::mrNo, QStringLiteral("Möchten Sie die Änderungen"));
        e.reject();
        left = Text(e).trimmed();
    });
    EXPECT_EQ(kept, QStringLiteral("Entwurf"));
    EXPECT_TRUE(modifiedKept);
    EXPECT_EQ(left, QString());
    EXPECT_EQ(ui.CallsOf(kx::UiCallKind::MessageBox).at(0).caption, QStringLiteral("Achtung"));
}

// ---- templates ------------------------------------------------------------------------------------

TEST_F(LetterEditorTest, NeuGivesAnEmptySheetQuietlyAndAMissingTemplateIsReported) {
    // Three of the cases give an empty sheet without a word, the last one reports its missing
    // file. The quiet ones queue no answer, so a message raised there would show up as a failure.
    struct Case {
        const char* name;
        QString file;
        bool message;
    } cases[] = {
        {"empty sheet", QStringLiteral("NEU"), false},
        {"empty sheet, any case", QStringLiteral("Neu"), false},
        {"no template", QString(), false},
        {"missing", QStringLiteral("Briefe/Fehlt.xqv"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the missing template is a real path below the letters' folder. "NEU" is a keyword
        // and not a file name, so it must reach the editor as it is.
        const QString file = c.file.startsWith(QLatin1String("Briefe")) ? letters + c.file : c.file;
        // "-" and -1 are values the editor should not leave behind, so steps that were not run
        // cannot pass for an empty sheet in text mode.
        QString text = QStringLiteral("-");
        int mode = -1;
        if (c.message) ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Formular nicht vorhanden"));
        // The dialog comes before the editor shows.
        OpenOn(file, [&](TfrmWPDBText& e) {
            text = Text(e).trimmed();
            mode = e.FormMode;
        });
        EXPECT_EQ(text, QString());
        EXPECT_EQ(mode, 0);
        // The record of calls grows over all cases. The message of this case is therefore the last
        // one, and the check after the loop counts exactly one for all four cases together.
        const auto tasks = ui.CallsOf(kx::UiCallKind::TaskDialog);
        if (c.message) {
            ASSERT_FALSE(tasks.empty());
            EXPECT_TRUE(tasks.back().content.contains(file)) << tasks.back().content.toStdString();
            EXPECT_EQ(tasks.back().icon, kx::UiIcon::Warning);
        }
    }
    EXPECT_EQ(ui.CallsOf(kx::UiCallKind::TaskDialog).size(), 1u);
}

TEST_F(LetterEditorTest, AFormTemplateOpensInFormModeWhereOnlyFieldsTakeTextAndTabGoesFieldToField) {
    OpenOn(Unfallanzeige(), [&](TfrmWPDBText& e) {
        // The template itself switches form mode on; nothing is clicked. The status panel, the
        // button, the label and the disabled menu item must all agree with it.
        EXPECT_EQ(e.FormMode, 1);
        EXPECT_EQ(e.StatusPanel(2), QStringLiteral("FM"));
        EXPECT_TRUE(Child<QToolButton>(e, "btFormularmodus")->isChecked());
        EXPECT_TRUE(Child<QLabel>(e, "lbFormular")->isVisibleTo(&e));
        EXPECT_FALSE(e.Action(QStringLiteral("Alles &markieren"))->isEnabled());
        kx::TWPEditor* w = e.Editor();
        // The pupil's values are merged in form mode too.
        EXPECT_TRUE(Text(e).contains(QStringLiteral("Adam, Anna")));
        const QString before = Text(e);
        // Outside the fields: refused.
        QTextCursor start(w->document());
        w->setTextCursor(start);
        // Makes sure the caret really stands outside a field. Otherwise the refused "X" below
        // would prove nothing.
        ASSERT_TRUE(w->CurrentFieldName().isEmpty());
        Type(w, QStringLiteral("X"));
        EXPECT_EQ(Text(e), before);
        // Tab goes from field to field; every stop is inside a field.
        std::vector<int> stops;
        // The form is shown and its events are handled before the first Tab, so that field
        // navigation is tried on a visible, laid-out form.
        e.show();
        QCoreApplication::processEvents();
        // Four stops, each inside a field and each further on than the one before. Strictly rising
        // positions rule out both standing still and starting again from the top.
        for (int i = 0; i < 4; ++i) {
            Key(w, Qt::Key_Tab);
            EXPECT_FALSE(w->CurrentFieldName().isEmpty());
            stops.push_back(w->textCursor().position());
        }
        for (size_t i = 1; i < stops.size(); ++i) EXPECT_GT(stops[i], stops[i - 1]);
        // Inside a field typing lands.
        Type(w, QStringLiteral("Turnhalle"));
        EXPECT_TRUE(Text(e).contains(QStringLiteral("Turnhalle")));
        // The first 20 characters are exactly the fixed part "Cursor in Datenfeld " with its
        // blank. The field's name after it is left open, as it depends on where the fourth Tab
        // ended.
        EXPECT_EQ(e.StatusPanel(5).left(20), QStringLiteral("Cursor in Datenfeld "));
        e.SetModified(false);
    });
}

// ---- printing -----------------------------------------------------------------------------------------

TEST_F(LetterEditorTest, ASerialPrintMergesEveryPupilAndReturnsToThePupilItStoodOn) {
    // Both cases print the same three letters; they differ in whether the pupils share one printer
    // job or get a job each.
    struct Case {
        const char* name;
        bool oneJob;
        size_t jobs;
    } cases[] = {{"one job", true, 1}, {"a job per pupil", false, 3}};
    // Accepts the printer's dialog with its options untouched. It is set once and serves both
    // cases.
    printer.SetDialogAnswer([](kx::reports::PrintJobOptions&, int, bool) { return true; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake printer keeps the jobs of both cases. The first takes the count from 0 to 1,
        // the second from 1 to 4, so each case looks at the jobs from jobsBefore on.
        const size_t jobsBefore = printer.Jobs().size();
        // Berg is the middle pupil. Starting on him tells a proper return apart from ending on the
        // last pupil printed or going back to the first.
        ASSERT_TRUE(At(1));
        QString shown, allCaption;
        bool jobBoxHiddenFirst = false, jobBoxShownForAll = false;
        OpenOn(Elternbrief(), [&](TfrmWPDBText& e) {
            AnswerFormFieldUnfilled();
            ui.AnswerDialog(
                [&](QDialog& d) {
                    auto* all = Child<QRadioButton>(d, "rbAll");
                    auto* job = Child<QCheckBox>(d, "cbPrintjob");
                    EXPECT_TRUE(Child<QRadioButton>(d, "rbAktuell")->isChecked());
                    allCaption = all->text();
                    // The box for one job makes sense for a serial print alone, so it is hidden
                    // while "current pupil" is chosen and appears once "all" is checked. Both
                    // states are read in this one visit to the dialog.
                    jobBoxHiddenFirst = !job->isVisibleTo(&d);
                    all->setChecked(true);
                    jobBoxShownForAll = job->isVisibleTo(&d);
                    job->setChecked(c.oneJob);
                    return int(QDialog::Accepted);
                },
                QStringLiteral("TfrmWPDBTextPrint"));
            Trigger(e, "&Drucken...");
            shown = Text(e);
            // Printing hides the field markers, as the check for "[" in the printed text shows.
            // They must be back on the screen afterwards.
            EXPECT_TRUE(e.Editor()->MarkersVisible());
        });
        EXPECT_EQ(allCaption, QStringLiteral("Seriendruck für alle 3 Schüler"));
        EXPECT_TRUE(jobBoxHiddenFirst);
        EXPECT_TRUE(jobBoxShownForAll);
        // The loop below reads the new jobs, so a wrong number stops the test here.
        ASSERT_EQ(printer.Jobs().size() - jobsBefore, c.jobs);
        QString printed;
        for (size_t j = jobsBefore; j < printer.Jobs().size(); ++j) {
            EXPECT_EQ(printer.Jobs()[j].name, prog->ProductName);
            // The texts are joined in the order of the jobs, so the checks on the pupils' order
            // hold for one job with three letters as well as for three jobs.
            printed += RunTool(QStringLiteral("pdftotext"), {printer.Jobs()[j].fileName, QStringLiteral("-")});
        }
        // indexOf gives -1 for a name that is missing. Anna at 0 or later, Bernd behind her and
        // Carla behind him therefore prove in one chain that all three are there and in the
        // table's order.
        const qsizetype anna = printed.indexOf(QStringLiteral("Anna Adam"));
        const qsizetype bernd = printed.indexOf(QStringLiteral("Bernd Berg"));
        const qsizetype carla = printed.indexOf(QStringLiteral("Carla Christ"));
        EXPECT_GE(anna, 0) << printed.toStdString();
        EXPECT_GT(bernd, anna);
        EXPECT_GT(carla, bernd);
        EXPECT_FALSE(printed.contains(QLatin1Char('['))) << "markers are not printed";
        // Back on Bernd, with his letter.
        EXPECT_EQ(CurrentId(), ids[1]);
        // The table being back on Berg is not enough: the text in the editor must have been merged
        // for him again after Carla's letter was printed.
        EXPECT_TRUE(shown.contains(QStringLiteral("Bernd Berg"))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("Carla")));
    }
}

TEST_F(LetterEditorTest, TheCurrentPupilPrintsThroughThePrintDialogAndCancelPrintsNothing) {
    int dialogs = 0;
    // Counts how often the printer's own dialog is reached. Two runs are started, but the first is
    // cancelled in the letter's dialog, so the count and the number of jobs both end at 1.
    printer.SetDialogAnswer([&](kx::reports::PrintJobOptions&, int, bool) {
        ++dialogs;
        return true;
    });
    OpenOn(Elternbrief(), [&](TfrmWPDBText& e) {
        AnswerFormFieldUnfilled();
        // The question about the open field comes ahead of this dialog, so both runs need an
        // answer for it, also the one that is then cancelled.
        ui.AnswerDialog([](QDialog&) { return int(QDialog::Rejected); }, QStringLiteral("TfrmWPDBTextPrint"));
        Trigger(e, "&Drucken...");
        AnswerFormFieldUnfilled();
        ui.AnswerDialog([](QDialog&) { return int(QDialog::Accepted); }, QStringLiteral("TfrmWPDBTextPrint"));
        Trigger(e, "&Drucken...");
    });
    EXPECT_EQ(dialogs, 1);
    ASSERT_EQ(printer.Jobs().size(), 1u);
    const QString printed = RunTool(QStringLiteral("pdftotext"), {printer.Jobs()[0].fileName, QStringLiteral("-")});
    EXPECT_TRUE(printed.contains(QStringLiteral("Anna Adam")));
    EXPECT_FALSE(printed.contains(QStringLiteral("Bernd")));
}

// ---- files ------------------------------------------------------------------------------------------------

TEST_F(LetterEditorTest, SavesFollowTheExtension) {
    const QString rtf = temp.FilePath(QStringLiteral("brief.rtf"));
    const QString txt = temp.FilePath(QStringLiteral("brief.txt"));
    const QString xqt = temp.FilePath(QStringLiteral("brief.xqt"));
    QString caption;
    OpenOn(Elternbrief(), [&](TfrmWPDBText& e) {
        // The same letter is saved three times in one session, and the extension of the chosen
        // name decides the format. Each save must clear the modified mark, and the window takes
        // the name of the last one.
        for (const QString& path : {rtf, txt, xqt}) {
            ui.AnswerSaveFile(path);
            Trigger(e, "Text speichern &unter...");
            EXPECT_FALSE(e.Modified());
        }
        caption = e.windowTitle();
    });
    EXPECT_EQ(caption, QStringLiteral("Briefe und Drucksachen [brief.xqt]"));
    const auto saves = ui.CallsOf(kx::UiCallKind::SaveFile);
    ASSERT_EQ(saves.size(), 3u);
    EXPECT_EQ(saves[0].caption, QStringLiteral("Speichern unter"));

    const QString fromRtf = RunTool(QStringLiteral("unrtf"), {QStringLiteral("--text"), rtf});
    EXPECT_TRUE(fromRtf.contains(QStringLiteral("Anna Adam"))) << fromRtf.toStdString();
    // Cut off before the umlaut, so the check does not depend on how unrtf writes it.
    EXPECT_TRUE(fromRtf.contains(QStringLiteral("Mit freundlichen Gr"))) << fromRtf.toStdString();

    QFile text(txt);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QByteArray bytes = text.readAll();
    EXPECT_TRUE(bytes.contains("Anna Adam"));
    // In Windows-1252 the letters "ü" and "ß" are the single bytes FC and DF. The literal is split
    // because a hex escape takes in all hex digits that follow: "\xdfen" would be read with the
    // "e" as part of the number.
    EXPECT_TRUE(bytes.contains("Mit freundlichen Gr\xfc\xdf" "en")) << "Windows-1252, not UTF-8";
    // The native format begins with such a tag; a plain text file must not carry any of it.
    EXPECT_FALSE(bytes.contains("<!KxText_Format"));

    QFile nativeFile(xqt);
    ASSERT_TRUE(nativeFile.open(QIODevice::ReadOnly));
    // The format is recognised from the contents, so this shows what was written and not merely
    // what the file is called.
    EXPECT_EQ(kx::WPDetectFormat(nativeFile.readAll()), kx::TWPFileFormat::KxText);
    kx::TWPDocument native;
    ASSERT_TRUE(kx::WPLoadFile(native, xqt));
    EXPECT_TRUE(kx::WPPlainText(native).contains(QStringLiteral("Anna Adam")));
}

// Bold, italic and underline of selected words, through the menu, the
// formatting tool bar's buttons (Ctrl+B, Ctrl+I, Ctrl+U), are kept when the
// letter is saved and opened again, natively and as RTF; the opened text
// keeps its name, so "Text speichern" writes it back without asking.
TEST_F(LetterEditorTest, CharacterFormattingOfASelectionSurvivesSavingAndReopening) {
    // item is the caption the action is found by, keys the shortcut it must carry.
    struct Word {
        QString text;
        const char* item;
        QKeySequence keys;
    };
    const std::vector<Word> words = {{QStringLiteral("Fettes"), "&Fett", QKeySequence(Qt::CTRL | Qt::Key_B)},
                                     {QStringLiteral("Schiefes"), "&Kursiv", QKeySequence(Qt::CTRL | Qt::Key_I)},
                                     {QStringLiteral("Strich"), "&Unterstrichen", QKeySequence(Qt::CTRL | Qt::Key_U)}};
    // Gives the character format of a word's first letter. A text cursor reports the format of the
    // character before it, hence the + 1: for "Fettes" starting at 7 the cursor goes to 8 and
    // reports the "F" at 7.
    const auto formatOf = [](QTextDocument& d, const QString& word) {
        const QTextCursor found = d.find(word);
        QTextCursor at(&d);
        at.setPosition(found.selectionStart() + 1);
        return at.charFormat();
    };
    for (const char* ext : {"xqt", "rtf"}) {
        SCOPED_TRACE(ext);
        const QString file = temp.FilePath(QStringLiteral("formatiert.") + QLatin1String(ext));
        OpenOn(QString(), [&](TfrmWPDBText& e) {
            auto* tools = Child<QToolBar>(e, "tbFormat");
            Type(e.Editor(), QStringLiteral("Normal Fettes Schiefes Strich Ende"));
            // Each word is selected and formatted in turn. The menu item, its shortcut and the
            // tool bar's button belong to one QAction, so checking that the tool bar holds this
            // action covers both ways to it.
            for (const Word& w : words) {
                QAction* a = e.Action(QString::fromUtf8(w.item));
                ASSERT_NE(a, nullptr);
                EXPECT_EQ(a->shortcut(), w.keys);
                EXPECT_TRUE(tools->actions().contains(a));
                QTextCursor sel = e.Editor()->document()->find(w.text);
                ASSERT_FALSE(sel.isNull());
                e.Editor()->setTextCursor(sel);
                // The tool bar's button, as the user clicks it.
                auto* button = qobject_cast<QToolButton*>(tools->widgetForAction(a));
                ASSERT_NE(button, nullptr);
                // Clicking the button, instead of triggering the action, proves that the button is
                // there and wired to it. It works on the selection set just above.
                button->click();
            }
            EXPECT_NE(e.Action(QStringLiteral("&Zeichen")), nullptr);
            ui.AnswerSaveFile(file);
            Trigger(e, "Text speichern &unter...");
        });
        kx::TWPDocument back;
        ASSERT_TRUE(kx::WPLoadFile(back, file));
        // The file is loaded into a fresh document and a fresh view, so the formats can come from
        // the file alone. view points to back and is declared after it, so it is gone before the
        // document is.
        kx::TWPEditor view;
        view.SetDocument(&back);
        QTextDocument& d = *view.document();
        EXPECT_GE(formatOf(d, QStringLiteral("Fettes")).fontWeight(), QFont::Bold);
        EXPECT_TRUE(formatOf(d, QStringLiteral("Schiefes")).fontItalic());
        EXPECT_TRUE(formatOf(d, QStringLiteral("Strich")).fontUnderline());
        // "Normal" and "Ende" stand before and behind the formatted words. They must stay plain,
        // so a format that spilled over its selection or was not closed in the file would be
        // noticed.
        const QTextCharFormat plain = formatOf(d, QStringLiteral("Normal"));
        EXPECT_LT(plain.fontWeight(), QFont::Bold);
        EXPECT_FALSE(plain.fontItalic());
        EXPECT_FALSE(plain.fontUnderline());
        EXPECT_LT(formatOf(d, QStringLiteral("Ende")).fontWeight(), QFont::Bold);

        // Opened again: it keeps its name and is saved back under it.
        QString caption;
        OpenOn(QString(), [&](TfrmWPDBText& e) {
            ui.AnswerOpenFile(file);
            Trigger(e, "Text öf&fnen...");
            caption = e.windowTitle();
            Type(e.Editor(), QStringLiteral("X"));
            // No answer for a file name is queued, so the text must go back under the name it was
            // opened with. The count of save dialogs after the loop confirms it: one for each of
            // the two extensions, from saving the new letter.
            Trigger(e, "Text &speichern");
            EXPECT_FALSE(e.Modified());
        });
        EXPECT_EQ(caption, QStringLiteral("Briefe und Drucksachen [formatiert.") + QLatin1String(ext) + QLatin1Char(']'));
        kx::TWPDocument again;
        ASSERT_TRUE(kx::WPLoadFile(again, file));
        // After opening, the caret stands at the start, so the typed "X" must be the first
        // character of the file written back.
        EXPECT_TRUE(kx::WPPlainText(again).startsWith(QLatin1Char('X'))) << kx::WPPlainText(again).toStdString();
    }
    EXPECT_EQ(ui.CallsOf(kx::UiCallKind::SaveFile).size(), 2u) << "saving the opened text asks for no name";
}

TEST_F(LetterEditorTest, AnInsertedFileFollowsAsANewSection) {
    // The file to insert is written by the document code itself, with one paragraph that can be
    // recognised in the editor later.
    kx::TWPDocument other;
    other.AddParagraph()->AppendText(QStringLiteral("Anlage: Terminplan"), 0);
    const QString file = temp.FilePath(QStringLiteral("Anlage.xqt"));
    ASSERT_TRUE(kx::WPSaveFile(other, file));
    QString text;
    size_t sections = 0;
    bool modified = false;
    OpenOn(QStringLiteral("NEU"), [&](TfrmWPDBText& e) {
        Type(e.Editor(), QStringLiteral("Einladung"));
        ui.AnswerOpenFile(file);
        Trigger(e, "Datei...");
        text = Text(e);
        sections = e.Document().sections.size();
        modified = e.Modified();
        e.SetModified(false);
    });
    EXPECT_EQ(ui.CallsOf(kx::UiCallKind::OpenFile).at(0).caption, QStringLiteral("Dokument einfügen"));
    EXPECT_TRUE(text.indexOf(QStringLiteral("Einladung")) >= 0) << text.toStdString();
    // Being further on than "Einladung" also covers being there at all: with "Einladung" found at
    // 0 or later, a missing text at -1 could not be greater.
    EXPECT_GT(text.indexOf(QStringLiteral("Anlage: Terminplan")), text.indexOf(QStringLiteral("Einladung")));
    EXPECT_GE(sections, 1u);
    EXPECT_TRUE(modified);
}

// ---- the pupil file ----------------------------------------------------------------------------------------

TEST_F(LetterEditorTest, ANewLetterIsFiledForTheCurrentPupil) {
    // Christ is chosen so that filing under the first pupil by mistake would show in the row's
    // sid.
    ASSERT_TRUE(At(2));
    OpenOn(Elternbrief(), [&](TfrmWPDBText& e) {
        AnswerEntryDialog();
        Child<QToolButton>(e, "btSaveDB")->click();
    });
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].sid, ids[2]);
    EXPECT_NE(rows[0].daten.find("Carla"), std::string::npos);
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::TaskDialog).empty()) << "a new document is not asked about";
}

TEST_F(LetterEditorTest, AnEmptyDocumentIsNotFiled) {
    OpenOn(QString(), [&](TfrmWPDBText& e) {
        // The empty document is reported and the entry dialog does not come up, so no answer is
        // queued for it and no row may appear.
        ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Aktuelles Dokument ist leer!"));
        Trigger(e, "Dokument in Schülerakte speichern...");
    });
    EXPECT_TRUE(Rows().empty());
}

TEST_F(LetterEditorTest, AStoredDocumentIsReplacedFiledAnewOrLeftAsTheUserChooses) {
    // The button numbers are those of the question about a stored document: 100 replaces, 101
    // files anew, 102 cancels. rows counts the one entry made beforehand, so filing anew gives 2.
    // After a cancel the typing is still unsaved, so the modified mark must stay.
    struct Case {
        const char* name;
        int button;
        size_t rows;
        bool modifiedAfter;
    } cases[] = {
        {"replace", 100, 1, false},
        {"new", 101, 2, false},
        {"cancel", 102, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the entries left by the case before, so that each one starts with exactly the
        // document filed on the next line.
        kx::Letters().TQVAkte_DeletePupilEntries(ids[0]);
        const int id = FileDocument(ids[0], QStringLiteral("Alter Text"));
        ASSERT_GT(id, 0);
        bool modifiedAfter = false;
        QString caption;
        OpenStored(id, [&](TfrmWPDBText& e) {
            caption = e.windowTitle();
            // A stored document belongs to one pupil, so there is no moving on to the next.
            EXPECT_FALSE(Child<QToolButton>(e, "btNext")->isVisibleTo(&e));
            QTextCursor end(e.Editor()->document());
            end.movePosition(QTextCursor::End);
            e.Editor()->setTextCursor(end);
            Type(e.Editor(), QStringLiteral(" ergänzt"));
            ASSERT_TRUE(e.Modified());
            ui.AnswerTaskDialog(c.button, QStringLiteral("Dokument in Schülerakte speichern"));
            // A cancel ends the matter before the entry dialog. An answer queued for it would be
            // left over and fail the test in TearDown.
            if (c.button != 102) AnswerEntryDialog();
            Trigger(e, "Dokument in Schülerakte speichern...");
            modifiedAfter = e.Modified();
            e.SetModified(false);
        });
        EXPECT_EQ(caption, QStringLiteral("Schülerakte: Dokument-ID ") + QString::number(id));
        EXPECT_EQ(modifiedAfter, c.modifiedAfter);
        const auto rows = Rows();
        ASSERT_EQ(rows.size(), c.rows);
        const auto task = ui.CallsOf(kx::UiCallKind::TaskDialog).back();
        EXPECT_TRUE(task.content.contains(QStringLiteral("DID ") + QString::number(id)));
        EXPECT_EQ(task.customIds, (std::vector<int>{100, 101, 102}));
        for (const Row& r : rows) {
            EXPECT_EQ(r.sid, ids[0]);
            const bool original = r.id == id;
            // The search text stops before the "ä" of "ergänzt", so it does not depend on how the
            // stored format writes umlauts.
            const bool changed = r.daten.find("Alter Text erg") != std::string::npos;
            // Replace changes the entry; new leaves it and adds one; cancel
            // leaves it alone.
            if (original) EXPECT_EQ(changed, c.button == 100) << r.daten;
            else EXPECT_TRUE(changed);
        }
    }
}

TEST_F(LetterEditorTest, AnotherPupilsDocumentIsShownForHimAndReplacingKeepsHisEntry) {
    // The document is Berg's while the table stands on Adam. The name shown, the pupil named in
    // the question and the sid of the row must all come from the entry and not from the table.
    const int id = FileDocument(ids[1], QStringLiteral("Brief an Familie Berg"));
    ASSERT_TRUE(At(0));
    QString name;
    OpenStored(id, [&](TfrmWPDBText& e) {
        name = Child<QLabel>(e, "lbName")->text();
        EXPECT_TRUE(Text(e).contains(QStringLiteral("Brief an Familie Berg")));
        // Opening for another pupil merges for him, and that alone must not count as a change.
        EXPECT_FALSE(e.Modified());
        ui.AnswerTaskDialog(100, QStringLiteral("Bernd Berg"));
        AnswerEntryDialog();
        Trigger(e, "Dokument in Schülerakte speichern...");
    });
    EXPECT_EQ(name, QStringLiteral("Berg, Bernd   6b"));
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, id);
    EXPECT_EQ(rows[0].sid, ids[1]);
}

// A stored letter belongs to its pupil wherever he is: in the main window's
// view, in another class the view leaves out, or a leaver. It opens merged
// for him, the entry dialog names him, and both replacing (title kept) and
// filing anew write his file alone; the main window stays where it was.
class StoredLetterOwnerTest : public LetterEditorTest {
protected:
    // Set in the constructor because SetUp reads morePupils when it builds the school. Dorn has a
    // leaving date, which makes her the leaver, and she becomes ids[3].
    StoredLetterOwnerTest() { morePupils = {{"Dorn", "9a", Day(2014, 8, 1), Day(2024, 7, 31), 9, {{"Vorname", "Dana"}}}}; }
};

TEST_F(StoredLetterOwnerTest, AStoredLetterOpensAndIsFiledUnderItsOwnPupil) {
    const int leaver = ids[3];
    // Leaves Adam alone in the view: Berg and Christ are in other classes, and Dorn has left as
    // well. The check that follows makes sure the view really stands on Adam before any letter is
    // opened.
    dm->SetPupilFilter(QStringLiteral("(Abgangdatum IS NULL) AND (Klasse='5a')"));
    ASSERT_EQ(CurrentId(), ids[0]);
    struct Owner {
        const char* name;
        int id;
        QString shown, line;
    };
    // shown is the form's label with surname first and class; line is the name as the question and
    // the entry dialog give it.
    const Owner owners[] = {{"in view", ids[0], QStringLiteral("Adam, Anna   5a"), QStringLiteral("Anna Adam")},
                            {"other class", ids[1], QStringLiteral("Berg, Bernd   6b"), QStringLiteral("Bernd Berg")},
                            {"leaver", leaver, QStringLiteral("Dorn, Dana   9a"), QStringLiteral("Dana Dorn")}};
    const struct Choice {
        const char* name;
        int button;
        size_t rows;
    } choices[] = {{"replace", 100, 1}, {"new", 101, 2}};
    // Three owners and two choices give six runs, and the trace names the pair that failed.
    for (const Owner& o : owners)
        for (const Choice& c : choices) {
            SCOPED_TRACE(std::string(o.name) + " / " + c.name);
            // Entries are cleared for all four pupils and not just the owner, so a row filed under
            // the wrong one in an earlier run cannot disturb the count.
            for (const int id : ids) kx::Letters().TQVAkte_DeletePupilEntries(id);
            const int id = FileDocument(o.id, QStringLiteral("Brief an die Familie"), QStringLiteral("Herbstbrief"));
            ASSERT_GT(id, 0);
            QString name, pupilLine, titleShown, taskText;
            bool modifiedAfter = true;
            OpenStored(id, [&](TfrmWPDBText& e) {
                name = Child<QLabel>(e, "lbName")->text();
                EXPECT_TRUE(Text(e).contains(QStringLiteral("Brief an die Familie")));
                QTextCursor end(e.Editor()->document());
                end.movePosition(QTextCursor::End);
                e.Editor()->setTextCursor(end);
                Type(e.Editor(), QStringLiteral(" ergänzt"));
                ui.AnswerTaskDialog(c.button, QStringLiteral("Dokument in Schülerakte speichern"));
                // Takes the place of AnswerEntryDialog because the test wants to see what the
                // dialog shows, the pupil's line and the proposed title, before it confirms.
                ui.AnswerDialog(
                    [&](QDialog& d) {
                        pupilLine = Child<QLabel>(d, "lbSchueler")->text();
                        auto* title = Child<QLineEdit>(d, "edTitel");
                        titleShown = title->text();
                        if (title->text().isEmpty()) title->setText(QStringLiteral("Neu"));
                        return int(QDialog::Accepted);
                    },
                    QStringLiteral("TfrmAkteEintrag"));
                Trigger(e, "Dokument in Schülerakte speichern...");
                modifiedAfter = e.Modified();
                taskText = ui.CallsOf(kx::UiCallKind::TaskDialog).back().content;
            });
            EXPECT_EQ(name, o.shown);
            EXPECT_TRUE(taskText.contains(o.line)) << taskText.toStdString();
            // The dialog puts "S", the pupil's ID and two blanks before the name: for an ID of 12,
            // Adam's line would read "S12  Anna Adam".
            EXPECT_EQ(pupilLine, QStringLiteral("S%1  ").arg(o.id) + o.line);
            EXPECT_FALSE(modifiedAfter);
            // The title is checked for replacing alone. There the entry's old title must be
            // offered, and TitleOf below shows that it was stored again; for a new entry the
            // answer types one if the field is empty.
            if (c.button == 100) {
                EXPECT_EQ(titleShown, QStringLiteral("Herbstbrief"));
            }
            const auto rows = Rows();
            ASSERT_EQ(rows.size(), c.rows);
            for (const Row& r : rows) EXPECT_EQ(r.sid, o.id) << "filed under " << r.sid;
            if (c.button == 100) {
                EXPECT_EQ(TitleOf(id), "Herbstbrief");
            }
            EXPECT_EQ(CurrentId(), ids[0]) << "the main window stays on its pupil";
        }
}

// Filing that did not happen leaves the letter unsaved, so closing still
// asks; a letter without a pupil is never filed.
TEST_F(LetterEditorTest, AFilingThatDidNotHappenLeavesTheLetterUnsaved) {
    // Two ways for filing to fail: the user cancels the entry dialog, or the view has no pupil to
    // file for.
    const struct Case {
        const char* name;
        const char* filter;  // of the main window's view
        bool entryDialog;
    } cases[] = {{"entry dialog cancelled", "", true}, {"no pupil in the view", "Klasse='xx'", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // "Klasse='xx'" fits none of the pupils, who are in 5a, 6b and 7c, so the view has no
        // current record.
        dm->SetPupilFilter(QString::fromUtf8(c.filter));
        bool modifiedAfter = false;
        OpenOn(Elternbrief(), [&](TfrmWPDBText& e) {
            Type(e.Editor(), QStringLiteral("Liebe Eltern"));
            ASSERT_TRUE(e.Modified());
            // Exactly one of the two questions comes up in each case. Queuing both would leave one
            // over, and TearDown would report it.
            if (c.entryDialog)
                ui.AnswerDialog([](QDialog&) { return int(QDialog::Rejected); }, QStringLiteral("TfrmAkteEintrag"));
            else
                ui.AnswerMessage(kx::mrOk, QStringLiteral("Bitte zunächst Schüler auswählen."));
            Child<QToolButton>(e, "btSaveDB")->click();
            // Saving clears this mark when it succeeds. It must still be set here, since closing
            // relies on it to ask about the unsaved letter.
            modifiedAfter = e.Modified();
            e.SetModified(false);
        });
        EXPECT_TRUE(modifiedAfter);
        EXPECT_TRUE(Rows().empty());
    }
    // Nor through the pupil file's own door.
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Bitte zunächst Schüler auswählen."));
    kx::PupilFileEntry orphan;
    orphan.pupilId = 0;
    orphan.title = QStringLiteral("Brief");
    orphan.type = QStringLiteral("XQT");
    orphan.text = QStringLiteral("Text");
    int id = 0;
    // Calls the service directly with a pupil ID of 0, without the editor in between. The refusal
    // has to come from there too: the same message, false as the result and no new row.
    EXPECT_FALSE(kx::Letters().TQVAkte_FileEntry(orphan, id));
    EXPECT_TRUE(Rows().empty());
}

// Serial print with the system's printer service on a computer with no
// printer: the print dialog of each run chooses a file, and the seven
// letters are all there whichever way the run is split, with no earlier PDF
// written over unasked.
class LetterPrintToFileTest : public LetterEditorTest {
protected:
    // Four more pupils make seven, all without a leaving date so that they count for the serial
    // print. Their first names differ, so each letter can be told from the others in the text of a
    // PDF.
    LetterPrintToFileTest() {
        morePupils = {{"Dorn", "5a", Day(2020, 8, 1), 0, 5, {{"Vorname", "Dana"}}},
                      {"Eck", "5a", Day(2020, 8, 1), 0, 5, {{"Vorname", "Emil"}}},
                      {"Fink", "6b", Day(2020, 8, 1), 0, 6, {{"Vorname", "Frida"}}},
                      {"Graf", "7c", Day(2020, 8, 1), 0, 7, {{"Vorname", "Gustav"}}}};
    }
    void SetUp() override {
        // The base has to be set up first, as it provides the school and the templates. The output
        // goes into a folder of its own, so counting PDF files there counts printed files and
        // nothing else.
        LetterEditorTest::SetUp();
        out = temp.FilePath(QStringLiteral("Ausgabe"));
        QDir().mkpath(out);
    }
    // The next print dialog prints into the file.
    void AnswerPrintDialog(const QString& file) {
        ui.AnswerDialog(
            [file](QDialog& d) {
                // The system's printer service shows Qt's own print dialog. The answer sets the
                // printer up as a user would who prints to a file: PDF as the format and the
                // chosen name.
                auto* dialog = dynamic_cast<QPrintDialog*>(&d);
                EXPECT_NE(dialog, nullptr);
                if (dialog == nullptr) return int(QDialog::Rejected);
                dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
                dialog->printer()->setOutputFileName(file);
                return int(QDialog::Accepted);
            },
            QString());
    }
    // Fills in the letter's own print dialog. The expectation in the middle holds for every
    // combination used: the box for a file per pupil shows when all pupils are printed and not as
    // one job.
    void AnswerLetterPrint(bool all, bool oneJob, bool filePerPupil) {
        ui.AnswerDialog(
            [=](QDialog& d) {
                Child<QRadioButton>(d, all ? "rbAll" : "rbAktuell")->setChecked(true);
                Child<QCheckBox>(d, "cbPrintjob")->setChecked(oneJob);
                auto* perPupil = Child<QCheckBox>(d, "cbFilePerPupil");
                EXPECT_EQ(perPupil->isVisibleTo(&d), all && !oneJob);
                perPupil->setChecked(filePerPupil);
                return int(QDialog::Accepted);
            },
            QStringLiteral("TfrmWPDBTextPrint"));
    }
    // A file that cannot be read gives an empty array. Two missing files would compare as equal,
    // so the test makes sure that the file exists before it keeps its bytes.
    static QByteArray Bytes(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString out;
    // The order of these three matters: system points to settings, and systemGuard refers to
    // system. They are built after the base's members, so this guard comes after the one for the
    // fake printer and its service is the one in use.
    kx::reports::MemoryPrinterSettings settings;
    kx::reports::QtPrinterService system{&settings};
    kx::reports::ScopedPrinterService systemGuard{system};
};

TEST_F(LetterPrintToFileTest, SevenPupilsGiveSevenLettersHoweverTheRunIsSplit) {
    const QStringList names = {QStringLiteral("Anna Adam"),  QStringLiteral("Bernd Berg"), QStringLiteral("Carla Christ"),
                               QStringLiteral("Dana Dorn"),  QStringLiteral("Emil Eck"),   QStringLiteral("Frida Fink"),
                               QStringLiteral("Gustav Graf")};
    const QString earlier = out + QStringLiteral("/Brief.pdf");
    // files is the number of new PDFs each run must leave: one for a single job, one as well when
    // seven jobs go into one chosen file, and seven when each pupil gets his own.
    const struct Case {
        const char* name;
        bool oneJob, filePerPupil;
        const char* file;
        int files;
    } cases[] = {{"one job", true, false, "Serie.pdf", 1},
                 {"a job per pupil into one file", false, false, "Alle.pdf", 1},
                 {"a file per pupil", false, true, "Elternbrief.pdf", 7}};
    ASSERT_TRUE(At(0));
    OpenOn(Elternbrief(), [&](TfrmWPDBText& e) {
        // The current pupil's letter first, into its own file.
        AnswerFormFieldUnfilled();
        AnswerLetterPrint(false, true, false);
        AnswerPrintDialog(earlier);
        Trigger(e, "&Drucken...");
        ASSERT_TRUE(QFileInfo::exists(earlier));
        // The bytes of the first letter are kept as the measure for all later runs, none of which
        // may touch this file unasked.
        const QByteArray before = Bytes(earlier);
        EXPECT_TRUE(PdfText(earlier).contains(QStringLiteral("Anna Adam")));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Names already in the folder are noted first and taken out of the list after the run,
            // so written holds just the files this run made.
            const QStringList filesBefore = QDir(out).entryList({QStringLiteral("*.pdf")}, QDir::Files);
            AnswerFormFieldUnfilled();
            AnswerLetterPrint(true, c.oneJob, c.filePerPupil);
            // One print dialog is answered per run, even where seven jobs or files follow. A
            // second dialog would find no answer waiting.
            AnswerPrintDialog(out + QLatin1Char('/') + QString::fromLatin1(c.file));
            Trigger(e, "&Drucken...");
            QStringList written = QDir(out).entryList({QStringLiteral("*.pdf")}, QDir::Files);
            for (const QString& f : filesBefore) written.removeOne(f);
            ASSERT_EQ(written.size(), c.files) << written.join(", ").toStdString();
            QString all;
            for (const QString& f : written) {
                const QString text = PdfText(out + QLatin1Char('/') + f);
                if (c.files > 1) {
                    // Each pupil's file holds his letter alone and is named after him.
                    int letters = 0;
                    for (const QString& n : names) letters += text.contains(n) ? 1 : 0;
                    EXPECT_EQ(letters, 1) << f.toStdString();
                    // Takes the surname out of the file name: "Elternbrief - Graf, Gustav.pdf"
                    // gives "Graf, Gustav.pdf" after the dash, and "Graf" before the comma. That
                    // name must occur in the file's text, so name and contents belong to the same
                    // pupil.
                    const QString surname = f.section(QStringLiteral(" - "), 1).section(QLatin1Char(','), 0, 0);
                    EXPECT_TRUE(text.contains(surname)) << f.toStdString();
                }
                all += text;
            }
            // Each name must occur once over all files of the run. Zero would be a letter lost,
            // for instance by jobs overwriting one another in a shared file; two would be one
            // printed twice.
            for (const QString& n : names) EXPECT_EQ(all.count(n), 1) << n.toStdString();
            EXPECT_EQ(Bytes(earlier), before) << "the earlier PDF is untouched";
        }
        // The earlier file chosen again: asked, and "Nein" leaves it alone.
        const QByteArray before2 = Bytes(earlier);
        AnswerFormFieldUnfilled();
        AnswerLetterPrint(true, true, false);
        AnswerPrintDialog(earlier);
        // The name chosen is the one from the first run, which exists. The question is expected
        // once, and after "no" the bytes must be the same as before.
        ui.AnswerMessage(kx::mrNo, QStringLiteral("gibt es schon"));
        Trigger(e, "&Drucken...");
        EXPECT_EQ(Bytes(earlier), before2);
        // A second run of pupils' files finds theirs and writes beside them.
        const QStringList filesBefore = QDir(out).entryList({QStringLiteral("*.pdf")}, QDir::Files);
        QMap<QString, QByteArray> kept;
        // Every file present is kept by its contents, so that the comparison after the run covers
        // all of them and not just the pupils' files.
        for (const QString& f : filesBefore) kept[f] = Bytes(out + QLatin1Char('/') + f);
        AnswerFormFieldUnfilled();
        AnswerLetterPrint(true, false, true);
        AnswerPrintDialog(out + QStringLiteral("/Elternbrief.pdf"));
        Trigger(e, "&Drucken...");
        EXPECT_EQ(QDir(out).entryList({QStringLiteral("*.pdf")}, QDir::Files).size(), filesBefore.size() + 7);
        for (const QString& f : filesBefore) EXPECT_EQ(Bytes(out + QLatin1Char('/') + f), kept[f]) << f.toStdString();
        // The name chosen in the dialog is a stem to which " - " and the pupil's name are added.
        // Where such a file exists, a number is put behind it: the second one for Graf ends in
        // "(2)".
        EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/Elternbrief - Graf, Gustav (2).pdf")));
    });
}

// ---- typing ----------------------------------------------------------------------------------------------

TEST(LetterEditorQuotes, ATypedQuoteOpensAfterABlankAndClosesAfterALetter) {
    // before is the text in front of the caret, quote the character the typed sign should turn
    // into. U+201E is the low opening quote and U+201D the high closing one. A blank, a tab and a
    // no-break space open a quotation, a letter and a full stop close it.
    struct Case {
        const char16_t* before;
        char16_t quote;
    } cases[] = {
        {u"", 0x201E},       {u"Er sagt ", 0x201E}, {u"a\t", 0x201E}, {u"x\u00a0", 0x201E},
        {u"Hallo", 0x201D},  {u"Ende.", 0x201D},    {u"„Wort", 0x201D},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.before).toStdString());
        EXPECT_EQ(kx::SmartQuoteFor(QString::fromUtf16(c.before)), QChar(c.quote));
    }
}

TEST_F(LetterEditorTest, TypedQuotesBecomeGermanQuotes) {
    QString text;
    OpenOn(QStringLiteral("NEU"), [&](TfrmWPDBText& e) {
        // The same rule tried through the editor with plain typed quotes. Each decision depends on
        // the character just before, for example the blank in front of "laut" opens and its "t"
        // closes.
        Type(e.Editor(), QStringLiteral("\"Hallo\" sagt er \"laut\""));
        text = Text(e).trimmed();
        e.SetModified(false);
    });
    EXPECT_EQ(text, QStringLiteral("„Hallo” sagt er „laut”"));
}

// ---- mail ---------------------------------------------------------------------------------------------------

TEST_F(LetterEditorTest, ThePdfForTheMailIsWrittenIntoTheTemporaryFolderAndAttached) {
    // The school gets a mail address of its own; the pupil's address, which the draft must
    // contain, comes from Adam's record.
    kx::QVSchule().EMail = QStringLiteral("sekretariat@example.org");
    OpenOn(Elternbrief(), [&](TfrmWPDBText& e) {
        ui.AnswerMessage(kx::mrYes, QStringLiteral("PDF-Datei"));
        Trigger(e, "&PDF als E-Mail-Anlage...");
    });
    const QString pdf = QDir(prog->TempFolder).filePath(QStringLiteral("texario.pdf"));
    ASSERT_TRUE(QFileInfo(pdf).isFile()) << pdf.toStdString();
    const QString pdfText = RunTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    EXPECT_TRUE(pdfText.contains(QStringLiteral("Anna Adam"))) << pdfText.toStdString();
    // The fake desktop records what would have been opened. Exactly one local file is handed over,
    // the draft, and no mail program is started.
    ASSERT_EQ(desktop.opened.size(), 1);
    ASSERT_TRUE(desktop.opened[0].isLocalFile());
    const QString eml = desktop.opened[0].toLocalFile();
    EXPECT_TRUE(eml.endsWith(QLatin1String(".eml")));
    QFile draft(eml);
    ASSERT_TRUE(draft.open(QIODevice::ReadOnly));
    const QByteArray message = draft.readAll();
    EXPECT_TRUE(message.contains("texario.pdf"));
    EXPECT_TRUE(message.contains("adam@example.org"));
    // Either form of the attachment's beginning is accepted, so the test does not depend on how
    // the draft encodes it.
    EXPECT_TRUE(message.contains("%PDF") || message.contains("JVBERi")) << "the PDF travels as the attachment";
    // Removes the folder around the draft with everything in it, not just the file. That is right
    // as long as the draft is written into a folder of its own.
    kx::RemoveTreeNoFollow(QFileInfo(eml).absolutePath());
}

TEST_F(LetterEditorTest, NoMeansNoMail) {
    OpenOn(Elternbrief(), [&](TfrmWPDBText& e) {
        ui.AnswerMessage(kx::mrNo, QStringLiteral("als E-Mail verschicken"));
        Trigger(e, "Text als E-Mail");
    });
    EXPECT_TRUE(desktop.opened.isEmpty());
}

// ---- the letterhead ----------------------------------------------------------------------------------------

TEST_F(LetterEditorTest, OnlyTheAdministratorAdaptsTheLetterhead) {
    // The first attempt gives a wrong password and must end in the message, the second gives the
    // right one and must open the letterhead editor. The answers are queued in two rounds, each
    // before its own click.
    prog->AdminPassword = QStringLiteral("geheim");
    bool opened = false;
    OpenOn(QStringLiteral("NEU"), [&](TfrmWPDBText& e) {
        ui.AnswerPassword(QStringLiteral("falsch"));
        ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Kennwort ungültig"));
        Trigger(e, "Briefkopf anpassen...");
        ui.AnswerPassword(QStringLiteral("geheim"));
        ui.AnswerDialog(
            [&](QDialog&) {
                opened = true;
                return int(QDialog::Rejected);
            },
            QStringLiteral("TfrmWPTextBriefkopf"));
        Trigger(e, "Briefkopf anpassen...");
    });
    EXPECT_TRUE(opened);
    // Password prompts are not counted as dialogs here. With the editor as the first, a count of 2
    // leaves room for one letterhead editor, so the refused attempt did not open any.
    EXPECT_EQ(ui.CallsOf(kx::UiCallKind::Dialog).size(), 2u) << "the editor and one letterhead editor";
}

TEST_F(LetterEditorTest, TheLetterheadGoesIntoTheFirstPageHeader) {
    kx::TWPDocument head;
    head.AddParagraph()->AppendText(QStringLiteral("Grundschule am Park, Parkweg 1"), 0);
    const QString file = temp.FilePath(QStringLiteral("Briefkopf.xqv"));
    ASSERT_TRUE(kx::WPSaveFile(head, file));
    // A setting for the whole program and not for this form. It is taken back after the editor has
    // closed, so that later tests do not find a letterhead in a folder that is gone.
    kx::SetLetterheadFileName(file);
    QString header;
    OpenOn(QStringLiteral("NEU"), [&](TfrmWPDBText& e) {
        Trigger(e, "Briefkopf...");
        EXPECT_TRUE(e.Modified());
        // Gathers the text of all first-page headers. The comparison is for the exact text, so a
        // letterhead inserted twice or into a header of another range would fail.
        for (const auto& element : e.Document().elements)
            if (element->kind == kx::TWPElementKind::Header && element->range == kx::TWPRange::OnFirstPage)
                for (const auto& p : element->paragraphs) header += p->Text();
        e.SetModified(false);
    });
    kx::SetLetterheadFileName(QString());
    EXPECT_EQ(header, QStringLiteral("Grundschule am Park, Parkweg 1"));
}

// ---- insert items whose tools are not there ---------------------------------------------------------------

TEST_F(LetterEditorTest, InsertItemsWithoutTheirToolSayTheyAreNotThereYet) {
    // FormTools gives a reference to one shared set of functions. The set is copied, emptied for
    // this test and put back at the end, or other tests would find their tools missing.
    const kx::LetterEditorTools saved = kx::FormTools();
    kx::FormTools() = {};
    OpenOn(QStringLiteral("NEU"), [&](TfrmWPDBText& e) {
        // An item without its tool names itself in the message, by caption and dots. The button
        // and the menu item are both tried, as they reach the message by different controls.
        ui.AnswerMessage(kx::mrOk, QStringLiteral("Datenfeld... ist in dieser Version noch nicht verfügbar."));
        Child<QToolButton>(e, "btDatenfeld")->click();
        ui.AnswerMessage(kx::mrOk, QStringLiteral("Tabelle mit Zensurenfelder einfügen... ist in dieser Version"));
        Trigger(e, "Tabelle mit Zensurenfelder einfügen...");
        kx::TWPEditor* called = nullptr;
        // Set while the editor is already open, so the tool must be looked up at the click and not
        // when the form is built. The lambda refers to the local called, so it must not be run
        // after these steps; restoring the saved set removes it.
        kx::FormTools().ShowTickFieldDialog = [&](QWidget*, kx::TWPEditor* editor) { called = editor; };
        Trigger(e, "Ankreuzfeld...");
        EXPECT_EQ(called, e.Editor());
    });
    kx::FormTools() = saved;
}

// ---- text objects, field hints, rulers and the spell check ---------------------------------------------------

// A letter with a pupil's field, a tick field and two misspelled words, in
// the template collection.
class LetterEditorViewTest : public LetterEditorTest {
protected:
    // Puts an object into the paragraph as one character that refers to it by index. The object
    // has to be added first: the index is its place at the end of the list, 0 for the first one.
    static void AddObject(kx::TWPParagraph& p, const kx::TWPTextObject& o) {
        p.objects.push_back(o);
        p.chars.push_back({1, 0, false, static_cast<int>(p.objects.size() - 1)});
    }
    // source holds the two texts the field can show, ticked and unticked, separated by "#"; params
    // says which applies. With "[X]#[ ]#AKF" the value "true" shows "[X]" and "false" shows "[ ]".
    static kx::TWPTextObject TickField(const QString& source, const QString& params) {
        kx::TWPTextObject o;
        o.type = kx::WPOBJ_TextObject;
        o.name = QStringLiteral("ANKREUZFELD");
        o.source = source;
        o.params = params;
        return o;
    }
    // Writes the letter used by the view tests and returns its path. In the first paragraph "Liebe
    // " takes positions 0 to 5 and the field's opening marker 6; once merged, "Anna" stands at 7
    // to 10. Tests below use such positions directly, so changing the text here moves them.
    QString WriteLetter() {
        kx::TWPDocument doc;
        kx::TWPParagraph* p = doc.AddParagraph(kx::WPPAR_P);
        p->AppendText(QStringLiteral("Liebe "), 0);
        kx::TWPTextObject open;
        open.type = kx::WPOBJ_MergeField;
        open.mode = kx::WPOBJMODE_Pairwise | kx::WPOBJMODE_Opening;
        open.name = QStringLiteral("Vorname@schueler");
        open.pairNumber = 1;
        // A merge field is a pair of markers around its text. The closing one is copied from the
        // opening one so that name and pair number agree, and only the mode differs.
        kx::TWPTextObject close = open;
        close.mode = kx::WPOBJMODE_Pairwise | kx::WPOBJMODE_Closing;
        AddObject(*p, open);
        p->AppendText(QStringLiteral("Vorname"), 0);
        AddObject(*p, close);
        p->AppendText(QStringLiteral(", die Schuule ist zu. Teilnahme: "), 0);
        AddObject(*p, TickField(QStringLiteral("[X]#[ ]#AKF"), QStringLiteral("true")));
        p->AppendText(QStringLiteral(" Hauss Ende"), 0);
        kx::TWPParagraph* second = doc.AddParagraph(kx::WPPAR_P);
        second->AppendText(QStringLiteral("Noch eine Schuule."), 0);
        // The ruler test adds the same 567 to the page's left margin and expects the indent mark
        // there, so the two numbers have to be changed together.
        second->attrs.Set(kx::WPAT_IndentLeft, 567);
        const QString path = letters + QStringLiteral("Ankreuzbrief.xqv");
        EXPECT_TRUE(kx::WPSaveFile(doc, path));
        return path;
    }
    // The editor shown, so that its text is laid out as on the screen.
    static void Show(TfrmWPDBText& e) {
        // A fixed size and handled events give the text a settled layout. Positions taken from
        // cursorRect are of use for mouse clicks only after that, so tests that click call this
        // first.
        e.resize(1000, 700);
        e.show();
        QCoreApplication::processEvents();
    }
    static int FindObject(kx::TWPEditor* editor, const QString& name) {
        // Asks the editor at each position for the object drawn there and returns the first with
        // the name, or -1. Tests look for the position this way rather than fixing it, as merging
        // changes the length of the text before it.
        for (int p = 0; p < editor->document()->characterCount(); ++p)
            if (const kx::TWPTextObject* o = editor->ObjectAt(p); o != nullptr && o->name == name) return p;
        return -1;
    }
    // The middle of the character at the position, where it is drawn.
    static QPoint Middle(kx::TWPEditor* editor, int position) {
        // Takes the caret's rectangles before and after the character and goes halfway between
        // them: for x values of 100 and 108 the point is at 104. The result is in viewport
        // coordinates. Both positions must lie in the same line, or the middle would fall
        // somewhere else.
        QTextCursor a(editor->document()), b(editor->document());
        a.setPosition(position);
        b.setPosition(position + 1);
        const QRect ra = editor->cursorRect(a), rb = editor->cursorRect(b);
        return {(ra.x() + rb.x()) / 2, ra.center().y()};
    }
    static void MoveMouse(kx::TWPEditor* editor, const QPoint& at) {
        // Sends a mouse move without any button to the viewport, which is where a scroll area
        // receives mouse events. The global position has to match the local one, so it is worked
        // out from it.
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(editor->viewport()->mapToGlobal(at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(editor->viewport(), &move);
    }
    // Reads the tick field's state from the model, so the editor's text is applied first. It looks
    // in the first paragraph of the body, where WriteLetter puts the field. If there is none, the
    // text returned equals neither "true" nor "false", and the comparison fails with a readable
    // message.
    static QString TickParams(TfrmWPDBText& e) {
        e.Editor()->ApplyToModel();
        for (const kx::TWPTextObject& o : e.Document().body.front()->objects)
            if (o.name == QLatin1String("ANKREUZFELD")) return o.params;
        return QStringLiteral("(kein Ankreuzfeld)");
    }
    // A dictionary of our own named in the user's spelling configuration.
    void ConfigureSpelling(const QString& dictionary) {
        // Must run before the spell check is started, and it also fills settingsFolder, which the
        // test reads and TearDown cleans up. QSettings writes its file at the latest when it is
        // destroyed, so the setting is on disk when the function returns.
        settingsFolder = kx::SpellSettingsFolder(prog->ProductName);
        QDir().mkpath(settingsFolder);
        QSettings ini(QDir(settingsFolder).filePath(QStringLiteral("QVSRechtschreibung.cfg")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Rechtschreibung/Woerterbuch"), dictionary);
    }
    // The list holds the right spellings "Schule" and "Haus" but not "Schuule", "Hauss" or "Anna".
    // The first two are therefore the words to be found, and "Anna" is unknown too, which shows
    // that words inside a field are passed over.
    QString WriteDictionary() {
        return kxtest::WriteTestDictionary(
            temp.Path(),
            QStringLiteral("Liebe die Schule ist zu Teilnahme Haus Ende Noch eine").split(QLatin1Char(' ')));
    }
    void TearDown() override {
        // The check for an empty name is needed: a QDir made from an empty path means the current
        // working folder, and removing that with all its contents would be fatal. Tests that set
        // up no spelling leave the name empty.
        if (!settingsFolder.isEmpty()) QDir(settingsFolder).removeRecursively();
        LetterEditorTest::TearDown();
    }
    QString settingsFolder;
};

TEST_F(LetterEditorViewTest, AClickWhereTheTickFieldIsDrawnTicksAndUnticksIt) {
    const QString letter = WriteLetter();
    OpenOn(letter, [&](TfrmWPDBText& e) {
        Show(e);
        kx::TWPEditor* editor = e.Editor();
        const int at = FindObject(editor, QStringLiteral("ANKREUZFELD"));
        ASSERT_GE(at, 0);
        EXPECT_EQ(editor->ObjectText(at), QStringLiteral("[X]"));
        // Clears the mark so that a change noticed later can only come from a click.
        e.SetModified(false);
        // Beside the field, on the "H" of "Hauss": nothing changes.
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, Middle(editor, at + 2));
        // The tick field stands at the position at, the blank behind it at at + 1 and the "H" at
        // at + 2. A click there must not reach the field, although it is close by.
        EXPECT_EQ(TickParams(e), QStringLiteral("true"));
        EXPECT_FALSE(e.Modified());
        // Puts the caret back to the start, as the click on the "H" may have moved it. The later
        // check for position 0 needs this to show that ticking leaves the caret alone.
        editor->setTextCursor(QTextCursor(editor->document()));
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, Middle(editor, at));
        EXPECT_EQ(TickParams(e), QStringLiteral("false"));
        EXPECT_EQ(editor->ObjectText(at), QStringLiteral("[ ]"));
        EXPECT_TRUE(e.Modified());
        EXPECT_EQ(editor->textCursor().position(), 0);  // the click does not move the caret
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, Middle(editor, at));
        // The second click on the field turns the tick back on, so clicking switches between the
        // two states and does not merely clear it.
        EXPECT_EQ(TickParams(e), QStringLiteral("true"));
        e.SetModified(false);
    });
}

TEST_F(LetterEditorViewTest, TheFifthPanelNamesTheFieldUnderTheMouseBeforeTheFieldOfTheCursor) {
    const QString letter = WriteLetter();
    OpenOn(letter, [&](TfrmWPDBText& e) {
        Show(e);
        kx::TWPEditor* editor = e.Editor();
        // The merge put the pupil's first name in; the caret stands in the field.
        ASSERT_TRUE(Text(e).startsWith(QStringLiteral("Liebe Anna,")));
        // The hint for the caret's field is kept because it is expected twice: before the mouse is
        // over a field and again when it has left one.
        const QString cursorHint = QStringLiteral("Cursor in Datenfeld  Vorname@schueler");
        EXPECT_EQ(e.StatusPanel(5), cursorHint);
        // The caret stays in the first name's field all the while, so a different text in the
        // panel shows that the mouse takes precedence.
        MoveMouse(editor, Middle(editor, FindObject(editor, QStringLiteral("ANKREUZFELD"))));
        EXPECT_EQ(e.StatusPanel(5), QStringLiteral("Maus über Datenfeld  ANKREUZFELD"));
        // Position 9 follows from the letter's layout: the opening marker is at 6, then come "A"
        // at 7, "n" at 8 and the second "n" at 9.
        MoveMouse(editor, Middle(editor, 9));  // on the "n" of "Anna"
        EXPECT_EQ(e.StatusPanel(5), QStringLiteral("Maus über Datenfeld  Vorname@schueler"));
        MoveMouse(editor, Middle(editor, 2));  // on "Liebe"
        EXPECT_EQ(e.StatusPanel(5), cursorHint);
        QTextCursor c(editor->document());
        // Position 1 is inside "Liebe" and the mouse is over plain text too. With neither in a
        // field the panel is empty.
        c.setPosition(1);
        editor->setTextCursor(c);
        EXPECT_EQ(e.StatusPanel(5), QString());
    });
}

TEST_F(LetterEditorViewTest, RulersFollowTheViewItemInTextModeAndAreHiddenInFormMode) {
    const QString letter = WriteLetter();
    OpenOn(letter, [&](TfrmWPDBText& e) {
        Show(e);
        kx::TWPEditor* editor = e.Editor();
        // The rulers are off to begin with, so the item below switches them on and its second use
        // at the end switches them off.
        EXPECT_FALSE(editor->RulerVisible());
        Trigger(e, "Lineale anzeigen");
        EXPECT_TRUE(editor->RulerVisible());
        EXPECT_TRUE(editor->Ruler()->isVisible());
        // The second paragraph's indent, after the page's left margin.
        QTextCursor c(editor->document());
        // One past the start of block 1 puts the caret inside the second paragraph, whose indent
        // WriteLetter has set. The ruler's marks describe the paragraph with the caret.
        c.setPosition(editor->document()->findBlockByNumber(1).position() + 1);
        editor->setTextCursor(c);
        // The marks count from the edge of the page, so the indent is added to the margin: with a
        // left margin of 1000 the text would begin at 1000 and the indented paragraph at 1567.
        const kx::TWPRulerMarks marks = editor->Ruler()->Marks();
        EXPECT_EQ(marks.textLeft, e.Document().pageFormat.margl);
        EXPECT_EQ(marks.indentLeft, e.Document().pageFormat.margl + 567);
        Child<QToolButton>(e, "btFormularmodus")->click();
        EXPECT_EQ(e.FormMode, 1);
        // Form mode hides the rulers without switching the view item off. That is why leaving form
        // mode brings them back on its own.
        EXPECT_FALSE(editor->RulerVisible());
        Child<QToolButton>(e, "btFormularmodus")->click();
        EXPECT_TRUE(editor->RulerVisible());
        Trigger(e, "Lineale anzeigen");
        EXPECT_FALSE(editor->RulerVisible());
    });
}

TEST_F(LetterEditorViewTest, F7WalksTheUnknownWordsOutsideTheFieldsAndLearnsForTheUser) {
    const QString letter = WriteLetter();
    ConfigureSpelling(WriteDictionary());
    // The name of the file with learned words depends on the user's name. The line has to follow
    // ConfigureSpelling, which sets settingsFolder.
    const QString learned = QDir(settingsFolder).filePath(kx::SpellLearningFileName(kx::SpellUserName()));
    OpenOn(letter, [&](TfrmWPDBText& e) {
        Show(e);
        QStringList offered;
        // One dialog walks through all unknown words, so a single answer handles both. After each
        // button the same label shows the next word, and offered collects what was shown in order.
        ui.AnswerDialog(
            [&](QDialog& d) {
                auto* word = Child<QLabel>(d, "lbWord");
                auto* suggestions = Child<QListWidget>(d, "lbSuggestions");
                // "Schuule": the first suggestion replaces it everywhere.
                offered << word->text();
                EXPECT_GE(suggestions->count(), 1);
                Child<QPushButton>(d, "btReplaceAll")->click();
                // "Hauss": learned. "Anna" in the field and the tick field were passed over.
                offered << word->text();
                Child<QPushButton>(d, "btLearn")->click();
                // After the last word the label is empty and the dialog has finished by itself, so
                // its own result is passed on instead of one chosen here.
                EXPECT_TRUE(word->text().isEmpty());
                return d.result();
            },
            QStringLiteral("TfrmWPSpellCheck"));
        ui.AnswerMessage(kx::mrOk, QStringLiteral("Die Rechtschreibprüfung ist abgeschlossen."));
        e.SetModified(false);
        // F7 pressed in the active window.
        e.activateWindow();
        // A shortcut works in the active window alone, so the test waits for the form to become
        // active before it presses F7.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&e));
        QTest::keyClick(e.Editor(), Qt::Key_F7);
        EXPECT_EQ(offered, (QStringList{QStringLiteral("Schuule"), QStringLiteral("Hauss")}));
        // "Schuule" is corrected in both paragraphs by one click, while "Hauss" stays as typed
        // because it was learned and not replaced. The two blanks after "Teilnahme:" are those on
        // either side of the tick field, whose own text does not belong to the plain text.
        EXPECT_EQ(Text(e), QStringLiteral("Liebe Anna, die Schule ist zu. Teilnahme:  Hauss Ende\r\nNoch eine Schule."));
        EXPECT_TRUE(e.Modified());
        EXPECT_EQ(TickParams(e), QStringLiteral("true"));
        e.SetModified(false);
    });
    // Read after the editor has closed. The file must contain the learned word and nothing
    // besides; the replaced word does not get in.
    QFile file(learned);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << learned.toStdString();
    EXPECT_EQ(QString::fromUtf8(file.readAll()).trimmed(), QStringLiteral("Hauss"));
}

TEST_F(LetterEditorViewTest, CancelEndsTheCheckAndKeepsTheText) {
    const QString letter = WriteLetter();
    ConfigureSpelling(WriteDictionary());
    OpenOn(letter, [&](TfrmWPDBText& e) {
        ui.AnswerDialog(
            [&](QDialog& d) {
                // Ignoring the first word changes nothing and leads to the second, where the check
                // is cancelled. No message about a finished check is queued, so none may come, and
                // the text must still count as unchanged.
                Child<QPushButton>(d, "btIgnore")->click();
                EXPECT_EQ(Child<QLabel>(d, "lbWord")->text(), QStringLiteral("Hauss"));
                Child<QPushButton>(d, "btCancel")->click();
                return d.result();
            },
            QStringLiteral("TfrmWPSpellCheck"));
        e.SetModified(false);
        Trigger(e, "&Rechtschreibprüfung");
        EXPECT_FALSE(e.Modified());
        EXPECT_TRUE(Text(e).contains(QStringLiteral("die Schuule ist zu")));
    });
}

TEST_F(LetterEditorViewTest, ATextWithoutUnknownWordsIsCheckedWithoutTheForm) {
    ConfigureSpelling(WriteDictionary());
    OpenOn(QStringLiteral("NEU"), [&](TfrmWPDBText& e) {
        Type(e.Editor(), QStringLiteral("Liebe Schule"));
        // Both words are in the test dictionary. No answer for the spell check form is queued, so
        // the message must come straight away.
        ui.AnswerMessage(kx::mrOk, QStringLiteral("Die Rechtschreibprüfung ist abgeschlossen."));
        Trigger(e, "&Rechtschreibprüfung");
        EXPECT_EQ(Text(e), QStringLiteral("Liebe Schule"));
        e.SetModified(false);
    });
}

TEST_F(LetterEditorViewTest, WithoutADictionaryF7SaysSoInGerman) {
    // The configured path leads nowhere, so the outcome does not depend on what is installed on
    // the computer running the test.
    ConfigureSpelling(temp.FilePath(QStringLiteral("fehlt/de_DE")));
    OpenOn(QStringLiteral("NEU"), [&](TfrmWPDBText& e) {
        ui.AnswerMessage(kx::mrOk, QStringLiteral("kein deutsches Wörterbuch installiert"));
        Trigger(e, "&Rechtschreibprüfung");
    });
}

// ---- header and footer ---------------------------------------------------------------------------------------

using Area = kx::TWPEditor::TWPEditArea;

// Where the text edited begins and ends in the viewport.
double TextTop(kx::TWPEditor* editor) {
    // The layout measures from the top of the document, the mouse from the top of the viewport.
    // Taking off the scroll position turns one into the other: a block at 60 with the view
    // scrolled by 20 is drawn at 40.
    return editor->document()->documentLayout()->blockBoundingRect(editor->document()->firstBlock()).top() -
           editor->verticalScrollBar()->value();
}
double TextBottom(kx::TWPEditor* editor) {
    return editor->document()->documentLayout()->blockBoundingRect(editor->document()->lastBlock()).bottom() -
           editor->verticalScrollBar()->value();
}
// Double-clicks into the band above the text edited, or below it (scrolled
// to the end first).
void DoubleClickAbove(kx::TWPEditor* editor) {
    // Scrolled to the top, the band lies between the viewport's edge and the first line, and half
    // the text's top is its middle: a text beginning at 60 is clicked above at 30. The ASSERT
    // fails if there is no room above the text.
    editor->verticalScrollBar()->setValue(0);
    const QPoint at(80, static_cast<int>(TextTop(editor)) / 2);
    ASSERT_GT(at.y(), 0);
    QTest::mouseDClick(editor->viewport(), Qt::LeftButton, {}, at);
}
void DoubleClickBelow(kx::TWPEditor* editor) {
    // Scrolled to the end, the point 10 below the last line lies in the lower band. The ASSERT
    // makes sure that it is still inside the viewport, since a click outside would say nothing
    // about the footer.
    editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->maximum());
    const QPoint at(80, static_cast<int>(TextBottom(editor)) + 10);
    ASSERT_LT(at.y(), editor->viewport()->height());
    QTest::mouseDClick(editor->viewport(), Qt::LeftButton, {}, at);
}
// Gives the text of the first element with this kind and range, its paragraphs joined by line
// breaks. A missing one gives "(keiner)", which keeps it apart from an element that is there but
// empty.
QString ElementText(const kx::TWPDocument& doc, kx::TWPElementKind kind, kx::TWPRange range) {
    for (const auto& e : doc.elements) {
        if (e->kind != kind || e->range != range) continue;
        QStringList lines;
        for (const auto& p : e->paragraphs) lines << p->Text();
        return lines.join(QLatin1Char('\n'));
    }
    return QStringLiteral("(keiner)");
}

TEST_F(LetterEditorViewTest, ADoubleClickAboveOrBelowTheTextEditsTheHeaderOrFooterAndOneOutsideItReturns) {
    const QString saved = temp.FilePath(QStringLiteral("Elternbrief mit Fußzeile.xqt"));
    QString headerShown, bodyShown, footerShown;
    OpenOn(Elternbrief(), [&](TfrmWPDBText& e) {
        Show(e);
        kx::TWPEditor* editor = e.Editor();
        QAction* item = e.Action(QStringLiteral("Kopfzeile/Fußzeile"));
        ASSERT_NE(item, nullptr);
        // The double clicks below need the bands to be there; text mode offers them.
        ASSERT_TRUE(editor->HeaderFooterBands());
        // The band above the text: the letter's first-page header, merged.
        DoubleClickAbove(editor);
        ASSERT_EQ(editor->EditArea(), Area::Header);
        EXPECT_TRUE(item->isChecked());
        // Going into the header is not a change by itself. The mark has to wait for the typing
        // that follows.
        EXPECT_FALSE(e.Modified());
        // toPlainText gives the area being edited and not the whole letter. That is why the
        // header's text here must not contain the salutation of the body, and the body's text
        // below must not contain what was typed into the header.
        headerShown = editor->toPlainText();
        QTextCursor end(editor->document());
        end.movePosition(QTextCursor::End);
        editor->setTextCursor(end);
        QTest::keyClicks(editor, QStringLiteral(" - Telefon 0123"));
        EXPECT_TRUE(e.Modified());
        // Below the header's lines: the text again.
        DoubleClickBelow(editor);
        // While the header is edited, the area below it belongs to the body, so the same gesture
        // that later opens the footer leads back to the text first.
        ASSERT_EQ(editor->EditArea(), Area::Body);
        EXPECT_FALSE(item->isChecked());
        bodyShown = editor->toPlainText();
        // Changing the area must not lose the mark that the typing in the header set.
        EXPECT_TRUE(e.Modified());
        // Below the text: a footer, made for all pages as the letter has none.
        DoubleClickBelow(editor);
        ASSERT_EQ(editor->EditArea(), Area::Footer);
        footerShown = editor->toPlainText();
        QTest::keyClicks(editor, QStringLiteral("Seite 1"));
        // The same holds for the footer: a double click above it returns to the text and does not
        // go straight on to the header.
        DoubleClickAbove(editor);
        ASSERT_EQ(editor->EditArea(), Area::Body);
        ui.AnswerSaveFile(saved);
        Trigger(e, "Text speichern &unter...");
        EXPECT_FALSE(e.Modified());
    });
    EXPECT_TRUE(headerShown.contains(QStringLiteral("Grundschule am Park"))) << headerShown.toStdString();
    EXPECT_FALSE(headerShown.contains(QStringLiteral("Erziehungsberechtigten")));
    EXPECT_TRUE(bodyShown.startsWith(QStringLiteral("An die Erziehungsberechtigten"))) << bodyShown.toStdString();
    EXPECT_FALSE(bodyShown.contains(QStringLiteral("Telefon")));
    EXPECT_TRUE(footerShown.isEmpty()) << footerShown.toStdString();

    kx::TWPDocument stored;
    ASSERT_TRUE(kx::WPLoadFile(stored, saved));
    const QString header = ElementText(stored, kx::TWPElementKind::Header, kx::TWPRange::OnFirstPage);
    EXPECT_TRUE(header.startsWith(QStringLiteral("Grundschule am Park"))) << header.toStdString();
    EXPECT_TRUE(header.endsWith(QStringLiteral(" - Telefon 0123"))) << header.toStdString();
    EXPECT_EQ(ElementText(stored, kx::TWPElementKind::Footer, kx::TWPRange::OnAllPages), QStringLiteral("Seite 1"));
    // Exactly the first-page header the letter had and the footer made here. Entering and leaving
    // the areas must not leave further elements behind.
    EXPECT_EQ(stored.elements.size(), 2u);
    EXPECT_TRUE(kx::WPPlainText(stored).startsWith(QStringLiteral("An die Erziehungsberechtigten")));
    EXPECT_FALSE(kx::WPPlainText(stored).contains(QStringLiteral("Telefon")));

    // Opened again, the header and the footer are there to edit.
    QString headerAgain, footerAgain;
    OpenOn(saved, [&](TfrmWPDBText& e) {
        Show(e);
        DoubleClickAbove(e.Editor());
        headerAgain = e.Editor()->toPlainText();
        // Two clicks are needed: the first leaves the header for the text, the second goes from
        // the text into the footer.
        DoubleClickBelow(e.Editor());
        DoubleClickBelow(e.Editor());
        footerAgain = e.Editor()->toPlainText();
        // The areas were looked at and nothing was typed, so the text must still count as
        // unchanged.
        EXPECT_FALSE(e.Modified());
    });
    EXPECT_TRUE(headerAgain.contains(QStringLiteral("Telefon 0123"))) << headerAgain.toStdString();
    EXPECT_EQ(footerAgain, QStringLiteral("Seite 1"));
}

TEST_F(LetterEditorViewTest, AFooterLeftEmptyIsNotKeptAndInFormModeADoubleClickEntersNothing) {
    OpenOn(QStringLiteral("NEU"), [&](TfrmWPDBText& e) {
        Show(e);
        kx::TWPEditor* editor = e.Editor();
        QTest::keyClicks(editor, QStringLiteral("Liebe Eltern"));
        DoubleClickBelow(editor);
        ASSERT_EQ(editor->EditArea(), Area::Footer);
        DoubleClickAbove(editor);
        ASSERT_EQ(editor->EditArea(), Area::Body);
        // The footer made by the double click was left without any text. Applying the editor to
        // the model must drop it, or each stray double click would add an empty footer to the
        // letter.
        editor->ApplyToModel();
        EXPECT_TRUE(e.Document().elements.empty());
        EXPECT_EQ(Text(e), QStringLiteral("Liebe Eltern"));

        Child<QToolButton>(e, "btFormularmodus")->click();
        ASSERT_EQ(e.FormMode, 1);
        EXPECT_FALSE(editor->HeaderFooterBands());
        EXPECT_FALSE(e.Action(QStringLiteral("Kopfzeile/Fußzeile"))->isEnabled());
        // DoubleClickAbove cannot be used here, as it insists on a band above the text and form
        // mode has none. The click goes to a fixed point at the top edge instead.
        QTest::mouseDClick(editor->viewport(), Qt::LeftButton, {}, QPoint(80, 2));
        EXPECT_EQ(editor->EditArea(), Area::Body);
        editor->ApplyToModel();
        EXPECT_TRUE(e.Document().elements.empty());
        e.SetModified(false);
    });
}

// ---- form fields the user fills -------------------------------------------------------------------------------

TEST(LetterEditorFormFields, OnlyFormFieldsStillShowingATextOfTheTemplateCountAsUnfilled) {
    kx::TWPDocument doc;
    // Five fields in the native format: the date placeholder twice, a blank one, one the user has
    // filled, and "Ort@schule", which takes its value from the data. Latin-1 is used for the
    // bytes, so each "ü" is a single byte.
    const QByteArray text =
        QStringLiteral(
            "<!KxText_Format V=800/>"
            "<div>bis zum <mergefield name=\"Feld\">Datum der R\u00fcckmeldung</mergefield> zur\u00fcck</div>"
            "<div><mergefield name=\"Feld\">Datum der R\u00fcckmeldung</mergefield></div>"
            "<div>Unterschrift: <mergefield name=\"Feld\">          </mergefield></div>"
            "<div>Grund: <mergefield name=\"Feld\">Krankheit</mergefield></div>"
            "<div>Ort: <mergefield name=\"Ort@schule\">Ort</mergefield></div>")
            .toLatin1();
    ASSERT_TRUE(kx::WPLoad(doc, text, u"KXTEXT"));
    // Lists the text of each field named "Feld" in document order, repeats and blanks included.
    // "Ort@schule" is left out, as the user does not fill it.
    EXPECT_EQ(kx::FormFieldTexts(doc),
              QStringList({QStringLiteral("Datum der Rückmeldung"), QStringLiteral("Datum der Rückmeldung"),
                           QStringLiteral("          "), QStringLiteral("Krankheit")}));
    // The template had the date's and the blank placeholder, and "Ort";
    // the reason was typed over it.
    const QStringList placeholders = {QStringLiteral("Datum der Rückmeldung"), QStringLiteral("          "),
                                      QStringLiteral("Grund"), QStringLiteral("Ort")};
    // Of the four texts the two dates are reported as one. The blank is among the placeholders but
    // does not count, since it shows nothing to be replaced. "Krankheit" is no placeholder, and
    // "Ort" belongs to a field that is not a form field.
    EXPECT_EQ(kx::UnfilledFormFields(doc, placeholders), QStringList({QStringLiteral("Datum der Rückmeldung")}));
    // Without a template's texts to compare with, no field can be called unfilled, so the list is
    // empty.
    EXPECT_TRUE(kx::UnfilledFormFields(doc, {}).isEmpty());
}

TEST_F(LetterEditorTest, AFormFieldStillShowingTheTemplatesTextIsNamedBeforePrinting) {
    printer.SetDialogAnswer([](kx::reports::PrintJobOptions&, int, bool) { return true; });
    // Queues the letter's print dialog and starts printing. A question about an unfilled field
    // comes before that dialog, so where one is expected its answer is queued before this is
    // called.
    const auto printCurrent = [&](TfrmWPDBText& e) {
        ui.AnswerDialog([](QDialog&) { return int(QDialog::Accepted); }, QStringLiteral("TfrmWPDBTextPrint"));
        Trigger(e, "&Drucken...");
    };
    QString selected;
    OpenOn(Elternbrief(), [&](TfrmWPDBText& e) {
        // "Nein": nothing is printed, the field's text is selected.
        ui.AnswerMessage(kx::mrNo, QStringLiteral("Das Feld „Datum der Rückmeldung“ ist noch nicht ausgefüllt."));
        Trigger(e, "&Drucken...");
        // After "no" the run ends before the print dialog, for which no answer is queued. The
        // field's text is selected so that the user can type over it at once.
        EXPECT_EQ(printer.Jobs().size(), 0u);
        selected = e.Editor()->textCursor().selectedText();
        // "Ja": the letter is printed as it stands.
        ui.AnswerMessage(kx::mrYes, QStringLiteral("Datum der Rückmeldung"));
        printCurrent(e);
        EXPECT_EQ(printer.Jobs().size(), 1u);
        // Filled in: printed without a question, for every pupil alike.
        const QTextCursor field = e.Editor()->document()->find(QStringLiteral("Datum der Rückmeldung"));
        ASSERT_FALSE(field.isNull());
        e.Editor()->setTextCursor(field);
        QTest::keyClicks(e.Editor(), QStringLiteral("20.03.2024"));
        // No answer is queued for a question this time. If the field still counted as unfilled,
        // the unanswered question would fail the test.
        printCurrent(e);
        e.SetModified(false);
    });
    EXPECT_EQ(selected, QStringLiteral("Datum der Rückmeldung"));
    ASSERT_EQ(printer.Jobs().size(), 2u);
    const QString asItStands = PdfText(printer.Jobs()[0].fileName);
    const QString filled = PdfText(printer.Jobs()[1].fileName);
    // The first job went out with the placeholder in place, the second with the date. Both are
    // read, so the yes is shown to print the letter as it was and the typed date to reach the
    // paper.
    EXPECT_TRUE(asItStands.contains(QStringLiteral("Datum der Rückmeldung"))) << asItStands.toStdString();
    EXPECT_TRUE(filled.contains(QStringLiteral("bis zum 20.03.2024 mit"))) << filled.toStdString();
    EXPECT_FALSE(filled.contains(QStringLiteral("Rückmeldung")));
    // One question answered with no and one with yes; the third run asked nothing.
    EXPECT_EQ(ui.CallsOf(kx::UiCallKind::MessageBox).size(), 2u);
}

TEST_F(LetterEditorTest, TheAccidentFormWithItsBlankFieldsIsPrintedWithoutAQuestion) {
    printer.SetDialogAnswer([](kx::reports::PrintJobOptions&, int, bool) { return true; });
    OpenOn(Unfallanzeige(), [&](TfrmWPDBText& e) {
        // Just the print dialog is answered. The blanks in this form are there to be filled in by
        // hand, so they must not bring up the question about unfilled fields.
        ui.AnswerDialog([](QDialog&) { return int(QDialog::Accepted); }, QStringLiteral("TfrmWPDBTextPrint"));
        Trigger(e, "&Drucken...");
    });
    EXPECT_EQ(printer.Jobs().size(), 1u);
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::MessageBox).empty());
}

}  // namespace letter_editor_test
}  // namespace
