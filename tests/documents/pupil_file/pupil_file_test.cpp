// The pupil file TQVAkte on a school written by the test, reached through
// the letters' services as the record editor and the data module reach it.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QGuiApplication>
#include <QBuffer>
#include <QImage>
#include <sys/stat.h>

#include "core/helpers/dates.h"
#include "documents/pupil_file/frm_show_image.h"
#include "documents/pupil_file/tiff_pages.h"
#include "pupil_file_fixture.h"
#include "support_app/program_test_helpers.h"

using kxtest::Day;

namespace {
namespace pupil_file_test {

// Gives the tests that need the school a suite name of their own; those that check plain functions
// use TEST and run without the fixture.
class PupilFileTest : public kxtest::PupilFileFixture {};

// ---- filing a document ----------------------------------------------------------------

TEST(PupilFileNames, FiledFilesProposeTitleAndType) {
    // The title is the file name up to its first dot, the type what follows the last dot in
    // capitals: "Bericht.final.pdf" gives "Bericht" and "PDF". A name without a dot gets the type
    // "XXX".
    struct Case {
        const char* path;
        const char* title;
        const char* type;
    } cases[] = {
        {"/daten/Bericht.final.pdf", "Bericht", "PDF"},
        {"/daten/Zeugnis", "Zeugnis", "XXX"},
        {"/daten/scan.tiff", "scan", "TIFF"},
        {"/daten/a.markdown", "a", "MARKDO"},  // the column holds six letters
        {"/daten/foto.Jpg", "foto", "JPG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const kx::ProposedEntry p = kx::ProposeEntryForFile(QString::fromUtf8(c.path));
        EXPECT_EQ(p.title, QString::fromUtf8(c.title));
        EXPECT_EQ(p.type, QString::fromUtf8(c.type));
    }
}

TEST_F(PupilFileTest, AFiledFileIsStoredWithTheDetailsAsked) {
    // The length is passed because the data has a zero byte in it; without it the array would end
    // there. The bytes above 0x7F show that the content is stored without conversion.
    const QByteArray bytes("%PDF-1.4\n\x00\xff\x81 Inhalt", 18);
    const QString path = WriteFile(QStringLiteral("Bericht.final.pdf"), bytes);
    QString heading, pupilLine, documentLine, presetTitle, caption;
    // Runs inside the save call further down. The strings captured by reference are filled then
    // and compared once the call has returned.
    AnswerEntryDialog([&](QDialog& d) {
        caption = d.windowTitle();
        heading = Child<QLabel>(d, "lbUeberschrift")->text();
        pupilLine = Child<QLabel>(d, "lbSchueler")->text();
        documentLine = Child<QLabel>(d, "lbDokument")->text();
        presetTitle = Child<QLineEdit>(d, "edTitel")->text();
        // The dialog proposes 10 March 2024, the test's current day; the category starts empty.
        EXPECT_EQ(Child<QDateEdit>(d, "dtDatum")->date(), QDate(2024, 3, 10));
        EXPECT_EQ(Child<QComboBox>(d, "cbKategorie")->currentText(), QString());
        Child<QComboBox>(d, "cbKategorie")->setEditText(QStringLiteral("Zeugnisse"));
        Child<QComboBox>(d, "cbBearbeiter")->setEditText(QStringLiteral("MUE"));
        // The bare numbers say what they mean: 0 done, above 0 open.
        EXPECT_EQ(Child<QLabel>(d, "lbStatus")->text().remove(QLatin1Char('&')), "Status (0 = erledigt, 1 bis 4 = offen):");
        // The index in the list is the number stored: index 2 gives status 2.
        Child<QComboBox>(d, "cbStatus")->setCurrentIndex(2);
        // Moves the entry's date away from the current day, so that the two dates of the row can
        // be told apart below.
        Child<QDateEdit>(d, "dtDatum")->setDate(QDate(2024, 3, 1));
    });
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Dokument wurde in der Akte gespeichert."));
    kx::PupilFileEntry e;
    e.pupilId = ids[0];
    e.filePath = path;
    // Shows the dialog, stores the entry and then the confirmation, so both answers must be queued
    // by now.
    const int id = kx::Letters().TQVAkte_SaveEntryAndConfirm(e);

    EXPECT_EQ(caption, " " + prog->ProductName + " - Eintrag in Schülerakte");
    EXPECT_EQ(heading, "Schülerakte  - Neueintrag");
    EXPECT_EQ(pupilLine, QStringLiteral("S%1  Anna Adam").arg(ids[0]));
    EXPECT_EQ(documentLine, "PDF-Datei");
    EXPECT_EQ(presetTitle, "Bericht");
    ASSERT_EQ(Rows().size(), 1u);
    const kxtest::PupilFileRow row = Rows().front();
    EXPECT_EQ(row.id, id);
    EXPECT_EQ(row.sid, ids[0]);
    EXPECT_EQ(row.typ, "PDF");
    EXPECT_EQ(row.bezeichnung, "Bericht");
    EXPECT_EQ(row.kategorie, "Zeugnisse");
    EXPECT_EQ(row.bearbeiter, "MUE");
    EXPECT_EQ(row.status, 2);
    // The date chosen in the dialog goes to DatumE, while DatumB takes the day of saving, here
    // nine days later.
    EXPECT_EQ(row.datumE, Day(2024, 3, 1));
    EXPECT_EQ(row.datumB, Day(2024, 3, 10));
    EXPECT_EQ(row.daten, bytes.toStdString());
    // A GUID in braces: 32 hex digits, 4 hyphens and the 2 braces make 38 characters.
    ASSERT_EQ(row.guid.size(), 38u);
    EXPECT_EQ(row.guid.front(), '{');
    EXPECT_EQ(sounds, 1);
    // The next dialog offers the new category.
    EXPECT_TRUE(File().Categories.contains(QStringLiteral("Zeugnisse")));
}

TEST_F(PupilFileTest, CancellingTheDialogWritesNothingAndReturnsTheIdPassedIn) {
    // This save plays the one sound counted at the end, so the two cancelled ones must add none.
    const int existing = FileEntry(WriteFile(QStringLiteral("Brief.doc"), "alt"));
    ASSERT_GT(existing, 0);
    const std::vector<kxtest::PupilFileRow> before = Rows();
    // Two days on, a row that was written again would show the new day in DatumB.
    clock.Set(Day(2024, 3, 12));
    // -1 stands for a new entry, the other for saving over a stored one. Each comes back
    // unchanged, so a caller holding an ID keeps it after a cancel.
    for (const int entryId : {-1, existing}) {
        SCOPED_TRACE(entryId);
        AnswerEntryDialog({}, QDialog::Rejected);
        kx::PupilFileEntry e;
        e.entryId = entryId;
        e.pupilId = ids[0];
        // The content differs from the stored "alt", so an overwritten row would also show in
        // Daten.
        e.filePath = WriteFile(QStringLiteral("Neu.pdf"), "neu");
        EXPECT_EQ(kx::Letters().TQVAkte_SaveEntryAndConfirm(e), entryId);
    }
    const std::vector<kxtest::PupilFileRow> after = Rows();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].daten, before[0].daten);
    EXPECT_EQ(after[0].datumB, before[0].datumB);
    EXPECT_EQ(sounds, 1);
}

TEST_F(PupilFileTest, SavingAStoredLetterAgainKeepsItsEntryDateAndGuid) {
    // An empty path makes the entry from type and text instead of from a file.
    const int id = FileEntry({}, QStringLiteral("XQT"), QStringLiteral("Brief, erste Fassung"));
    ASSERT_GT(id, 0);
    const kxtest::PupilFileRow first = RowOf(id);
    EXPECT_EQ(first.typ, "XQT");
    EXPECT_EQ(first.daten, "Brief, erste Fassung");

    clock.Set(Day(2024, 3, 14));
    // Passing the stored ID replaces the row's content: the same ID comes back and no second row
    // appears.
    EXPECT_EQ(FileEntry({}, QStringLiteral("XQT"), QStringLiteral("Brief, zweite Fassung"), id), id);
    ASSERT_EQ(Rows().size(), 1u);
    const kxtest::PupilFileRow second = RowOf(id);
    EXPECT_EQ(second.guid, first.guid);
    // The dialog was accepted untouched on 14 March, so it must have offered the stored 10 March
    // and not the current day. Only DatumB moves on.
    EXPECT_EQ(second.datumE, Day(2024, 3, 10));
    EXPECT_EQ(second.datumB, Day(2024, 3, 14));
    EXPECT_EQ(second.daten, "Brief, zweite Fassung");
}

TEST_F(PupilFileTest, AFailedSaveIsToldAndGivesMinusOne) {
    kx::PupilFileEntry e;
    e.pupilId = ids[0];
    // The file has to exist when saving starts; its content is read only after the dialog is
    // accepted, which is why removing it in between makes the save fail.
    e.filePath = WriteFile(QStringLiteral("Brief.pdf"), "x");
    // The file is gone by the time the dialog is confirmed.
    AnswerEntryDialog([&](QDialog&) { QFile::remove(e.filePath); });
    // A failure is reported by this message and by the result -1, unlike a cancel, which says
    // nothing and gives back the ID passed in.
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Fehler beim Eintrag in die Schülerakte"));
    EXPECT_EQ(kx::Letters().TQVAkte_SaveEntryAndConfirm(e), -1);
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(sounds, 0);
}

// ---- notes -------------------------------------------------------------------------------

TEST_F(PupilFileTest, NotesAreStoredByTitleWithTheirCategory) {
    // The bracketed categories are choices of the list and not real categories, so they are stored
    // as empty. The title decides whether a note is stored: without one it is refused even if it
    // has text.
    struct Case {
        const char* category;
        const char* text;
        const char* title;
        bool stored;
        const char* storedCategory;
    } cases[] = {
        {"<alle>", "Gespräch mit den Eltern", "Notiz", true, ""},
        {"<Allgemein>", "Text", "Notiz", true, ""},
        {"Verhalten", "", "Notiz Verhalten", true, "Verhalten"},  // empty text, but a title
        {"Verhalten", "Ohne Titel", "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.category + std::string("/") + c.title);
        const std::size_t before = Rows().size();
        // An ID of -1 makes a new note. No dialog is involved, so no answer is queued.
        const int id = File().SaveNote(-1, ids[1], 1, 0, Day(2024, 2, 1), QString::fromUtf8(c.category),
                                       QString::fromUtf8(c.text), QString::fromUtf8(c.title));
        if (!c.stored) {
            EXPECT_EQ(id, -1);
            EXPECT_EQ(Rows().size(), before);
            continue;
        }
        ASSERT_GT(id, 0);
        const kxtest::PupilFileRow row = RowOf(id);
        EXPECT_EQ(row.typ, "NOTIZ");
        EXPECT_EQ(row.sid, ids[1]);
        EXPECT_EQ(row.kategorie, c.storedCategory);
        // Text is stored in code page 1252, where the "ä" of "Gespräch" is one byte; comparing
        // with the UTF-8 text would fail.
        EXPECT_EQ(row.daten, kx::QStringToCp1252(QString::fromUtf8(c.text)));
        EXPECT_EQ(row.datumE, Day(2024, 2, 1));
        EXPECT_EQ(row.datumV, 0);
        EXPECT_EQ(row.bearbeiter, "");
    }
    EXPECT_TRUE(File().Categories.contains(QStringLiteral("Verhalten")));
    // The list takes up new real categories as notes are saved, but not the bracketed choices.
    EXPECT_FALSE(File().Categories.contains(QStringLiteral("<alle>")));
}

TEST_F(PupilFileTest, EditingANoteSavesTheReminderAndTheFollowUpMark) {
    const int id = File().SaveNote(-1, ids[0], 0, 0, Day(2024, 3, 8), QStringLiteral("Verhalten"),
                                   QStringLiteral("Hat gefehlt"), QStringLiteral("Notiz Verhalten"));
    ASSERT_GT(id, 0);
    // The remembered date is kept outside the fixture, so it is cleared before a short date is
    // typed below.
    kx::ResetRememberedQuickDate();
    // Three days after the note's own date, so that DatumE, which must stay, and DatumB, which
    // must move, differ.
    clock.Set(Day(2024, 3, 11));
    QString heading, pupilLine;
    ui.AnswerDialog(
        [&](QDialog& d) {
            heading = Child<QLabel>(d, "lbUeberschrift")->text();
            pupilLine = Child<QLabel>(d, "lbSchueler")->text();
            EXPECT_EQ(Child<QPlainTextEdit>(d, "mmText")->toPlainText(), "Hat gefehlt");
            EXPECT_FALSE(Child<QCheckBox>(d, "cbVormerken")->isChecked());
            // Four digits are day and month, and the year is filled in: "0503" becomes 5 March
            // 2024. The date may lie before the current day, 11 March.
            TypeInto(Child<QLineEdit>(d, "edWiedervorlage"), QStringLiteral("0503"));
            // A click, as the user does it; the checked box is stored as status 1.
            Child<QCheckBox>(d, "cbVormerken")->click();
            return QDialog::Accepted;
        },
        QStringLiteral("TfrmAktennotizAnzeigen"));
    // The result is true when the note was written.
    EXPECT_TRUE(File().EditNote(id));
    EXPECT_EQ(heading, QStringLiteral("Aktennotiz Nr. %1     vom 08.03.2024       Schüler-Nr. %2").arg(id).arg(ids[0]));
    EXPECT_EQ(pupilLine, "Adam, Anna  5a");
    kxtest::PupilFileRow row = RowOf(id);
    EXPECT_EQ(row.datumV, Day(2024, 3, 5));
    EXPECT_EQ(row.status, 1);
    EXPECT_EQ(row.datumE, Day(2024, 3, 8));
    EXPECT_EQ(row.datumB, Day(2024, 3, 11));
    EXPECT_EQ(row.kategorie, "Verhalten");
    EXPECT_EQ(row.bezeichnung, "Notiz Verhalten");

    // Closed without a change: nothing is written.
    clock.Set(Day(2024, 3, 12));
    // Without a change the result is false, and DatumB stays at 11 March although the clock now
    // shows the 12th.
    ui.AnswerDialog([](QDialog&) { return QDialog::Rejected; }, QStringLiteral("TfrmAktennotizAnzeigen"));
    EXPECT_FALSE(File().EditNote(id));
    row = RowOf(id);
    EXPECT_EQ(row.datumB, Day(2024, 3, 11));
    EXPECT_EQ(row.datumV, Day(2024, 3, 5));

    // Emptying the reminder takes it away; the window's text is saved.
    ui.AnswerDialog(
        [&](QDialog& d) {
            EXPECT_EQ(Child<QLineEdit>(d, "edWiedervorlage")->text(), "05.03.2024");
            QLineEdit* reminder = Child<QLineEdit>(d, "edWiedervorlage");
            // Everything is selected first, so that a single Delete key empties the field.
            reminder->selectAll();
            QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
            QCoreApplication::sendEvent(reminder, &del);
            Child<QPlainTextEdit>(d, "mmText")->setPlainText(QStringLiteral("Hat gefehlt, entschuldigt"));
            return QDialog::Rejected;  // closing with the cross saves as well
        },
        QStringLiteral("TfrmAktennotizAnzeigen"));
    // The way through the letters' services opens the same window; the outcome is read from the
    // row.
    kx::Letters().TQVAkte_EditNote(id);
    row = RowOf(id);
    // 0 means that the date is null again.
    EXPECT_EQ(row.datumV, 0);
    EXPECT_EQ(row.daten, "Hat gefehlt, entschuldigt");
}

// ---- reading, deleting ---------------------------------------------------------------------

TEST_F(PupilFileTest, OnlyTextEntriesGiveTheirText) {
    const int note = File().SaveNote(-1, ids[0], 0, 0, Day(2024, 3, 1), {}, QStringLiteral("Notiztext"),
                                     QStringLiteral("Notiz"));
    const int letter = FileEntry({}, QStringLiteral("XQT"), QStringLiteral("Brieftext"));
    const int text = FileEntry(WriteFile(QStringLiteral("liesmich.txt"), "Klartext"));
    const int pdf = FileEntry(WriteFile(QStringLiteral("x.pdf"), "%PDF"));
    // Notes, letters filed as text and text files give their content. A PDF gives an empty text,
    // and so does an ID that doesn't exist, without any message.
    const struct {
        int id;
        const char* text;
    } cases[] = {{note, "Notiztext"}, {letter, "Brieftext"}, {text, "Klartext"}, {pdf, ""}, {999999, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(kx::Letters().TQVAkte_GetEntryText(c.id), QString::fromUtf8(c.text));
    }
}

TEST_F(PupilFileTest, DeletingAPupilDeletesHisEntriesOnly) {
    // Two notes for the first pupil show that all his rows go and not just one; the note of the
    // second must stay.
    for (const int pupil : {ids[0], ids[0], ids[1]})
        ASSERT_GT(File().SaveNote(-1, pupil, 0, 0, Day(2024, 3, 1), {}, QStringLiteral("x"), QStringLiteral("Notiz")),
                  0);
    // Delete works on the current row, so the pupil is located first.
    ASSERT_TRUE(dm->tbDaten.Locate("ID", {kxplatform::TVariant(ids[0])}, {}));
    // The pupil is deleted in the data module's table and not through the pupil file; his entries
    // have to follow from that alone.
    dm->tbDaten.Delete();
    const std::vector<kxtest::PupilFileRow> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].sid, ids[1]);

    const int one = File().SaveNote(-1, ids[1], 0, 0, Day(2024, 3, 1), {}, QStringLiteral("y"), QStringLiteral("N"));
    // Deletes a single entry by its ID; the pupil's older note must survive.
    kx::Letters().TQVAkte_DeleteEntry(one);
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_NE(Rows()[0].id, one);
}

TEST_F(PupilFileTest, CategoriesAndEditorsAreTheDistinctStoredValues) {
    File().SaveNote(-1, ids[0], 0, 0, Day(2024, 3, 1), QStringLiteral("Verhalten"), QStringLiteral("a"),
                    QStringLiteral("N"));
    File().SaveNote(-1, ids[1], 0, 0, Day(2024, 3, 1), QStringLiteral("Arztbericht"), QStringLiteral("b"),
                    QStringLiteral("N"));
    File().SaveNote(-1, ids[1], 0, 0, Day(2024, 3, 1), QStringLiteral("Verhalten"), QStringLiteral("c"),
                    QStringLiteral("N"));
    // A note without a category, which must not put an empty line into the list.
    File().SaveNote(-1, ids[1], 0, 0, Day(2024, 3, 1), QString(), QStringLiteral("d"), QStringLiteral("N"));
    AnswerEntryDialog([](QDialog& d) { Child<QComboBox>(d, "cbBearbeiter")->setEditText(QStringLiteral("KL")); });
    kx::PupilFileEntry e;
    e.pupilId = ids[0];
    e.filePath = WriteFile(QStringLiteral("a.pdf"), "x");
    ASSERT_GT(File().SaveEntry(e), 0);

    // Saving has already added to the list. It is emptied so that what is checked below can only
    // come from the table.
    File().Categories.clear();
    kx::Letters().TQVAkte_LoadCategories();
    File().LoadEditors();
    // Sorted and without duplicates: "Verhalten" is stored twice and listed once, and
    // "Arztbericht" comes first although it was saved later.
    EXPECT_EQ(File().Categories, QStringList({QStringLiteral("Arztbericht"), QStringLiteral("Verhalten")}));
    // The notes have no editor, so only the one typed into the dialog remains.
    EXPECT_EQ(File().Editors, QStringList({QStringLiteral("KL")}));
    EXPECT_EQ(File().Title, "Schülerakte");
}

// ---- opening stored files -------------------------------------------------------------

TEST(PupilFileNames, StoredTypesAreCutToLettersAndDigitsAndOnlyDocumentsOpen) {
    // The stored type is cut down to letters and digits, put in capitals and limited to six:
    // "../X" becomes "X", "DESKTOP" becomes "DESKTO", and an empty type becomes "XXX".
    struct Case {
        const char* type;
        const char* safe;
        bool opens;
    } cases[] = {
        {"PDF", "PDF", true},      {"pdf", "PDF", true},     {"XLSX", "XLSX", true}, {"TIF", "TIF", true},
        {"SH", "SH", false},       {"../X", "X", false},     {"", "XXX", false},     {"EXE", "EXE", false},
        {"DESKTOP", "DESKTO", false}, {"P D/F", "PDF", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const QString safe = kx::SafeEntryType(QString::fromUtf8(c.type));
        EXPECT_EQ(safe, QString::fromUtf8(c.safe));
        // Whether a type opens is asked with the cut form, so "P D/F" counts as "PDF" and opens,
        // while "SH" and "EXE" don't.
        EXPECT_EQ(kx::IsOpenableEntryType(safe), c.opens);
    }
}

TEST_F(PupilFileTest, ADocumentOpensAsAPrivateNewFileThroughTheDesktop) {
    // 16 characters and two control bytes make 18; the length is needed to keep the zero byte.
    const QByteArray bytes("%PDF-1.4 Zeugnis\x00\x01", 18);
    const int id = FileEntry(WriteFile(QStringLiteral("Zeugnis.pdf"), bytes));
    kx::Letters().TQVAkte_OpenEntryFile(id);
    ASSERT_EQ(desktop.opened.size(), 1);
    // The recording desktop starts no program; it only keeps the address it was given, from which
    // the path is taken.
    const QString path = desktop.opened.front().toLocalFile();
    const QFileInfo info(path);
    EXPECT_EQ(info.absolutePath(), QFileInfo(prog->TempFolder).absoluteFilePath());
    EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("KD1_Dok"))) << path.toStdString();
    EXPECT_TRUE(info.fileName().endsWith(QStringLiteral(".PDF"))) << path.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
    // The mask leaves just the permission bits: 0600 lets the owner read and write and nobody
    // else, as pupils' documents lie in this folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);

    // A second opening makes a second file; the first stays untouched.
    kx::Letters().TQVAkte_OpenEntryFile(id);
    ASSERT_EQ(desktop.opened.size(), 2);
    // Each opening gets a new name, so a copy still open in another program isn't overwritten.
    EXPECT_NE(desktop.opened[1], desktop.opened[0]);

    // Without a program for it the user is told.
    desktop.succeed = false;
    ui.AnswerMessage(kx::mrOk, QStringLiteral("kein Programm zum Öffnen der PDF-Datei gefunden"));
    kx::Letters().TQVAkte_OpenEntryFile(id);
}

TEST_F(PupilFileTest, ProgramsAndUnknownTypesAreOnlyOfferedForSaving) {
    const int script = FileEntry(WriteFile(QStringLiteral("start.sh"), "#!/bin/sh\nrm -rf ~\n"));
    // The type is passed directly, as no file extension could contain a slash.
    const int odd = FileEntry({}, QStringLiteral("../X"));
    ASSERT_EQ(RowOf(script).typ, "SH");
    // The row keeps the type as it was given; it is cut only when the entry is used.
    ASSERT_EQ(RowOf(odd).typ, "../X");
    // Taken after the entries are filed and before they are opened, so a file written into the
    // folder for opening would show as a difference.
    const QStringList tempBefore = QDir(prog->TempFolder).entryList(QDir::Files);

    const QString target = temp.FilePath(QStringLiteral("gerettet.sh"));
    ui.AnswerSaveFile(target);
    kx::Letters().TQVAkte_OpenEntryFile(script);
    // An empty path is the answer of a user who cancels; nothing is saved then.
    ui.AnswerSaveFile(QString());  // cancelled
    kx::Letters().TQVAkte_OpenEntryFile(odd);

    EXPECT_TRUE(desktop.opened.isEmpty());
    EXPECT_EQ(QDir(prog->TempFolder).entryList(QDir::Files), tempBefore);
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("#!/bin/sh\nrm -rf ~\n"));
    const std::vector<kx::UiCall> asked = ui.CallsOf(kx::UiCallKind::SaveFile);
    // Both entries led to the save dialog, the cancelled one too.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].caption, "Speichern unter…");
    // The path proposed for the type "../X" must not lead out of its folder.
    EXPECT_FALSE(asked[1].folder.contains(QStringLiteral("..")));
}

// ---- pictures -------------------------------------------------------------------------------

QByteArray PngOf(const QImage& image) {
    // The picture is encoded in memory. The format has to be named, since a buffer has no file
    // name from which it could be derived.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

TEST_F(PupilFileTest, APictureEntryIsShownInTheViewer) {
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const int png = FileEntry(WriteFile(QStringLiteral("foto.png"), PngOf(picture)));
    QImage page(64, 32, QImage::Format_RGB32);
    page.fill(Qt::white);
    // The same page twice gives a file with two pages, which the paging check below needs.
    const QByteArray tiff = kx::WriteBilevelTiff({page, page}, 300);
    const int tif = FileEntry(WriteFile(QStringLiteral("scan.tif"), tiff));

    int pages = 0;
    ui.AnswerDialog(
        [&](QDialog& d) {
            // The answer is matched by the name TfrmShowImage, so the dialog can be cast to that
            // class to reach its page functions.
            pages = static_cast<kx::TfrmShowImage&>(d).PageCount();
            EXPECT_FALSE(Child<QLabel>(d, "imgBild")->pixmap().isNull());
            // isVisibleTo tells whether the button would show if the dialog did, so it doesn't
            // depend on the dialog being on screen. A single page needs no paging.
            EXPECT_FALSE(Child<QWidget>(d, "btNaechsteSeite")->isVisibleTo(&d));
            return QDialog::Accepted;
        },
        QStringLiteral("TfrmShowImage"));
    kx::Letters().TQVAkte_ShowPictureEntry(png);
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(ui.Calls().back().caption, QStringLiteral(" Patientenakte: Dokument %1").arg(png));

    ui.AnswerDialog(
        [&](QDialog& d) {
            auto& viewer = static_cast<kx::TfrmShowImage&>(d);
            pages = viewer.PageCount();
            EXPECT_TRUE(Child<QWidget>(d, "btNaechsteSeite")->isVisibleTo(&d));
            Child<QPushButton>(d, "btNaechsteSeite")->click();
            // Pages count from 0, so one click on the next-page button leads to page 1, the second
            // and last.
            EXPECT_EQ(viewer.CurrentPage(), 1);
            return QDialog::Accepted;
        },
        QStringLiteral("TfrmShowImage"));
    kx::Letters().TQVAkte_ShowPictureEntry(tif);
    EXPECT_EQ(pages, 2);

    // Bytes that are no picture are told, not shown.
    const int broken = FileEntry(WriteFile(QStringLiteral("kaputt.jpg"), "kein Bild"));
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Das Bild kann nicht angezeigt werden."));
    kx::Letters().TQVAkte_ShowPictureEntry(broken);
}

// ---- the windows' places ----------------------------------------------------------------------

TEST(PupilFileWindowsPlaces, FirstOpeningPlacesAndLaterOnesRestore) {
    const QRect screen(0, 0, 1280, 1024);
    // The notes window is centred: (1280 - 800) / 2 = 240. Its top is at 20, and its height is the
    // screen's less 100, 1024 - 100 = 924.
    EXPECT_EQ(kx::NotesWindowGeometry({}, screen, 800), QRect(240, 20, 800, 924));
    // The overview takes the same top and height but stands at the left edge, 20 in.
    EXPECT_EQ(kx::OverviewWindowGeometry({}, screen, 900), QRect(20, 20, 900, 924));
    // The numbers are left, top, right and bottom, not width and height: 700 - 100 and 650 - 50
    // give 600 by 600. A stored place wins over the width passed in.
    const kx::WindowBounds stored{100, 50, 700, 650};
    EXPECT_EQ(kx::NotesWindowGeometry(stored, screen, 800), QRect(100, 50, 600, 600));
    EXPECT_EQ(kx::OverviewWindowGeometry(stored, screen, 800), QRect(100, 50, 600, 600));
    // A right edge of 0 leaves no width, so the stored place is ignored and the window is placed
    // as at its first opening.
    const kx::WindowBounds neverShown{100, 50, 0, 650};
    EXPECT_EQ(kx::OverviewWindowGeometry(neverShown, screen, 500), QRect(20, 20, 500, 924));
    // Right is left plus width, 10 + 300 = 310, whereas QRect::right() would give 309. With that,
    // a place stored and restored keeps its size.
    const kx::WindowBounds b = kx::BoundsOf(QRect(10, 20, 300, 400));
    EXPECT_EQ(b.right, 310);
    EXPECT_EQ(b.bottom, 420);
}

TEST_F(PupilFileTest, TheNotesWindowIsPlacedAndItsPlaceKept) {
    // Without the window the user is told.
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Die Notizen der Schülerakte"));
    kx::Letters().TQVAkte_ShowNotesWindow(ids[0], true);

    std::vector<bool> singlePupil;
    // The window comes from a replaceable function, so the test can supply a plain dialog. The
    // object name set on it is what the scripted answers below look for.
    kx::ThePupilFileWindows().MakeNotesWindow = [&](kx::TQVAkte&, int, bool single) {
        singlePupil.push_back(single);
        auto window = std::make_unique<QDialog>();
        window->setObjectName(QStringLiteral("TfrmAkteNotizen"));
        window->resize(300, 200);
        return window;
    };
    QRect first;
    ui.AnswerDialog(
        [&](QDialog& d) {
            // Read while the dialog runs, when it has already been placed; the new geometry then
            // acts as the user moving the window.
            first = d.geometry();
            d.setGeometry(40, 60, 320, 240);
            return QDialog::Accepted;
        },
        QStringLiteral("TfrmAkteNotizen"));
    EXPECT_TRUE(File().ShowNotesWindow(ids[0], true));
    // The distance of 20 counts from the usable area, which begins lower where a panel takes up
    // the top of the screen.
    EXPECT_EQ(first.top(), 20 + QGuiApplication::primaryScreen()->availableGeometry().top());
    EXPECT_EQ(File().NotesBounds.left, 40);
    // The right edge is stored as 40 + 320 = 360.
    EXPECT_EQ(File().NotesBounds.right, 360);
    QRect second;
    ui.AnswerDialog(
        [&](QDialog& d) {
            second = d.geometry();
            return QDialog::Rejected;
        },
        QStringLiteral("TfrmAkteNotizen"));
    // The result follows how the window was closed, while its place is restored in either case.
    EXPECT_FALSE(File().ShowNotesWindow(ids[0], false));
    EXPECT_EQ(second, QRect(40, 60, 320, 240));
    EXPECT_EQ(singlePupil, std::vector<bool>({true, false}));
    // The function set above refers to the local singlePupil and is held outside the fixture, so
    // it must be removed before the test ends.
    kx::ThePupilFileWindows() = kx::PupilFileWindows();
}

}  // namespace pupil_file_test
}  // namespace
