// The record side windows on a school written by the test: the career entry
// of one school year, the textbook lending of a class present on the
// reference date, the report-card rows by year and half-year, and the school
// recommendation following the pupil table. Fixed clock (10 March 2024),
// scripted user.
#include <gtest/gtest.h>

#include <QBuffer>
#include <algorithm>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>

#include "core/domain/laufbahn.h"
#include "core/seams/report_services.h"
#include "core/seams/seam_calls.h"
#include "core/seams/main_commands.h"
#include "records/dm_data_fixture.h"
#include "records/editor/editor.h"
#include "records/editor/frm_laufbahndaten.h"
#include "records/editor/frm_lernmittelausleihe.h"
#include "records/editor/frm_schulempfehlung.h"
#include "records/editor/frm_zeugnisdaten.h"
#include "records/editor/record_side_views.h"
#include "records/main_window/frm_main.h"

using kxtest::Day;
using kxtest::FixturePupil;

namespace {
namespace side_views_test {

// One row for the table zeugnisdaten. Which viewer column shows text depends on art: the viewer
// test expects it in the grade column for NPF and NWPF, but in the text column for AG. An empty
// data leaves Felddaten unset.
struct ReportRow {
    int year;
    int half;
    std::string art;
    std::string name;
    std::string text;
    std::string data = {};
};

// The two Write helpers fill the database through tables of their own. The tests call them before
// Open(), so the data module opens on finished rows. GoTo needs the open data module and therefore
// comes after it.
class SideViewsTest : public kxtest::DataModuleFixture {
protected:
    // Moves tbDaten to the pupil.
    void GoTo(int id) {
        kxdb::TKXDBTable& t = dm->tbDaten;
        // The scan starts from First because the cursor may stand anywhere. Returning in mid-loop
        // is what leaves the table on the pupil found.
        for (t.First(); !t.Eof(); t.Next())
            if (t.FieldByName("ID").AsInteger() == id) return;
        // FAIL leaves only this helper, not the calling test. The test is marked as failed but
        // runs on with the table at its end.
        FAIL() << "pupil " << id << " not found";
    }

    // Serialises all entries as one career into a memory buffer and stores those bytes in the
    // pupil's Laufbahn field. A second call for the same pupil replaces the earlier career instead
    // of adding to it.
    void WriteCareer(int pupil, const std::vector<kx::TSchullaufbahndaten>& entries) {
        kx::TSchullaufbahn career;
        for (const auto& e : entries) career.Add(e);
        QByteArray bytes;
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        career.SaveToStream(out);
        kxdb::TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) {
            // An unknown pupil matches no row, so nothing is written and no failure is reported
            // here.
            if (t.FieldByName("ID").AsInteger() != pupil) continue;
            t.Edit();
            // The stream is binary. The explicit length keeps a zero byte from cutting the string
            // short.
            t.FieldByName("Laufbahn").SetAsString(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
            t.Post();
        }
    }

    // Appends one record per row and leaves those already there alone, so a test can call it once
    // for each pupil.
    void WriteReportRows(int pupil, const std::vector<ReportRow>& rows) {
        kxdb::TKXDBTable t;
        Bind(t, "zeugnisdaten");
        t.Open();
        for (const ReportRow& r : rows) {
            t.Append();
            t.FieldByName("SID").SetAsInteger(pupil);
            t.FieldByName("Jahr").SetAsInteger(r.year);
            t.FieldByName("Halbjahr").SetAsInteger(r.half);
            t.FieldByName("Feldart").SetAsString(r.art);
            t.FieldByName("Feldname").SetAsString(r.name);
            t.FieldByName("Feldtext").SetAsString(r.text);
            if (!r.data.empty()) t.FieldByName("Felddaten").SetAsString(r.data);
            t.Post();
        }
    }

    // Turns each grid row into one string of the chosen columns, joined with a bar. Rows keep the
    // grid's order, so comparing the result also checks the sorting. A cell without an item reads
    // as empty text, just like an item with no text.
    static QStringList Cells(const QTableWidget* grid, std::vector<int> columns) {
        QStringList out;
        for (int r = 0; r < grid->rowCount(); ++r) {
            QStringList cells;
            for (int c : columns) cells << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }
};

// ---- career entry --------------------------------------------------------------------------

TEST_F(SideViewsTest, TheCareerViewerShowsTheEntryOfItsYearAndNothingForAnother) {
    // The pupil is in 6a now while the entry below says 5a, so a viewer showing the present class
    // instead of the career entry would fail.
    const std::vector<int> ids = MakeSchool({{"Albers", "6a", Day(2020, 8, 1)}});
    kx::TSchullaufbahndaten entry;
    entry.Schuljahr = 2022;
    entry.Stufe = 5;
    entry.Schulform = "OBS";
    entry.Klasse = "5a";
    entry.Klassenlehrer = "Meier";
    entry.AuFoe = "2";
    entry.Betreuungsgruppe = "B1";
    entry.NV = true;
    entry.Beurlaubt = true;
    entry.Fehlzeiten = "3";
    WriteCareer(ids[0], {entry});
    ASSERT_TRUE(Open());
    GoTo(ids[0]);

    struct Case {
        int year;
        const char* caption;
        const char* klasse;
        const char* stufe;
        bool checked;
    };
    // The second year has no entry: the caption still follows the year, but the fields stay empty.
    // The flag checked therefore also stands for "an entry exists" and decides the expected group
    // and teacher.
    for (const Case c : {Case{2022, "Schuljahr 2022/2023", "5a", "5", true}, Case{2021, "Schuljahr 2021/2022", "", "", false}}) {
        kx::TfrmLaufbahndaten form(*dm);
        // The year is set before Fill, since the checks after it expect both the caption and the
        // entry of that year. 2022 gives "Schuljahr 2022/2023".
        form.Schuljahr = c.year;
        form.Fill();
        EXPECT_EQ(form.windowTitle(), c.caption);
        EXPECT_EQ(form.findChild<QLineEdit*>("eKlasse")->text(), c.klasse);
        EXPECT_EQ(form.findChild<QLineEdit*>("eStufe")->text(), c.stufe);
        EXPECT_EQ(form.findChild<QLineEdit*>("eBGruppe")->text(), c.checked ? "B1" : "");
        EXPECT_EQ(form.findChild<QLineEdit*>("eKlassenlehrer")->text(), c.checked ? "Meier" : "");
        EXPECT_EQ(form.findChild<QCheckBox*>("eNV")->isChecked(), c.checked);
        EXPECT_EQ(form.findChild<QCheckBox*>("eBeurlaubt")->isChecked(), c.checked);
    }
}

TEST_F(SideViewsTest, InstallingFillsTheTableAndTheCareerViewerIsTrueOnlyOnOk) {
    const std::vector<int> ids = MakeSchool({{"Albers", "6a", Day(2020, 8, 1)}});
    ASSERT_TRUE(Open());
    GoTo(ids[0]);
    kx::TfrmMain window;
    kx::InstallEditorCommands(window.Commands(), *dm, window);
    EXPECT_TRUE(kx::SideViews().ShowSchoolRecommendation);
    EXPECT_TRUE(kx::SideViews().ShowReportCardData);
    EXPECT_TRUE(kx::SideViews().ShowTextbookLending);
    EXPECT_TRUE(kx::SideViews().MakeAbsencesTab);
    EXPECT_FALSE(kx::SideViews().SetClassLendingData);  // the class batch changes bring it
    // The answer has to be queued before the call that opens the dialog, because that call returns
    // only once the dialog has been answered. mrOk must come back as true and mrCancel, queued
    // next, as false.
    ui.AnswerDialog([](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Schuljahr 2023/2024");
        return int(kx::mrOk);
    });
    EXPECT_TRUE(kx::SideViews().ShowCareerEntry(*dm, nullptr, 2023));
    ui.AnswerDialog([](QDialog&) { return int(kx::mrCancel); });
    EXPECT_FALSE(kx::SideViews().ShowCareerEntry(*dm, nullptr, 2023));
    // The table of side views is shared by the whole program. Assigning an empty one keeps the
    // functions installed here from reaching later tests.
    kx::SideViews() = kx::RecordSideViews();
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

TEST_F(SideViewsTest, TheMainWindowsCommandsOpenTheirWindowsOnTheCurrentPupil) {
    // The second pupil is made current, so a window that simply opened on the first record would
    // show 6a and fail.
    const std::vector<int> ids = MakeSchool({{"Albers", "6a", Day(2020, 8, 1)}, {"Bauer", "6b", Day(2020, 8, 1)}});
    ASSERT_TRUE(Open());
    GoTo(ids[1]);
    kx::TfrmMain window;
    kx::InstallEditorCommands(window.Commands(), *dm, window);

    struct Case {
        const char* command;
        const char* form;
        const char* showsPupil;  // a label of the window that names the pupil's class
    };
    // The lending window works on a class and has no label to check here. Its nullptr sends the
    // check to the class chooser instead.
    const Case cases[] = {
        {"btZeugnis", "TfrmZeugnisdaten", "lbDaten"},
        {"btLernmittel", "TfrmLernmittelausleihe", nullptr},
        {"btEmpfehlung", "TfrmSchulempfehlung", "lbName"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Filled while the dialog is open and compared after Run. A command that opens no window
        // leaves it empty and fails the comparison.
        QString shown;
        ui.AnswerDialog([&](QDialog& d) {
            shown = d.objectName();
            EXPECT_EQ(d.parentWidget(), &window);
            if (c.showsPupil != nullptr)
                EXPECT_TRUE(d.findChild<QLabel*>(c.showsPupil)->text().endsWith(" 6b"))
                    << d.findChild<QLabel*>(c.showsPupil)->text().toStdString();
            else
                EXPECT_EQ(d.findChild<QComboBox*>("cbKlasse")->currentText(), "6b");
            return int(kx::mrOk);
        });
        EXPECT_TRUE(window.Commands().Run(QString::fromLatin1(c.command)));
        EXPECT_EQ(shown, c.form);
        // The windows work on the shared pupil table, so closing one must leave the same pupil
        // current for the next command.
        EXPECT_EQ(dm->tbDaten.FieldByName("ID").AsInteger(), ids[1]);
    }
    kx::SideViews() = kx::RecordSideViews();
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

// ---- textbook lending ----------------------------------------------------------------------

TEST_F(SideViewsTest, TheLendingWindowListsTheClassPresentOnTheReferenceDate) {
    // A pupil counts when the entry date is on or before the reference date and the leaving date,
    // if set, is after it. For 10 March, Albers, Dahl and Frei count. Bauer enters on the 11th,
    // Claus leaves on the 10th, and Ernst is in another class.
    const std::vector<int> ids = MakeSchool({
        {"Albers", "5a", Day(2020, 8, 1)},
        {"Bauer", "5a", Day(2024, 3, 11)},                    // enters the day after
        {"Claus", "5a", Day(2020, 8, 1), Day(2024, 3, 10)},   // left on the day
        {"Dahl", "5a", Day(2024, 3, 10), Day(2024, 3, 11)},   // enters on the day, leaves after
        {"Ernst", "5b", Day(2020, 8, 1)},
        {"Frei", "5a"},                                       // no entry date: present
    });
    ASSERT_TRUE(Open());
    GoTo(ids[0]);
    kx::TfrmLernmittelausleihe form(*dm);
    // Prepare takes the class from the current pupil, which is why GoTo runs first. Albers gives
    // 5a.
    form.Prepare();
    EXPECT_EQ(form.Klasse, "5a");
    EXPECT_EQ(form.findChild<QComboBox*>("cbKlasse")->currentText(), "5a");
    EXPECT_EQ(form.findChild<QLabel*>("lbAnzahl")->text(), "3 Schüler");
    std::vector<int> listed;
    for (form.tbLMDaten.First(); !form.tbLMDaten.Eof(); form.tbLMDaten.Next())
        listed.push_back(form.tbLMDaten.FieldByName("ID").AsInteger());
    // Sorted because the order of the lending table is not under test. The expected list in turn
    // relies on MakeSchool handing out rising IDs.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, std::vector<int>({ids[0], ids[3], ids[5]}));

    QAbstractItemModel* model = form.Grid()->model();
    ASSERT_EQ(model->columnCount(), 9);
    QStringList headers;
    for (int c = 0; c < 9; ++c) headers << model->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, QStringList({"SNR", "Name", "Z%", "LM-Paket", "Leihgebühr", "Teilnahme", "Bezahlt", "Ausleihe",
                                    "Rückgabe"}));
    QStringList names;
    for (int r = 0; r < model->rowCount(); ++r) names << model->index(r, 1).data().toString();
    names.sort();
    // The school is made with surnames only, so the comma and space before the first name remain
    // at the end.
    EXPECT_EQ(names, QStringList({"Albers, ", "Dahl, ", "Frei, "}));
    EXPECT_EQ(model->index(0, 5).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

    // Another class; the reference date chosen elsewhere counts.
    form.SelectClass(QStringLiteral("5b"));
    EXPECT_EQ(form.Klasse, "5b");
    EXPECT_EQ(form.findChild<QLabel*>("lbAnzahl")->text(), "1 Schüler");
    // One day later Bauer has entered and Dahl has left, so the count is again 3 but with other
    // pupils. The new date takes effect when the class is selected again.
    kx::ReferenceDate = Day(2024, 3, 11);
    form.SelectClass(QStringLiteral("5a"));
    EXPECT_EQ(form.findChild<QLabel*>("lbAnzahl")->text(), "3 Schüler");  // Albers, Bauer, Frei
}

TEST_F(SideViewsTest, LendingButtonsReachTheClassDialogAndThePrintedList) {
    const std::vector<int> ids = MakeSchool({{"Albers", "5a", Day(2020, 8, 1)}});
    ASSERT_TRUE(Open());
    GoTo(ids[0]);
    // Calls recorded by earlier code are dropped, so the last recorded call further down can only
    // come from this test.
    kx::ClearSeamCalls();
    kx::TfrmLernmittelausleihe form(*dm);
    form.Prepare();

    ui.AnswerMessage(kx::mrOk);  // not there yet
    form.findChild<QPushButton*>("btAlle")->click();
    QString given;
    // The same button gave only a notice while this function was empty. Once it is set, the click
    // must pass on the window's class.
    kx::SideViews().SetClassLendingData = [&given](kx::TdmData&, QWidget*, const QString& klasse) {
        given = klasse;
        return true;
    };
    form.findChild<QPushButton*>("btAlle")->click();
    // The function holds a reference to the local variable given, and the table outlives the test.
    // It is removed at once, before a failing ASSERT below could end the test and leave the
    // reference dangling.
    kx::SideViews().SetClassLendingData = nullptr;
    EXPECT_EQ(given, "5a");

    ui.AnswerMessage(kx::mrOk);  // the stand-in's notice
    form.findChild<QPushButton*>("btDrucken")->click();
    // This must be an ASSERT, because back() on an empty list is undefined.
    ASSERT_FALSE(kx::SeamCalls().empty());
    EXPECT_TRUE(kx::SeamCalls().back().function.contains("PrintTextbookLendingList"))
        << kx::SeamCalls().back().function.toStdString();
    EXPECT_EQ(kx::SeamCalls().back().arguments, QStringList({"5a"}));
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

// ---- report-card data ----------------------------------------------------------------------

TEST_F(SideViewsTest, TheReportCardViewerFiltersByYearAndHalfYear) {
    const std::vector<int> ids = MakeSchool({{"Albers", "6a", Day(2020, 8, 1)}, {"Bauer", "6a", Day(2020, 8, 1)}});
    WriteReportRows(ids[0], {{2022, 2, "NPF", "Note_Mathe", "2"},
                             {2023, 1, "TEXT", "Bemerkung", "", "Arbeitet gut mit."},
                             {2023, 1, "NWPF", "Note_Werte_und_Normen", "1"},
                             {2023, 2, "AG", "Soziales_Lernen", "Theater"}});
    // A row of the other pupil that fits several of the filters below. It must not appear, as
    // Albers stays current throughout.
    WriteReportRows(ids[1], {{2023, 1, "NPF", "Note_Deutsch", "3"}});
    ASSERT_TRUE(Open());
    GoTo(ids[0]);
    kx::TfrmZeugnisdaten form(*dm);
    form.Prepare();
    auto* year = form.findChild<QComboBox*>("cbSchuljahr");
    auto* half = form.findChild<QComboBox*>("cbHalbjahr");
    EXPECT_EQ(year->itemText(0), "<alle>");
    EXPECT_EQ(year->itemText(1), "1999/2000");
    EXPECT_NE(year->findText("2027/2028"), -1);
    form.ShowPupil();
    EXPECT_TRUE(form.findChild<QLabel*>("lbDaten")->text().startsWith(
        QStringLiteral("Zeugnisdaten     Schüler-Nr. %1    ").arg(ids[0])));

    struct Case {
        const char* year;
        int half;
        QStringList rows;  // Feldart|label|grade|text
    };
    // The rows were written in another order; the expected lists are sorted by Feldart. The
    // half-year is an index into the chooser: 0 takes both halves, 2 only the second. With all
    // years and index 2, one row from 2022 and one from 2023 remain.
    const Case cases[] = {
        {"<alle>", 0,
         {"AG|Soziales Lernen||Theater", "NPF| Mathe|2|", "NWPF| Werte und Normen|1|", "TEXT|Bemerkung||Arbeitet gut mit."}},
        {"2023/2024", 0, {"AG|Soziales Lernen||Theater", "NWPF| Werte und Normen|1|", "TEXT|Bemerkung||Arbeitet gut mit."}},
        {"2023/2024", 2, {"AG|Soziales Lernen||Theater"}},
        {"<alle>", 2, {"AG|Soziales Lernen||Theater", "NPF| Mathe|2|"}},
        {"2021/2022", 0, {}},
    };
    for (const Case& c : cases) {
        // Changing either chooser must refill the grid by itself; ShowPupil is not called again.
        year->setCurrentIndex(year->findText(c.year));
        half->setCurrentIndex(c.half);
        const QTableWidget* grid = form.Grid();
        EXPECT_EQ(Cells(grid, {2, 4, 5, 6}), c.rows) << c.year << " " << c.half;
        // isHidden reads the label's own flag. The form is never shown here, so isVisible would be
        // false in every case.
        EXPECT_EQ(form.findChild<QLabel*>("lbKeineDaten")->isHidden(), !c.rows.isEmpty()) << c.year;
        // Feldart, compared above through column 2, is among the hidden columns; its item can be
        // read all the same.
        for (int col = 0; col < 4; ++col) EXPECT_TRUE(grid->isColumnHidden(col));
    }
    EXPECT_EQ(half->itemText(0), "1. und 2. Halbjahr");
}

// The leading space is expected: "Note_Mathe" without "Note" is "_Mathe", and the underscore
// becomes a space.
TEST_F(SideViewsTest, FieldNamesLoseNotePrefixAndUnderscores) {
    EXPECT_EQ(kx::ReportCardFieldLabel("Note_Mathe"), " Mathe");
    EXPECT_EQ(kx::ReportCardFieldLabel("Soziales_Lernen"), "Soziales Lernen");
    EXPECT_EQ(kx::ReportCardFieldLabel("Note_Werte_und_Normen"), " Werte und Normen");
    EXPECT_EQ(kx::ReportCardFieldLabel("Fehltage"), "Fehltage");
}

TEST_F(SideViewsTest, TheReportCardViewerFollowsThePupilThroughItsNavigator) {
    const std::vector<int> ids = MakeSchool({{"Albers", "6a", Day(2020, 8, 1)}, {"Bauer", "6b", Day(2020, 8, 1)}});
    // Only the second pupil has a row, so the empty grid at first and the filled one after btNext
    // show that the grid follows the pupil.
    WriteReportRows(ids[1], {{2023, 1, "NPF", "Note_Deutsch", "3"}});
    ASSERT_TRUE(Open());
    GoTo(ids[0]);
    kx::TfrmZeugnisdaten form(*dm);
    form.Prepare();
    // Index 0 in both choosers lifts the filters, so an empty grid can only mean that the pupil
    // has no rows.
    form.findChild<QComboBox*>("cbSchuljahr")->setCurrentIndex(0);
    form.findChild<QComboBox*>("cbHalbjahr")->setCurrentIndex(0);
    form.ShowPupil();
    EXPECT_EQ(form.Grid()->rowCount(), 0);
    // The navigator moves the data module's own pupil table, and the label and grid must follow
    // without another ShowPupil.
    form.findChild<QToolButton*>("btNext")->click();
    EXPECT_EQ(dm->tbDaten.FieldByName("ID").AsInteger(), ids[1]);
    EXPECT_TRUE(form.findChild<QLabel*>("lbDaten")->text().endsWith(" 6b"));
    EXPECT_EQ(Cells(form.Grid(), {4, 5}), QStringList({" Deutsch|3"}));
}

// ---- school recommendation -----------------------------------------------------------------

TEST_F(SideViewsTest, TheRecommendationWritesIntoThePupilAndPostsOnOk) {
    const std::vector<int> ids = MakeSchool({{"Albers", "4a", Day(2020, 8, 1)}, {"Bauer", "4b", Day(2020, 8, 1)}});
    ASSERT_TRUE(Open());
    GoTo(ids[0]);
    kx::TfrmSchulempfehlung form(*dm);
    auto* name = form.findChild<QLabel*>("lbName");
    EXPECT_TRUE(name->text().endsWith("   4a")) << name->text().toStdString();
    auto* combo = form.findChild<QComboBox*>("SLE_EW");
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    EXPECT_EQ(items, QStringList({"--", "HS", "RS", "GY", "IGS", "KGS", "OBS"}));

    // Runs inside Execute below. The choice is made in the dialog's combo box, as a user would
    // make it, and not written to the table directly.
    ui.AnswerDialog([](QDialog& d) {
        auto* box = d.findChild<QComboBox*>("Schulempfehlung");
        box->setCurrentIndex(box->findText("GY"));
        return int(kx::mrOk);
    });
    EXPECT_TRUE(form.Execute());
    // Back in browse state means the edit was posted, not left pending. The column read next shows
    // that it reached Albers alone and that Bauer's field stayed empty.
    EXPECT_EQ(dm->tbDaten.State(), kxplatform::TDataSetState::dsBrowse);
    EXPECT_EQ(Column("schueler", "Schulempfehlung"), std::vector<std::string>({"GY", ""}));

    // The form still exists after Execute, so its navigator works on and the label pointer fetched
    // earlier remains valid.
    form.findChild<QToolButton*>("btNext")->click();
    EXPECT_TRUE(name->text().endsWith("   4b")) << name->text().toStdString();
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

}  // namespace side_views_test
}  // namespace
