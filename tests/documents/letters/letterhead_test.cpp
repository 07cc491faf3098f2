// The school's letterhead: the editor on the school's letterhead file (made
// by " Speichern", also with its folder; left alone by " Schließen" after
// another file was opened; "Textfeld löschen"), saving under another name,
// and the letterhead put into the first-page header of a letter.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "core/seams/letter_services.h"
#include "documents/letters/frm_wp_text_briefkopf.h"
#include "documents/letters/program_letter_services.h"
#include "platform/wordproc/wp_document.h"
#include "platform/wordproc/wp_editor.h"
#include "platform/wordproc/wp_formats.h"
#include "records/dm_data_fixture.h"
#include "support_app/program_test_helpers.h"

namespace {
namespace letterhead_test {

using kxtest::Day;

// A file that cannot be opened gives an empty array, the same as an empty file. A comparison of
// two reads therefore says something only if the file is known to hold content, so write it first.
QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A letterhead file with the text.
void WriteLetterhead(const QString& path, const QString& text) {
    kx::TWPDocument doc;
    doc.AddParagraph(kx::WPPAR_P)->AppendText(text, 0);
    ASSERT_TRUE(kx::WPSaveFile(doc, path));
}

// The marker keeps a file that fails to load apart from a document that loads but has no text, so
// a comparison with the expected text fails visibly in the first case.
QString PlainTextOf(const QString& path) {
    kx::TWPDocument doc;
    if (!kx::WPLoadFile(doc, path)) return QStringLiteral("<unreadable>");
    return kx::WPPlainText(doc);
}

// Shared ground for the tests: a school with one pupil is opened, answers to dialogs are queued in
// ui, and the real editor form runs against them. The tests then judge the stored file mostly by
// loading it again, not by looking at the form.
class LetterheadTest : public kxtest::DataModuleFixture {
protected:
    // The base fixture comes first, then the school is made and opened, and only then is the
    // letterhead's name asked for. A failed ASSERT here makes gtest skip the test body, though
    // TearDown still runs.
    void SetUp() override {
        DataModuleFixture::SetUp();
        MakeSchool({{"Adam", "5a", Day(2020, 8, 1), 0, 5}});
        ASSERT_TRUE(Open());
        letterhead = kx::LetterheadFileName();
    }
    // Checks the scripted dialogs before the base fixture is taken down. An answer still waiting
    // means that a dialog the test expected was not shown, so a test must queue exactly as many
    // answers as its steps use up.
    void TearDown() override {
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        DataModuleFixture::TearDown();
    }

    // Runs the editor; inside, the steps work the window, and answersInside
    // queues the answers to what it asks. The result of EditLetterhead.
    bool Edit(const std::function<void(kx::TfrmWPTextBriefkopf&)>& steps,
              const std::function<void()>& answersInside = {}) {
        // The answer is queued before the form runs, because EditLetterhead returns only after the
        // dialog has ended. The editor's own answer goes in first and those from answersInside
        // after it, which is the order in which the windows appear.
        ui.AnswerDialog(
            [&](QDialog& d) {
                auto& form = dynamic_cast<kx::TfrmWPTextBriefkopf&>(d);
                steps(form);
                // The steps end the dialog themselves by clicking btSave or btClose, so the result
                // those clicks left in the dialog is handed on instead of a fixed one.
                return d.result();
            },
            QStringLiteral("Briefkopf"));
        if (answersInside) answersInside();
        kx::TfrmWPTextBriefkopf form;
        return form.EditLetterhead();
    }

    // Looks the button up by object name and by type, so a QToolButton asked for as QPushButton is
    // not found. The ASSERT leaves only this helper; the caller's remaining steps still run. It
    // also forces the return type to be void.
    template <class T>
    static void Click(QWidget& form, const char* name) {
        T* button = form.findChild<T*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }

    // Sends one key press per character with key code 0 and the character as its text, so the
    // input passes through the widget's own key handling at the current cursor position. sendEvent
    // delivers at once, so the text is there when the call returns.
    static void Type(QWidget* widget, const QString& text) {
        widget->setFocus();
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(widget, &press);
        }
    }

    // The name as it was after the school was opened. It stays the same when a test sets another
    // letterhead name, so it can be used to put the first one back.
    QString letterhead;
};

TEST_F(LetterheadTest, ClearingAndSavingStoresTheWordBriefkopfWithTheLetterheadMargins) {
    ASSERT_TRUE(letterhead.endsWith(QLatin1String("/Briefkopf.xqv")));
    ASSERT_FALSE(QFileInfo::exists(letterhead));
    // A start value that the editor would not show, so that an empty editor can be told from steps
    // that never ran.
    QString shownAtStart = QStringLiteral("<not shown>");
    EXPECT_TRUE(Edit([&](kx::TfrmWPTextBriefkopf& form) {
        shownAtStart = form.Editor()->toPlainText();
        // Gives the delete button something to remove. The stored text must afterwards be just
        // \"Briefkopf\", without \"Irgendwas\".
        Type(form.Editor(), QStringLiteral("Irgendwas"));
        Click<QToolButton>(form, "btZeugnisDelete");
        Click<QPushButton>(form, "btSave");
    }));
    EXPECT_EQ(shownAtStart, QString());
    EXPECT_EQ(PlainTextOf(letterhead), QStringLiteral("Briefkopf"));
    kx::TWPDocument stored;
    ASSERT_TRUE(kx::WPLoadFile(stored, letterhead));
    // The margins are read from the loaded file, so they must have survived the saving and not
    // just been set in the editor.
    EXPECT_EQ(stored.pageFormat.margl, 1134);
    EXPECT_EQ(stored.pageFormat.margr, 1134);
    EXPECT_EQ(stored.pageFormat.margt, 0);

    // Opened again, the editor shows it and typing adds to it.
    EXPECT_TRUE(Edit([&](kx::TfrmWPTextBriefkopf& form) {
        shownAtStart = form.Editor()->toPlainText();
        // The new words have to follow the stored ones: with the cursor at the start the result
        // would be \" der SchuleBriefkopf\".
        form.Editor()->moveCursor(QTextCursor::End);
        Type(form.Editor(), QStringLiteral(" der Schule"));
        Click<QPushButton>(form, "btSave");
    }));
    EXPECT_EQ(shownAtStart, QStringLiteral("Briefkopf"));
    EXPECT_EQ(PlainTextOf(letterhead), QStringLiteral("Briefkopf der Schule"));
}

TEST_F(LetterheadTest, AnOpenedFileBecomesTheLetterheadOnlyWhenSaved) {
    WriteLetterhead(letterhead, QStringLiteral("Alter Kopf"));
    // Whole bytes are kept, not just the text, so that even a rewrite with the same words but
    // other contents would show up.
    const QByteArray before = ReadBytes(letterhead);
    const QString other = temp.FilePath(QStringLiteral("Anderer.xqv"));
    WriteLetterhead(other, QStringLiteral("Anderer Kopf"));

    QString shown;
    EXPECT_TRUE(Edit(
        [&](kx::TfrmWPTextBriefkopf& form) {
            Click<QToolButton>(form, "btKopfOpen");
            // Read before the window is closed, to prove that the other file really was loaded.
            // Otherwise an unchanged letterhead would prove nothing.
            shown = form.Editor()->toPlainText();
            Click<QPushButton>(form, "btClose");
        },
        [&] { ui.AnswerOpenFile(other); }));
    EXPECT_EQ(shown, QStringLiteral("Anderer Kopf"));
    EXPECT_EQ(ReadBytes(letterhead), before);
    // Taken between the two runs of the editor: the second run opens a file as well, and the count
    // of one holds only up to here.
    const auto opens = ui.CallsOf(kx::UiCallKind::OpenFile);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].caption, QStringLiteral("Briefkopfdatei öffnen"));

    // The same steps as before except for the last click, so the difference in the stored
    // letterhead comes from btSave alone.
    EXPECT_TRUE(Edit(
        [&](kx::TfrmWPTextBriefkopf& form) {
            Click<QToolButton>(form, "btKopfOpen");
            Click<QPushButton>(form, "btSave");
        },
        [&] { ui.AnswerOpenFile(other); }));
    EXPECT_EQ(PlainTextOf(letterhead), QStringLiteral("Anderer Kopf"));
}

TEST_F(LetterheadTest, SavingUnderAnotherNameLeavesTheLetterheadAndTheNextDialogStartsThere) {
    WriteLetterhead(letterhead, QStringLiteral("Kopf"));
    const QString copy = temp.FilePath(QStringLiteral("Ablage/Kopie.xqv"));
    // The target folder is made beforehand, so the outcome does not depend on whether saving under
    // another name would create it.
    ASSERT_TRUE(QDir().mkpath(temp.FilePath(QStringLiteral("Ablage"))));
    EXPECT_TRUE(Edit(
        [&](kx::TfrmWPTextBriefkopf& form) {
            Click<QToolButton>(form, "btKopfSaveAs");
            Click<QToolButton>(form, "btKopfOpen");
            Click<QPushButton>(form, "btClose");
        },
        [&] {
            // Queued in the order of the clicks: btKopfSaveAs asks first, btKopfOpen second.
            ui.AnswerSaveFile(copy);
            ui.AnswerOpenFile(QString());  // cancelled
        }));
    EXPECT_EQ(PlainTextOf(copy), QStringLiteral("Kopf"));
    const auto saves = ui.CallsOf(kx::UiCallKind::SaveFile);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].caption, QStringLiteral("Briefkopfdatei speichern unter"));
    // The recorded folder is a full path with a file name at its end, here the current letterhead.
    // For the open dialog below, the end is the mask *.xqv in the folder of the last saved copy.
    EXPECT_TRUE(saves[0].folder.endsWith(QLatin1String("/Briefkopf.xqv")));
    const auto opens = ui.CallsOf(kx::UiCallKind::OpenFile);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].folder, temp.FilePath(QStringLiteral("Ablage/*.xqv")));
}

TEST_F(LetterheadTest, SavingMakesAMissingSchoolFolderAndAFailedSaveSaysSoAndCloses) {
    // Neither folder of this path is created by the test, so saving has to make them before it can
    // write the file.
    const QString fresh = temp.FilePath(QStringLiteral("Daten/Neue Schule/Briefkopf.xqv"));
    kx::SetLetterheadFileName(fresh);
    EXPECT_TRUE(Edit([&](kx::TfrmWPTextBriefkopf& form) {
        Type(form.Editor(), QStringLiteral("Neu"));
        Click<QPushButton>(form, "btSave");
    }));
    EXPECT_EQ(PlainTextOf(fresh), QStringLiteral("Neu"));

    // A file stands where the folder would have to be.
    QFile blocker(temp.FilePath(QStringLiteral("Sperre")));
    // Opening for writing creates an empty file named Sperre. A folder of the same name can then
    // not be made, which forces the save to fail.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    kx::SetLetterheadFileName(temp.FilePath(QStringLiteral("Sperre/Briefkopf.xqv")));
    // EditLetterhead returns true here although nothing could be stored, so its result does not
    // tell whether a save succeeded. The queued message is the sign of the failure, and TearDown
    // would report it if it were not shown.
    EXPECT_TRUE(Edit([&](kx::TfrmWPTextBriefkopf& form) { Click<QPushButton>(form, "btSave"); },
                     [&] { ui.AnswerMessage(kx::mrOk, QStringLiteral("Kopf konnte nicht gespeichert werden.")); }));
    // Puts back the name read in SetUp, since the program's setting still points into the blocked
    // path.
    kx::SetLetterheadFileName(letterhead);
}

TEST_F(LetterheadTest, TheFormatMenuIsTheEditorsContextMenuAndInsertsPictures) {
    // Width and height differ, so the size check at the end would also notice swapped sides.
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString picture = temp.FilePath(QStringLiteral("logo.bmp"));
    ASSERT_TRUE(image.save(picture, "BMP"));
    EXPECT_TRUE(Edit([&](kx::TfrmWPTextBriefkopf& form) {
        Type(form.Editor(), QStringLiteral("Schule"));
        QStringList entries;
        // Found by its text in the submenus of the format menu, one level down; it stays null if
        // no submenu has such an entry.
        QAction* onPage = nullptr;
        for (QAction* a : form.FormatMenu()->actions()) {
            // The entries carry mnemonics ("&Zeichen-Format").
            entries << QString(a->text()).remove(QLatin1Char('&'));
            if (a->menu() != nullptr)
                for (QAction* b : a->menu()->actions())
                    if (QString(b->text()).remove(QLatin1Char('&')) == QLatin1String("auf Seite")) onPage = b;
        }
        EXPECT_TRUE(entries.contains(QStringLiteral("Zeichen-Format")));
        EXPECT_TRUE(entries.contains(QStringLiteral("Bild einfügen")));
        // Inside the steps a failed ASSERT leaves only the lambda. The dialog then ends with
        // whatever result it has, and the checks on the stored file fail as well.
        ASSERT_NE(onPage, nullptr);
        // Triggering the entry asks for a picture file and takes the queued path. The picture
        // hangs as an object on the first paragraph and adds nothing to its text.
        onPage->trigger();
        EXPECT_EQ(form.Document().body.at(0)->objects.size(), 1u);
        Click<QPushButton>(form, "btSave");
        // Counted again after the save, which must neither drop the picture from the open document
        // nor add it a second time.
        EXPECT_EQ(form.Document().body.at(0)->objects.size(), 1u);
    }, [&] { ui.AnswerOpenFile(picture); }));
    kx::TWPDocument stored;
    ASSERT_TRUE(kx::WPLoadFile(stored, letterhead));
    ASSERT_EQ(stored.body.size(), 1u);
    EXPECT_EQ(stored.body[0]->Text(), QStringLiteral("Schule"));
    ASSERT_EQ(stored.body[0]->objects.size(), 1u);
    const kx::TWPTextObject& o = stored.body[0]->objects[0];
    EXPECT_EQ(o.type, kx::WPOBJ_Image);
    EXPECT_NE(o.wrap, 0);
    // The stored bytes are decoded again, so a damaged or cut-off picture fails here even if the
    // object itself was kept.
    EXPECT_EQ(QImage::fromData(o.payload.picture).size(), QSize(8, 4));
}

TEST_F(LetterheadTest, TheLettersServicesOpenTheEditorForTheOtherWindows) {
    WriteLetterhead(letterhead, QStringLiteral("Kopf der Schule"));
    // The call through kx::Letters() below needs the program's services installed. They are
    // removed again after it, so that they do not stay in place for later tests.
    kx::InstallProgramLetterServices();
    QString shown;
    ui.AnswerDialog(
        [&](QDialog& d) {
            shown = dynamic_cast<kx::TfrmWPTextBriefkopf&>(d).Editor()->toPlainText();
            // Ends the dialog without a click on any of its buttons; here it matters only that the
            // editor opens with the stored letterhead.
            return int(QDialog::Accepted);
        },
        QStringLiteral("Briefkopf"));
    kx::Letters().TfrmWPTextBriefkopf_EditLetterhead();
    kx::UninstallProgramLetterServices();
    EXPECT_EQ(shown, QStringLiteral("Kopf der Schule"));
    // No wait display may be left behind once the editor has been closed.
    EXPECT_EQ(prog->WaitInfo(), nullptr);
}

TEST_F(LetterheadTest, CharacterAndParagraphFormatsOfTheMenuAreStored) {
    // Searches the top level of the menu only and compares without the mnemonic sign, so
    // \"&Zeichen-Format\" matches \"Zeichen-Format\". Gives null if nothing matches.
    auto entry = [](kx::TfrmWPTextBriefkopf& form, const QString& text) -> QAction* {
        for (QAction* a : form.FormatMenu()->actions())
            if (QString(a->text()).remove(QLatin1Char('&')) == text) return a;
        return nullptr;
    };
    EXPECT_TRUE(Edit(
        [&](kx::TfrmWPTextBriefkopf& form) {
            Type(form.Editor(), QStringLiteral("Schule"));
            // The character format is meant for the text already typed, so that text has to be
            // selected before the entry is triggered.
            form.Editor()->selectAll();
            QAction* character = entry(form, QStringLiteral("Zeichen-Format"));
            QAction* paragraph = entry(form, QStringLiteral("Absatz-Format"));
            ASSERT_TRUE(character != nullptr && paragraph != nullptr);
            // Each trigger opens its dialog and returns when that is answered. The order here must
            // match the queue below: character dialog first, paragraph dialog second.
            character->trigger();
            paragraph->trigger();
            Click<QPushButton>(form, "btSave");
        },
        [&] {
            ui.AnswerDialog(
                [](QDialog& d) {
                    d.findChild<QCheckBox*>(QStringLiteral("chBold"))->setChecked(true);
                    return int(QDialog::Accepted);
                },
                QStringLiteral("TWPCharacterDialog"));
            ui.AnswerDialog(
                [](QDialog& d) {
                    d.findChild<QComboBox*>(QStringLiteral("cbAlignment"))->setCurrentIndex(1);
                    return int(QDialog::Accepted);
                },
                QStringLiteral("TWPParagraphDialog"));
        }));
    kx::TWPDocument stored;
    ASSERT_TRUE(kx::WPLoadFile(stored, letterhead));
    ASSERT_EQ(stored.body.size(), 1u);
    const kx::TWPParagraph& p = *stored.body[0];
    EXPECT_EQ(p.Text(), QStringLiteral("Schule"));
    // The character holds just an index into the document's styles, so the style is resolved
    // against the loaded document and the paragraph before bold is read.
    EXPECT_TRUE(kx::WPResolveCharStyle(stored, &p, p.chars.at(0).charSet).bold);
    // Starts at 0, so a paragraph without the attribute cannot pass for the value 1 that index 1
    // of cbAlignment is expected to store.
    int alignment = 0;
    EXPECT_TRUE(p.attrs.Get(29, alignment));
    EXPECT_EQ(alignment, 1);
}

TEST_F(LetterheadTest, TheTabEntryOfTheMenuSetsAStopThatTheLetterheadKeeps) {
    EXPECT_TRUE(Edit(
        [&](kx::TfrmWPTextBriefkopf& form) {
            Type(form.Editor(), QStringLiteral("Schule"));
            QStringList entries;
            QAction* tabs = nullptr;
            for (QAction* a : form.FormatMenu()->actions()) {
                entries << QString(a->text()).remove(QLatin1Char('&'));
                if (entries.back() == QLatin1String("Tabulator")) tabs = a;
            }
            // Compares the complete top level including its order, so an entry that is added,
            // renamed or moved has to be changed here too.
            EXPECT_EQ(entries, QStringList({"Zeichen-Format", "Absatz-Format", "Rahmen", "Tabulator",
                                            "Symbol einfügen", "Bild einfügen"}));
            ASSERT_NE(tabs, nullptr);
            tabs->trigger();
            Click<QPushButton>(form, "btSave");
        },
        [&] {
            ui.AnswerDialog(
                [](QDialog& d) {
                    // The position is typed with a decimal comma and entered with btSet before the
                    // dialog is accepted. An inch has 1440 twips and 2.54 cm, so 2.5 / 2.54 * 1440
                    // = 1417.3, stored as 1417.
                    d.findChild<QLineEdit*>(QStringLiteral("edPosition"))->setText(QStringLiteral("2,5"));
                    d.findChild<QPushButton*>(QStringLiteral("btSet"))->click();
                    return int(QDialog::Accepted);
                },
                QStringLiteral("TWPTabsDialog"));
        }));
    kx::TWPDocument stored;
    ASSERT_TRUE(kx::WPLoadFile(stored, letterhead));
    ASSERT_EQ(stored.body.size(), 1u);
    ASSERT_EQ(stored.body[0]->attrs.tabs.size(), 1u);
    EXPECT_EQ(stored.body[0]->attrs.tabs[0].pos, 1417);  // 2.5 cm in twips
}

TEST_F(LetterheadTest, TheLetterheadReplacesTheFirstPageHeaderOfALetter) {
    // A letterhead in a font of its own.
    kx::TWPDocument head;
    kx::TWPCharStyle style;
    style.font = QStringLiteral("Courier New");
    style.bold = true;
    // The index belongs to the head document. The letter is a document of its own in which this
    // style was not set up, so the style has to be carried over with the text and not just its
    // number.
    const int set = kx::WPCharSetFor(head, style);
    head.AddParagraph(kx::WPPAR_P)->AppendText(QStringLiteral("Grundschule am Park"), set);
    head.AddParagraph(kx::WPPAR_P)->AppendText(QStringLiteral("Parkweg 1"), 0);
    ASSERT_TRUE(kx::WPSaveFile(head, letterhead));

    kx::TWPDocument letter;
    letter.AddParagraph(kx::WPPAR_P)->AppendText(QStringLiteral("Liebe Eltern"), 0);
    // The header to be replaced. The one for all pages, added next, has the same kind but another
    // range and must stay as it is.
    kx::TWPTextElement* old = letter.AddElement(kx::TWPElementKind::Header, kx::TWPRange::OnFirstPage);
    old->AddParagraph(kx::WPPAR_P)->AppendText(QStringLiteral("Standardkopf"), 0);
    letter.AddElement(kx::TWPElementKind::Header, kx::TWPRange::OnAllPages)
        ->AddParagraph(kx::WPPAR_P)
        ->AppendText(QStringLiteral("Seitenkopf"), 0);

    kx::SetFirstPageHeaderText(letter, kx::LoadLetterheadText(kx::LetterheadFileName()));
    // Written and read again, as a letter is stored.
    kx::TWPDocument stored;
    ASSERT_TRUE(kx::WPLoad(stored, kx::WPSave(letter, u"KXTEXT")));
    const kx::TWPTextElement* first = nullptr;
    const kx::TWPTextElement* all = nullptr;
    // Counted, not just found, because a second first-page header added beside the old one would
    // otherwise go unnoticed.
    int firstHeaders = 0;
    for (const auto& e : stored.elements) {
        if (e->kind != kx::TWPElementKind::Header) continue;
        if (e->range == kx::TWPRange::OnFirstPage) {
            first = e.get();
            ++firstHeaders;
        }
        if (e->range == kx::TWPRange::OnAllPages) all = e.get();
    }
    // Must hold before first is used below: with no such header the pointer would still be null.
    ASSERT_EQ(firstHeaders, 1);
    ASSERT_EQ(first->paragraphs.size(), 2u);
    EXPECT_EQ(first->paragraphs[0]->Text(), QStringLiteral("Grundschule am Park"));
    EXPECT_EQ(first->paragraphs[1]->Text(), QStringLiteral("Parkweg 1"));
    // Resolved against the stored letter, so font and bold must have come through both the
    // transfer into the letter and the writing and reading.
    const kx::TWPCharStyle shown =
        kx::WPResolveCharStyle(stored, first->paragraphs[0].get(), first->paragraphs[0]->chars[0].charSet);
    EXPECT_EQ(shown.font, QStringLiteral("Courier New"));
    EXPECT_TRUE(shown.bold);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->paragraphs.at(0)->Text(), QStringLiteral("Seitenkopf"));
    EXPECT_EQ(stored.BodyText(), QStringLiteral("Liebe Eltern"));

    // A missing letterhead leaves the first-page header empty; a letter
    // without one gets one.
    QFile::remove(letterhead);
    // A file that does not exist is no error here: it gives an empty text, which the next call
    // takes as a header without content.
    EXPECT_EQ(kx::LoadLetterheadText(letterhead), QString());
    // The letter still carries the two paragraphs of the letterhead from above, so this shows that
    // an empty text clears them.
    kx::SetFirstPageHeaderText(letter, kx::LoadLetterheadText(letterhead));
    kx::TWPDocument bare;
    kx::SetFirstPageHeaderText(bare, QString());
    // Both ways lead to the same state: the letter keeps its header element but loses the
    // paragraphs, and the bare document gains an empty one. In both the count must be exactly 1.
    for (kx::TWPDocument* doc : {&letter, &bare}) {
        int count = 0;
        for (const auto& e : doc->elements)
            if (e->kind == kx::TWPElementKind::Header && e->range == kx::TWPRange::OnFirstPage) {
                ++count;
                EXPECT_TRUE(e->paragraphs.empty());
            }
        EXPECT_EQ(count, 1);
    }
}

}  // namespace letterhead_test
}  // namespace
