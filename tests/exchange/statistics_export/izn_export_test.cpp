// The izn-stabil export: the dialog's grid of classes on the reference date,
// KLIMP.TXT as the dialog writes it (a golden file of three classes, its
// positions, the cells the user sets), the school number, and the button of
// the statistics window that opens the dialog for a Lower Saxon school.
#include "exchange/statistics_export/izn_export.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "core/domain/statistik.h"
#include "core/seams/exchange_services.h"
#include "exchange/exchange_file/exchange_file_services.h"
#include "exchange/statistics_export/frm_export_izn.h"
#include "records/dm_data_fixture.h"
#include "records/school_db/sample_school.h"
#include "records/statistics/frm_statistik.h"

namespace kxtest {
namespace {

// Feeds pupils with known counts through the export and compares what comes out, first as grid
// text and then as the bytes of the written file. IznSchool turns these records into rows of the
// table "schueler" and opens the school. RunDialog queues the scripted user's answers before it
// starts the export, because the dialogs are answered while that call is still running. Expected
// totals are worked out by hand from IznPupils, so a changed pupil there means new numbers in the
// grid and in the golden file.
struct IznPupil {
    std::string name;
    std::string klasse;
    std::string schulform;
    int stufe;
    std::string sex;
    double born;
    std::string staat;
    std::string religion;
    std::string relikurs;
    double support = 0;  // Förderbeginn
    double entered = 0;  // Zugangdatum (0: 1 August 2020)
    double left = 0;     // Abgangdatum
};

// Class 5a (GY): 28 pupils, 15 girls; two Turkish pupils in support (one
// girl), one of an unknown state, a German pupil in support; one born in
// 1970. Class 13a (GY, grade 13): two pupils. Class 7c (HS): one boy. Not
// counted: a 5a pupil who left in January and one who entered after the
// reference date (1 February 2024) but before today (10 March 2024).
std::vector<IznPupil> IznPupils() {
    // The ranges of i overlap on purpose, so that each count differs from its neighbours where
    // possible. Religion gives 10 EV, 8 RK, 2 IS and 8 "--"; the course column gives 12 EV, 8 RK
    // and 8 "--". These are the numbers found again in the 5a line of the golden file.
    std::vector<IznPupil> out;
    for (int i = 0; i < 28; ++i) {
        IznPupil p;
        p.name = "Schueler" + std::to_string(i);
        p.klasse = "5a";
        p.schulform = "GY";
        p.stufe = 5;
        p.sex = i < 15 ? "W" : "M";
        // Pupil 27 is a boy, so leaving him out of the birth year 2014 gives 27 pupils but still
        // 15 girls. The month 1 + i % 12 stays within 1 to 12 for all i.
        p.born = i == 27 ? Day(1970, 5, 5) : Day(2014, 1 + i % 12, 1);
        p.staat = i == 0 || i == 20 ? "TR" : i == 21 ? "XX" : "D";
        p.religion = i < 10 ? "EV" : i < 18 ? "RK" : i < 20 ? "IS" : "--";
        p.relikurs = i < 12 ? "EV" : i < 20 ? "RK" : "--";
        p.support = i == 0 || i == 20 || i == 1 ? Day(2020, 8, 1) : 0;
        out.push_back(p);
    }
    // Both extra pupils are Turkish girls of 5a. If the date filter let one through, the total of
    // 28, the girls and the Turkish count would all go wrong together.
    out.push_back({"Abgang", "5a", "GY", 5, "W", Day(2014, 2, 2), "TR", "EV", "EV", 0, 0, Day(2024, 1, 15)});
    out.push_back({"Spaet", "5a", "GY", 5, "W", Day(2014, 2, 2), "TR", "EV", "EV", 0, Day(2024, 3, 1)});
    out.push_back({"Alt", "13a", "GY", 13, "W", Day(2007, 1, 1), "D", "EV", "EV"});
    out.push_back({"Aelter", "13a", "GY", 13, "M", Day(2007, 6, 1), "D", "EV", "EV"});
    out.push_back({"Klein", "7c", "HS", 7, "M", Day(2011, 3, 3), "D", "RK", "RK"});
    return out;
}

// Adds a nationality key file and the statistics object to the data module's fixture. Both are set
// up before a test opens its school, and the statistics object is freed before the base fixture is
// torn down.
class IznExportTest : public DataModuleFixture {
protected:
    void SetUp() override {
        DataModuleFixture::SetUp();
        // The nationality key table beside the program.
        QFile keys(temp.FilePath(QStringLiteral("Statistik.txt")));
        // An ASSERT here leaves SetUp at once, so without the key file the test body does not run.
        // The file is closed before CreateQVStatistik so that its bytes are on disk by then.
        ASSERT_TRUE(keys.open(QIODevice::WriteOnly));
        keys.write("[Staaten]\r\nD=Deutschland#000\r\nTR=Tuerkei#163\r\n");
        keys.close();
        kx::CreateQVStatistik();
    }
    void TearDown() override {
        kx::FreeQVStatistik();
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QStringLiteral("\n")).toStdString();
        DataModuleFixture::TearDown();
    }

    void IznSchool(const std::vector<IznPupil>& pupils) {
        // MakeSchool gets no pupils because the columns needed here are filled by hand below. The
        // table is closed again before Open() opens the school.
        MakeSchool({});
        kxdb::TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        for (const IznPupil& p : pupils) {
            t.Append();
            t.FieldByName("Name").SetAsString(p.name);
            t.FieldByName("Vorname").SetAsString("V");
            t.FieldByName("Klasse").SetAsString(p.klasse);
            t.FieldByName("Schulform").SetAsString(p.schulform);
            t.FieldByName("Stufe").SetAsInteger(p.stufe);
            t.FieldByName("Geschlecht").SetAsString(p.sex);
            t.FieldByName("Geburtsdatum").SetAsDateTime(p.born);
            t.FieldByName("Staat").SetAsString(p.staat);
            t.FieldByName("Religion").SetAsString(p.religion);
            t.FieldByName("Relikurs").SetAsString(p.relikurs);
            // The column name is Windows-1252, where \xF6 is "ö"; the escape ends before the "r"
            // because that is no hex digit. Without a support date the column is not set at all,
            // rather than set to day 0.
            if (p.support > 0) t.FieldByName("F\xF6rderbeginn").SetAsDateTime(p.support);
            t.FieldByName("Zugangdatum").SetAsDateTime(p.entered > 0 ? p.entered : Day(2020, 8, 1));
            if (p.left > 0) t.FieldByName("Abgangdatum").SetAsDateTime(p.left);
            t.Post();
        }
        t.Close();
        ASSERT_TRUE(Open());
        // Set after Open(), so these values apply to the school just opened. The reference date
        // decides which pupils count; the clock's 10 March would let "Spaet" in.
        kx::ReferenceDate = Day(2024, 2, 1);
        kx::QVSchule().Schulnummer = QStringLiteral("12345");
    }

    // The grid's cells, row by row, joined by "|".
    static QStringList Grid(kx::TfrmExportIZN& form) {
        // The table is found by its object name "sg". A cell without an item reads as an empty
        // text, so each row keeps its full number of separators.
        auto* sg = form.findChild<QTableWidget*>(QStringLiteral("sg"));
        QStringList rows;
        for (int r = 0; r < sg->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < sg->columnCount(); ++c) cells << (sg->item(r, c) ? sg->item(r, c)->text() : QString());
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    }

    // Opens the dialog, lets edit work the form, presses "Ausführen" and
    // saves to file; returns the grid as shown first.
    QStringList RunDialog(const QString& file, const std::function<void(kx::TfrmExportIZN&)>& edit = {},
                          const QString& expectMessage = QStringLiteral("Kladdix hat die Schülerzahlen")) {
        // Answers are queued in the order in which the export asks: dialog, save file, message.
        // The lambda holds references to locals of this method, which is fine as it runs inside
        // ExecuteExportIZN below. The grid is read before edit runs, so the returned rows do not
        // show the user's changes.
        QStringList shown;
        ui.AnswerDialog(
            [&](QDialog& d) {
                auto& form = static_cast<kx::TfrmExportIZN&>(d);
                shown = Grid(form);
                if (edit) edit(form);
                form.findChild<QPushButton*>(QStringLiteral("btExecute"))->click();
                return int(QDialog::Accepted);
            },
            QStringLiteral("TfrmExportIZN"));
        // An empty file name means that no save dialog is expected, as when the export refuses the
        // school number first.
        if (!file.isEmpty()) ui.AnswerSaveFile(file);
        ui.AnswerMessage(kx::mrOk, expectMessage);
        kx::ExecuteExportIZN(*dm);
        return shown;
    }

    static QByteArray FileBytes(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Row and column must name a cell that has an item, since the result of item() is used
    // unchecked. Rows count in grid order, so a new class in the test data can shift them.
    static void Tick(kx::TfrmExportIZN& form, int row, int column) {
        form.findChild<QTableWidget*>(QStringLiteral("sg"))->item(row, column)->setCheckState(Qt::Checked);
    }
};

// Checks the two code lookups without a school or dialog. The school type alone does not settle
// the ZBS code: 13 gives "01" with grade 5 but "05" with grade 0.
TEST(IznCodes, ZbsTypeCodeAndNationalityNumber) {
    const struct {
        int code, grade;
        const char* zbs;
    } zbs[] = {{1, 1, "50"},  {1, 3, "01"},  {11, 5, "01"}, {11, 15, "03"}, {12, 5, "01"},
               {12, 8, "04"}, {13, 5, "01"}, {13, 0, "05"}, {0, 5, "01"},   {23, 12, "01"}};
    for (const auto& c : zbs) EXPECT_EQ(kx::ZbsSchoolTypeCode(c.code, c.grade), c.zbs) << c.code << "/" << c.grade;
    // The number is what follows "#". A key without it (PL), with something other than digits (I),
    // or missing altogether (XX and the empty text) gives 0, the same as Germany's "000". Case
    // does not matter, as "tr" shows.
    const QStringList keys = {QStringLiteral("D=Deutschland#000"), QStringLiteral("TR=Türkei#163"),
                              QStringLiteral("PL=Polen"), QStringLiteral("I=Italien#x")};
    const struct {
        const char* staat;
        int number;
    } staaten[] = {{"TR", 163}, {"tr", 163}, {"D", 0}, {"PL", 0}, {"I", 0}, {"XX", 0}, {"", 0}};
    for (const auto& c : staaten) EXPECT_EQ(kx::StaatStatistikCode(keys, QString::fromLatin1(c.staat)), c.number) << c.staat;
}

TEST_F(IznExportTest, TheGridShowsTheClassesOfTheReferenceDateAndTheFileTheirCountsAtTheirPositions) {
    IznSchool(IznPupils());
    const QString file = temp.FilePath(QStringLiteral("KLIMP.TXT"));
    const QStringList grid = RunDialog(file, [](kx::TfrmExportIZN& form) {
        // 7c: "FöAS" ticked.
        Tick(form, 2, 6);
    });
    // The last column reads total, then boys/girls: 28 with 13 boys and 15 girls. Class 13a has
    // empty cells from the grade on but still gets a line in the file. The tick set on 7c is
    // absent because the grid was read before it.
    EXPECT_EQ(grid, (QStringList{QStringLiteral("GY|5a|5|0|N|N|N|28    (13/15)"),
                                 QStringLiteral("GY|13a||||||"),
                                 QStringLiteral("HS|7c|7|0|N|N|N|1    (1/0)")}));
    // In the 5a line the total 0028 is followed by 0002 and 0001, the Turkish pupils in support
    // and the girl among them. STA163 repeats both numbers; the state "XX" gets no group. GEB2014
    // has 27 pupils, as the one born in 1970 is left out. Class 13a is written with grade 00,
    // hence ZBS05. The tick on 7c sets the last of the five flags to J and replaces grade 7 by 15,
    // hence ZBS03.
    const QByteArray expected =
        "HDR.KLIMP.12345\r\n"
        "135a        0NNNNNJG05002800020001001000080002000800000012000800000008000000000000000000"
        "ZBS0100280015STA16300020001GEB201400270015\r\n"
        "1313a       0NNNNNJG00000200000000000200000000000000000002000000000000000000000000000000"
        "ZBS0500020001GEB200700020001\r\n"
        "117c        0NNNNJJG15000100000000000000010000000000000000000100000000000000000000000000"
        "ZBS0300010000GEB201100010000\r\n";
    EXPECT_EQ(FileBytes(file), expected);

    // The positions of the first class line.
    const QString line = QString::fromLatin1(expected).split(QStringLiteral("\r\n")).at(1);
    EXPECT_EQ(line.mid(0, 2), "13");
    EXPECT_EQ(line.mid(2, 10), "5a        ");
    EXPECT_EQ(line.mid(12, 1), "0");
    EXPECT_EQ(line.mid(13, 2), "NN");
    EXPECT_EQ(line.mid(18, 2), "JG");
    EXPECT_EQ(line.mid(20, 2), "05");
    EXPECT_EQ(line.mid(22, 4), "0028");
    EXPECT_EQ(line.mid(88, 13), "ZBS0100280015");
    // The school keeps the number typed.
    EXPECT_EQ(kx::QVSchule().Schulnummer, "12345");
}

TEST_F(IznExportTest, TheUsersCellsAndALongClassNameKeepEveryPosition) {
    std::vector<IznPupil> pupils = {
        {"Eins", "Sprachlernklasse", "GS", 3, "W", Day(2015, 1, 1), "D", "EV", "EV"},
        {"Zwei", "3b", "GS", 3, "M", Day(2015, 1, 1), "TR", "SO", "--"},
    };
    IznSchool(pupils);
    const QString file = temp.FilePath(QStringLiteral("klimp.txt"));
    RunDialog(
        file,
        [](kx::TfrmExportIZN& form) {
            auto* sg = form.findChild<QTableWidget*>(QStringLiteral("sg"));
            // ASSERT_EQ inside the lambda leaves just the lambda, not the test; it keeps the cell
            // access below from running on a grid of another shape. "3b" sits in row 0 although it
            // was written second.
            ASSERT_EQ(sg->rowCount(), 2);
            ASSERT_EQ(sg->item(0, 1)->text(), "3b");
            sg->item(0, 3)->setText(QStringLiteral("2"));  // SO
            Tick(form, 0, 4);                                // IGK
            Tick(form, 0, 5);                                // FöAL: grade 14
            form.findChild<QLineEdit*>(QStringLiteral("eSchulnummer"))->setText(QStringLiteral(" 777 "));
        },
        QStringLiteral("Sprachlernklasse"));
    const QList<QByteArray> lines = FileBytes(file).split('\n');
    // Three lines each ending in CR LF, split at LF, give four parts with an empty one at the end.
    // The CR stays on each part, which is why the expected texts end in \r.
    ASSERT_EQ(lines.size(), 4);
    // The number was typed as " 777 ", so the blanks around it are cut before it is used.
    EXPECT_EQ(lines[0], "HDR.KLIMP.777\r");
    // A primary school (code 1) above grade 2 adds FSP11; "O" also counts in
    // "SO"; a German pupil gives no STA group.
    EXPECT_EQ(lines[1], "013b        2NNJJNJG14000100000000000000000000000000010000000000000001000000000000000000"
                        "ZBS0100010000STA16300010000FSP110001GEB201500010000\r");
    // The class name is cut to its ten places, "Sprachlern", so the fields behind it do not move.
    // The pupil's own grade is 3, yet the line carries grade 00 and has no FSP11 group.
    EXPECT_EQ(lines[2], "01Sprachlern0NNNNNJG00000100000000000100000000000000000001000000000000000000000000000000"
                        "ZBS0100010001GEB201500010001\r");
    const auto messages = ui.CallsOf(kx::UiCallKind::MessageBox);
    EXPECT_TRUE(messages.back().text.contains(QStringLiteral("gekürzt: Sprachlernklasse")));
}

TEST_F(IznExportTest, ASchoolNumberOtherThanDigitsOrACancelledSaveWritesNothing) {
    IznSchool(IznPupils());
    // Not digits: refused before any folder or file.
    RunDialog(
        QString(),
        [](kx::TfrmExportIZN& form) {
            form.findChild<QLineEdit*>(QStringLiteral("eSchulnummer"))->setText(QStringLiteral("../12"));
        },
        QStringLiteral("ist ungültig"));
    // No call of the save dialog was recorded, and the school still has its old number, so a
    // refused entry is not stored either.
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::SaveFile).empty());
    EXPECT_EQ(kx::QVSchule().Schulnummer, "12345");
    // The save dialog starts at KLIMP.TXT in the folder EXC<number> below the
    // mapped Windows drive; cancelled, nothing is written. A read-only school
    // keeps its number.
    prog->ReadOnly = true;
    // Scripted by hand instead of through RunDialog, which would also queue a closing message;
    // none is expected after a cancelled save.
    ui.AnswerDialog(
        [](QDialog& d) {
            d.findChild<QLineEdit*>(QStringLiteral("eSchulnummer"))->setText(QStringLiteral("4711"));
            d.findChild<QPushButton*>(QStringLiteral("btExecute"))->click();
            return int(QDialog::Accepted);
        },
        QStringLiteral("TfrmExportIZN"));
    ui.AnswerSaveFile(QString());
    kx::ExecuteExportIZN(*dm);
    const auto saves = ui.CallsOf(kx::UiCallKind::SaveFile);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_TRUE(saves[0].folder.endsWith(QStringLiteral("/EXC4711/KLIMP.TXT"))) << saves[0].folder.toStdString();
    EXPECT_EQ(kx::QVSchule().Schulnummer, "12345");
    // The folder EXC4711 exists afterwards even though the save was cancelled; it is just the file
    // that must be missing.
    EXPECT_TRUE(QFileInfo(QFileInfo(saves[0].folder).absolutePath()).isDir());
    EXPECT_FALSE(QFileInfo::exists(saves[0].folder));
}

TEST_F(IznExportTest, TheStatisticsWindowOfTheSampleSchoolOpensTheExport) {
    kx::UnpackSampleSchoolInto(prog->DataFolder);
    ASSERT_TRUE(Open(QString::fromLatin1(kx::kSampleSchoolName)));
    kx::ReferenceDate = Day(2026, 9, 1);
    kx::InstallExchangeFileServices({});
    kx::TfrmStatistik statistics(*dm);
    auto* button = statistics.findChild<QPushButton*>(QStringLiteral("btExportIZN"));
    ASSERT_NE(button, nullptr);
    // isHidden() reports whether the button itself was hidden. isVisible() would be false here in
    // any case, since the window is not shown.
    EXPECT_FALSE(button->isHidden());
    statistics.Prepare();
    QStringList grid;
    ui.AnswerDialog(
        [&](QDialog& d) {
            // The dialog is accepted without pressing "btExecute", so no save dialog and no
            // message need an answer.
            grid = Grid(static_cast<kx::TfrmExportIZN&>(d));
            return int(QDialog::Accepted);
        },
        QStringLiteral("TfrmExportIZN"));
    button->click();
    kx::UninstallExchangeFileServices();
    // One row per class of the primary school, grades 1 to 4.
    ASSERT_FALSE(grid.isEmpty());
    // The check for an empty grid above is needed, because this loop would pass without testing
    // anything if there were no rows.
    for (const QString& row : grid) EXPECT_TRUE(row.startsWith(QStringLiteral("GS|"))) << row.toStdString();
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

}  // namespace
}  // namespace kxtest
