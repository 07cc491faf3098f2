// Template runs for a pupil selection on the whole program: a template file
// of the chooser through the class-list dialog into the template preview
// (once or once per class, as PDF), where the file is found, and the
// textbook-lending list from the lending window.
#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

#include "core/domain/qvschule.h"
#include "core/seams/report_services.h"
#include "reports/lists/template_lists.h"
#include "tests/reports/lists/template_lists_fixture.h"

namespace kxtest {
namespace {

class TemplateRunsTest : public TemplateListsTest {};

TEST_F(TemplateRunsTest, AClassListPerClassWithOnlyTheBoysEndsAsPdf) {
    // Each class keeps one boy, Albers in 5a and Claus in 6a, while Berg and Dorn must vanish. A
    // sex filter that was dropped, or used in one of the runs only, would show in the names.
    Change("Albers", {{"Geschlecht", "M"}, {"Vorname", "Anton"}});
    Change("Berg", {{"Geschlecht", "W"}});
    Change("Claus", {{"Geschlecht", "M"}, {"Vorname", "Carl"}});
    Change("Dorn", {{"Geschlecht", "W"}});
    kx::QVSchule().Schuljahr = QStringLiteral("2024/2025");
    kx::FakeDesktopServices desktop;
    kx::SetDesktopServices(&desktop);
    const QString pdf = temp.FilePath(QStringLiteral("Klassenliste.pdf"));

    // The click on btDrucken opens three dialogs in turn: the chooser, the class-list dialog and
    // the preview. Their answers are queued here in that order, all before Run is called.
    ui.AnswerDialog(PickAndPrint(QStringLiteral("Klassenliste A (Formular)")));
    QString title;
    QString preset;
    ui.AnswerDialog([&](QDialog& d) {
        EXPECT_EQ(d.objectName(), "TfrmKlassenlisteAuswahl");
        // Title and preset are read before the choices below replace them, and copied out because
        // the checks come after the dialog has closed.
        title = Control<QLabel>(d, "lbFormular").text();
        preset = Control<QComboBox>(d, "cbKlasse").currentText();
        Choose(d, "cbKlasse", QStringLiteral("<alle getrennt>"));
        Choose(d, "cbGeschlecht", QStringLiteral("Jungen"));
        return int(QDialog::Accepted);
    });
    auto seen = std::make_shared<SeenTemplate>();
    AnswerTemplate(seen, [&](kx::TfrmPreviewFR& w) {
        // The save dialog opens from within the preview, so its answer is queued just before the
        // click that needs it.
        ui.AnswerSaveFile(pdf);
        Control<QToolButton>(w, "btPDF").click();
    });
    EXPECT_TRUE(Run("btDrucken"));

    // The chooser's entry carries "(Formular)" at the end; neither the dialog's title nor the file
    // path below may keep it.
    EXPECT_EQ(title, "Klassenliste A");
    EXPECT_EQ(preset, "5a") << "the current pupil's class";
    ASSERT_TRUE(seen->shown);
    EXPECT_TRUE(seen->path.endsWith(QStringLiteral("Schuelerlisten/Klassenliste A.kxr"))) << seen->path.toStdString();
    // 5a and 6a take one page each, and both runs end up in the same preview rather than in two
    // windows.
    EXPECT_EQ(seen->pages, 2) << "one run per class with boys";
    const QString all = seen->Joined();
    EXPECT_TRUE(all.contains(QStringLiteral("Klassenliste 5a"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Klassenliste 6a")));
    EXPECT_TRUE(all.contains(QStringLiteral("Schuljahr 2024/2025")));
    EXPECT_TRUE(all.contains(QStringLiteral("Albers")));
    EXPECT_TRUE(all.contains(QStringLiteral("Claus")));
    EXPECT_FALSE(all.contains(QStringLiteral("Berg")));
    EXPECT_FALSE(all.contains(QStringLiteral("Dorn")));

    // Reads the saved file back with the external tool pdftotext, where "-" sends the text to
    // standard output. This checks the PDF itself and not just the pages in memory. If the tool
    // cannot be started, the wait returns false and the test stops here.
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString read = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(read.contains(QStringLiteral("Klassenliste 5a"))) << read.toStdString();
    EXPECT_TRUE(read.contains(QStringLiteral("Albers")));
    EXPECT_TRUE(read.contains(QStringLiteral("Anton")));
    EXPECT_TRUE(read.contains(QStringLiteral("Carl")));
    EXPECT_FALSE(read.contains(QStringLiteral("Berg")));
    kx::SetDesktopServices(nullptr);
}

TEST_F(TemplateRunsTest, TypedPupilIdsPutThePupilsClassIntoTheTitle) {
    // Claus is in 6a while the dialog opens with 5a preset. A title built from the preset instead
    // of from the typed ID would read "Klassenliste 5a".
    const int claus = Change("Claus", {{"Vorname", "Carl"}});
    ui.AnswerDialog(PickAndPrint(QStringLiteral("Klassenliste A (Formular)")));
    ui.AnswerDialog([&](QDialog& d) {
        EXPECT_EQ(Control<QComboBox>(d, "cbKlasse").currentText(), "5a") << "preset by the current pupil";
        Control<QLineEdit>(d, "eSID").setText(QString::number(claus));
        return int(QDialog::Accepted);
    });
    auto seen = std::make_shared<SeenTemplate>();
    AnswerTemplate(seen);
    EXPECT_TRUE(Run("btDrucken"));
    ASSERT_TRUE(seen->shown);
    const QString all = seen->Joined();
    EXPECT_TRUE(all.contains(QStringLiteral("Klassenliste 6a"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("Klassenliste 5a"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Claus")));
}

TEST_F(TemplateRunsTest, TheTemplateFileIsLookedForInTheSchoolAndFormsFolders) {
    // The same file name exists in the school folder and in a forms folder, with different texts.
    // The text on the page then tells which file was opened: the school folder comes first.
    WriteFile(SchoolFolder() + QStringLiteral("Eigene Liste.kxr"), SmallTemplate(QStringLiteral("aus dem Schulordner")));
    WriteFile(FormsFolder() + QStringLiteral("Schuelerlisten/Eigene Liste.kxr"), SmallTemplate(QStringLiteral("aus den Formularen")));
    // Lies in Zeugnisse alone, so it is found only if the search goes on to that folder as well.
    WriteFile(FormsFolder() + QStringLiteral("Zeugnisse/Nur_Zeugnis.kxr"), SmallTemplate(QStringLiteral("aus Zeugnisse")));
    // Differs from the sample "Klassenliste A.kxr" only by the underscore. Both lead to the same
    // dialog title, so only the page text shows that the right file was taken.
    WriteFile(FormsFolder() + QStringLiteral("Schuelerformulare/Klassenliste_A.kxr"), SmallTemplate(QStringLiteral("Formular A")));
    // Listed by the chooser as "Etiketten Gross" and handed on with ".kxr".
    WriteFile(FormsFolder() + QStringLiteral("Schuelerformulare/Etiketten Gross.KXR"), SmallTemplate(QStringLiteral("Grossschrift")));
    // The title loses the extension and shows underscores as blanks, so "Nur_Zeugnis.kxr" becomes
    // "Nur Zeugnis". The last two cases find a file despite different case, and "etiketten
    // gross.KXR" is still titled "Etiketten Gross", as the file on disk is written.
    const struct {
        const char* caption;
        const char* title;  // of the dialog
        const char* shows;  // on the page
    } cases[] = {
        {"Eigene Liste.kxr", "Eigene Liste", "aus dem Schulordner"},
        {"Nur_Zeugnis.kxr", "Nur Zeugnis", "aus Zeugnisse"},
        {"Klassenliste_A.kxr", "Klassenliste A", "Formular A"},
        {"Etiketten Gross.kxr", "Etiketten Gross", "Grossschrift"},
        {"etiketten gross.KXR", "Etiketten Gross", "Grossschrift"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        QString title;
        ui.AnswerDialog([&](QDialog& d) {
            title = Control<QLabel>(d, "lbFormular").text();
            return int(QDialog::Accepted);
        });
        auto seen = std::make_shared<SeenTemplate>();
        AnswerTemplate(seen);
        kx::Reports().RunPrintListByCaption(QString::fromUtf8(c.caption), 1);
        EXPECT_EQ(title, QString::fromUtf8(c.title));
        // Whole entries are compared here, which works because each small template prints its text
        // in a memo of its own.
        EXPECT_TRUE(seen->texts.contains(QString::fromUtf8(c.shows))) << seen->Joined().toStdString();
        EXPECT_TRUE(seen->texts.contains(QStringLiteral("Albers")));
        EXPECT_FALSE(DM().Qy.Active()) << "closed after the run";
        // An answer left over would be taken by a dialog of the next round and blur which case
        // failed, so the queue has to be empty after each one.
        EXPECT_EQ(ui.PendingAnswers(), 0u);
    }
    // A file that exists nowhere ends without a word; Cancel ends without
    // output.
    kx::Reports().RunPrintListByCaption(QStringLiteral("Fehlt.kxr"), 1);
    // Only the class-list dialog gets an answer. No preview is expected after Cancel, so none is
    // queued for it.
    ui.AnswerDialog([](QDialog&) { return int(QDialog::Rejected); });
    kx::Reports().RunPrintListByCaption(QStringLiteral("Eigene Liste.kxr"), 1);
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::MessageBox).empty());
}

// Every template of the sample collection runs over the school's pupils, and
// every built-in template of the lists reads and lays out.
TEST_F(TemplateRunsTest, TheSampleCollectionAndTheBuiltInTemplatesRun) {
    // Written first so that the address and telephone templates have a value of their own to be
    // recognised by, not just the pupil's name.
    Change("Albers", {{"Strasse", "Deichweg 4"}, {"Telefon1", "04412 5555"}});
    const struct {
        const char* file;
        const char* shows;
    } samples[] = {
        {"Klassenliste A.kxr", "Albers"},        {"Klassenliste B.kxr", "Albers"},
        {"Adressenliste.kxr", "Deichweg 4, "},   {"Telefonliste.kxr", "04412 5555"},
        {"Adressetiketten.kxr", "Deichweg 4"},   {"Adressetiketten Eltern.kxr", "Deichweg 4"},
        {"Schuelerausweis.kxr", "300000001"},    {"Namensschilder.kxr", "Albers"},
        {"Schuelerstammblatt.kxr", "Albers, Kim"},
    };
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.file);
        // The dialog is accepted untouched and so runs with its preset, the current pupil's class.
        // That is why a value of Albers can be looked for.
        ui.AnswerDialog([](QDialog&) { return int(QDialog::Accepted); });
        auto seen = std::make_shared<SeenTemplate>();
        AnswerTemplate(seen);
        kx::Reports().RunPrintListByCaption(QString::fromUtf8(sample.file), 1);
        ASSERT_TRUE(seen->shown);
        EXPECT_GE(seen->pages, 1);
        // Searches the joined text because a value may be only part of a printed entry, as with
        // "Deichweg 4, " or "Albers, Kim".
        EXPECT_TRUE(seen->Joined().contains(QString::fromUtf8(sample.shows))) << seen->Joined().toStdString();
    }
    // These are loaded straight from the program's resources and prepared with no data attached.
    // The check covers reading and layout only: even without rows at least one page has to come
    // out.
    for (const char* name :
         {"KXR_Erfassungsbogen_Fehlzeiten_Monat", "KXR_Erfassungsbogen_Fehlzeiten_Schuljahr", "KXR_Liste_Lernmittelausleihe",
          "KXR_Fehlzeiten_Schule", "KXR_Fehlzeiten_Klasse", "KXR_Fehlzeiten_Schueler", "KXR_Fehlzeiten_Datum",
          "KXR_Teilnehmerliste_Gruppen", "KXR_Teilnehmerliste_Gruppen_Anschrift", "KXR_Belegung_Wahlfaecher",
          "KXR_Belegung_REundSprachen", "KXR_Geburtstagskalender"}) {
        SCOPED_TRACE(name);
        const QString resource = kx::BuiltInTemplateResource(QString::fromLatin1(name));
        ASSERT_FALSE(resource.isEmpty());
        QFile stream(resource);
        ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
        kx::reports::TemplateReport report;
        ASSERT_NO_THROW(report.LoadFromStream(stream, QString::fromLatin1(name)));
        report.Prepare();
        EXPECT_GE(report.Pages().PageCount(), 1);
    }
}

TEST_F(TemplateRunsTest, NoPupilsAreToldAndTheCurrentPupilPrintsAlone) {
    // The current pupil alone, by the dialog's button; a data field on a
    // value nobody has finds nothing.
    ui.AnswerDialog([&](QDialog& d) {
        Choose(d, "eZFeld1", QStringLiteral("Hausarzt"));
        // The apostrophe matters: put raw into a query text it would end the literal early, and
        // the run would fail instead of reporting that nobody matches.
        Control<QLineEdit>(d, "eZFeld1Inhalt").setText(QStringLiteral("Dr. O'Brien"));
        return int(QDialog::Accepted);
    });
    // The message takes the place of the preview, so no template answer is queued for this run.
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Keine zur Auswahl passenden Daten vorhanden."));
    kx::Reports().RunPrintListByCaption(QStringLiteral("Klassenliste A.kxr"), 1);

    ui.AnswerDialog([&](QDialog& d) {
        // The button closes the dialog with a result of its own; it is read after the click and
        // handed on unchanged.
        Control<QToolButton>(d, "btAktuellSID").click();
        return d.result();
    });
    auto seen = std::make_shared<SeenTemplate>();
    AnswerTemplate(seen);
    kx::Reports().RunPrintListByCaption(QStringLiteral("Klassenliste A.kxr"), 1);
    EXPECT_TRUE(seen->texts.contains(QStringLiteral("Albers")));
    EXPECT_FALSE(seen->texts.contains(QStringLiteral("Berg")));

}

TEST_F(TemplateRunsTest, TheDialogsClicksAndTheCurrentPupilButtonKeepTheBusLine) {
    // Albers, the current pupil, has another line than the L9 chosen below. If the button cleared
    // the line, Albers would be printed and the message expected at the end would never come.
    Change("Albers", {{"Linie", "L1"}});
    Change("Berg", {{"Linie", "L9"}});
    // Sends a bare mouse release without a press, straight to the widget. sendEvent returns after
    // the event was handled, so the effect can be read on the next line.
    const auto click = [](QWidget& w) {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &release);
    };
    QStringList seenIds;
    int compact = 0;
    int full = 0;
    ui.AnswerDialog([&](QDialog& d) {
        QLineEdit& sid = Control<QLineEdit>(d, "eSID");
        click(sid);
        seenIds << sid.text();  // the current pupil's ID into the empty box
        sid.setText(QStringLiteral("2,3"));
        click(sid);
        seenIds << sid.text();  // a typed text stays
        // Setting the index from code does not emit activated, which Qt keeps for the user's own
        // choice, so the signal is emitted by hand.
        Control<QComboBox>(d, "cbKlasse").activated(0);
        seenIds << sid.text();  // choosing a class empties it
        QWidget& lower = Control<QWidget>(d, "gb2");
        // isVisibleTo asks whether the panel would show if the dialog did, so the answer does not
        // depend on the dialog being on screen.
        EXPECT_FALSE(lower.isVisibleTo(&d)) << "compact at first";
        // The further choices open from a picture, not from a stray glyph.
        const auto noArrowGlyph = [&d] {
            // Gathers window title, label texts, tooltips and button texts. It is called once
            // folded and once unfolded, because the click changes what is shown.
            QStringList texts{d.windowTitle()};
            for (const QLabel* label : d.findChildren<QLabel*>()) texts << label->text() << label->toolTip();
            for (const QAbstractButton* button : d.findChildren<QAbstractButton*>()) texts << button->text();
            for (const QString& text : texts)
                for (const QChar c : text)  // the geometric shapes, "▼" among them
                    EXPECT_FALSE(c.unicode() >= 0x25A0 && c.unicode() <= 0x25FF) << text.toStdString();
        };
        noArrowGlyph();
        EXPECT_FALSE(Control<QLabel>(d, "Image1").pixmap().isNull());
        // The cache key identifies a pixmap's contents; a different key after the click proves
        // that another picture was set, not just that there is one.
        const qint64 downPicture = Control<QLabel>(d, "Image1").pixmap().cacheKey();
        click(Control<QLabel>(d, "Image1"));
        EXPECT_TRUE(lower.isVisibleTo(&d));
        noArrowGlyph();
        EXPECT_FALSE(Control<QLabel>(d, "Image1").pixmap().isNull());
        EXPECT_NE(Control<QLabel>(d, "Image1").pixmap().cacheKey(), downPicture);
        // Each height is noted in its own state, open here and folded after the second click, and
        // compared once the run is over.
        full = d.height();
        click(Control<QLabel>(d, "Image1"));
        EXPECT_FALSE(lower.isVisibleTo(&d));
        compact = d.height();
        // Three choices are made before the button is pressed. It must reset the class and the
        // school-meals box but leave the bus line alone.
        Choose(d, "cbKlasse", QStringLiteral("6a"));
        Choose(d, "eBuslinie", QStringLiteral("L9"));
        Control<QCheckBox>(d, "eSchulessen").setChecked(true);
        Control<QToolButton>(d, "btAktuellSID").click();
        EXPECT_EQ(Control<QComboBox>(d, "cbKlasse").currentText(), "<alle>");
        EXPECT_FALSE(Control<QCheckBox>(d, "eSchulessen").isChecked());
        return d.result();
    });
    // Albers alone, on the line L9 that was kept: nobody.
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Keine zur Auswahl passenden Daten vorhanden."));
    kx::Reports().RunPrintListByCaption(QStringLiteral("Klassenliste A.kxr"), 1);
    EXPECT_EQ(seenIds, QStringList({"1", "2,3", ""}));
    EXPECT_EQ(full, 695);
    EXPECT_LT(compact, full);
}

TEST_F(TemplateRunsTest, TheLendingListFromTheLendingWindowAndByItsClassChoices) {
    // With M0 set for Berg and an entry date for Claus, the special choices below match one pupil
    // each: "<m>" and "<M>" give Berg, "<Zugänger>" gives Claus.
    Change("Berg", {{"M0", "1"}});
    Change("Claus", {{"Zugangdatum", "01.08.2024"}});
    kx::QVSchule().Schuljahr = QStringLiteral("2024/2025");
    // The lending window's button, on the current pupil's class.
    auto fromWindow = std::make_shared<SeenTemplate>();
    // The preview opens while the lending window is still open, from the click on its button. Its
    // answer is therefore queued inside this one, right before the click.
    ui.AnswerDialog([&](QDialog& d) {
        EXPECT_EQ(d.objectName(), "TfrmLernmittelausleihe");
        AnswerTemplate(fromWindow);
        Control<QPushButton>(d, "btDrucken").click();
        return int(kx::mrOk);
    });
    EXPECT_TRUE(Run("btLernmittel"));
    ASSERT_TRUE(fromWindow->shown);
    // A built-in template shows its resource name here instead of a file path.
    EXPECT_EQ(fromWindow->path, "KXR_Liste_Lernmittelausleihe");
    EXPECT_TRUE(fromWindow->texts.contains(QStringLiteral("Lernmittelausleihe 5a"))) << fromWindow->Joined().toStdString();
    EXPECT_TRUE(fromWindow->texts.contains(QStringLiteral("Schuljahr 2024/2025")));
    EXPECT_TRUE(fromWindow->texts.contains(QStringLiteral("Albers")));
    EXPECT_TRUE(fromWindow->texts.contains(QStringLiteral("300000001"))) << "the barcode's text";

    // Upper and lower case of the "<m>" choice mean the same, an empty class stands for the whole
    // school, and a plain name for that class alone.
    const struct {
        const char* klasse;
        QStringList names;
    } cases[] = {
        {"<m>", {"Berg"}},
        {"<M>", {"Berg"}},
        {"<Zugänger>", {"Claus"}},
        {"", {"Albers", "Berg", "Claus", "Dorn"}},
        {"6a", {"Claus", "Dorn"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.klasse);
        auto seen = std::make_shared<SeenTemplate>();
        AnswerTemplate(seen);
        kx::Reports().PrintTextbookLendingList(QString::fromUtf8(c.klasse));
        QStringList names;
        // The names are collected in a fixed order, so the comparison does not depend on the order
        // in which the list prints them.
        for (const char* name : {"Albers", "Berg", "Claus", "Dorn"})
            if (seen->texts.contains(QString::fromLatin1(name))) names << QString::fromLatin1(name);
        EXPECT_EQ(names, c.names);
        // The choice stays in the shared selection exactly as it was passed, with its case and
        // brackets.
        EXPECT_EQ(kx::ReportSelection().Klasse, QString::fromUtf8(c.klasse));
    }
    // No answer is queued for "Abbrechen", which must end before a preview or message opens. The
    // class 9z does run, but finds nobody and brings the message.
    kx::Reports().PrintTextbookLendingList(QStringLiteral("Abbrechen"));
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Keine zur Auswahl passenden Daten vorhanden."));
    kx::Reports().PrintTextbookLendingList(QStringLiteral("9z"));
}

}  // namespace
}  // namespace kxtest
