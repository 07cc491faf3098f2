// Formatted words print at their size: one table of every way a secretary
// formats a word (Ctrl+B, Ctrl+I, Ctrl+U, the character dialog at 14 pt,
// the letterhead's "Zeichen-Format" at 16 pt) against every way the text
// leaves the editors (printed through the system's printer service into a
// PDF, serial print, saved natively and opened again, saved as RTF and opened
// again, saved by the form editor, put into letters as the letterhead). Each
// cell checks what the reader of the paper sees, the height of the word in
// the PDF (pdftotext -bbox) against a plain word beside it, and the size the
// file stores, read back in points.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <functional>
#include <optional>

#include "core/domain/qvschueler.h"
#include "core/domain/qvschule.h"
#include "core/seams/letter_services.h"
#include "documents/letters/form_editor_control.h"
#include "documents/letters/frm_qvwp_formular_edit.h"
#include "documents/letters/frm_wp_db_text.h"
#include "documents/letters/frm_wp_text_briefkopf.h"
#include "documents/letters/program_letter_services.h"
#include "core/program/frm_qv_wait_info.h"
#include "documents/pupil_file/pupil_file.h"
#include "platform/reports/printer_service.h"
#include "platform/wordproc/wp_editor.h"
#include "platform/wordproc/wp_formats.h"
#include "records/dm_data_fixture.h"
#include "support_app/program_test_helpers.h"

namespace {
namespace formatted_text_test {

using kx::TfrmWPDBText;
using kx::TWPDocument;
using kx::TWPParagraph;
using kxtest::Day;

// Only the source of the copy: SetUp copies this tree into the test's temp folder, and the letters
// are opened and saved there, so the samples themselves stay as they are.
const QString kSamples = QStringLiteral(KX_TEST_SOURCE_DIR "/../resources/musterformulare/Briefe und Drucksachen");

// Recursive, folders first created and then filled. QFile::copy does not replace an existing file,
// so the target is expected to be a fresh folder.
void CopyTree(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QFileInfo& info : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to + QLatin1Char('/') + info.fileName();
        if (info.isDir())
            CopyTree(info.filePath(), target);
        else
            QFile::copy(info.filePath(), target);
    }
}

// The heights of the words of a PDF as pdftotext -bbox gives them, first
// occurrence of each word.
struct PdfWords {
    // yMax minus yMin of the word's box, in PDF points. The box follows the font size, so two
    // words can be compared by their heights.
    QMap<QString, double> height;
    // The raw pdftotext output, kept so that a failing check can show what was on the page.
    QString text;
};

// Runs pdftotext with "-" as its output file, so the result comes back on standard output. If the
// tool cannot be started or needs more than 30 seconds, the result is empty and the caller's check
// for the two words fails.
PdfWords WordsOf(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    PdfWords out;
    if (!p.waitForFinished(30000)) return out;
    out.text = QString::fromUtf8(p.readAllStandardOutput());
    // Groups 2 and 4 are the top and bottom edges and group 5 the word. The text is taken as it
    // stands in the XML, with entities left undecoded, so the words looked up must be free of
    // characters such as "&".
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    for (auto it = word.globalMatch(out.text); it.hasNext();) {
        const auto m = it.next();
        const QString w = m.captured(5);
        // A serial print repeats the words for each pupil; the first one counts. A box from yMin
        // 100.0 to yMax 112.5 gives a height of 12.5.
        if (!out.height.contains(w)) out.height[w] = m.captured(4).toDouble() - m.captured(2).toDouble();
    }
    return out;
}

// The resolved formatting of the first character of the word, wherever it
// stands in the document (body, headers, footers).
std::optional<kx::TWPCharStyle> StyleOfWord(const TWPDocument& doc, const QString& word) {
    std::optional<kx::TWPCharStyle> found;
    // The lambda gets itself as the parameter self, since a lambda cannot call itself by name. The
    // search goes depth first, a paragraph's own text before its children, and the shared variable
    // found ends it at all levels.
    const auto walk = [&](auto&& self, const std::vector<std::unique_ptr<TWPParagraph>>& list) -> void {
        for (const auto& p : list) {
            if (found) return;
            QString text;
            std::vector<size_t> at;
            // text and at grow together: entry k of at is the index in p->chars of character k of
            // text. Objects are left out of both, so with an object followed by "Sp" the match at
            // 0 leads to chars[1], not to the object.
            for (size_t i = 0; i < p->chars.size(); ++i) {
                if (p->chars[i].object >= 0) continue;
                text += QChar(static_cast<char16_t>(p->chars[i].code));
                at.push_back(i);
            }
            // The word boundaries keep "Einladung" from matching inside "Einladungen". The word
            // goes into the pattern unescaped, so it must consist of plain letters.
            const qsizetype k = text.indexOf(QRegularExpression(QStringLiteral("\\b") + word + QStringLiteral("\\b")));
            if (k >= 0) {
                // Only the first character is resolved; a word formatted in part is judged by its
                // first letter.
                found = kx::WPResolveCharStyle(doc, p.get(), p->chars[at[static_cast<size_t>(k)]].charSet);
                return;
            }
            self(self, p->children);
        }
    };
    // The body comes first. A word found there is not looked for in the headers and footers,
    // because the walk returns at once when found is set.
    walk(walk, doc.body);
    for (const auto& e : doc.elements) walk(walk, e->paragraphs);
    return found;
}

// The numeric values go into the file names that Run makes, so they must stay distinct.
enum class Act { CtrlB, CtrlI, CtrlU, Dialog14, Letterhead16 };
// The order is tied to the names table in OutName, which is indexed by these values.
enum class Out { Print, Serial, Native, Rtf, FormEditor, Letterhead };

// The text for SCOPED_TRACE, so that a failure inside the loop over the acts tells which act it
// belongs to.
const char* ActName(Act a) {
    switch (a) {
        case Act::CtrlB: return "Ctrl+B";
        case Act::CtrlI: return "Ctrl+I";
        case Act::CtrlU: return "Ctrl+U";
        case Act::Dialog14: return "character dialog 14 pt";
        case Act::Letterhead16: return "letterhead's Zeichen-Format 16 pt";
    }
    return "";
}

// Drives the real letter windows without a user. Each window, dialog, file choice and message gets
// its answer registered with ui before the command that brings it up, and the steps of a test run
// inside the answer while the window is open. SetUp gives it a school of three pupils and a
// private copy of the sample letters.
class LetterWindowsTest : public kxtest::DataModuleFixture {
protected:
    void SetUp() override {
        // The base class comes first: the data module, the program object and the temp folder used
        // below are its members.
        DataModuleFixture::SetUp();
        kx::CreateQVSchueler();
        kx::InstallProgramLetterServices();
        kx::InstallPupilFile(*dm);
        // Replaces the sound by an empty function, so the test run stays silent.
        kx::PupilFile()->SignalSound = [] {};
        ids = MakeSchool({{"Adam", "5a", Day(2020, 8, 1), 0, 5, {{"Vorname", "Anna"}}},
                          {"Berg", "6b", Day(2020, 8, 1), 0, 6, {{"Vorname", "Bernd"}}},
                          {"Christ", "7c", Day(2020, 8, 1), 0, 7, {{"Vorname", "Carla"}}}});
        ASSERT_TRUE(Open());
        kx::QVSchule().Schulname1 = QStringLiteral("Grundschule am Park");
        prog->FormsFolder = temp.FilePath(QStringLiteral("Formulare"));
        letters = prog->GetFormsFolder();
        // File names are appended to letters directly, as in letters + "Briefe/Elternbrief.xqv",
        // so it must end in a slash.
        if (!letters.endsWith(QLatin1Char('/'))) letters += QLatin1Char('/');
        letters += QStringLiteral("Briefe und Drucksachen/");
        CopyTree(kSamples, letters);
        out = temp.FilePath(QStringLiteral("Ausgabe"));
        QDir().mkpath(out);
        // Makes Adam the current pupil, the one a letter is printed for when Print is called with
        // all set to false.
        ASSERT_TRUE(dm->tbDaten.Locate("ID", {kxplatform::TVariant(ids[0])}, {}));
    }
    void TearDown() override {
        // Taken down in the reverse order of SetUp, and before the base class removes the data
        // module they were installed on.
        kx::UninstallPupilFile();
        kx::UninstallProgramLetterServices();
        kx::FreeQVSchueler();
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
        // A prepared answer nobody asked for means that an expected dialog never came up, so
        // leftovers fail the test too.
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        DataModuleFixture::TearDown();
    }

    // ---- the windows, opened as the program opens them ----------------------------------------

    void InLetterEditor(const QString& templateFile, const std::function<void(TfrmWPDBText&)>& steps) {
        // The answer has to be registered before the editor is opened, as the opening call returns
        // only when the window has closed. Rejected closes it without accepting; whatever a test
        // needs from the editor must be copied out inside steps.
        ui.AnswerDialog(
            [steps](QDialog& d) {
                auto* editor = dynamic_cast<TfrmWPDBText*>(&d);
                EXPECT_NE(editor, nullptr);
                if (editor != nullptr) steps(*editor);
                return int(QDialog::Rejected);
            },
            QStringLiteral("TfrmWPDBText"));
        // An empty templateFile gives a new, empty letter.
        kx::Letters().TfrmWPDBText_EditFromTemplate(letters, templateFile, 0);
    }
    void InFormEditor(const QString& file, const std::function<void(kx::TfrmQVWPFormularEdit&)>& steps) {
        // Works like InLetterEditor, but the file opened is the template itself and not a letter
        // made from it.
        ui.AnswerDialog(
            [steps](QDialog& d) {
                auto* form = dynamic_cast<kx::TfrmQVWPFormularEdit*>(&d);
                EXPECT_NE(form, nullptr);
                if (form != nullptr) steps(*form);
                return int(QDialog::Rejected);
            },
            QStringLiteral("TfrmQVWPFormularEdit"));
        kx::Letters().TfrmQVWPFormularEdit_EditTemplateFile(file, letters);
    }
    void InLetterheadEditor(const std::function<void(kx::TfrmWPTextBriefkopf&)>& steps) {
        ui.AnswerDialog(
            [steps](QDialog& d) {
                auto* form = dynamic_cast<kx::TfrmWPTextBriefkopf*>(&d);
                EXPECT_NE(form, nullptr);
                if (form != nullptr) steps(*form);
                // The steps end by clicking the window's own save or close button, so the result
                // that button set is handed back instead of a fixed one.
                return d.result();
            },
            QStringLiteral("Briefkopf"));
        kx::Letters().TfrmWPTextBriefkopf_EditLetterhead();
    }

    // ---- what the user does --------------------------------------------------------------------

    static void Type(QWidget* widget, const QString& text) {
        widget->setFocus();
        for (const QChar c : text) {
            // The key code is 0, so the character reaches the editor only through the event's
            // text. sendEvent delivers at once, and the text is complete when the loop ends.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(widget, &press);
        }
    }
    static void CtrlKey(QWidget* widget, int key) {
        // The event carries the control character a keyboard sends: Key_B - Key_A + 1 = 2 for
        // Ctrl+B, 21 for Ctrl+U. This holds for the letters A to Z only. Sent straight to the
        // widget, the key passes by the shortcuts of menu actions, so it is the editor's own key
        // handling that answers.
        QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier, QString(QChar(key - Qt::Key_A + 1)));
        QCoreApplication::sendEvent(widget, &press);
    }
    static void Select(kx::TWPEditor* editor, const QString& word) {
        // Searches from the start of the document and takes the first whole word, ignoring case.
        // The selection left in the editor is what the next format command works on. A failed
        // ASSERT leaves only this helper, not the caller.
        const QTextCursor found = editor->document()->find(word, 0, QTextDocument::FindWholeWords);
        ASSERT_FALSE(found.isNull()) << word.toStdString();
        editor->setTextCursor(found);
    }
    // The next character dialog sets the size (and nothing else).
    void AnswerCharacterDialog(double points) {
        // Has to be called before the command that opens the dialog. The size is written as text,
        // 14 as "14", as a user would type it into the field.
        ui.AnswerDialog(
            [points](QDialog& d) {
                auto* size = d.findChild<QLineEdit*>(QStringLiteral("edSize"));
                EXPECT_NE(size, nullptr);
                if (size == nullptr) return int(QDialog::Rejected);
                size->setText(QString::number(points));
                return int(QDialog::Accepted);
            },
            QStringLiteral("TWPCharacterDialog"));
    }
    // The letter editor's commands for the act.
    void FormatInLetterEditor(TfrmWPDBText& e, Act act) {
        Select(e.Editor(), kWord);
        // The menu items for the three keys. The loop checks that the item carries the shortcut
        // and then triggers the item, so both the key binding and the command are covered without
        // a key event.
        const struct {
            Act act;
            const char* item;
            int key;
        } commands[] = {{Act::CtrlB, "&Fett", Qt::Key_B}, {Act::CtrlI, "&Kursiv", Qt::Key_I}, {Act::CtrlU, "&Unterstrichen", Qt::Key_U}};
        for (const auto& c : commands) {
            if (c.act != act) continue;
            QAction* a = e.Action(QString::fromUtf8(c.item));
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->shortcut(), QKeySequence(Qt::CTRL | c.key));
            a->trigger();
            return;
        }
        // Only the character dialog is left here: Letterhead16 is formatted in the letterhead
        // editor, and Run does not call this method for it.
        ASSERT_EQ(act, Act::Dialog14);
        AnswerCharacterDialog(14);
        e.Action(QStringLiteral("&Zeichen"))->trigger();
    }
    void FormatInFormEditor(kx::TfrmQVWPFormularEdit& form, Act act, const QString& word) {
        Select(form.Editor(), word);
        if (act == Act::Dialog14) {
            // The form editor has no character item: the control's own dialog.
            AnswerCharacterDialog(14);
            form.Editor()->ExecuteCharacterDialog();
            return;
        }
        CtrlKey(form.Editor(), act == Act::CtrlB ? Qt::Key_B : act == Act::CtrlI ? Qt::Key_I : Qt::Key_U);
    }
    // The school's letterhead typed and formatted in its editor, saved.
    void MakeLetterhead(Act act) {
        // The acts of one test share the temp folder and the letterhead file. With the old file
        // gone, the check at the end proves that this act's save wrote one.
        QFile::remove(kx::LetterheadFileName());
        InLetterheadEditor([&](kx::TfrmWPTextBriefkopf& form) {
            Type(form.Editor(), kLine);
            Select(form.Editor(), kWord);
            if (act == Act::Dialog14 || act == Act::Letterhead16) {
                AnswerCharacterDialog(act == Act::Dialog14 ? 14 : 16);
                QMenu* menu = form.findChild<QMenu*>(QStringLiteral("pmFormat"));
                ASSERT_NE(menu, nullptr);
                // The ampersand marking the access key is dropped before comparing, so its place
                // in the menu text does not matter. If no entry matched, the prepared dialog
                // answer would stay pending and be reported.
                for (QAction* a : menu->actions())
                    if (QString(a->text()).remove(QLatin1Char('&')) == QLatin1String("Zeichen-Format")) a->trigger();
            } else {
                CtrlKey(form.Editor(), act == Act::CtrlB ? Qt::Key_B : act == Act::CtrlI ? Qt::Key_I : Qt::Key_U);
            }
            form.findChild<QPushButton*>(QStringLiteral("btSave"))->click();
        });
        ASSERT_TRUE(QFileInfo::exists(kx::LetterheadFileName()));
    }

    // The letter printed for the current pupil or for all, through the
    // system's printer service into the PDF file.
    void Print(TfrmWPDBText& e, bool all, const QString& pdf) {
        // Two dialogs follow one another, the program's choice of pupils and then the system's
        // print dialog, so both answers are registered, in this order, before the command is
        // triggered.
        ui.AnswerDialog(
            [all](QDialog& d) {
                d.findChild<QRadioButton*>(QLatin1String(all ? "rbAll" : "rbAktuell"))->setChecked(true);
                d.findChild<QCheckBox*>(QStringLiteral("cbPrintjob"))->setChecked(true);
                return int(QDialog::Accepted);
            },
            QStringLiteral("TfrmWPDBTextPrint"));
        ui.AnswerDialog(
            [pdf](QDialog& d) {
                // This answer is registered without a window name, so the cast is what makes sure
                // that it met the print dialog.
                auto* dialog = dynamic_cast<QPrintDialog*>(&d);
                EXPECT_NE(dialog, nullptr);
                if (dialog == nullptr) return int(QDialog::Rejected);
                // Turns the chosen printer into a PDF writer before the dialog is accepted; the
                // program then prints as to any printer, and the pages land in the file.
                dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
                dialog->printer()->setOutputFileName(pdf);
                return int(QDialog::Accepted);
            },
            QString());
        e.Action(QStringLiteral("&Drucken..."))->trigger();
    }
    static TWPDocument Stored(TfrmWPDBText& e) {
        TWPDocument doc;
        // The text goes through the native format into a new document, so the checks see what a
        // save would store and not the editor's live state.
        kx::WPLoad(doc, e.Editor()->SaveToData(QStringLiteral("KXTEXT")), u"KXTEXT");
        return doc;
    }
    static TWPDocument StoredFile(const QString& file) {
        TWPDocument doc;
        // A file that cannot be loaded is reported here, and the test goes on with the document as
        // it is; the search for the words then decides.
        EXPECT_TRUE(kx::WPLoadFile(doc, file)) << file.toStdString();
        return doc;
    }

    // ---- one cell: the act done, the text out; the PDF and the stored text ------------------------

    struct Result {
        QString pdf;
        TWPDocument stored;
        QString formatted, plain;  // the words compared
    };

    // Does one act and one output and returns what the test compares. The stored text is read back
    // either from the editor or from the saved file, depending on where the output leaves it.
    Result Run(Act act, Out where) {
        Result r;
        r.formatted = kWord;
        r.plain = kPlain;
        // One PDF for each cell, named by the two enum values: the 14 pt dialog in a serial print
        // gives "3-1.pdf". A file left from another act cannot pass for this one.
        r.pdf = out + QStringLiteral("/%1-%2.pdf").arg(int(act)).arg(int(where));
        // True for the letterhead's own act in every output, and for every act when the letterhead
        // is the output. The word is then formatted in the letterhead editor and not in the
        // letter.
        const bool inLetterhead = act == Act::Letterhead16 || where == Out::Letterhead;
        if (inLetterhead) MakeLetterhead(act);
        // A new letter: typed, or only the letterhead, then formatted.
        const auto newLetter = [&](TfrmWPDBText& e) {
            if (inLetterhead) {
                // The letterhead already holds the whole line with the formatted word. Typing it
                // again would put the words into the letter twice.
                e.Action(QStringLiteral("Briefkopf..."))->trigger();
                return;
            }
            Type(e.Editor(), kLine);
            FormatInLetterEditor(e, act);
        };
        switch (where) {
            case Out::Print:
            case Out::Letterhead:
                InLetterEditor(QString(), [&](TfrmWPDBText& e) {
                    newLetter(e);
                    Print(e, false, r.pdf);
                    // Read inside the steps, while the editor still exists.
                    r.stored = Stored(e);
                });
                break;
            case Out::Serial:
                InLetterEditor(QString(), [&](TfrmWPDBText& e) {
                    // At another zoom than the others: the size is the model's whatever the view shows.
                    e.Action(QStringLiteral("75 %"))->trigger();
                    newLetter(e);
                    Print(e, true, r.pdf);
                    r.stored = Stored(e);
                });
                break;
            case Out::Native:
            case Out::Rtf: {
                // The file extension is the only difference between the native and the RTF cell,
                // for example "Brief0.xqt" and "Brief0.rtf".
                const QString file = out + QStringLiteral("/Brief%1.%2").arg(int(act)).arg(where == Out::Rtf ? "rtf" : "xqt");
                InLetterEditor(QString(), [&](TfrmWPDBText& e) {
                    newLetter(e);
                    ui.AnswerSaveFile(file);
                    e.Action(QStringLiteral("Text speichern &unter..."))->trigger();
                });
                // A second editor opens the file, so the printed page shows what was saved and
                // nothing kept in the first window.
                InLetterEditor(QString(), [&](TfrmWPDBText& e) {
                    ui.AnswerOpenFile(file);
                    e.Action(QStringLiteral("Text öf&fnen..."))->trigger();
                    Print(e, false, r.pdf);
                });
                r.stored = StoredFile(file);
                break;
            }
            case Out::FormEditor: {
                if (act == Act::Letterhead16) {
                    // The letterhead file opened and saved in the form editor.
                    InFormEditor(kx::LetterheadFileName(), [&](kx::TfrmQVWPFormularEdit& form) {
                        // The blank is a real change for the save to write, and at the end of the
                        // text it leaves the compared words alone.
                        form.Editor()->moveCursor(QTextCursor::End);
                        Type(form.Editor(), QStringLiteral(" "));
                        form.Command(QStringLiteral("mnuSpeichern"))->trigger();
                    });
                    InLetterEditor(QString(), [&](TfrmWPDBText& e) {
                        newLetter(e);
                        Print(e, false, r.pdf);
                    });
                    r.stored = StoredFile(kx::LetterheadFileName());
                    break;
                }
                // A word of the sample parents' letter formatted in the form
                // editor, saved as a template of its own, a letter made of it.
                r.formatted = QStringLiteral("Einladung");
                r.plain = QStringLiteral("Elternsprechtag");
                // Saved under a new name for each act, so "Elternbrief.xqv" stays unformatted and
                // the next act starts from the same text.
                const QString saved = letters + QStringLiteral("Briefe/Einladung%1.xqv").arg(int(act));
                InFormEditor(letters + QStringLiteral("Briefe/Elternbrief.xqv"), [&](kx::TfrmQVWPFormularEdit& form) {
                    FormatInFormEditor(form, act, r.formatted);
                    ui.AnswerSaveFile(saved);
                    form.Command(QStringLiteral("mnuSpeichernUnter"))->trigger();
                });
                InLetterEditor(saved, [&](TfrmWPDBText& e) {
                    // Printing this letter brings up a question containing "noch nicht
                    // ausgefüllt"; Yes lets the print go on.
                    ui.AnswerMessage(kx::mrYes, QStringLiteral("noch nicht ausgefüllt"));
                    Print(e, false, r.pdf);
                });
                r.stored = StoredFile(saved);
                break;
            }
        }
        return r;
    }

    // kWord and kPlain must both be words of this line. Standing side by side in one paragraph,
    // they differ only by what the act did.
    const QString kLine = QStringLiteral("Einladung Sportfest Schulhof");
    const QString kWord = QStringLiteral("Sportfest");
    const QString kPlain = QStringLiteral("Einladung");
    // In the order of the MakeSchool list, so ids[0] is Adam.
    std::vector<int> ids;
    // letters ends in a slash, out does not; paths built from out add their own.
    QString letters, out;
    // The order of these three matters: the service points to the settings and the guard refers to
    // the service. Members are destroyed in reverse, so the guard goes while the service it refers
    // to still exists.
    kx::reports::MemoryPrinterSettings settings;
    kx::reports::QtPrinterService system{&settings};
    kx::reports::ScopedPrinterService systemGuard{system};
};

// The parameter is the output, so each output is a test of its own, and the five acts run one
// after another inside it.
class FormattedTextTest : public LetterWindowsTest, public ::testing::WithParamInterface<Out> {};

TEST_P(FormattedTextTest, AFormattedWordPrintsAndIsStoredAtItsSize) {
    const Out where = GetParam();
    for (const Act act : {Act::CtrlB, Act::CtrlI, Act::CtrlU, Act::Dialog14, Act::Letterhead16}) {
        SCOPED_TRACE(ActName(act));
        const Result r = Run(act, where);
        // Ends the test at the first act with a dialog failure; a leftover answer would otherwise
        // be met by the windows of the next act.
        ASSERT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
        ASSERT_EQ(ui.PendingAnswers(), 0u);
        // The size the text stores, in points.
        const auto plain = StyleOfWord(r.stored, r.plain);
        const auto formatted = StyleOfWord(r.stored, r.formatted);
        ASSERT_TRUE(plain && formatted) << kx::WPPlainText(r.stored).toStdString();
        const double expected = act == Act::Dialog14 ? 14 : act == Act::Letterhead16 ? 16 : plain->points;
        EXPECT_NEAR(formatted->points, expected, 0.01);
        // Each attribute must be set by its own act and by no other, so the two dialog acts have
        // to leave all three off.
        EXPECT_EQ(formatted->bold, act == Act::CtrlB);
        EXPECT_EQ(formatted->italic, act == Act::CtrlI);
        EXPECT_EQ(formatted->underline, act == Act::CtrlU);
        EXPECT_FALSE(plain->bold || plain->italic || plain->underline);
        // The printed page: the word's height against the plain word's.
        ASSERT_TRUE(QFileInfo::exists(r.pdf)) << r.pdf.toStdString();
        const PdfWords words = WordsOf(r.pdf);
        ASSERT_TRUE(words.height.contains(r.formatted) && words.height.contains(r.plain)) << words.text.toStdString();
        // The ratio makes the check independent of the font's box height and of the letter's base
        // size. With a plain word of 11 pt and the 14 pt dialog, 14 / 11 = 1.27 is expected with a
        // tolerance of 5 percent, so about 1.21 to 1.34 passes.
        const double ratio = words.height[r.formatted] / words.height[r.plain];
        EXPECT_NEAR(ratio, expected / plain->points, 0.05 * expected / plain->points)
            << r.formatted.toStdString() << " " << words.height[r.formatted] << " pt high beside "
            << words.height[r.plain] << " pt";
    }
}

// ---- large texts ---------------------------------------------------------------------------------

// Records what the wait window says whenever it is shown.
class WaitWindowWatch : public QObject {
public:
    // A filter on the application object sees the events of all widgets, so the wait window is
    // caught although the test has no pointer to it. The watch must exist before the command that
    // shows the window.
    WaitWindowWatch() { qApp->installEventFilter(this); }
    ~WaitWindowWatch() override { qApp->removeEventFilter(this); }
    QStringList shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The message is read at the moment of the show event; each further showing adds another
        // entry.
        if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("TfrmQVWaitInfo"))
            if (auto* w = qobject_cast<kx::TfrmQVWaitInfo*>(watched)) shown << w->Message();
        // The event is only watched; false lets it go on to the window.
        return false;
    }
};

// A file beyond the bound (32 MB) is refused in every letter window with a
// German message before it is read, and the window loses nothing: the
// letter keeps its text, the form editor does not take the file's name (a
// save never writes over it), the school's letterhead file stays.
TEST_F(LetterWindowsTest, ATextBeyondTheBoundIsRefusedInEveryWindowAndNothingIsLost) {
    const QString big = out + QStringLiteral("/Riesig.rtf");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\\rtf1\\ansi Riesig");
        // Only the first bytes are written; resize stretches the file to 40 MB, above the bound of
        // 32 MB. The block closes the file before a window opens it.
        ASSERT_TRUE(f.resize(qint64(40) * 1024 * 1024));
    }
    const QString refused = QStringLiteral("zu groß");
    // The letter editor: "Text öffnen" and "Datei..." (insert).
    QString text, caption;
    InLetterEditor(QString(), [&](TfrmWPDBText& e) {
        Type(e.Editor(), QStringLiteral("Mein Brief"));
        ui.AnswerOpenFile(big);
        ui.AnswerMessage(kx::mrOk, refused);
        e.Action(QStringLiteral("Datei..."))->trigger();
        e.Editor()->ApplyToModel();
        text = kx::WPPlainText(e.Document());
        // Opening replaces the letter, so the program first asks about the unsaved changes.
        // Inserting above has no such question, which is why the answers differ.
        ui.AnswerMessage(kx::mrNo, QStringLiteral("Änderungen"));
        ui.AnswerOpenFile(big);
        ui.AnswerMessage(kx::mrOk, refused);
        e.Action(QStringLiteral("Text öf&fnen..."))->trigger();
        caption = e.windowTitle();
        e.Editor()->ApplyToModel();
        // Both readings go into one string, so a single comparison covers the insert and the open.
        text += QLatin1Char('|') + kx::WPPlainText(e.Document());
    });
    EXPECT_EQ(text, QStringLiteral("Mein Brief|Mein Brief")) << "the letter stays after each refusal";
    EXPECT_EQ(caption, QStringLiteral("Briefe und Drucksachen [neuer Text]"));
    // The form editor.
    QString formCaption = QStringLiteral("<not shown>");
    // Registered before the editor's own answer, because the refusal comes up while the file is
    // being opened.
    ui.AnswerMessage(kx::mrOk, refused);
    InFormEditor(big, [&](kx::TfrmQVWPFormularEdit& form) { formCaption = form.windowTitle(); });
    EXPECT_EQ(formCaption, QStringLiteral("Formular bearbeiten [Neu]"));
    // The letterhead editor's "open".
    MakeLetterhead(Act::CtrlB);
    QFile school(kx::LetterheadFileName());
    ASSERT_TRUE(school.open(QIODevice::ReadOnly));
    const QByteArray before = school.readAll();
    school.close();
    QString shown;
    InLetterheadEditor([&](kx::TfrmWPTextBriefkopf& form) {
        ui.AnswerOpenFile(big);
        ui.AnswerMessage(kx::mrOk, refused);
        form.findChild<QToolButton*>(QStringLiteral("btKopfOpen"))->click();
        shown = form.Editor()->toPlainText();
        form.findChild<QPushButton*>(QStringLiteral("btClose"))->click();
    });
    EXPECT_TRUE(shown.trimmed().isEmpty()) << shown.toStdString();
    ASSERT_TRUE(school.open(QIODevice::ReadOnly));
    EXPECT_EQ(school.readAll(), before);
    // Every refusal named the file and the bound.
    for (const kx::UiCall& c : ui.CallsOf(kx::UiCallKind::MessageBox)) {
        // Other messages, such as the question about changes, are passed over.
        if (!c.text.contains(refused)) continue;
        EXPECT_TRUE(c.text.contains(QStringLiteral("Riesig.rtf"))) << c.text.toStdString();
        EXPECT_TRUE(c.text.contains(QStringLiteral("32 MB"))) << c.text.toStdString();
    }
}

// A large letter (above 1 MB) opens with the wait window telling what is
// going on, and the window is gone when the letter is shown.
TEST_F(LetterWindowsTest, ALargeLetterOpensBehindTheWaitWindow) {
    const QString file = out + QStringLiteral("/Gross.rtf");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\r\n");
        // In RTF one blank after a control word belongs to the word. The first blank after "\b0"
        // is therefore swallowed and the second is the visible one.
        const QByteArray paragraph = "\\pard\\plain\\f0\\fs22 Liebe Eltern, am Freitag ist \\b Sportfest\\b0  auf dem Platz.\\par\r\n";
        // Fills up to 1200 * 1024 = 1,228,800 bytes, less a part of one paragraph. Divided by
        // 1,048,576 that is 1.17, which the wait window shows as "1,2 MB": above the 1 MB where it
        // appears and far below the bound for refusal.
        for (qint64 n = 0; n < 1200 * 1024 / paragraph.size(); ++n) f.write(paragraph);
        f.write("}");
    }
    WaitWindowWatch watch;
    QString text;
    bool waitGone = false;
    InLetterEditor(QString(), [&](TfrmWPDBText& e) {
        ui.AnswerOpenFile(file);
        e.Action(QStringLiteral("Text öf&fnen..."))->trigger();
        // Asked right after the command and with the editor still open, so it shows that the wait
        // window ended with the loading and not with the editor.
        waitGone = prog->WaitInfo() == nullptr;
        // The expected beginning has 38 characters, so 40 are enough and a failure does not print
        // the whole letter.
        text = e.Editor()->toPlainText().left(40);
    });
    EXPECT_TRUE(text.startsWith(QStringLiteral("Liebe Eltern, am Freitag ist Sportfest"))) << text.toStdString();
    // Exactly one showing is expected. The check is fatal because the next line reads the first
    // entry.
    ASSERT_EQ(watch.shown.size(), 1) << watch.shown.join(" | ").toStdString();
    EXPECT_TRUE(watch.shown[0].startsWith(QStringLiteral("Text wird geöffnet (1,2 MB)"))) << watch.shown[0].toStdString();
    EXPECT_TRUE(waitGone);
}

std::string OutName(const ::testing::TestParamInfo<Out>& info) {
    // Indexed by the value of Out, so a new output needs its name at the same position and an
    // entry in the list of values below. GoogleTest accepts only letters, digits and underscores
    // in these names, and they must be unique.
    static const char* const names[] = {"PrintToPdf", "SerialPrint", "NativeSaveAndReopen",
                                        "RtfSaveAndReopen", "FormEditorSave", "Letterhead"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Outputs, FormattedTextTest,
                         ::testing::Values(Out::Print, Out::Serial, Out::Native, Out::Rtf, Out::FormEditor,
                                           Out::Letterhead),
                         OutName);

}  // namespace formatted_text_test
}  // namespace
