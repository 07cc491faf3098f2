// The template preview over the fixture school: the band that sets the data
// mode, the rows and the pupil kept in step, the runs per class, the texts
// and check boxes changed on the prepared pages, deleted pages, the status
// bar, printing on the fake printer and the PDF export.
#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>

#include "core/domain/qvschule.h"
#include "platform/reports/page_preview.h"
#include "platform/reports/printer_service.h"
#include "platform/system/desktop.h"
#include "reports/templates/frm_fr_edit_textfeld.h"
#include "reports/templates/frm_preview_fr.h"
#include "tests/reports/templates/template_fixture.h"

namespace kxtest {
namespace {
namespace frm_preview_fr_test {

using kx::TfrmPreviewFR;
using kx::reports::TemplateObject;

// Opens the template preview under scripted dialog answers and checks it from inside, while the
// window is alive: prepared texts, status panels, buttons and results. SetUp leaves the shared
// query on three pupils sorted by name; Show passes that query to the preview, and ShowPerClass
// adds the SQL text for the runs per class. Changes are made on the prepared pages, so tests look
// up primitives there by object name. An answer is queued before the action that opens its dialog,
// and the fixture's teardown fails if one is left over.
class TemplatePreview : public TemplateFixture {
protected:
    void SetUp() override {
        // The base comes first: it creates the pupil and report-card objects, clears the report
        // selection and makes the folder that WriteTemplate writes to.
        TemplateFixture::SetUp();
        // "5a" and "5B" order differently with and without regard to case: by character code "5B"
        // comes first, ignoring case "5a" does. The tests per class rely on this, and on Berg
        // standing between the two pupils of 5a.
        OpenSchoolWith({{"Albers", "5a", Day(2020, 8, 1), 0, 5, {{"Vorname", "Anna"}}},
                        {"Berg", "5B", Day(2020, 8, 1), 0, 5, {{"Vorname", "Ben"}}},
                        {"Claus", "5a", Day(2020, 8, 1), 0, 5, {{"Vorname", "Cem"}}}});
        // The preview takes this query as it stands, so the order of the rows here is the order of
        // the expected texts: Albers, Berg, Claus.
        Select(QStringLiteral("SELECT * FROM schueler ORDER BY Name"));
    }

    // Runs the preview of the template; inspect sees the window as it
    // opens, and closes it.
    void Show(const QString& file, const std::function<int(TfrmPreviewFR&)>& inspect,
              const QString& resource = QString()) {
        // The lambda runs when the dialog comes up inside ShowTemplatePreview. If no dialog opens,
        // the answer stays pending and the teardown reports it, so a test can't pass with its
        // checks skipped.
        ui.AnswerDialog([&](QDialog& d) {
            EXPECT_EQ(d.objectName(), "TfrmPreviewFR");
            // A cast to a reference throws std::bad_cast for a dialog of another class, so inspect
            // can't run on the wrong window.
            return inspect(dynamic_cast<TfrmPreviewFR&>(d));
        });
        // A new window for each call keeps edits on prepared pages from reaching the next one.
        // Pointers into its report end with it, so tests carry out plain values such as the mode
        // number.
        TfrmPreviewFR window;
        window.ShowTemplatePreview(QStringLiteral("Liste"), file, &dm->Qy, resource);
    }
    void ShowPerClass(const QString& file, const QString& sql, const std::function<int(TfrmPreviewFR&)>& inspect) {
        ui.AnswerDialog([&](QDialog& d) { return inspect(dynamic_cast<TfrmPreviewFR&>(d)); });
        TfrmPreviewFR window;
        window.PrintTemplatePerClass(QStringLiteral("Liste"), file, &dm->Qy, QString(), sql);
    }
    static QString Panel(TfrmPreviewFR& w, int n) { return w.StatusPanel(n)->text(); }
    // Joins the texts of the pages into one list, so page breaks don't show in it. Where the
    // division into pages matters, tests read PageTexts by page index instead.
    static QStringList AllTexts(TfrmPreviewFR& w) {
        QStringList out;
        for (int i = 0; i < w.Report().Pages().PageCount(); ++i) out << PageTexts(w.Report().Pages(), i);
        return out;
    }
};

TEST_F(TemplatePreview, TheMasterBandSetsTheDataMode) {
    struct Case {
        const char* band;
        int preview;   // ShowTemplatePreview
        int perClass;  // PrintTemplatePerClass
    };
    // "Zeugnis" is the row where the two entry points part: 1 from the preview, 0 from the run per
    // class. "Liste" gives 0 in both.
    const Case cases[] = {{"Schueler", 1, 1}, {"Zeugnis", 1, 0}, {"Dokument", 2, 2},
                          {"Fehlzeiten", 3, 3}, {"Kalender", 4, 4}, {"Liste", 0, 0}};
    for (const Case& c : cases) {
        const QString file = WriteTemplate(QStringLiteral("%1.kxr").arg(c.band),
                                           OneBand(QString::fromLatin1(c.band), {Memo(QStringLiteral("MemoA"), "x")}));
        // -1 is none of the expected modes, so a window that never opened can't pass as mode 0.
        int mode = -1;
        Show(file, [&](TfrmPreviewFR& w) {
            mode = w.DataMode();
            return int(kx::mrOk);
        });
        EXPECT_EQ(mode, c.preview) << c.band;
        // Both entry points work on the same query, so it is reopened with the full list before
        // the second one and again before the next case. What one run leaves behind then can't
        // influence the mode of another.
        Select(QStringLiteral("SELECT * FROM schueler ORDER BY Name"));
        ShowPerClass(file, QStringLiteral("SELECT * FROM schueler\nWHERE ID>0\nORDER BY Name"), [&](TfrmPreviewFR& w) {
            mode = w.DataMode();
            return int(kx::mrOk);
        });
        EXPECT_EQ(mode, c.perClass) << c.band;
        Select(QStringLiteral("SELECT * FROM schueler ORDER BY Name"));
    }
}

TEST_F(TemplatePreview, RowsPupilAndReportCardMoveTogether) {
    // The town is set on the school object, while the template asks the report card for its place
    // of issue. Finding "Deichhausen" in the texts shows that the one reaches the other.
    kx::QVSchule().Ort = QStringLiteral("Deichhausen");
    const QString file = WriteTemplate(
        QStringLiteral("Klassenliste.kxr"),
        OneBand(QStringLiteral("Schueler"),
                {Memo(QStringLiteral("MemoName"), QStringLiteral("[Schueler.Name] [Zeugnis.Klasse] [Zeugnis.Ausstellungsort]")),
                 // A data view of the band reads the bound rows, whatever dataset it names.
                 FieldMemo(QStringLiteral("MemoVorname"), QStringLiteral("Schueler"), QStringLiteral("Vorname"))}));
    // The caller's wait window is gone when the preview opens.
    prog->ShowWaitInfo(QStringLiteral("Liste wird erstellt"));
    // Fatal on purpose: if no wait window had come up, the null check inside the preview would
    // prove nothing.
    ASSERT_NE(prog->WaitInfo(), nullptr);
    Show(file, [&](TfrmPreviewFR& w) {
        EXPECT_EQ(prog->WaitInfo(), nullptr);
        EXPECT_EQ(w.windowTitle(), " Druckvorschau");
        // Two texts a pupil, the memo and then the data view. Name, class and first name come by
        // different routes, so an object lagging one row behind would show, say, Berg with 5a or
        // Anna.
        EXPECT_EQ(AllTexts(w), (QStringList{"Albers 5a Deichhausen", "Anna", "Berg 5B Deichhausen", "Ben",
                                            "Claus 5a Deichhausen", "Cem"}));
        EXPECT_EQ(kx::QVZeugnis().UnterschriftSL, "Schulleiter oder Schulleiterin");
        EXPECT_EQ(kx::QVZeugnis().UnterschriftKL, "Klassenlehrer oder Klassenlehrerin");
        return int(kx::mrOk);
    });
}

TEST_F(TemplatePreview, DocumentRowsKeepThePupilCleared) {
    AddDocument(1);
    Select(QStringLiteral("SELECT * FROM dokumente"));
    const QString file = WriteTemplate(
        QStringLiteral("Akte.kxr"), OneBand(QStringLiteral("Dokument"), {Memo(QStringLiteral("MemoA"), "[Dokument.Titel]|[Schueler.Name]|")}));
    Show(file, [&](TfrmPreviewFR& w) {
        // The bars make an empty value visible: the title gives "Notiz", the pupil's name gives
        // nothing, and the two bars remain. A pupil left over from elsewhere would stand between
        // them.
        EXPECT_EQ(AllTexts(w), QStringList{"Notiz||"});
        return int(kx::mrOk);
    });
}

TEST_F(TemplatePreview, WithoutFileOrResourceNothingIsShown) {
    // No answer is queued here. The empty call list shows that neither the preview nor a message
    // came up, and the page count that nothing was prepared.
    TfrmPreviewFR window;
    window.ShowTemplatePreview(QStringLiteral("Liste"), forms + QStringLiteral("/fehlt.kxr"), &dm->Qy, QString());
    EXPECT_TRUE(ui.Calls().empty());
    EXPECT_EQ(window.Report().Pages().PageCount(), 0);
}

TEST_F(TemplatePreview, BuiltInTemplateByItsNameInAnyCase) {
    // The path names no existing file, so the word "Eingebaut" in the texts can come from the
    // built-in template alone. Its name is given with a small prefix here and a capital one below.
    Show(forms + QStringLiteral("/fehlt.kxr"),
         [&](TfrmPreviewFR& w) {
             EXPECT_EQ(AllTexts(w), (QStringList{"Eingebaut: Albers", "Eingebaut: Berg", "Eingebaut: Claus"}));
             return int(kx::mrOk);
         },
         QStringLiteral("kxr_pruefvorlage"));
    TfrmPreviewFR window;
    // A resource name that matches nothing throws, unlike the test before, where a missing file
    // with an empty resource name returned quietly.
    EXPECT_THROW(window.ShowTemplatePreview(QString(), QString(), &dm->Qy, QStringLiteral("KXR_Gibtesnicht")),
                 kx::reports::TemplateError);
}

TEST_F(TemplatePreview, PerClassRunsEachClassOnceInCaseInsensitiveOrder) {
    const QString file = WriteTemplate(
        QStringLiteral("Klassen.kxr"),
        OneBand(QStringLiteral("Schueler"), {Memo(QStringLiteral("MemoA"), QStringLiteral("[Auswahl.Klasse]: [Schueler.Name]"))}));
    // This statement has CRLF line ends and the other runs per class have plain line feeds; both
    // forms have to work.
    ShowPerClass(file, QStringLiteral("SELECT * FROM schueler\r\nWHERE ID>0\r\nORDER BY Name"), [&](TfrmPreviewFR& w) {
        EXPECT_EQ(w.windowTitle(), "Druckvorschau");
        EXPECT_EQ(w.Report().Pages().PageCount(), 2);
        // EXPECT_EQ doesn't stop the lambda, so a wrong page count leaves here before a page that
        // may not exist is read.
        if (w.Report().Pages().PageCount() != 2) return int(kx::mrOk);
        // Albers and Claus share a page although Berg stands between them in the query, so the
        // rows are taken class by class. Page 0 being "5a" shows the order that ignores case.
        EXPECT_EQ(PageTexts(w.Report().Pages(), 0), (QStringList{"5a: Albers", "5a: Claus"}));
        EXPECT_EQ(PageTexts(w.Report().Pages(), 1), (QStringList{"5B: Berg"}));
        EXPECT_EQ(Panel(w, 1), " 2  Seiten");
        return int(kx::mrOk);
    });
}

TEST_F(TemplatePreview, ClassesDifferingInCaseLoseNoPupil) {
    AddPupils({{"Dorn", "5A", Day(2020, 8, 1)}, {"Ernst", "<AB>", Day(2020, 8, 1)}});
    // The rows opened in SetUp date from before the two pupils were added, so the query is opened
    // again.
    Select(QStringLiteral("SELECT * FROM schueler ORDER BY Name"));
    const QString file = WriteTemplate(
        QStringLiteral("Klassen.kxr"),
        OneBand(QStringLiteral("Schueler"), {Memo(QStringLiteral("MemoA"), QStringLiteral("[Auswahl.Klasse]: [Schueler.Name]"))}));
    ShowPerClass(file, QStringLiteral("SELECT * FROM schueler\nWHERE ID>0\nORDER BY Name"), [&](TfrmPreviewFR& w) {
        // "5A" and "5a" get a run each, and both stand before "5B". Matching without case would
        // print Dorn, Albers and Claus twice; merging the two names with an exact match would drop
        // someone. Ernst, whose class is "<AB>", has no text.
        EXPECT_EQ(AllTexts(w), (QStringList{"5A: Dorn", "5a: Albers", "5a: Claus", "5B: Berg"}));
        return int(kx::mrOk);
    });
}

TEST_F(TemplatePreview, TwoLineMemoIsEditedAsOneLine) {
    const QString file = WriteTemplate(
        QStringLiteral("Brief.kxr"),
        OneBand(QStringLiteral("Liste"), {Memo(QStringLiteral("MemoText"), QStringLiteral("Zeile eins\nZeile zwei"))}));
    // Cancelled, then confirmed with a new text.
    for (const bool confirm : {false, true}) {
        // Each turn prepares the pages from the file again, so the cancelled turn and the
        // confirmed one start from the same two lines.
        Show(file, [&](TfrmPreviewFR& w) {
            const auto& pages = w.Report().Pages();
            // The page store counts from 0 and the page number of a mouse click from 1, so index 0
            // here and page 1 below are the same page.
            const kx::reports::PagePrimitive* memo = TextOf(pages, 0, QStringLiteral("MemoText"));
            EXPECT_NE(memo, nullptr);
            // A fatal ASSERT needs a function returning void, and this lambda returns int. The
            // null case is therefore reported by EXPECT_NE and left by hand.
            if (memo == nullptr) return int(kx::mrOk);
            // A plain click changes nothing; the text-edit mode first tells what it does.
            Control<kx::reports::PagePreview>(w, "rptPreview1").OnPageMouseDown(1, memo, Qt::LeftButton);
            EXPECT_EQ(ui.PendingAnswers(), 0u);
            // Switching the mode on brings up the explanation during the click itself, so its
            // answer has to be waiting beforehand.
            ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Ausdruck anpassen"));
            Control<QToolButton>(w, "btTextEdit").click();
            // This answer is for the editor that the next click on the memo opens, a second dialog
            // on top of the preview, whose own callback is still running.
            ui.AnswerDialog([&](QDialog& d) {
                auto& editor = dynamic_cast<kx::TfrmFREditTextfeld&>(d);
                // The title doesn't show the object name as it is: "MemoText" appears as "MText".
                EXPECT_EQ(editor.windowTitle(), "Textfeld:  MText");
                // The line break is dropped without a space in its place, so "eins" and "Zeile"
                // run together. After a cancel the memo still has its break, as the joined text
                // isn't written back.
                EXPECT_EQ(Control<QPlainTextEdit>(editor, "mmText").toPlainText(), "Zeile einsZeile zwei");
                Control<QPlainTextEdit>(editor, "mmText").setPlainText(QStringLiteral("Neuer Text"));
                Control<QPushButton>(editor, confirm ? "btOK" : "btCancel").click();
                return d.result();
            });
            Control<kx::reports::PagePreview>(w, "rptPreview1").OnPageMouseDown(1, memo, Qt::LeftButton);
            // The memo is looked up again by name, so the check reads what the store holds now
            // instead of relying on the earlier pointer.
            EXPECT_EQ(TextOf(pages, 0, QStringLiteral("MemoText"))->text,
                      confirm ? QStringLiteral("Neuer Text") : QStringLiteral("Zeile eins\nZeile zwei"));
            // The report counts as modified after a confirmed edit, not because the editor was
            // open.
            EXPECT_EQ(w.Report().Modified(), confirm);
            return int(kx::mrOk);
        });
    }
    // The template itself keeps its text.
    EXPECT_EQ(kx::reports::ReadKxrFile(file).bands[0].objects[0].text, "Zeile eins\nZeile zwei");
}

TEST_F(TemplatePreview, CtrlClickEditsAMemo) {
    const QString file = WriteTemplate(QStringLiteral("Brief.kxr"),
                                       OneBand(QStringLiteral("Liste"), {Memo(QStringLiteral("Memo1"), "Alt")}));
    Show(file, [&](TfrmPreviewFR& w) {
        const auto* memo = TextOf(w.Report().Pages(), 0, QStringLiteral("Memo1"));
        // One answer for the two clicks below. The second, with Shift held as well, must not open
        // an editor, as there would be no answer for it.
        ui.AnswerDialog([](QDialog& d) {
            auto& editor = dynamic_cast<kx::TfrmFREditTextfeld&>(d);
            Control<QPlainTextEdit>(editor, "mmText").setPlainText(QStringLiteral("Neu"));
            Control<QPushButton>(editor, "btOK").click();
            return d.result();
        });
        // Ctrl alone is enough: the text-edit mode hasn't been switched on, and no explanation is
        // expected first.
        w.rptReport1ClickObject(1, memo, Qt::ControlModifier);
        EXPECT_EQ(TextOf(w.Report().Pages(), 0, QStringLiteral("Memo1"))->text, "Neu");
        // Ctrl with Shift is no edit.
        w.rptReport1ClickObject(1, memo, Qt::ControlModifier | Qt::ShiftModifier);
        return int(kx::mrOk);
    });
}

TEST_F(TemplatePreview, CheckBoxesWithACommonTagAreAChoiceOfOne) {
    // The last argument is the tag: "Ja" and "Nein" share tag 1 and so exclude each other, while
    // "Extra" with tag 0 stands outside the choice.
    const QString file = WriteTemplate(
        QStringLiteral("Wahl.kxr"),
        OneBand(QStringLiteral("Liste"), {CheckBox(QStringLiteral("Ja"), 0, 1), CheckBox(QStringLiteral("Nein"), 10, 1),
                                         CheckBox(QStringLiteral("Extra"), 20, 0)}));
    Show(file, [&](TfrmPreviewFR& w) {
        auto& page = w.Report().Pages().PageAt(0);
        // TextOf finds text primitives only, so check boxes need a search of their own. It runs
        // anew for each check and reads the current state.
        auto box = [&](const char* name) -> const kx::reports::PagePrimitive* {
            for (const auto& p : page.Primitives())
                if (p.kind == kx::reports::PrimitiveKind::CheckBox && p.objectName == QLatin1String(name)) return &p;
            return nullptr;
        };
        auto click = [&](const char* name) { Control<kx::reports::PagePreview>(w, "rptPreview1").OnPageMouseDown(1, box(name), Qt::LeftButton); };
        // "Ja" goes on, "Extra" goes on beside it, then "Nein" goes on and takes "Ja" off. "Extra"
        // keeps its mark because its tag differs.
        click("Ja");
        click("Extra");
        click("Nein");
        EXPECT_FALSE(box("Ja")->checked);
        EXPECT_TRUE(box("Nein")->checked);
        EXPECT_TRUE(box("Extra")->checked);
        click("Nein");  // the choice can be cleared
        EXPECT_FALSE(box("Nein")->checked);
        EXPECT_TRUE(w.Report().Modified());
        return int(kx::mrOk);
    });
}

TEST_F(TemplatePreview, StatusBarAndDeletedPages) {
    // One pupil a page: three pages.
    const QString file = WriteTemplate(
        QStringLiteral("Blatt.kxr"),
        OneBand(QStringLiteral("Schueler"), {Memo(QStringLiteral("MemoA"), QStringLiteral("[Schueler.Name]"))}, 250));
    Show(file, [&](TfrmPreviewFR& w) {
        kx::reports::PagePreview* pv = &Control<kx::reports::PagePreview>(w, "rptPreview1");
        EXPECT_EQ(Panel(w, 1), " 3  Seiten");
        EXPECT_EQ(Panel(w, 2), "Formular:  Blatt.kxr");
        // The frame is red while there is a page to spare, and turns to the dark blue checked
        // below when one page is left and deleting is switched off.
        EXPECT_EQ(pv->ActiveFrameColor(), QColor(Qt::red));
        EXPECT_TRUE(w.DeletePageAction()->isEnabled());
        // Page numbers count from 1, so this is Berg's page. Deleting it leaves Albers and Claus,
        // and Claus moves up to index 1.
        pv->SetPageNumber(2);
        w.DeletePageAction()->trigger();
        EXPECT_EQ(Panel(w, 1), " 2  Seiten");
        EXPECT_EQ(PageTexts(w.Report().Pages(), 0), QStringList{"Albers"});
        EXPECT_EQ(PageTexts(w.Report().Pages(), 1), QStringList{"Claus"});
        pv->SetPageNumber(1);
        w.DeletePageAction()->trigger();
        // The panel changes to the singular for one page, with the same spacing as before.
        EXPECT_EQ(Panel(w, 1), " 1  Seite");
        EXPECT_EQ(PageTexts(w.Report().Pages(), 0), QStringList{"Claus"});
        EXPECT_EQ(pv->ActiveFrameColor(), QColor(0, 0, 128));
        EXPECT_FALSE(w.DeletePageAction()->isEnabled());
        // The last page stays.
        w.DeletePageAction()->trigger();
        EXPECT_EQ(w.Report().Pages().PageCount(), 1);
        return int(kx::mrOk);
    });
}

TEST_F(TemplatePreview, EscapeClosesWithOk) {
    const QString file = WriteTemplate(QStringLiteral("A.kxr"), OneBand(QStringLiteral("Liste"), {Memo("M", "x")}));
    Show(file, [&](TfrmPreviewFR& w) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // sendEvent delivers at once and doesn't take ownership, so the event may live on the
        // stack and the result can be read on the next line.
        QCoreApplication::sendEvent(&w, &escape);
        EXPECT_EQ(w.result(), kx::mrOk);
        return w.result();
    });
}

TEST_F(TemplatePreview, PrintsOnTheCurrentPrinterAndCloses) {
    kx::reports::FakePrinterService printers(temp.FilePath(QStringLiteral("Druck")));
    QDir().mkpath(temp.FilePath(QStringLiteral("Druck")));
    kx::reports::FakePrinterService::Printer laser;
    laser.name = QStringLiteral("Laser");
    printers.AddPrinter(laser);
    printers.SetSystemDefaultPrinter(QStringLiteral("Laser"));
    // Declared after the fake service, so this scope ends before the service it points to is
    // destroyed.
    kx::reports::ScopedPrinterService printing(printers);
    const QString file = WriteTemplate(
        QStringLiteral("Blatt.kxr"),
        OneBand(QStringLiteral("Schueler"), {Memo(QStringLiteral("MemoA"), QStringLiteral("[Schueler.Name]"))}, 250));
    // The refused print comes first. One job after both turns then means that the refusal printed
    // nothing and the confirmation printed once.
    for (const bool confirm : {false, true}) {
        printers.SetDialogAnswer([confirm](kx::reports::PrintJobOptions&, int pages, bool) {
            // The band is 250 high, so each of the three pupils takes a page, and the dialog is
            // told the full count.
            EXPECT_EQ(pages, 3);
            return confirm;
        });
        Show(file, [&](TfrmPreviewFR& w) {
            Control<QToolButton>(w, "btPrint").click();
            return w.result();
        });
    }
    ASSERT_EQ(printers.Jobs().size(), 1u);
    EXPECT_EQ(printers.Jobs()[0].pages, 3);
    EXPECT_EQ(printers.Jobs()[0].printer, "Laser");
}

// Reads one document property through the external pdfinfo program. A program that doesn't start
// or finish within 20 seconds gives the marker "<pdfinfo>", which keeps that failure apart from an
// empty property. For the key "Author" the line must begin with "Author:", and the trimmed rest is
// the value; a missing key gives an empty string.
QString PdfInfo(const QString& file, const QString& key) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {file});
    if (!p.waitForFinished(20000)) return QStringLiteral("<pdfinfo>");
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.startsWith(key + QLatin1Char(':'))) return line.mid(key.size() + 1).trimmed();
    return QString();
}

TEST_F(TemplatePreview, PdfNamesTheListOrFormWithSchoolAndProduct) {
    kx::FakeDesktopServices desktop;
    // The services are held by a global pointer to this local object, so the pointer has to be
    // reset before the test ends.
    kx::SetDesktopServices(&desktop);
    kx::QVSchule().Schulname1 = QStringLiteral("Grundschule am Deich");
    prog->ProductName = QStringLiteral("QVS Kladdix");
    struct Case {
        const char* band;
        const char* offered;
    };
    // The offered name follows the band: over pupils it is the title that Show passes, "Liste",
    // and for a template with the band "Liste", data mode 0, it is "Formular".
    for (const Case c : {Case{"Schueler", "Liste.pdf"}, Case{"Liste", "Formular.pdf"}}) {
        const QString file = WriteTemplate(QStringLiteral("V.kxr"), OneBand(QString::fromLatin1(c.band), {Memo("M", "Text")}));
        const QString pdf = temp.FilePath(QStringLiteral("%1.pdf").arg(c.band));
        Select(QStringLiteral("SELECT * FROM schueler ORDER BY Name"));
        Show(file, [&](TfrmPreviewFR& w) {
            // The scripted answer decides where the PDF goes. The name the window proposed is
            // checked afterwards from the recorded call.
            ui.AnswerSaveFile(pdf);
            Control<QToolButton>(w, "btPDF").click();
            EXPECT_EQ(w.result(), kx::mrOk);
            return w.result();
        });
        // The list of calls grows over the turns, so the last entry belongs to this one. Its
        // folder field ends with the proposed file name, hence endsWith.
        const auto saves = ui.CallsOf(kx::UiCallKind::SaveFile);
        ASSERT_FALSE(saves.empty());
        EXPECT_TRUE(saves.back().folder.endsWith(QString::fromLatin1(c.offered))) << saves.back().folder.toStdString();
        EXPECT_EQ(PdfInfo(pdf, QStringLiteral("Author")), "Grundschule am Deich");
        EXPECT_EQ(PdfInfo(pdf, QStringLiteral("Creator")), "QVS Kladdix");
        // Passes both for an empty subject and for none at all, as PdfInfo returns an empty string
        // either way.
        EXPECT_EQ(PdfInfo(pdf, QStringLiteral("Subject")), "");
        ASSERT_FALSE(desktop.opened.isEmpty());
        EXPECT_EQ(desktop.opened.back(), QUrl::fromLocalFile(pdf));
    }
    // Cancelling the file choice writes nothing and keeps the window open.
    const QString file = WriteTemplate(QStringLiteral("V.kxr"), OneBand(QStringLiteral("Liste"), {Memo("M", "Text")}));
    Show(file, [&](TfrmPreviewFR& w) {
        ui.AnswerSaveFile(QString());
        Control<QToolButton>(w, "btPDF").click();
        EXPECT_EQ(w.result(), 0);
        return int(kx::mrOk);
    });
    // Two exports were opened in the loop; the cancelled one adds none.
    EXPECT_EQ(desktop.opened.size(), 2);
    kx::SetDesktopServices(nullptr);
}

}  // namespace frm_preview_fr_test
}  // namespace
}  // namespace kxtest
