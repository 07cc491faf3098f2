// The letter editor's form tools, reached through FormTools() as the letter
// editor reaches them, on a word-processor control: data fields, form
// fields, tick fields and check boxes, choice texts, document variables,
// the form background and frame, the line and page break control, the two
// table wizards and the table properties. Every check reads the document
// back from its native text.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <functional>

#include "documents/letters/form_tools.h"
#include "documents/letters/form_tools_install.h"
#include "documents/letters/letter_editor_tools.h"
#include "documents/letters/text_objects.h"
#include "platform/system/private_temp.h"
#include "platform/wordproc/wp_document.h"
#include "platform/wordproc/wp_dialogs.h"
#include "platform/wordproc/wp_editor.h"
#include "platform/wordproc/wp_formats.h"
#include "support_app/program_test_helpers.h"
#include "support_app/scripted_ui_services.h"

namespace {
namespace form_tools_test {

using kx::TWPDocument;
using kx::TWPParagraph;
using kx::TWPTextObject;

// Goes through the characters and not the object list, which gives text order and leaves out
// objects no character refers to. Closers are skipped, so a pair counts once. Child paragraphs
// follow their parent, which takes a table row by row and cell by cell. out is added to, not
// cleared.
void CollectObjects(const TWPParagraph& p, int type, std::vector<TWPTextObject>& out) {
    for (const kx::TWPChar& c : p.chars) {
        if (c.object < 0) continue;
        const TWPTextObject& o = p.objects[static_cast<size_t>(c.object)];
        if (o.type == type && !o.Closing()) out.push_back(o);
    }
    for (const auto& child : p.children) CollectObjects(*child, type, out);
}

// The objects of a type in the body (openers of pairs), in order.
std::vector<TWPTextObject> Objects(const TWPDocument& doc, int type) {
    std::vector<TWPTextObject> out;
    for (const auto& p : doc.body) CollectObjects(*p, type, out);
    return out;
}

// Looks at the top level of the body only. The pointer leads into the document passed in, so the
// tests keep the result of Stored() in a local variable for as long as they use the table.
const TWPParagraph* FirstTable(const TWPDocument& doc) {
    for (const auto& p : doc.body)
        if (p->type == kx::WPPAR_Table) return p.get();
    return nullptr;
}

// An attribute that is not set comes back as -1, which lets the tests tell "not written" from a
// written 0.
int Attr(const TWPParagraph& p, const char* name, int missing = -1) {
    int v = 0;
    return p.attrs.Get(kx::FormAttr(name), v) ? v : missing;
}

// at() throws for a row or column that does not exist, so a table of the wrong size fails the test
// and is not read beyond its end.
const TWPParagraph& Cell(const TWPParagraph& table, size_t row, size_t column) {
    return *table.children.at(row)->children.at(column);
}

// Members are destroyed in reverse order: owner first, taking the editor and the tool windows with
// it, then the script, and doc last. The editor holds a pointer to doc, so doc has to outlive it.
class FormToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // FormTools() is used by every test here, so the tools are installed before the test and
        // taken out again in TearDown.
        kx::InstallFormTools();
        // Owned by owner as its Qt parent, so it is not deleted by hand.
        editor = new kx::TWPEditor(&owner);
        editor->SetDocument(&doc);
    }
    void TearDown() override {
        kx::UninstallFormTools();
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
        EXPECT_EQ(ui.PendingAnswers(), 0u);
    }

    // A document of one paragraph with the text, the caret at its end.
    void Start(const QString& text) {
        // Can be called again within a test, as the loops over cases do. The document is emptied
        // and filled first and handed to the editor afterwards, so the caret is moved in the new
        // text.
        kx::WPClearDocument(doc);
        doc.AddParagraph(kx::WPPAR_P)->AppendText(text, 0);
        editor->SetDocument(&doc);
        QTextCursor c = editor->textCursor();
        c.movePosition(QTextCursor::End);
        editor->setTextCursor(c);
    }

    // The document as its native text gives it back.
    TWPDocument Stored() {
        TWPDocument out;
        // Saving and loading again shows what a file would hold, not what the editor has in
        // memory. Each call builds a new document, so changes made after it are not seen in an
        // earlier result.
        EXPECT_TRUE(kx::WPLoad(out, editor->SaveToData(QStringLiteral("KXTEXT")), u"KXTEXT"));
        return out;
    }

    // Answers the next modal form with the steps, then OK (or Cancel).
    void Answer(const QString& formName, const std::function<void(QDialog&)>& steps, bool ok = true) {
        // The steps are only queued here and copied into the answer. They run when the tool opens
        // its dialog, so whatever they capture by reference must still exist then.
        ui.AnswerDialog(
            [steps, ok](QDialog& d) {
                steps(d);
                return int(ok ? QDialog::Accepted : QDialog::Rejected);
            },
            formName);
    }

    // Finds a control by its object name and type. A missing one is reported under its name and
    // returned as null.
    template <class T>
    static T* Child(QWidget& w, const char* name) {
        T* child = w.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    TWPDocument doc;
    kx::ScriptedUiServices ui;
    kx::ScopedUiServices guard{ui};
    QWidget owner;
    kx::TWPEditor* editor = nullptr;
};

// ---- fields --------------------------------------------------------------------------------

TEST_F(FormToolsTest, TheDataFieldWindowInsertsNamedFieldsAndFeldForAnEmptyName) {
    // The window is not modal: no answer is scripted for it, and it is found as a child of owner
    // and operated while it stays open.
    Start(QStringLiteral("Liebe "));
    kx::FormTools().ShowDataFieldDialog(&owner, editor);
    auto* window = owner.findChild<QDialog*>(QStringLiteral("TfrmWPDatenfeld"));
    ASSERT_NE(window, nullptr);
    auto* source = Child<QComboBox>(*window, "cbDatenquelle");
    auto* name = Child<QComboBox>(*window, "cbFeldname");
    // The window starts with a source and a field already chosen, so the button could be pressed
    // without any selection.
    EXPECT_EQ(source->currentText(), QStringLiteral("schueler"));
    EXPECT_EQ(name->currentText(), QStringLiteral("SNR"));
    // Another source brings its own names; a source the program does not
    // supply brings none.
    source->setCurrentText(QStringLiteral("schule"));
    EXPECT_EQ(name->itemText(0), QStringLiteral("Schuljahr"));
    source->setCurrentText(QStringLiteral("LE"));
    EXPECT_EQ(name->count(), 0);

    // The source has to be set before the name, because changing it replaces the list of names.
    source->setCurrentText(QStringLiteral("schueler"));
    name->setCurrentText(QStringLiteral("Vorname"));
    Child<QPushButton>(*window, "btEinfuegen")->click();
    name->setEditText(QString());
    Child<QPushButton>(*window, "btEinfuegen")->click();
    EXPECT_TRUE(window->isVisible());  // open for the next field

    const TWPDocument stored = Stored();
    const auto fields = Objects(stored, kx::WPOBJ_MergeField);
    ASSERT_EQ(fields.size(), 2u);
    // The stored name is made of field, "@" and source: "Vorname" from "schueler". An empty field
    // name gives plain "Feld" without a source.
    EXPECT_EQ(fields[0].name, QStringLiteral("Vorname@schueler"));
    EXPECT_EQ(fields[1].name, QStringLiteral("Feld"));
    // The letter merge ran and left the form field alone.
    EXPECT_TRUE(kx::WPPlainText(stored).endsWith(QStringLiteral("Feld")));
    EXPECT_TRUE(editor->document()->isModified());

    // A second call shows the same window again.
    window->hide();
    kx::FormTools().ShowDataFieldDialog(&owner, editor);
    // Exactly one window with this name may exist. A second instance would leave the test's
    // pointer on a window that is no longer the one in use.
    EXPECT_EQ(owner.findChildren<QDialog*>(QStringLiteral("TfrmWPDatenfeld")).size(), 1);
    EXPECT_TRUE(window->isVisible());
}

// The windows may still open over a read-only text; it is the insert button that must do nothing.
// Both object types are checked because form fields are stored as merge fields and tick fields as
// text objects.
TEST_F(FormToolsTest, FieldWindowsInsertNothingIntoAReadOnlyEditor) {
    Start(QStringLiteral("Text"));
    editor->setReadOnly(true);
    kx::FormTools().ShowFormFieldDialog(&owner, editor);
    kx::FormTools().ShowTickFieldDialog(&owner, editor);
    for (const char* name : {"TfrmWPFormularfeld", "TfrmWPAnkreuzfeld"}) {
        auto* window = owner.findChild<QDialog*>(QString::fromLatin1(name));
        ASSERT_NE(window, nullptr) << name;
        Child<QPushButton>(*window, "btEinfuegen")->click();
    }
    const TWPDocument stored = Stored();
    EXPECT_TRUE(Objects(stored, kx::WPOBJ_MergeField).empty());
    EXPECT_TRUE(Objects(stored, kx::WPOBJ_TextObject).empty());
}

TEST_F(FormToolsTest, TheFormFieldWindowInsertsTheTypedNameOrFeld) {
    Start(QString());
    kx::FormTools().ShowFormFieldDialog(&owner, editor);
    auto* window = owner.findChild<QDialog*>(QStringLiteral("TfrmWPFormularfeld"));
    ASSERT_NE(window, nullptr);
    auto* name = Child<QComboBox>(*window, "cbFeldname");
    // The name is taken as typed, including its "@zeugnis"; nothing is added to it as in the data
    // field window.
    name->setEditText(QStringLiteral("Text_Bemerkungen@zeugnis"));
    Child<QPushButton>(*window, "btEinfuegen")->click();
    // Three blanks count as an empty name, so the field is called "Feld".
    name->setEditText(QStringLiteral("   "));
    Child<QPushButton>(*window, "btEinfuegen")->click();
    const auto fields = Objects(Stored(), kx::WPOBJ_MergeField);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].name, QStringLiteral("Text_Bemerkungen@zeugnis"));
    EXPECT_EQ(fields[1].name, QStringLiteral("Feld"));
}

// A tick field's source is the ticked text, the unticked text and the name, separated by "#". Row
// 12 with "  Licht " gives "AN#AUS#Licht", the name trimmed; unticked, it shows "AUS". A check box
// has "_Check" with the name behind "##".
TEST_F(FormToolsTest, TickFieldsAndCheckBoxesGetTheirSourcesAndStartUnticked) {
    const struct {
        int symbol;
        const char* fieldName;
        const char* object;
        const char* source;
        const char* shown;
    } cases[] = {
        {3, "Fehlt", "ANKREUZFELD", "[X]#[ ]#Fehlt", "[ ]"},
        {0, "A1", "FORMCHECKBOX", "_Check##A1", nullptr},
        {1, "", "ANKREUZFELD", "X# ", " "},
        {12, "  Licht ", "ANKREUZFELD", "AN#AUS#Licht", "AUS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // Starting anew in each case leaves one object to be counted. Row and name are set every
        // time, as owner and the windows under it live through the whole loop.
        Start(QStringLiteral("Feld: "));
        kx::FormTools().ShowTickFieldDialog(&owner, editor);
        auto* window = owner.findChild<QDialog*>(QStringLiteral("TfrmWPAnkreuzfeld"));
        ASSERT_NE(window, nullptr);
        auto* list = Child<QListWidget>(*window, "lbSymbol");
        // The rows are chosen by number, so the count is checked first; 12 in the last case is the
        // last row.
        ASSERT_EQ(list->count(), 13);
        list->setCurrentRow(c.symbol);
        Child<QLineEdit>(*window, "edFeldname")->setText(QString::fromUtf8(c.fieldName));
        Child<QPushButton>(*window, "btEinfuegen")->click();
        const auto objects = Objects(Stored(), kx::WPOBJ_TextObject);
        ASSERT_EQ(objects.size(), 1u);
        EXPECT_EQ(objects[0].name, QString::fromUtf8(c.object));
        EXPECT_EQ(objects[0].source, QString::fromUtf8(c.source));
        // The state is kept apart from the source, so ticking a field changes params and leaves
        // both texts alone.
        EXPECT_EQ(objects[0].params, QStringLiteral("false"));
        // The check box case has no expected text here, which null marks; a plain empty string
        // would be compared.
        if (c.shown) {
            EXPECT_EQ(kx::GetTickFieldText(objects[0]), QString::fromUtf8(c.shown));
        }
        // The caret stands behind the new object.
        EXPECT_EQ(editor->textCursor().position(), 7);
    }
}

// The dialog is closed with OK in all three cases, so it is the tool that refuses when one of the
// two entries is empty. The document must then be exactly as before.
TEST_F(FormToolsTest, AChoiceTextNeedsBothTheStandardTextAndTheChoices) {
    const struct {
        const char* text;
        const char* choices;
        bool inserted;
    } cases[] = {
        {"Guten Tag", "Hallo,Tach,\"Moin Moin\"", true},
        {"Guten Tag", "", false},
        {"", "Hallo,Tach", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choices);
        Start(QStringLiteral("Gruß: "));
        // The steps capture the current case by reference. That holds because the dialog opens and
        // closes within InsertChoiceText in the same pass of the loop.
        Answer(QStringLiteral("TfrmQVWPTHyperlink"), [&](QDialog& d) {
            Child<QLineEdit>(d, "edText")->setText(QString::fromUtf8(c.text));
            Child<QLineEdit>(d, "edLink")->setText(QString::fromUtf8(c.choices));
        });
        kx::FormTools().InsertChoiceText(&owner, editor);
        const TWPDocument stored = Stored();
        const auto links = Objects(stored, kx::WPOBJ_Hyperlink);
        if (!c.inserted) {
            EXPECT_TRUE(links.empty());
            EXPECT_EQ(kx::WPPlainText(stored), QStringLiteral("Gruß: "));
            // Goes on to the next case, since links is empty and the checks below read its first
            // entry.
            continue;
        }
        ASSERT_EQ(links.size(), 1u);
        EXPECT_EQ(links[0].source, QString::fromUtf8(c.choices));
        // The standard text lies between the two ends of the pair and is part of the plain text,
        // while the choices are kept in the source and do not show.
        EXPECT_EQ(kx::WPPlainText(stored), QStringLiteral("Gruß: Guten Tag"));
    }
}

// ---- document variables and the form background -------------------------------------------

TEST_F(FormToolsTest, AVariableWithAnEmptyValueIsNotCreatedButAnExistingOneIsEmptied) {
    Start(QStringLiteral("Text"));
    // Written directly into the document as the variable that already exists. The second step
    // addresses it as "vorschrift".
    kx::SetDocumentVariable(doc, QStringLiteral("Vorschrift"), QStringLiteral("§ 1"));
    const struct {
        const char* name;
        const char* value;
    } steps[] = {{"ADF", ""}, {"vorschrift", ""}, {"FLZMK", "10,5;21"}};
    // Three entries, one after the other: "ADF" without a value must create nothing, "vorschrift"
    // must find "Vorschrift" despite the small letter and empty it, and "FLZMK" must be added.
    for (const auto& s : steps) {
        Answer(QStringLiteral("TfrmQVWPRTFVariableSet"), [&](QDialog& d) {
            Child<QLineEdit>(d, "edName")->setText(QString::fromLatin1(s.name));
            Child<QLineEdit>(d, "edWert")->setText(QString::fromLatin1(s.value));
        });
        kx::FormTools().EditDocumentVariable(&owner, editor);
    }
    const TWPDocument stored = Stored();
    QStringList names;
    for (const kx::TWPVariable& v : stored.variables) names << v.name + QLatin1Char('=') + v.text;
    // The emptied variable remains in its place and keeps its first spelling, and the new one
    // follows it.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Vorschrift="), QStringLiteral("FLZMK=10,5;21")}));
    EXPECT_TRUE(editor->document()->isModified());
}

// Works through three rounds on the same document: entering a picture and a frame, opening again
// and cancelling, and removing both. Each round relies on what the one before left behind.
TEST_F(FormToolsTest, TheBackgroundDialogWritesPictureAndFrameAndKeinRemovesThem) {
    kx::PrivateTempDir temp;
    ASSERT_TRUE(temp.IsValid());
    const QString folder = temp.FilePath(QStringLiteral("Formulare"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The files are empty, as their names are enough for the list. The text file lies there as
    // something that is not a picture.
    for (const char* name : {"logo.jpg", "wappen.bmp", "notiz.txt"}) {
        QFile f(folder + QLatin1Char('/') + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The folder of the pictures reaches the dialog through the owner's file path, so this must be
    // set before the dialog is opened.
    owner.setWindowFilePath(folder + QStringLiteral("/Brief.xqv"));
    Start(QStringLiteral("Text"));

    // The document's pictures are offered (bitmaps before JPEG files).
    Answer(QStringLiteral("TfrmQVWPTWatermark"), [&](QDialog& d) {
        auto* files = Child<QComboBox>(d, "cbGrafikdatei");
        ASSERT_GE(files->count(), 3);
        EXPECT_EQ(files->itemText(0), QStringLiteral("<kein>"));
        EXPECT_EQ(files->itemText(1), QStringLiteral("wappen.bmp"));
        EXPECT_EQ(files->itemText(2), QStringLiteral("logo.jpg"));
        EXPECT_EQ(files->currentText(), QStringLiteral("<kein>"));
        files->setCurrentIndex(1);
        Child<QLineEdit>(d, "edX")->setText(QStringLiteral("100"));
        Child<QLineEdit>(d, "edY")->setText(QStringLiteral("200,7"));  // unreadable: 0
        Child<QLineEdit>(d, "edB")->setText(QStringLiteral("1500"));
        Child<QLineEdit>(d, "edH")->setText(QStringLiteral("800"));
        for (const char* edit : {"edRandLinks", "edRandOben", "edRandRechts", "edRandUnten"})
            Child<QLineEdit>(d, edit)->setText(QStringLiteral("10"));
    });
    kx::FormTools().EditFormBackground(&owner, editor);
    // The picture variable holds file, x, y, width and height separated by semicolons. The "200,7"
    // typed for y is stored as 0.
    EXPECT_EQ(kx::GetDocumentVariable(Stored(), QStringLiteral("HG")), QStringLiteral("wappen.bmp;100;0;1500;800"));
    EXPECT_EQ(kx::GetDocumentVariable(Stored(), QStringLiteral("RM4")), QStringLiteral("10;10;10;10"));

    // Shown again: the chosen file and the numbers; Cancel keeps them.
    Answer(
        QStringLiteral("TfrmQVWPTWatermark"),
        [&](QDialog& d) {
            EXPECT_EQ(Child<QComboBox>(d, "cbGrafikdatei")->currentText(), QStringLiteral("wappen.bmp"));
            EXPECT_EQ(Child<QLineEdit>(d, "edB")->text(), QStringLiteral("1500"));
            EXPECT_EQ(Child<QLineEdit>(d, "edRandUnten")->text(), QStringLiteral("10"));
            // Chooses "<kein>" and then cancels, so the variable would be gone if the dialog wrote
            // its changes before OK.
            Child<QComboBox>(d, "cbGrafikdatei")->setCurrentIndex(0);
        },
        false);
    kx::FormTools().EditFormBackground(&owner, editor);
    EXPECT_EQ(kx::GetDocumentVariable(Stored(), QStringLiteral("HG")), QStringLiteral("wappen.bmp;100;0;1500;800"));

    // "<kein>" and a frame distance of 0 remove both.
    Answer(QStringLiteral("TfrmQVWPTWatermark"), [&](QDialog& d) {
        Child<QComboBox>(d, "cbGrafikdatei")->setCurrentIndex(0);
        // One distance is set to 0 and the other three still hold 10 from the first round, yet the
        // whole frame variable must disappear.
        Child<QLineEdit>(d, "edRandLinks")->setText(QStringLiteral("0"));
    });
    kx::FormTools().EditFormBackground(&owner, editor);
    EXPECT_EQ(kx::GetDocumentVariable(Stored(), QStringLiteral("HG")), QString());
    EXPECT_EQ(kx::GetDocumentVariable(Stored(), QStringLiteral("RM4")), QString());
}

// The second and third of three paragraphs are selected. Both must get the two flags, and the
// first must stay without the attribute, which is why -1 and not 0 is expected there.
TEST_F(FormToolsTest, ParagraphControlSetsTheKeepFlagsOfTheSelectedParagraphs) {
    kx::WPClearDocument(doc);
    for (const char* t : {"Eins", "Zwei", "Drei"}) doc.AddParagraph(kx::WPPAR_P)->AppendText(QString::fromLatin1(t), 0);
    editor->SetDocument(&doc);
    QTextCursor c(editor->document());
    // Blocks are counted from 0, so 1 is "Zwei". The + 1 sets both ends behind a first letter, so
    // neither paragraph is selected completely and both must still be treated as a whole.
    c.setPosition(editor->document()->findBlockByNumber(1).position() + 1);
    c.setPosition(editor->document()->findBlockByNumber(2).position() + 1, QTextCursor::KeepAnchor);
    editor->setTextCursor(c);
    Answer(QStringLiteral("TfrmQVWPTAbsatzkontrolle"), [&](QDialog& d) {
        // The dialog must open with the present state of the paragraphs, which have no flag yet.
        EXPECT_FALSE(Child<QCheckBox>(d, "cbKeep")->isChecked());
        Child<QCheckBox>(d, "cbKeep")->setChecked(true);
        Child<QCheckBox>(d, "cbKeepNext")->setChecked(true);
    });
    kx::FormTools().EditParagraphControl(&owner, editor);
    const TWPDocument stored = Stored();
    ASSERT_EQ(stored.body.size(), 3u);
    EXPECT_EQ(Attr(*stored.body[0], "ParKeep"), -1);
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(Attr(*stored.body[i], "ParKeep"), 1);
        EXPECT_EQ(Attr(*stored.body[i], "ParKeepN"), 1);
    }
}

// ---- table wizards ------------------------------------------------------------------------

TEST_F(FormToolsTest, TheTickTableHasItsTextColumnTitleLettersAndTickFields) {
    Start(QStringLiteral("Vor der Tabelle"));
    Answer(QStringLiteral("TfrmQVWPTTabelleAnkreuzfelder"), [&](QDialog& d) {
        Child<QLineEdit>(d, "edTitel")->setText(QStringLiteral("Arbeitsverhalten"));
        Child<QSpinBox>(d, "seZeilen")->setValue(2);
        Child<QSpinBox>(d, "seAnkreuzfelder")->setValue(3);
        Child<QComboBox>(d, "cbSymbol")->setCurrentIndex(3);
        Child<QSpinBox>(d, "seSchattierung")->setValue(20);
        // Takes the frame off the text column only, so the test can tell it apart from the frame
        // of the tick cells further down.
        Child<QCheckBox>(d, "cbRahmenText")->setChecked(false);
    });
    kx::FormTools().InsertTickFieldTable(&owner, editor);
    const TWPDocument stored = Stored();
    const TWPParagraph* table = FirstTable(stored);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(Attr(*table, "BoxWidth"), kx::FormCmToTwips(17.0));
    // Title row, two body rows and the closing row, four columns each.
    ASSERT_EQ(table->children.size(), 4u);
    for (const auto& row : table->children) EXPECT_EQ(row->children.size(), 4u);
    EXPECT_EQ(Attr(Cell(*table, 0, 0), "COLWIDTH"), kx::FormCmToTwips(14.0));
    EXPECT_EQ(Attr(Cell(*table, 1, 2), "COLWIDTH"), kx::FormCmToTwips(1.0));
    QStringList title;
    for (const auto& cell : table->children[0]->children) title << cell->Text();
    EXPECT_EQ(title, (QStringList{QStringLiteral("Arbeitsverhalten"), QStringLiteral("A"), QStringLiteral("B"),
                                  QStringLiteral("C")}));
    // Equal minimum and maximum fix the row height at 0.8 cm, a value the dialog supplies by
    // itself here.
    EXPECT_EQ(Attr(*table->children[1], "BoxMinHeight"), kx::FormCmToTwips(0.8));
    EXPECT_EQ(Attr(*table->children[1], "BoxMaxHeight"), kx::FormCmToTwips(0.8));
    // The text column of a body row is filled with this placeholder text.
    EXPECT_EQ(Cell(*table, 1, 0).Text(), QStringLiteral("XXX"));
    std::vector<TWPTextObject> ticks;
    CollectObjects(Cell(*table, 1, 1), kx::WPOBJ_TextObject, ticks);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0].name, QStringLiteral("ANKREUZFELD"));
    // The fields of the table have no name, but the source still ends in the "#" that would come
    // before one.
    EXPECT_EQ(ticks[0].source, QStringLiteral("[X]#[ ]#"));
    EXPECT_EQ(ticks[0].params, QStringLiteral("false"));
    // Each frame and the shading go where their captions say.
    EXPECT_EQ(Attr(Cell(*table, 1, 1), "BorderFlags"), 15);
    EXPECT_EQ(Attr(Cell(*table, 1, 1), "ShadingValue"), 20);
    EXPECT_EQ(Attr(Cell(*table, 1, 0), "BorderFlags"), -1);
    EXPECT_EQ(Attr(Cell(*table, 1, 0), "ShadingValue"), -1);
    // The styles exist and the cells use them.
    const int tickStyle = stored.ParStyleIndex(QStringLiteral("Ankreuzfeld"));
    // Checked before the comparison, because a missing style gives a negative index, and a cell
    // without a style might then seem to match it.
    ASSERT_GE(tickStyle, 0);
    EXPECT_EQ(Cell(*table, 1, 1).style, tickStyle);
    EXPECT_GE(stored.ParStyleIndex(QStringLiteral("Ankreuzfeldtext")), 0);
    // The text before the table stays.
    EXPECT_EQ(stored.body.front()->Text(), QStringLiteral("Vor der Tabelle"));
}

// Title and three rows make four. The closing row of the table before is missing, since the title
// repeats as a header row instead. Height 0 leaves both height attributes unset, and nothing is
// written as 0.
TEST_F(FormToolsTest, ATickTableOfRowHeightZeroHasFlexibleRowsAndARepeatedTitleRowNoClosingRow) {
    Start(QString());
    Answer(QStringLiteral("TfrmQVWPTTabelleAnkreuzfelder"), [&](QDialog& d) {
        Child<QSpinBox>(d, "seZeilen")->setValue(3);
        Child<QLineEdit>(d, "edZeilenhoehe")->setText(QStringLiteral("0"));
        Child<QCheckBox>(d, "cbTitelWiederholen")->setChecked(true);
    });
    kx::FormTools().InsertTickFieldTable(&owner, editor);
    const TWPDocument stored = Stored();
    const TWPParagraph* table = FirstTable(stored);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->children.size(), 4u);  // title and three rows
    for (const auto& row : table->children) {
        EXPECT_EQ(Attr(*row, "BoxMinHeight"), -1);
        EXPECT_EQ(Attr(*row, "BoxMaxHeight"), -1);
    }
    EXPECT_EQ(Cell(*table, 0, 0).cell, kx::TWPCellKind::HeaderCell);
    EXPECT_EQ(Cell(*table, 0, 0).Text(), QStringLiteral("Überschrift"));
    std::vector<TWPTextObject> boxes;
    // Row 3 is the last body row and column 4 the fifth cell, so the table has a text column and
    // at least four tick columns although no number was entered.
    CollectObjects(Cell(*table, 3, 4), kx::WPOBJ_TextObject, boxes);
    ASSERT_EQ(boxes.size(), 1u);
    // With the symbol left as the dialog offers it, the wizard sets check boxes, and without a
    // name their source is just "_Check".
    EXPECT_EQ(boxes[0].name, QStringLiteral("FORMCHECKBOX"));
    EXPECT_EQ(boxes[0].source, QStringLiteral("_Check"));
}

// Three subjects with a spacer row between neighbours make five rows: subjects in rows 0, 2 and 4,
// spacers in 1 and 3. One pair means two columns, the subject's name and its grade.
TEST_F(FormToolsTest, AGradeTableOfOnePairHasSubjectRowsSpacerRowsAndGradeFields) {
    Start(QString());
    Answer(QStringLiteral("TfrmQVWPTNotentabelleInsert"), [&](QDialog& d) {
        Child<QSpinBox>(d, "seSpalten")->setValue(1);
        Child<QSpinBox>(d, "seZeilen")->setValue(3);
        auto* grid = Child<QTableWidget>(d, "sgFaecher");
        // The subject list must already have followed the numbers set above, as its cells are read
        // by row next. Column 1 holds the name and column 2 the code.
        ASSERT_EQ(grid->rowCount(), 3);
        EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("Deutsch"));
        EXPECT_EQ(grid->item(0, 2)->text(), QStringLiteral("DE"));
        grid->item(1, 2)->setText(QString());  // Religion without a code
    });
    kx::FormTools().InsertGradeTable(&owner, editor);
    const TWPDocument stored = Stored();
    const TWPParagraph* table = FirstTable(stored);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->children.size(), 5u);
    for (const auto& row : table->children) EXPECT_EQ(row->children.size(), 2u);
    // The two widths are converted one by one and then added, since rounding could make the sum
    // differ from a conversion of the total.
    EXPECT_EQ(Attr(*table, "BoxWidth"), kx::FormCmToTwips(4.5) + kx::FormCmToTwips(3.5));
    // Subject rows are held to at least 0.6 cm, while the spacer rows may not grow beyond 0.2 cm.
    EXPECT_EQ(Attr(*table->children[0], "BoxMinHeight"), kx::FormCmToTwips(0.6));
    EXPECT_EQ(Attr(*table->children[1], "BoxMaxHeight"), kx::FormCmToTwips(0.2));

    std::vector<TWPTextObject> fields, bookmarks;
    CollectObjects(Cell(*table, 0, 1), kx::WPOBJ_MergeField, fields);
    CollectObjects(Cell(*table, 0, 0), kx::WPOBJ_Bookmark, bookmarks);
    ASSERT_EQ(fields.size(), 1u);
    // The code "DE" from the list is built into both names, the grade field beside the subject and
    // the bookmark at the subject itself.
    EXPECT_EQ(fields[0].name, QStringLiteral("Note_DE@zeugnis"));
    ASSERT_EQ(bookmarks.size(), 1u);
    EXPECT_EQ(bookmarks[0].name, QStringLiteral("A_DE"));
    EXPECT_TRUE(Cell(*table, 0, 0).Text().startsWith(QStringLiteral("Deutsch")));
    // The subject without a code: its name and a grade cell without a field.
    EXPECT_TRUE(Cell(*table, 2, 0).Text().startsWith(QStringLiteral("Religion")));
    std::vector<TWPTextObject> none;
    CollectObjects(Cell(*table, 2, 1), kx::WPOBJ_MergeField, none);
    EXPECT_TRUE(none.empty());
    // Mathematik in the third subject row; every field of the table.
    EXPECT_EQ(Objects(stored, kx::WPOBJ_MergeField).size(), 2u);
    EXPECT_GE(stored.ParStyleIndex(QStringLiteral("Noten")), 0);
    EXPECT_GE(stored.ParStyleIndex(QStringLiteral("Fächer")), 0);
}

// The number of pairs is not set, so the dialog starts with two. Two subject rows and one spacer
// make three rows; two pairs and a gap column of 1 cm make five columns.
TEST_F(FormToolsTest, AGradeTableOfTwoPairsHasFiveColumnsAndTheSecondPairsFields) {
    Start(QString());
    Answer(QStringLiteral("TfrmQVWPTNotentabelleInsert"), [&](QDialog& d) { Child<QSpinBox>(d, "seZeilen")->setValue(2); });
    kx::FormTools().InsertGradeTable(&owner, editor);
    const TWPDocument stored = Stored();
    const TWPParagraph* table = FirstTable(stored);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->children.size(), 3u);
    EXPECT_EQ(table->children[0]->children.size(), 5u);
    EXPECT_EQ(Attr(*table, "BoxWidth"),
              2 * kx::FormCmToTwips(4.5) + 2 * kx::FormCmToTwips(3.5) + kx::FormCmToTwips(1.0));
    QStringList names;
    for (const TWPTextObject& o : Objects(stored, kx::WPOBJ_MergeField)) names << o.name;
    // Fields are collected row by row, so each row gives its first pair and then its second: DE
    // and CH, then RE and PH. The subject list therefore runs down the first pair before it goes
    // on to the second.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Note_DE@zeugnis"), QStringLiteral("Note_CH@zeugnis"),
                                  QStringLiteral("Note_RE@zeugnis"), QStringLiteral("Note_PH@zeugnis")}));
}

// ---- table properties ------------------------------------------------------------------------

class TablePropertiesTest : public FormToolsTest {
protected:
    // A 2 x 2 table with the texts "a1", "b1" / "a2", "b2" between two
    // paragraphs; the caret on the cell's text.
    void MakeTable() {
        // Builds the document by hand, because Start() makes a single paragraph. The paragraphs
        // around the table serve to show that an edit of the table leaves them alone.
        kx::WPClearDocument(doc);
        doc.AddParagraph(kx::WPPAR_P)->AppendText(QStringLiteral("Vor"), 0);
        auto table = kx::WPMakeTable(2, 2, kx::FormCmToTwips(10));
        table->attrs.Set(kx::FormAttr("BoxWidth"), kx::FormCmToTwips(10));
        const char* texts[2][2] = {{"a1", "b1"}, {"a2", "b2"}};
        for (size_t r = 0; r < 2; ++r)
            for (size_t c = 0; c < 2; ++c) {
                TWPParagraph& cell = *table->children[r]->children[c];
                // Removes whatever the new cell already contains, so the cell's text is exactly
                // the two letters the caret is placed by.
                cell.chars.clear();
                cell.AppendText(QString::fromLatin1(texts[r][c]), 0);
                cell.attrs.Set(kx::FormAttr("COLWIDTH"), kx::FormCmToTwips(5));
            }
        // Ownership passes to the document here and table is empty afterwards, so all attributes
        // have to be set before this line.
        doc.body.push_back(std::move(table));
        doc.AddParagraph(kx::WPPAR_P)->AppendText(QStringLiteral("Nach"), 0);
        editor->SetDocument(&doc);
    }
    void PutCaretOn(const QString& text, const QString& selectTo = {}) {
        // The editor shows the table as one text block after "Vor", with the texts of all cells in
        // it, so a cell is found by searching this block for its text.
        const QTextBlock block = editor->document()->findBlockByNumber(1);
        QTextCursor c(editor->document());
        // The + 1 puts the caret between the two characters of a cell's text, clearly inside the
        // cell. A text that is not found gives -1 and so the start of the block.
        c.setPosition(block.position() + static_cast<int>(block.text().indexOf(text)) + 1);
        // The first text stays the anchor and the second becomes the caret, so the selection spans
        // the cells between them.
        if (!selectTo.isEmpty())
            c.setPosition(block.position() + static_cast<int>(block.text().indexOf(selectTo)) + 1, QTextCursor::KeepAnchor);
        editor->setTextCursor(c);
    }
};

// "b1" is row 0, column 1. Its neighbour in the row and the cell below it in the same column must
// keep their 5 cm, so the change applies neither to the row nor to the column.
TEST_F(TablePropertiesTest, ColumnWidthZeroRemovesTheFixedWidthOfTheCaretsCellOnly) {
    MakeTable();
    PutCaretOn(QStringLiteral("b1"));
    Answer(QStringLiteral("TfrmQVWPTTabelleneigenschaften"), [&](QDialog& d) {
        // Widths are shown in centimetres with a decimal comma and one digit, converted back from
        // the stored twips.
        EXPECT_EQ(Child<QLineEdit>(d, "edSpaltenbreite")->text(), QStringLiteral("5,0"));
        EXPECT_EQ(Child<QLineEdit>(d, "edTabellenbreite")->text(), QStringLiteral("10,0"));
        Child<QLineEdit>(d, "edSpaltenbreite")->setText(QStringLiteral("0"));
    });
    kx::FormTools().EditTableProperties(&owner, editor);
    const TWPDocument stored = Stored();
    const TWPParagraph* table = FirstTable(stored);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(Attr(Cell(*table, 0, 1), "COLWIDTH"), -1);
    EXPECT_EQ(Attr(Cell(*table, 0, 0), "COLWIDTH"), kx::FormCmToTwips(5));
    EXPECT_EQ(Attr(Cell(*table, 1, 1), "COLWIDTH"), kx::FormCmToTwips(5));
    // What was not changed stays.
    EXPECT_EQ(Attr(*table, "BoxWidth"), kx::FormCmToTwips(10));
    // The paragraph behind the table must survive the change as the last one of the body.
    EXPECT_EQ(stored.body.back()->Text(), QStringLiteral("Nach"));
}

// The selection runs from the first to the second row, so both rows must get the height and both
// checked cells the vertical alignment, while the position is written once, at the table.
TEST_F(TablePropertiesTest, SelectedRowsGetTheExactHeightAndTheTableItsPositionAndAlignment) {
    MakeTable();
    PutCaretOn(QStringLiteral("a1"), QStringLiteral("a2"));
    Answer(QStringLiteral("TfrmQVWPTTabelleneigenschaften"), [&](QDialog& d) {
        // Entered with a decimal comma and read as 1.5 cm. With the second kind of height chosen,
        // the value becomes both minimum and maximum of the row.
        Child<QLineEdit>(d, "edZeilenhoehe")->setText(QStringLiteral("1,5"));
        Child<QComboBox>(d, "cbHoehenart")->setCurrentIndex(1);
        Child<QComboBox>(d, "cbPosition")->setCurrentIndex(1);
        Child<QComboBox>(d, "cbVertikal")->setCurrentIndex(2);
    });
    kx::FormTools().EditTableProperties(&owner, editor);
    const TWPDocument stored = Stored();
    const TWPParagraph* table = FirstTable(stored);
    ASSERT_NE(table, nullptr);
    for (size_t r : {0u, 1u}) {
        EXPECT_EQ(Attr(*table->children[r], "BoxMinHeight"), kx::FormCmToTwips(1.5));
        EXPECT_EQ(Attr(*table->children[r], "BoxMaxHeight"), kx::FormCmToTwips(1.5));
    }
    EXPECT_EQ(Attr(*table, "Box_Align"), 8);
    EXPECT_EQ(Attr(Cell(*table, 0, 0), "VertAlignment"), 2);
    EXPECT_EQ(Attr(Cell(*table, 1, 0), "VertAlignment"), 2);
}

TEST_F(TablePropertiesTest, OutsideATableNothingIsAsked) {
    MakeTable();
    QTextCursor c(editor->document());
    // A new cursor stands at position 0, which is in the paragraph before the table.
    editor->setTextCursor(c);  // in "Vor"
    kx::FormTools().EditTableProperties(&owner, editor);
    // No answer is queued either, and an empty list of calls shows that no message came up in
    // place of the dialog.
    EXPECT_TRUE(ui.Calls().empty());
}

}  // namespace form_tools_test
}  // namespace
