// The document overview, opened as the main window and the record editor
// open it (through the letters' services on the installed pupil file).
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QUrl>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "core/helpers/dates.h"
#include "documents/pupil_file/dokumentenverwaltung.h"
#include "documents/pupil_file/frm_dokumentenverwaltung.h"
#include "platform/qtbridge/html_template_delegate.h"
#include "notes_window_fixture.h"
#include "platform/reports/printer_service.h"
#include "platform/wordproc/wp_formats.h"
#include "platform/wordproc/wp_layout.h"

using kxtest::Day;

namespace {
namespace document_manager_test {

using kx::TfrmDokumentenverwaltung;

// ---- the statement -------------------------------------------------------------------------------

// A filter as the window's controls make it.
kx::OverviewFilter Filter(const QString& pupil, const QString& klasse, const QString& category, const QString& period,
                          bool notesOnly = false, bool openOnly = false) {
    kx::OverviewFilter f;
    // PupilNumberOf reads the number out of the edit text. "12" ends up as the line "AND
    // d.SID=12", while "x" and a null text stand for no pupil and add no line.
    f.pupilId = kx::PupilNumberOf(pupil);
    f.klasse = klasse;
    f.category = category;
    // The reference day is passed in, so the expected dates do not depend on the day the test
    // runs. For Wednesday 13.03.2024, "Woche" spans Monday 11.03. to Sunday 17.03. and
    // "Schulhalbjahr" 01.02. to 31.07.
    f.period = kx::PeriodOf(period, Day(2024, 3, 13));  // a Wednesday
    f.notesOnly = notesOnly;
    f.openOnly = openOnly;
    return f;
}

// Compares the whole statement line by line for each filter, so a missing line, a surplus line and
// a wrong order fail alike. A quote inside a text is doubled: class 5'a becomes '5''a'.
TEST(DocumentOverviewStatement, FiltersBecomeLinesWithQuotedTextsAndNumbers) {
    const QString none;
    const QString all = QStringLiteral("<alle>");
    struct Case {
        const char* name;
        kx::OverviewFilter filter;
        QStringList extra;  // the lines between "WHERE ID IS NOT NULL" and the join
    } cases[] = {
        {"none", Filter(none, none, none, all), {}},
        {"class with a quote", Filter(none, QStringLiteral("5'a"), none, all), {"AND (s.Klasse='5''a')"}},
        {"category", Filter(none, none, QStringLiteral("Eltern' OR '1'='1"), all),
         {"AND (d.Kategorie='Eltern'' OR ''1''=''1')"}},
        {"pupil", Filter(QStringLiteral("12"), none, none, all), {"AND d.SID=12"}},
        {"pupil x is none", Filter(QStringLiteral("x"), none, none, all), {}},
        {"notes only", Filter(none, none, none, all, true), {"AND TYP='NOTIZ'"}},
        {"open only", Filter(none, none, none, all, false, true), {"AND STATUS>0"}},
        {"Jahr", Filter(none, none, none, QStringLiteral("Jahr")), {"AND DatumE>='2024-01-01'", "AND DatumE<='2024-12-31'"}},
        {"Monat", Filter(none, none, none, QStringLiteral("Monat")), {"AND DatumE>='2024-03-01'", "AND DatumE<='2024-03-31'"}},
        {"Woche", Filter(none, none, none, QStringLiteral("Woche")), {"AND DatumE>='2024-03-11'", "AND DatumE<='2024-03-17'"}},
        {"Heute", Filter(none, none, none, QStringLiteral("Heute")), {"AND DatumE>='2024-03-13'", "AND DatumE<='2024-03-13'"}},
        {"Schuljahr", Filter(none, none, none, QStringLiteral("Schuljahr")),
         {"AND DatumE>='2023-08-01'", "AND DatumE<='2024-07-31'"}},
        {"Schulhalbjahr", Filter(none, none, none, QStringLiteral("Schulhalbjahr")),
         {"AND DatumE>='2024-02-01'", "AND DatumE<='2024-07-31'"}},
        {"all at once", Filter(QStringLiteral("7"), QStringLiteral("6b"), QStringLiteral("Eltern"), QStringLiteral("Heute"), true, true),
         {"AND STATUS>0", "AND TYP='NOTIZ'", "AND (s.Klasse='6b')", "AND (d.Kategorie='Eltern')",
          "AND DatumE>='2024-03-13'", "AND DatumE<='2024-03-13'", "AND d.SID=7"}},
    };
    // The condition on ID is there in the unfiltered statement too, so each filter line can start
    // with AND whether or not another one precedes it.
    const QStringList head{
        "SELECT d.ID,d.SID,d.DatumE,d.DatumV,d.Status,d.Bezeichnung,d.Daten,d.Typ,d.Kategorie,s.Name,s.Vorname,s.Klasse",
        "INTO \"\\Memory\\tmp\"", "FROM dokumente d, schueler s", "WHERE ID IS NOT NULL"};
    // The join condition follows the filters, and the sorting puts the newest DatumE first. The
    // window tests below rely on this order when they compare ID columns.
    const QStringList tail{"AND (d.SID=s.ID)", "ORDER BY DatumE DESC, Name"};
    for (const Case& c : cases) {
        // Adds the case name to a failure message; without it a mismatch in this loop would not
        // tell which filter caused it.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kx::OverviewStatement(c.filter), head + c.extra + tail);
    }
}

// The day is handed to the heading functions as a value, so the texts can be compared literally,
// down to the number of blanks between their parts.
TEST(DocumentOverviewHeading, TodayShowsItsWeekdayOnceAndOtherPeriodsTheirDates) {
    const double today = Day(2024, 3, 13);
    // "Heute" begins and ends on the same day, which is why one date with its weekday is expected
    // instead of a range.
    EXPECT_EQ(kx::OverviewHeading(kx::PeriodOf(QStringLiteral("Heute"), today), today),
              "Gesamtübersicht  Akteneinträge/Notizen        Mittwoch  13.03.2024");
    EXPECT_EQ(kx::OverviewHeading(kx::PeriodOf(QStringLiteral("Monat"), today), today),
              "Gesamtübersicht  Akteneinträge/Notizen     01.03.2024 - 31.03.2024");
    // Without a period there are no dates to show, but the two blanks after the title stay.
    EXPECT_EQ(kx::OverviewHeading(kx::PeriodOf(QStringLiteral("<alle>"), today), today),
              "Gesamtübersicht  Akteneinträge/Notizen  ");
    // The angle brackets of the combo box entries are dropped: "<alle>" is printed as "alle". With
    // -1 as the third argument the title holds just category, class and date.
    EXPECT_EQ(kx::OverviewReportTitle(QStringLiteral("<alle Kategorien>"), QStringLiteral("<alle>"), -1, today),
              "Kategorie: alle Kategorien    Klasse: alle    Stand: 13.03.2024");
}

// ---- the window ------------------------------------------------------------------------------------

class DocumentManagerTest : public kxtest::NotesWindowFixture {
protected:
    // Runs the action inside the overview window. The answer must be registered before the service
    // is called, because the window is opened and answered during that call. Values the action
    // stores in captured variables can be checked once this method has returned.
    void WithOverview(std::function<void(TfrmDokumentenverwaltung&)> action) {
        ui.AnswerDialog(
            [action](QDialog& d) {
                // The cast goes by the dialog name given with this answer, so the name and the
                // type have to change together.
                action(static_cast<TfrmDokumentenverwaltung&>(d));
                return int(QDialog::Accepted);
            },
            QStringLiteral("TfrmDokumentenverwaltung"));
        kx::Letters().TQVAkte_ShowDocumentManager();
    }
    static QTableWidget& Table(TfrmDokumentenverwaltung& w) { return *Child<QTableWidget>(w, "sgDokumente"); }
    // Reads one column from top to bottom. A cell without an item yields an empty string, which
    // keeps the position in the list equal to the row number; SelectRowOf depends on that.
    static QStringList Column(TfrmDokumentenverwaltung& w, int column) {
        QStringList out;
        for (int r = 0; r < Table(w).rowCount(); ++r)
            out << (Table(w).item(r, column) ? Table(w).item(r, column)->text() : QString());
        return out;
    }
    // Picks an entry as a user would. Setting the index in code does not make Qt send activated,
    // so the signal is emitted by hand. A failed assertion here leaves just this helper, not the
    // calling test.
    static void Choose(QComboBox* box, const QString& text) {
        // findText compares the whole text and respects case by default; it gives -1 if the entry
        // is not in the box.
        const int at = box->findText(text);
        ASSERT_GE(at, 0) << text.toStdString();
        box->setCurrentIndex(at);
        emit box->activated(at);
    }
    // Finds the row by its ID, since the row number depends on sorting and filters, and makes it
    // the current one for the buttons that work on the selected entry.
    static void SelectRowOf(TfrmDokumentenverwaltung& w, int id) {
        const int row = Column(w, TfrmDokumentenverwaltung::colID).indexOf(QString::number(id));
        ASSERT_GE(row, 0) << id;
        Table(w).setCurrentCell(row, TfrmDokumentenverwaltung::colDatum);
    }
};

TEST_F(DocumentManagerTest, FiltersNarrowTheListOnTheSchoolDatabase) {
    // The apostrophe in the class name checks on the real database that the quoting in the
    // statement works, not merely that it looks right.
    const int quoted = AddPupils({{"Quast", "5'a", Day(2020, 8, 1), 0, 5, {{"Vorname", "Quirin"}}}}).front();
    const int a = AddEntry({ids[0], "NOTIZ", "Anna offen", "Eltern", 1, Day(2024, 3, 10)});
    const int b = AddEntry({ids[1], "PDF", "%PDF", "Förderung", 0, Day(2024, 3, 1)});
    const int q = AddEntry({quoted, "XQT", "Brief", "Eltern", 0, Day(2024, 2, 20)});
    // Dated 01.09.2023, before the preset half-year that starts on 01.02.2024. The entry stays out
    // of the list until the period is set to "<alle>", where the count rises from 3 to 4.
    AddEntry({ids[0], "NOTIZ", "Alt", "", 0, Day(2023, 9, 1)});
    // Done after the entries are stored and before the window opens, so that the category box
    // offers "Eltern" and "Förderung" to Choose.
    File().LoadCategories();
    WithOverview([&](TfrmDokumentenverwaltung& w) {
        EXPECT_EQ(w.windowTitle(), " Schülerakte - " + prog->DatabaseName);
        EXPECT_EQ(Child<QComboBox>(w, "cbZeitraum")->currentText(), "Schulhalbjahr");
        // Newest first: 10.03., 01.03. and 20.02.2024.
        EXPECT_EQ(Column(w, TfrmDokumentenverwaltung::colID),
                  QStringList({QString::number(a), QString::number(b), QString::number(q)}));
        EXPECT_EQ(Child<QLabel>(w, "lbAnzahl")->text(), "3 Einträge gefunden");
        {
            // A picture of the overview for a look by eye.
            w.resize(1000, 650);
            w.show();
            // Lets pending layout and paint events run before the picture is taken.
            QApplication::processEvents();
            const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
            // Saving a picture does not create missing folders, so the folder has to exist
            // beforehand.
            QDir().mkpath(shots);
            EXPECT_TRUE(w.grab().save(shots + QStringLiteral("/dokumentenverwaltung.png")));
            w.hide();
        }
        Choose(Child<QComboBox>(w, "cbKlasse"), QStringLiteral("5'a"));
        EXPECT_EQ(Column(w, TfrmDokumentenverwaltung::colID), QStringList({QString::number(q)}));
        // The filters work together, so the class is set back before the category is tested alone.
        Choose(Child<QComboBox>(w, "cbKlasse"), QStringLiteral("<alle>"));
        Choose(Child<QComboBox>(w, "cbKategorie"), QStringLiteral("Eltern"));
        EXPECT_EQ(Column(w, TfrmDokumentenverwaltung::colID), QStringList({QString::number(a), QString::number(q)}));
        // setChecked sends toggled but not clicked, so this also requires the list to follow the
        // state of the box. Of the two "Eltern" entries, the note with status 1 stays and the
        // letter with status 0 goes.
        Child<QCheckBox>(w, "cbNurUnerledigt")->setChecked(true);
        EXPECT_EQ(Column(w, TfrmDokumentenverwaltung::colID), QStringList({QString::number(a)}));
        Child<QCheckBox>(w, "cbNurUnerledigt")->setChecked(false);
        // The category "Eltern" is still set, so the letter drops out by its type and the one note
        // remains. The note of 2023 is outside the period.
        Child<QCheckBox>(w, "cbNurNotizen")->setChecked(true);
        // The cells keep plain text; the delegate paints the title in bold
        // over the note.
        EXPECT_EQ(Column(w, TfrmDokumentenverwaltung::colEintrag), QStringList({"Notiz\nAnna offen"}));
        {
            QTableWidget& t = Table(w);
            // The cast gives null if the column has another delegate; the assertion then ends the
            // action before the pointer is used.
            auto* html = dynamic_cast<kxplatform::THtmlTemplateDelegate*>(
                t.itemDelegateForColumn(TfrmDokumentenverwaltung::colEintrag));
            ASSERT_NE(html, nullptr);
            // The first line of the cell becomes the bold title and the line break becomes a br
            // tag.
            EXPECT_EQ(html->Html(t.model()->index(0, TfrmDokumentenverwaltung::colEintrag)),
                      "<b>Notiz</b><br>Anna offen");
            // Escaping leaves the name unchanged, which shows that the cell holds no markup
            // characters.
            EXPECT_EQ(t.item(0, TfrmDokumentenverwaltung::colSchueler)->text(),
                      t.item(0, TfrmDokumentenverwaltung::colSchueler)->text().toHtmlEscaped());
            EXPECT_FALSE(t.item(0, TfrmDokumentenverwaltung::colSchueler)->text().contains("<br>"));
        }
        Child<QCheckBox>(w, "cbNurNotizen")->setChecked(false);
        // A category with an umlaut reaches the statement as the table keeps it.
        Choose(Child<QComboBox>(w, "cbKategorie"), QStringLiteral("Förderung"));
        EXPECT_EQ(Column(w, TfrmDokumentenverwaltung::colID), QStringList({QString::number(b)}));
        Choose(Child<QComboBox>(w, "cbKategorie"), QStringLiteral("<alle Kategorien>"));
        Choose(Child<QComboBox>(w, "cbZeitraum"), QStringLiteral("<alle>"));
        EXPECT_EQ(w.EntryCount(), 4);
        // A pupil number; "x" is none.
        auto* number = Child<QLineEdit>(w, "edSchueler");
        // setText alone does not filter. The window reacts to the return key, so its signal is
        // sent after the text is set.
        number->setText(QString::number(ids[1]));
        emit number->returnPressed();
        EXPECT_EQ(Column(w, TfrmDokumentenverwaltung::colID), QStringList({QString::number(b)}));
        number->setText(QStringLiteral("x"));
        emit number->returnPressed();
        EXPECT_EQ(w.EntryCount(), 4);
        // The window takes "today" from the fixture's date, Sunday 10.03.2024, so the heading is
        // fixed and the one entry of that day is left.
        Choose(Child<QComboBox>(w, "cbZeitraum"), QStringLiteral("Heute"));
        EXPECT_EQ(w.Heading(), "Gesamtübersicht  Akteneinträge/Notizen        Sonntag  10.03.2024");
        EXPECT_EQ(Column(w, TfrmDokumentenverwaltung::colID), QStringList({QString::number(a)}));
    });
}

// Tries the deletion twice: answer 101 leaves both entries in place, answer 100 removes the
// selected one. The other entry has to survive in the table and in the database.
TEST_F(DocumentManagerTest, DeletingAsksAndRemovesTheOneEntry) {
    const int a = AddEntry({ids[0], "NOTIZ", "eins", "", 0, Day(2024, 3, 10)});
    const int b = AddEntry({ids[0], "XQT", "zwei", "", 0, Day(2024, 3, 9)});
    WithOverview([&](TfrmDokumentenverwaltung& w) {
        SelectRowOf(w, b);
        // The second argument is text expected in the question. With the ID in it, the test also
        // proves that the question concerns the selected entry b and not the first row.
        ui.AnswerTaskDialog(101, QStringLiteral("Das Dokument <b>DID %1</b> wird aus der Datenbank gelöscht").arg(b));
        Child<QPushButton>(w, "btLoeschen")->click();
        EXPECT_EQ(w.EntryCount(), 2);
        // Selected again by ID, so the second attempt does not depend on which row is current
        // after the cancelled one.
        SelectRowOf(w, b);
        ui.AnswerTaskDialog(100, QStringLiteral("Eintrag aus Schülerakte löschen?"));
        Child<QPushButton>(w, "btLoeschen")->click();
        EXPECT_EQ(Column(w, TfrmDokumentenverwaltung::colID), QStringList({QString::number(a)}));
    });
    // Looks at the stored rows, because the table alone could hide an entry that is still in the
    // database. The size is asserted first, as front() on an empty list is undefined.
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows().front().id, a);
}

// The letter editor as a recording stand-in.
class RecordingLetters : public kx::ProgramLetterServices {
public:
    // Notes the call instead of opening an editor. The brackets make an empty text visible as
    // "[]". The other services come from ProgramLetterServices, so WithOverview can still open the
    // window while this object is installed.
    void TfrmWPDBText_EditStoredDocument(const QString& text, int id) override {
        calls << QStringLiteral("EditStoredDocument %1 [%2]").arg(id).arg(text);
    }
    QStringList calls;
};

// Covers both ways to open an entry, the button and the double click. The WJZ entry has the stored
// text "Zeugnisformular", yet the editor must receive an empty text for it.
TEST_F(DocumentManagerTest, TextEntriesOpenInTheLetterEditorAndAWjzEntryEmpty) {
    const int wjz = AddEntry({ids[0], "WJZ", "Zeugnisformular", "", 0, Day(2024, 3, 10)});
    const int txt = AddEntry({ids[0], "TXT", "Klartext", "", 0, Day(2024, 3, 9)});
    RecordingLetters letters;
    // The returned pointer is needed to put the former services back. The recorder lives on the
    // stack, so it must be taken out before the test ends, or a dangling pointer would stay
    // installed.
    kx::LetterServices* previous = kx::SetLetterServices(&letters);
    WithOverview([&](TfrmDokumentenverwaltung& w) {
        SelectRowOf(w, wjz);
        Child<QPushButton>(w, "btAnzeigen")->click();
        SelectRowOf(w, txt);
        emit Table(w).cellDoubleClicked(Table(w).currentRow(), 2);
    });
    kx::SetLetterServices(previous);
    EXPECT_EQ(letters.calls, QStringList({QStringLiteral("EditStoredDocument %1 []").arg(wjz),
                                          QStringLiteral("EditStoredDocument %1 [Klartext]").arg(txt)}));
}

TEST_F(DocumentManagerTest, AllListedDocumentsGoIntoOnePdf) {
    // A text long enough for more than one page, a native document, a note;
    // a PDF, a picture and a WJZ entry (no text) are left out.
    QString longText;
    for (int i = 1; i <= 120; ++i) longText += QStringLiteral("Zeile %1 des langen Textes\r\n").arg(i);
    kx::TWPDocument native;
    // Loads plain text and saves it as KXTEXT, so that the XQT entry below holds bytes in the
    // native format and not just text under that type.
    ASSERT_TRUE(kx::WPLoad(native, QByteArray("Ein Brief an die Eltern\r\nmit zwei Zeilen"), u"AUTO"));
    const QByteArray nativeBytes = kx::WPSave(native, u"KXTEXT");
    const std::vector<std::pair<std::string, QByteArray>> entries = {
        {"TXT", longText.toUtf8()}, {"XQT", nativeBytes}, {"NOTIZ", QByteArray("Kurze Notiz")},
        {"PDF", QByteArray("%PDF-1.4 kein Text")}, {"JPG", QByteArray("\xff\xd8\xff")}, {"WJZ", QByteArray("WJZ")}};
    // The pages are counted with the same layout class instead of being written down as a number,
    // because line and page breaks can differ with the fonts of the computer.
    int expectedPages = 0;
    double day = Day(2024, 3, 10);
    for (const auto& [type, bytes] : entries) {
        AddEntry({ids[0], type, bytes.toStdString(), "", 0, day});
        // One day earlier for each entry, from 10.03. down to 05.03.2024. The list thus keeps the
        // order of the vector, and the entries all stay within the preset half-year.
        day -= 1;
        if (type == "TXT" || type == "XQT" || type == "NOTIZ") {
            kx::TWPDocument doc;
            ASSERT_TRUE(kx::WPLoad(doc, bytes, u"AUTO"));
            kx::TWPLayout layout(doc);
            // The pages are counted after the layout has run.
            layout.Run();
            expectedPages += layout.PageCount();
        }
    }
    // Three documents of one page each would give 3, so a larger sum proves that at least one of
    // them is broken across pages.
    ASSERT_GT(expectedPages, 3) << "the long text needs more than one page";
    const QString pdf = temp.FilePath(QStringLiteral("alle.pdf"));
    WithOverview([&](TfrmDokumentenverwaltung& w) {
        EXPECT_EQ(w.EntryCount(), 6);
        // Two answers are lined up before the export starts: first for the question, then for the
        // file dialog.
        ui.AnswerTaskDialog(100, QStringLiteral("Alle Dokumente als PDF speichern?"));
        ui.AnswerSaveFile(pdf);
        w.SaveAllAsPdf();
        EXPECT_TRUE(Child<QPushButton>(w, "btDrucken")->isEnabled());
    });
    // The sum fits only if each document starts on a new page. PdfPages gives -1 if no page count
    // can be read, so a missing file fails here as well.
    EXPECT_EQ(PdfPages(pdf), expectedPages);
    // The save dialog proposes a file name, not the pattern "*.pdf" that a
    // file dialog takes for a folder of that name.
    const auto saves = ui.CallsOf(kx::UiCallKind::SaveFile);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].folder, QStringLiteral("Dokumente.pdf"));
    // The finished PDF is shown.
    EXPECT_EQ(desktop.opened, QList<QUrl>({QUrl::fromLocalFile(pdf)}));
    const QString text = PdfText(pdf);
    // The last of the 120 lines has to be there, which shows that the long text was not cut off
    // after its first page.
    EXPECT_TRUE(text.contains(QStringLiteral("Zeile 120 des langen Textes"))) << text.left(400).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Ein Brief an die Eltern")));
    EXPECT_TRUE(text.contains(QStringLiteral("Kurze Notiz")));
    // The stored bytes of the PDF entry must not be printed as if they were text.
    EXPECT_FALSE(text.contains(QStringLiteral("kein Text")));
}

TEST_F(DocumentManagerTest, TheListReportPrintsTheListedEntries) {
    // The 0 before the title is datumV, which leaves the reminder date unset.
    AddEntry({ids[0], "NOTIZ", "Anna offen", "Eltern", 1, Day(2024, 3, 10), 0, "Telefonat"});
    AddEntry({ids[1], "XQT", "Brief", "Zeugnisse", 0, Day(2024, 3, 1), 0, "Brief an Bernd"});
    QString pdf;
    WithOverview([&](TfrmDokumentenverwaltung& w) {
        // This just registers the answer for the preview and returns the path; the file is written
        // when the menu action below runs. The order of the two steps therefore matters.
        pdf = AnswerPreviewAsPdf(QStringLiteral("liste.pdf"));
        for (QAction* a : w.PrintMenu()->actions())
            if (a->objectName() == u"mnuListeDrucken") a->trigger();
    });
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Telefonat"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Brief an Bernd"))) << text.toStdString();
    // The title is built with four blanks between its parts, but PdfText reduces each run of
    // blanks to one, so single blanks are expected here.
    EXPECT_TRUE(text.contains(QStringLiteral("Kategorie: alle Kategorien Klasse: alle Stand: 10.03.2024")))
        << text.toStdString();
}

}  // namespace document_manager_test
}  // namespace

namespace {
namespace document_manager_test {

class SingleNotePrintTest : public kxtest::NotesWindowFixture {};

// Goes through three nested windows: overview, note and print preview. Each answer is registered
// inside the window before it, just ahead of the step that opens the next one.
TEST_F(SingleNotePrintTest, ANoteShownFromTheOverviewPrintsFromItsWindow) {
    const int id = AddEntry({ids[0], "NOTIZ", "Gespraech mit dem Vater", "Eltern", 0, Day(2024, 3, 10), 0, "Notiz Eltern"});
    QString pdf;
    ui.AnswerDialog(
        [&](QDialog& overview) {
            auto& w = static_cast<TfrmDokumentenverwaltung&>(overview);
            Child<QTableWidget>(w, "sgDokumente")->setCurrentCell(0, TfrmDokumentenverwaltung::colDatum);
            ui.AnswerDialog(
                [&](QDialog& note) {
                    // The path is stored in a variable of the test, because the file is read after
                    // the windows have closed.
                    pdf = AnswerPreviewAsPdf(QStringLiteral("einzeln.pdf"));
                    Child<QPushButton>(note, "btDrucken")->click();
                    return int(QDialog::Accepted);
                },
                QStringLiteral("TfrmAktennotizAnzeigen"));
            // Opens the note of the current row, and the answer registered above then presses its
            // print button.
            w.ShowEntry();
            return int(QDialog::Accepted);
        },
        QStringLiteral("TfrmDokumentenverwaltung"));
    kx::Letters().TQVAkte_ShowDocumentManager();
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Akteneintrag-Nr. %1").arg(id))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Gespraech mit dem Vater"))) << text.toStdString();
}

}  // namespace document_manager_test
}  // namespace

namespace {
namespace document_manager_test {

class DocumentPrintJobTest : public kxtest::NotesWindowFixture {};

// Prints to a fake printer that writes its jobs to files. Of four entries, the note and the text
// are printed; the PDF and the XQV entry add no page.
TEST_F(DocumentPrintJobTest, AllListedTextDocumentsPrintAsOneJob) {
    AddEntry({ids[0], "NOTIZ", "Erste Notiz", "", 0, Day(2024, 3, 10)});
    AddEntry({ids[1], "TXT", "Ein Text", "", 0, Day(2024, 3, 9)});
    AddEntry({ids[0], "PDF", "%PDF-1.4", "", 0, Day(2024, 3, 8)});
    AddEntry({ids[0], "XQV", "Vorlage", "", 0, Day(2024, 3, 7)});
    // The folder is made before the fake printer service gets its path.
    QDir().mkpath(temp.FilePath(QStringLiteral("jobs")));
    kx::reports::FakePrinterService printers(temp.FilePath(QStringLiteral("jobs")));
    printers.AddPrinter({QStringLiteral("Büro"), QSizeF(210, 297), {}});
    printers.SetSystemDefaultPrinter(QStringLiteral("Büro"));
    // Confirms the printer dialog and leaves its options as they are.
    printers.SetDialogAnswer([](kx::reports::PrintJobOptions&, int, bool) { return true; });
    // Declared after the service, so it is destroyed first and the fake is taken out of use while
    // it still exists.
    kx::reports::ScopedPrinterService printerGuard(printers);
    ui.AnswerDialog(
        [&](QDialog& d) {
            auto& w = static_cast<TfrmDokumentenverwaltung&>(d);
            ui.AnswerTaskDialog(101, QStringLiteral("Alle Dokumente drucken?"));
            w.PrintAllDocuments();
            // Nothing may reach the printer after answer 101. The job count below would otherwise
            // mix both runs.
            EXPECT_TRUE(printers.Jobs().empty()) << "cancelled";
            ui.AnswerTaskDialog(100, QStringLiteral("Dokumente drucken"));
            w.PrintAllDocuments();
            return int(QDialog::Accepted);
        },
        QStringLiteral("TfrmDokumentenverwaltung"));
    kx::Letters().TQVAkte_ShowDocumentManager();
    // One job for the two documents, not one job per document.
    ASSERT_EQ(printers.Jobs().size(), 1u);
    const kx::reports::FakePrinterService::Job& job = printers.Jobs().front();
    EXPECT_EQ(job.name, prog->ProductName + " - Schülerakte");
    EXPECT_EQ(job.pages, 2) << "the note and the text; the PDF and the template (no text) are left out";
    // The job file is read as a PDF, so the check covers the printed text and not just the page
    // count.
    const QString text = PdfText(job.fileName);
    EXPECT_TRUE(text.contains(QStringLiteral("Erste Notiz"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Ein Text")));
}

}  // namespace document_manager_test
}  // namespace
