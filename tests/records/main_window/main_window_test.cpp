// The main window on a small school written by the test (reference date
// 1 August 2024): caption and status panels with and without a school, the
// class and grade choosers and the filters they set, the class word of the
// school in header, sort text and header sort, the multi-line layout, the
// close query (cancelled backup; a full close writing the settings), and
// the program started on the folder layout of "make run".
#include <gtest/gtest.h>

#include <ostream>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QImage>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "app/program_entry.h"
#include "core/settings/program_settings.h"
#include "core/settings/qvoptions.h"
#include "core/program/password_hash.h"
#include "core/program/qvprog.h"
#include "core/domain/qvschule.h"
#include "core/seams/backup_services.h"
#include "core/seams/seam_calls.h"
#include "engine/components/engine_component.h"
#include "engine/components/query_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "platform/archive/zip_archive.h"
#include "platform/dataset/db_variant.h"
#include "platform/settings/installation_settings.h"
#include "platform/system/clock.h"
#include "platform/system/private_temp.h"
#include "platform/ui/program_icons.h"
#include "support_app/scripted_ui_services.h"
#include "records/school_db/dm_data.h"
#include "records/main_window/command_icons.h"
#include "records/main_window/frm_main.h"
#include "app/program_modules.h"
#include "records/main_window/pupil_grid_model.h"
#include "app/run_folder.h"
#include "records/school_db/school_tables.h"
#include "support/folder_template.h"
#include "support_app/program_test_helpers.h"

using kx::TfrmMain;
using kxplatform::EncodeDate;

// Readable QString values in failure messages.
namespace {
namespace main_window_test {

struct Pupil {
    const char* name;
    const char* vorname;
    const char* geschlecht;
    const char* klasse;
    int stufe;
    double zugang;
    double abgang;  // 0: none
    bool beurlaubt;
    bool fahrschueler;
    bool marked;
};

// Present on 1 August 2024: Albers, Claus, Ernst, Fuchs. Becker comes on
// 1 September (5a), Diehl left on 15 July (7b).
const Pupil kPupils[] = {
    {"Albers", "Anna", "W", "5a", 5, EncodeDate(2020, 8, 1), 0, true, false, false},
    {"Becker", "Ben", "M", "5a", 5, EncodeDate(2024, 9, 1), 0, false, false, false},
    {"Claus", "Clara", "W", "7b", 7, EncodeDate(2018, 8, 1), 0, false, true, false},
    {"Diehl", "David", "M", "7b", 7, EncodeDate(2018, 8, 1), EncodeDate(2024, 7, 15), false, false, false},
    {"Ernst", "Emil", "M", "7a", 7, EncodeDate(2019, 8, 1), 0, false, false, true},
    {"Fuchs", "Frieda", "W", "6a", 6, EncodeDate(2019, 8, 1), EncodeDate(2025, 1, 31), false, false, false},
};

// The school's tables with the pupils above, written through a session of
// the test's own.
void WriteFixtureSchoolFiles(const QString& folder);

// The fixture school is written once per test process and copied for each test.
void WriteFixtureSchool(const QString& folder) {
    kxtest::CopyFolderTemplate(__FILE__, folder.toStdString(),
                               [](const std::string& made) { WriteFixtureSchoolFiles(QString::fromStdString(made)); });
}

void WriteFixtureSchoolFiles(const QString& folder) {
    ASSERT_TRUE(QDir().mkpath(folder));
    kx::CreateSchoolTables(folder);
    kxdb::TKXDBSession session;
    session.SetSessionName("Fixture");
    session.SetActive(true);
    session.AddPassword(kx::SchoolPasswords().tablePassword);
    {
        kxdb::TKXDBTable t;
        t.SetSessionName("Fixture");
        t.SetDatabaseName(folder.toStdString());
        t.SetTableName("schueler.dat");
        t.Open();
        for (const Pupil& p : kPupils) {
            t.Append();
            t.FieldByName("Name").SetAsString(p.name);
            t.FieldByName("Vorname").SetAsString(p.vorname);
            t.FieldByName("Geschlecht").SetAsString(p.geschlecht);
            t.FieldByName("Klasse").SetAsString(p.klasse);
            t.FieldByName("Schulform").SetAsString("GS");
            t.FieldByName("Stufe").SetAsInteger(p.stufe);
            t.FieldByName("Zugangdatum").SetAsDateTime(p.zugang);
            if (p.abgang > 0) t.FieldByName("Abgangdatum").SetAsDateTime(p.abgang);
            t.FieldByName("Beurlaubt").SetAsBoolean(p.beurlaubt);
            t.FieldByName("Fahrsch\xFCler").SetAsBoolean(p.fahrschueler);
            t.FieldByName("M0").SetAsBoolean(p.marked);
            t.FieldByName("Strasse").SetAsString("Lindenstra\xDF" "e 3");  // Windows-1252
            t.FieldByName("PLZ").SetAsString("12345");
            t.FieldByName("Ort").SetAsString("Mustertal");
            t.Post();
        }
        t.Close();
    }
    session.SetActive(false);
}

QString SettingsFile() {
    return kx::InstallationSettings(kx::InstallationSettings::ProductKey(QStringLiteral("QVS Kladdix"))).FileName();
}
using kxtest::Registry;

// Answers the backup dialog on exit.
struct AnsweringBackups : kx::BackupServices {
    bool TfrmQVDirBackupZIP_Execute(const QString&, const QString& databaseName, const QString&) override {
        asked << databaseName;
        return answer;
    }
    bool answer = true;
    QStringList asked;
};

// The pupils in the grid, in grid order, as "Name, Vorname" (read from the
// row's fields).
QStringList GridNames(TfrmMain& w) {
    kx::TPupilGridModel* m = w.GridModel();
    while (m->canFetchMore({})) m->fetchMore({});
    QStringList names;
    for (int r = 0; r < m->rowCount(); ++r)
        names << m->SourceIndex(r, "Name").data().toString() + ", " + m->SourceIndex(r, "Vorname").data().toString();
    return names;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        kxdb::FinalizeEngineComponents();
        ASSERT_TRUE(temp.IsValid());
        QFile::remove(SettingsFile());
        kx::ClearSeamCalls();
        dataFolder = temp.FilePath(QStringLiteral("Daten"));
        exeFile = temp.FilePath(QStringLiteral("kladdix"));
    }
    void TearDown() override {
        modules.FreeMainWindow();
        modules.FreeDataModule();
        units.reset();
        kxdb::FinalizeEngineComponents();
        QFile::remove(SettingsFile());
        kx::SetBackupServices(nullptr);
        kx::ProgramWide() = {};
    }

    // The installation settings name the data folder and the last school.
    void Install(const QString& school, bool autoBackup = false) {
        auto reg = Registry();
        reg.WriteString("Datei", "DO", "A");
        reg.WriteString("Datei", "DatenordnerA", dataFolder);
        reg.WriteString("Datei", "Datenbank", school);
        reg.WriteBool("Programm", "AutoBackup", autoBackup);
    }
    // Start routines, data module, main window.
    TfrmMain& Start() {
        units = std::make_unique<kx::ProgramUnits>(modules, exeFile);
        EXPECT_TRUE(units->StartAllowed());
        modules.CreateDataModule();
        modules.CreateMainWindow();
        return *modules.MainWindow();
    }
    TfrmMain& StartOnSchool() {
        WriteFixtureSchool(dataFolder + QStringLiteral("/Musterschule"));
        Install(QStringLiteral("Musterschule"));
        TfrmMain& w = Start();
        EXPECT_TRUE(kx::QVDBStatus.DatabaseOpen);
        return w;
    }
    // Chooses an entry as the user does (the chooser's activation).
    static void Choose(QComboBox* box, const QString& text) {
        const int at = box->findText(text);
        ASSERT_GE(at, 0) << text.toStdString();
        box->setCurrentIndex(at);
        emit box->activated(at);
    }

    kx::PrivateTempDir temp;
    QString dataFolder;
    QString exeFile;
    kx::FixedClock clock{EncodeDate(2024, 8, 1) + 0.4};
    kx::ScopedClock clockGuard{clock};
    kx::ScriptedUiServices ui;
    kx::ScopedUiServices uiGuard{ui};
    kx::KladdixModules modules;
    std::unique_ptr<kx::ProgramUnits> units;
};

const QString kPresent = QStringLiteral(
    "((Zugangdatum<='2024-08-01') OR (Zugangdatum IS NULL)) AND ((Abgangdatum>'2024-08-01') OR (Abgangdatum IS NULL))");

// ---- caption and status bar -------------------------------------------------------------

TEST_F(MainWindowTest, WithoutSchoolTheWindowAsksForOne) {
    Install(QString());
    TfrmMain& w = Start();
    EXPECT_FALSE(kx::QVDBStatus.DatabaseOpen);
    EXPECT_EQ(w.windowTitle(), "QVS Kladdix - [Schule auswählen]");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(w.StatusPanelText(i), "") << i;
    EXPECT_EQ(w.StatusPanelText(3),
              " Klicken Sie auf Datei>Schule öffnen, um eine Schuldatenbank auszuwählen.");
    EXPECT_FALSE(w.StatusPanelHasIcon(3));
    auto* pager = w.findChild<QTabWidget*>("AdvToolBarPager");
    ASSERT_NE(pager, nullptr);
    EXPECT_FALSE(pager->isTabVisible(pager->indexOf(w.findChild<QWidget*>("tabZusatz"))));
    EXPECT_TRUE(w.findChild<QToolBar*>("tbSchueler")->isHidden());
    EXPECT_TRUE(w.findChild<QToolBar*>("tbSchule")->isVisibleTo(&w));
    EXPECT_TRUE(w.Grid()->isHidden());
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

TEST_F(MainWindowTest, OpenSchoolShowsCaptionDateCountAndSortOrder) {
    TfrmMain& w = StartOnSchool();
    EXPECT_EQ(w.windowTitle(), "QVS Kladdix - [Musterschule]");
    EXPECT_EQ(w.StatusPanelText(0), " 1.8.2024");
    EXPECT_EQ(w.StatusPanelText(1), " 4 Schüler");
    EXPECT_EQ(w.StatusPanelText(2), "");
    EXPECT_FALSE(w.StatusPanelDark(2));
    EXPECT_EQ(w.StatusPanelText(3), "sortiert nach Schüler-Nr.");
    EXPECT_TRUE(w.StatusPanelHasIcon(3));
    EXPECT_EQ(w.findChild<QLabel*>("lbProgName")->text(), "Kladdix");
    EXPECT_FALSE(w.Grid()->isHidden());
    EXPECT_EQ(GridNames(w), QStringList({"Albers, Anna", "Claus, Clara", "Ernst, Emil", "Fuchs, Frieda"}));
    // The choosers: grades with "<alle>" first, the pseudo-classes before
    // the classes, "<Alle>" chosen.
    auto* stufe = w.findChild<QComboBox*>("cbStufe");
    auto* klasse = w.findChild<QComboBox*>("cbKlasse");
    EXPECT_EQ(stufe->itemText(0), "<alle>");
    EXPECT_EQ(stufe->currentText(), "<alle>");
    QStringList entries;
    for (int i = 0; i < 5; ++i) entries << klasse->itemText(i);
    EXPECT_EQ(entries, QStringList({"<Auswahl>", "<Alle>", "<Zugänger>", "<Abgänger>", "<M>"}));
    EXPECT_EQ(klasse->currentText(), "<Alle>");
    EXPECT_NE(klasse->findText("5a"), -1);
    // Grid: 12 columns, the marking as a check box, 10 and 11 hidden, the
    // icons' flags read from them.
    kx::TPupilGridModel* m = w.GridModel();
    EXPECT_EQ(m->columnCount(), 12);
    EXPECT_EQ(m->index(2, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);  // Ernst
    EXPECT_TRUE(w.Grid()->isColumnHidden(10));
    EXPECT_TRUE(w.Grid()->isColumnHidden(11));
    EXPECT_TRUE(m->Flag(0, TfrmMain::colBeurlaubt));     // Albers: padlock
    EXPECT_TRUE(m->Flag(1, TfrmMain::colFahrschueler));  // Claus: bus
    EXPECT_FALSE(m->Flag(2, TfrmMain::colFahrschueler));
    EXPECT_EQ(m->Text(0, TfrmMain::colNameVorname), "Albers, Anna");
    EXPECT_EQ(m->Text(0, TfrmMain::colStrasse), "Lindenstraße 3");
    EXPECT_EQ(m->headerData(TfrmMain::colStrasse, Qt::Horizontal).toString(), "Straße");
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

TEST_F(MainWindowTest, ReadOnlyAndForeignFilterShowInTheStatusBar) {
    TfrmMain& w = StartOnSchool();
    kx::dmData().SetPupilFilter(QStringLiteral("M0=True"));
    kx::QVProg->ReadOnly = true;
    w.RefreshGrid();
    EXPECT_EQ(w.StatusPanelText(1), " 1 Schüler");
    EXPECT_EQ(w.StatusPanelText(2), "Filter EIN");
    EXPECT_TRUE(w.StatusPanelDark(2));
    EXPECT_EQ(w.StatusPanelText(3), "sortiert nach Schüler-Nr.    Schreibschutz EIN");
    kx::QVProg->ReadOnly = false;
}

TEST_F(MainWindowTest, AFilterTheEngineRefusesLeavesNoFilterNotice) {
    TfrmMain& w = StartOnSchool();
    EXPECT_ANY_THROW(kx::dmData().SetPupilFilter(QStringLiteral("(Klasse='7b') AND (")));
    w.RefreshGrid();
    EXPECT_EQ(w.StatusPanelText(2), "");
    EXPECT_FALSE(w.StatusPanelDark(2));
    EXPECT_EQ(w.StatusPanelText(1), " 4 Schüler");
    EXPECT_EQ(GridNames(w), QStringList({"Albers, Anna", "Claus, Clara", "Ernst, Emil", "Fuchs, Frieda"}));
}

TEST_F(MainWindowTest, AReadOnlySchoolShowsItsPupils) {
    TfrmMain& w = StartOnSchool();  // once writable: the settings table exists
    kx::dmData().CloseSchoolDatabase();
    w.UpdateStatus();
    ASSERT_TRUE(w.Grid()->isHidden());
    // The administrator locks the school folder; the school opens again.
    const std::filesystem::path folder = (dataFolder + QStringLiteral("/Musterschule")).toStdString();
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    struct Unlock {
        std::filesystem::path folder;
        ~Unlock() {
            std::filesystem::permissions(folder, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                             std::filesystem::perm_options::add);
        }
    } unlock{folder};
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Datenbank schreibgeschützt!"));
    ASSERT_TRUE(kx::dmData().OpenSchoolDatabase());
    w.RefreshGrid();
    EXPECT_TRUE(kx::QVProg->ReadOnly);
    EXPECT_FALSE(w.Grid()->isHidden());
    EXPECT_EQ(GridNames(w), QStringList({"Albers, Anna", "Claus, Clara", "Ernst, Emil", "Fuchs, Frieda"}));
    EXPECT_EQ(w.StatusPanelText(3), "sortiert nach Schüler-Nr.    Schreibschutz EIN");
    // Closed again, the grid goes as for any school.
    kx::dmData().CloseSchoolDatabase();
    w.UpdateStatus();
    kx::QVProg->ReadOnly = false;
    w.UpdateStatus();
    EXPECT_TRUE(w.Grid()->isHidden());
}

// ---- choosers and filters -------------------------------------------------------------------------

TEST_F(MainWindowTest, ClassFilterTextsAreExact) {
    const double d = EncodeDate(2024, 8, 1);
    struct Case {
        const char* grade;
        const char* klasse;
        QString filter;
    };
    const Case cases[] = {
        {"<alle>", "<Alle>", kPresent},
        {"7", "<Alle>", kPresent + " AND (Stufe=7)"},
        {"<alle>", "5a", "(Klasse='5a') AND " + kPresent},
        {"5", "5a", "(Klasse='5a') AND " + kPresent + " AND (Stufe=5)"},
        {"<alle>", "<Zugänger>", "(Zugangdatum>='2024-08-01')"},
        {"<alle>", "<Abgänger>", "(Abgangdatum<='2024-08-01')"},
        {"<alle>", "<M>", "M0=True"},
        {"<alle>", "O'Neil", "(Klasse='O''Neil') AND " + kPresent},
        {"<alle>", "", ""},
        {"7", "", " AND (Stufe=7)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TfrmMain::ClassFilterText(QString::fromUtf8(c.grade), QString::fromUtf8(c.klasse), d), c.filter)
            << c.grade << " " << c.klasse;
}

TEST_F(MainWindowTest, ChoosingAClassShowsItsPresentPupilsWithoutFilterNotice) {
    TfrmMain& w = StartOnSchool();
    auto* klasse = w.findChild<QComboBox*>("cbKlasse");
    Choose(klasse, "5a");
    EXPECT_EQ(QString::fromStdString(kx::dmData().tbDaten.Filter()), "(Klasse='5a') AND " + kPresent);
    EXPECT_TRUE(kx::dmData().tbDaten.Filtered());
    // Becker of 5a comes only on 1 September: not yet listed.
    EXPECT_EQ(GridNames(w), QStringList({"Albers, Anna"}));
    EXPECT_EQ(w.StatusPanelText(1), " 1 Schüler");
    EXPECT_EQ(w.StatusPanelText(2), "");
    EXPECT_FALSE(w.StatusPanelDark(2));
    // The pseudo-classes.
    Choose(klasse, "<Zugänger>");
    EXPECT_EQ(GridNames(w), QStringList({"Becker, Ben"}));
    Choose(klasse, "<Abgänger>");
    EXPECT_EQ(GridNames(w), QStringList({"Diehl, David"}));
    Choose(klasse, "<M>");
    EXPECT_EQ(GridNames(w), QStringList({"Ernst, Emil"}));
}

TEST_F(MainWindowTest, APupilWithoutEntryDateIsListedUnderAlleAndInHisClass) {
    const QString folder = dataFolder + QStringLiteral("/Musterschule");
    WriteFixtureSchool(folder);
    {
        // Gast came without entry date, as an import may bring him; his
        // class has no other pupil.
        kxdb::TKXDBSession session;
        session.SetSessionName("Fixture");
        session.SetActive(true);
        session.AddPassword(kx::SchoolPasswords().tablePassword);
        kxdb::TKXDBTable t;
        t.SetSessionName("Fixture");
        t.SetDatabaseName(folder.toStdString());
        t.SetTableName("schueler.dat");
        t.Open();
        t.Append();
        t.FieldByName("Name").SetAsString("Gast");
        t.FieldByName("Vorname").SetAsString("Greta");
        t.FieldByName("Klasse").SetAsString("4c");
        t.FieldByName("Stufe").SetAsInteger(4);
        t.Post();
        t.Close();
    }
    Install(QStringLiteral("Musterschule"));
    TfrmMain& w = Start();
    ASSERT_TRUE(kx::QVDBStatus.DatabaseOpen);
    EXPECT_TRUE(GridNames(w).contains("Gast, Greta"));
    EXPECT_EQ(w.StatusPanelText(1), " 5 Schüler");
    auto* klasse = w.findChild<QComboBox*>("cbKlasse");
    Choose(klasse, "4c");
    EXPECT_EQ(GridNames(w), QStringList{"Gast, Greta"});
    Choose(w.findChild<QComboBox*>("cbStufe"), "4");
    EXPECT_EQ(GridNames(w), QStringList{"Gast, Greta"});
    Choose(w.findChild<QComboBox*>("cbStufe"), "<alle>");
    Choose(klasse, "<Alle>");
    EXPECT_EQ(GridNames(w),
              QStringList({"Albers, Anna", "Claus, Clara", "Ernst, Emil", "Fuchs, Frieda", "Gast, Greta"}));
    EXPECT_EQ(w.StatusPanelText(2), "");
    // No newcomer, no leaver.
    Choose(klasse, "<Zugänger>");
    EXPECT_FALSE(GridNames(w).contains("Gast, Greta"));
    Choose(klasse, "<Abgänger>");
    EXPECT_FALSE(GridNames(w).contains("Gast, Greta"));
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

TEST_F(MainWindowTest, GradeSevenNarrowsThePresentPupils) {
    TfrmMain& w = StartOnSchool();
    Choose(w.findChild<QComboBox*>("cbStufe"), "7");
    EXPECT_EQ(QString::fromStdString(kx::dmData().tbDaten.Filter()), kPresent + " AND (Stufe=7)");
    EXPECT_EQ(GridNames(w), QStringList({"Claus, Clara", "Ernst, Emil"}));
    EXPECT_EQ(w.StatusPanelText(1), " 2 Schüler");
}

TEST_F(MainWindowTest, AuswahlKeepsTheFilterAndResetsOnlyTheGrade) {
    TfrmMain& w = StartOnSchool();
    auto* stufe = w.findChild<QComboBox*>("cbStufe");
    auto* klasse = w.findChild<QComboBox*>("cbKlasse");
    // A selection of the data filter dialog is in force.
    kx::dmData().SetPupilFilter(QStringLiteral("(Geschlecht='W')"));
    w.RefreshGrid();
    stufe->setCurrentIndex(stufe->findText("7"));
    Choose(klasse, "<Auswahl>");
    EXPECT_EQ(stufe->currentIndex(), 0);
    EXPECT_EQ(QString::fromStdString(kx::dmData().tbDaten.Filter()), "(Geschlecht='W')");
    EXPECT_EQ(GridNames(w).size(), 3);  // Albers, Claus, Fuchs
}

// ---- class word and sorting -------------------------------------------------------------------------

TEST_F(MainWindowTest, ClassWordGruppeReachesHeaderSortTextAndHeaderSort) {
    TfrmMain& w = StartOnSchool();
    kx::QVSchule().Gruppenbezeichnung = QStringLiteral("Gruppe");
    w.UpdateStatus();
    EXPECT_EQ(w.GridModel()->headerData(9, Qt::Horizontal).toString(), "Gruppe");
    EXPECT_EQ(w.findChild<QLabel*>("lbStufe")->text(), "S&tufe / Gruppe");

    struct Case {
        int column;
        const char* index;
        const char* text;
    };
    const Case cases[] = {
        {TfrmMain::colKlasse, "ixKlasse", "sortiert nach Gruppe"},
        {TfrmMain::colNameVorname, "ixName", "sortiert nach Name"},
        {TfrmMain::colGeburtsdatum, "", "sortiert nach Schüler-Nr."},
    };
    for (const Case& c : cases) {
        emit w.Grid()->horizontalHeader()->sectionClicked(c.column);
        EXPECT_EQ(kx::dmData().tbDaten.IndexName(), c.index) << c.column;
        EXPECT_EQ(kx::SortIndexName, c.index) << c.column;
        EXPECT_EQ(w.StatusPanelText(3), c.text) << c.column;
    }
    // Sorted by class: the grid follows the index (5a, 6a, 7a, 7b).
    emit w.Grid()->horizontalHeader()->sectionClicked(TfrmMain::colKlasse);
    EXPECT_EQ(GridNames(w), QStringList({"Albers, Anna", "Fuchs, Frieda", "Ernst, Emil", "Claus, Clara"}));
    EXPECT_GE(ui.CallsOf(kx::UiCallKind::Beep).size(), 3u);

    // The context menu's class entry carries the class word; its sort
    // entries set the index as well.
    emit w.MarkDataMenu()->aboutToShow();
    // ("Geschlecht" has the G, so the class word takes its next letter).
    EXPECT_EQ(w.findChild<QAction*>("mnuSortKlasse")->text(), "G&ruppe");
    w.findChild<QAction*>("mnuSortGeschlecht")->trigger();
    EXPECT_EQ(kx::dmData().tbDaten.IndexName(), "ixGeschlecht");
    EXPECT_EQ(kx::SortIndexName, "ixGeschlecht");
    EXPECT_EQ(w.StatusPanelText(3), "sortiert nach Geschlecht");
    EXPECT_EQ(GridNames(w).first(), "Ernst, Emil");  // M before W
}

// ---- marking and commands ------------------------------------------------------------------------

TEST_F(MainWindowTest, CheckColumnWritesTheMarkingToThePupilTable) {
    TfrmMain& w = StartOnSchool();
    kx::TPupilGridModel* m = w.GridModel();
    GridNames(w);
    ASSERT_TRUE(m->flags(m->index(0, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(m->setData(m->index(0, 0), Qt::Checked, Qt::CheckStateRole));    // Albers
    EXPECT_TRUE(m->setData(m->index(2, 0), Qt::Unchecked, Qt::CheckStateRole));  // Ernst
    Choose(w.findChild<QComboBox*>("cbKlasse"), "<M>");
    EXPECT_EQ(GridNames(w), QStringList({"Albers, Anna"}));
}

TEST_F(MainWindowTest, ClicksRunTheirRegisteredCommand) {
    TfrmMain& w = StartOnSchool();
    // "Notiz" opens the notes window on the current pupil.
    kx::TdmData& dm = *modules.DataModule();
    const QString pupil = QString::fromStdString(dm.tbDaten.FieldByName("Name").AsString());
    QString header;
    ui.AnswerDialog(
        [&header](QDialog& d) {
            header = d.findChild<QLabel*>(QStringLiteral("lbSchueler"))->text();
            return int(QDialog::Accepted);
        },
        QStringLiteral("TfrmAkteNotizen"));
    w.findChild<QAction*>("btNotiz")->trigger();
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_TRUE(header.startsWith(QStringLiteral("Notizen zu "))) << header.toStdString();
    EXPECT_TRUE(header.contains(pupil)) << header.toStdString();
    // "Briefe und Drucksachen bearbeiten..." opens the template collection.
    bool collection = false;
    ui.AnswerDialog(
        [&collection](QDialog&) {
            collection = true;
            return int(QDialog::Rejected);
        },
        QStringLiteral("TfrmWPTextFormularsammlung"));
    w.findChild<QAction*>("mnuBriefe")->trigger();
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_TRUE(collection);

    // Registered commands run from their button, the key F7, the grid's
    // double click and Enter, and the status panels.
    QStringList ran;
    for (const char* name : {"btSuchen", "btSchueler", "StatusPanel2"})
        w.Commands().Register(name, [&ran, name] { ran << name; });
    w.findChild<QAction*>("btSuchen")->trigger();
    QKeyEvent f7(QEvent::KeyPress, Qt::Key_F7, Qt::NoModifier);
    QApplication::sendEvent(w.Grid(), &f7);
    emit w.Grid()->doubleClicked(w.GridModel()->index(0, TfrmMain::colID));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w.Grid(), &enter);
    auto* filterPanel = w.findChild<QLabel*>("StatusPanel2");
    ASSERT_NE(filterPanel, nullptr);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(filterPanel, &release);
    EXPECT_EQ(ran, QStringList({"btSuchen", "btSuchen", "btSchueler", "btSchueler", "StatusPanel2"}));
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

// The command table's row applies to what a feature registered, as to the
// window's own commands: btFehlzeiten brings the status up to date
// afterwards, a gated command stops at a refused password, a guarded one on
// a read-only school. The status is made stale before each case (a filter
// set without a status update), so "Filter EIN" shows only where the row's
// after-steps ran.
TEST_F(MainWindowTest, FeatureCommandsRunBehindTheirTableRows) {
    TfrmMain& w = StartOnSchool();
    enum class Gate { None, Refused, Passed };
    const struct {
        const char* objectName;
        Gate gate;
        bool readOnly;
        const char* dialog;  // the form that opens; nullptr: none
    } cases[] = {
        {"btFehlzeiten", Gate::None, false, "TfrmUebersichtFehlzeiten"},
        {"btAendern", Gate::Passed, false, "TfrmSchuelerdatenUpdate"},
        {"btAendern", Gate::Refused, false, nullptr},
        {"btSchuldaten", Gate::Refused, false, nullptr},
        {"mnuDatenpruefung", Gate::Refused, false, nullptr},
        {"btFaecher", Gate::None, true, nullptr},
        {"mnuDatenpruefung", Gate::None, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.objectName);
        kx::ScriptedUiServices caseUi;
        kx::ScopedUiServices guard(caseUi);
        kx::QVProg->EnteredAdminPassword.clear();
        kx::QVProg->AdminPassword = c.gate == Gate::None
                                        ? QString()
                                        : kx::HashPassword(QStringLiteral("Rektor#1"), kx::kPasswordHashMinIterations);
        kx::QVProg->ReadOnly = c.readOnly;
        kx::dmData().SetPupilFilter(QStringLiteral("M0=True"));
        ASSERT_EQ(w.StatusPanelText(2), "");
        if (c.gate == Gate::Refused)
            caseUi.CancelPassword(QStringLiteral("Administratorkennwort")).AnswerTaskDialog(kx::mrOk);
        if (c.gate == Gate::Passed) caseUi.AnswerPassword(QStringLiteral("Rektor#1"));
        if (c.readOnly) caseUi.AnswerMessage(kx::mrOk, QStringLiteral("Die Datenbank ist schreibgeschützt"));
        QString shown;
        if (c.dialog != nullptr) {
            caseUi.AnswerDialog([&shown](QDialog& d) {
                shown = d.objectName();
                return int(kx::mrCancel);
            });
        }
        EXPECT_TRUE(w.Commands().Run(QString::fromLatin1(c.objectName)));
        EXPECT_EQ(shown, c.dialog != nullptr ? QString::fromLatin1(c.dialog) : QString());
        EXPECT_EQ(w.StatusPanelText(2), c.dialog != nullptr ? "Filter EIN" : "");
        EXPECT_EQ(caseUi.PendingAnswers(), 0u);
        EXPECT_TRUE(caseUi.Failures().isEmpty()) << caseUi.Failures().join("\n").toStdString();
        kx::QVProg->ReadOnly = false;
        kx::dmData().SetPupilFilter(kPresent);
        w.UpdateStatus();
    }
    kx::QVProg->AdminPassword.clear();
}

// "Anzeige aktualisieren" re-reads the pupil table: changes written by
// another path (an SQL statement of its own) reach the grid and the status
// bar, and no notice comes up.
TEST_F(MainWindowTest, RefreshDisplayShowsWhatChangedElsewhere) {
    TfrmMain& w = StartOnSchool();
    ASSERT_EQ(w.StatusPanelText(1), " 4 Schüler");
    ASSERT_TRUE(GridNames(w).contains("Albers, Anna"));
    for (const char* sql : {"UPDATE schueler SET Name='Zander' WHERE Name='Albers'",
                            "UPDATE schueler SET Abgangdatum='2024-07-31' WHERE Name='Claus'"}) {
        kxdb::TKXDBQuery q;
        q.SetSessionName("Session_1");
        q.SetDatabaseName("Data");
        q.SetSQL(sql);
        q.ExecSQL();
    }
    EXPECT_TRUE(w.Commands().Run(QStringLiteral("mnuAnzeigeAktualisieren")));
    const QStringList names = GridNames(w);
    EXPECT_TRUE(names.contains("Zander, Anna")) << names.join(" | ").toStdString();
    EXPECT_FALSE(names.contains("Albers, Anna"));
    EXPECT_FALSE(names.contains("Claus, Clara"));
    EXPECT_EQ(w.StatusPanelText(1), " 3 Schüler");
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::MessageBox).empty());
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

// A click on the sort panel pops the context menu up (the window's own
// command, registered before the marking commands).
TEST_F(MainWindowTest, SortPanelClickPopsTheContextMenuUp) {
    TfrmMain& w = StartOnSchool();
    ASSERT_FALSE(w.MarkDataMenu()->isVisible());
    EXPECT_TRUE(w.Commands().Run(QStringLiteral("StatusPanel3")));
    EXPECT_TRUE(w.MarkDataMenu()->isVisible());
    w.MarkDataMenu()->hide();
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

// ---- layouts ----------------------------------------------------------------------------------------------

TEST_F(MainWindowTest, MultiLineLayoutHidesFourColumnsAndShowsTheirDataInHtmlCells) {
    TfrmMain& w = StartOnSchool();
    QTableView* g = w.Grid();
    for (int c : {0, 1, 4, 5}) EXPECT_FALSE(g->isColumnHidden(c)) << c;
    EXPECT_EQ(g->verticalHeader()->defaultSectionSize(), 25);

    kx::ProgramWide().MainListMultiLine = true;
    w.UpdateStatus();
    EXPECT_TRUE(w.MultiLineLayout());
    for (int c : {0, 1, 4, 5, 10, 11}) EXPECT_TRUE(g->isColumnHidden(c)) << c;
    for (int c : {2, 3, 6, 7, 8, 9}) EXPECT_FALSE(g->isColumnHidden(c)) << c;
    EXPECT_EQ(g->verticalHeader()->defaultSectionSize(), 55);
    EXPECT_EQ(g->horizontalHeader()->height(), 25);
    auto* delegate = dynamic_cast<kx::TPupilGridDelegate*>(g->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    GridNames(w);
    const QString id = w.GridModel()->Text(0, TfrmMain::colID);
    EXPECT_EQ(delegate->CellHtml(w.GridModel()->index(0, 2)),
              "<B>Albers, Anna   (W)</B><BR><BR>" + id);
    EXPECT_EQ(delegate->CellHtml(w.GridModel()->index(0, 6)), "Lindenstraße 3<BR>12345 Mustertal<BR>");

    kx::ProgramWide().MainListMultiLine = false;
    w.UpdateStatus();
    for (int c : {0, 1, 4, 5}) EXPECT_FALSE(g->isColumnHidden(c)) << c;
    EXPECT_FALSE(delegate->HtmlDisplay());
}

// ---- closing --------------------------------------------------------------------------------------------------

TEST_F(MainWindowTest, CancelledBackupDialogKeepsProgramAndSchoolOpen) {
    WriteFixtureSchool(dataFolder + QStringLiteral("/Musterschule"));
    Install(QStringLiteral("Musterschule"), /*autoBackup=*/true);
    AnsweringBackups backups;
    backups.answer = false;
    kx::SetBackupServices(&backups);
    TfrmMain& w = Start();
    w.show();
    EXPECT_FALSE(w.close());
    EXPECT_EQ(backups.asked, QStringList({"Musterschule"}));
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(kx::QVDBStatus.DatabaseOpen);
    EXPECT_EQ(w.windowTitle(), "QVS Kladdix - [Musterschule]");
    // The installation settings were not written.
    EXPECT_EQ(Registry().ReadString("Datei", "Datenbank"), "Musterschule");
    EXPECT_TRUE(Registry().ReadBinary("Ansicht", "TfrmMain").isEmpty());
}

TEST_F(MainWindowTest, FullCloseSavesSortOrderThenSettingsAndPlacement) {
    WriteFixtureSchool(dataFolder + QStringLiteral("/Musterschule"));
    Install(QStringLiteral("Musterschule"), /*autoBackup=*/true);
    AnsweringBackups backups;
    kx::SetBackupServices(&backups);
    TfrmMain& w = Start();
    w.show();
    emit w.Grid()->horizontalHeader()->sectionClicked(TfrmMain::colNameVorname);
    // The user's last school is forgotten in the store meanwhile; closing
    // writes it back.
    Registry().WriteString("Datei", "Datenbank", QString());
    EXPECT_TRUE(w.close());
    EXPECT_EQ(backups.asked, QStringList({"Musterschule"}));
    // 4. The school was closed: its sort order is stored with it.
    EXPECT_FALSE(kx::QVDBStatus.DatabaseOpen);
    EXPECT_EQ(w.windowTitle(), "QVS Kladdix - [Schule auswählen]");
    ASSERT_TRUE(kx::QVOptions().OpenSettingsTable(dataFolder + QStringLiteral("/Musterschule"), 1, 36));
    EXPECT_EQ(kx::QVOptions().GetString("DATEI", "DBIndex", "?"), "ixName");
    kx::QVOptions().Close();
    // 5. Then the program settings and the window placement.
    EXPECT_EQ(Registry().ReadString("Datei", "Datenbank"), "Musterschule");
    EXPECT_EQ(Registry().ReadString("Datei", "DatenordnerA"), dataFolder);
    EXPECT_FALSE(Registry().ReadBinary("Ansicht", "TfrmMain").isEmpty());
    // 6. The wait window is gone.
    EXPECT_EQ(kx::QVProg->WaitInfo(), nullptr);
}

// ---- the program on the run folder -------------------------------------------------------------------------

// The sample school as an archive: the built-in one when the build has it,
// else the test's school zipped the same way (one top folder).
QByteArray SampleArchive(const QString& work) {
    QFile builtIn(QStringLiteral(":/DBDATA/ZIP_Musterdaten"));
    if (builtIn.open(QIODevice::ReadOnly)) return builtIn.readAll();
    const QString school = work + QStringLiteral("/src/Musterschule");
    WriteFixtureSchool(school);
    kxdb::FinalizeEngineComponents();
    const QString zip = work + QStringLiteral("/sample.zip");
    {
        kx::ZipWriter writer(zip);
        writer.AddByMask(school, QStringLiteral("*.*"), true, QStringLiteral("Musterschule/"));
        writer.Close();
    }
    QFile f(zip);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

TEST_F(MainWindowTest, ProgramStartsOnTheRunFolderWithTheSampleSchool) {
    // The run folder's HOME: the default data folder lies below it.
    const QString home = temp.FilePath(QStringLiteral("run/home"));
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    clock.Set(EncodeDate(2026, 12, 14) + 0.4);
    AnsweringBackups backups;
    kx::SetBackupServices(&backups);
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    const QByteArray archive = SampleArchive(temp.Path());

    // Set-up of the run: no school there, so the sample is unpacked and
    // made the last school.
    {
        kx::KladdixModules setup;
        kx::ProgramUnits setupUnits(setup, exeFile);
        setup.CreateDataModule();
        setup.DataModule()->SampleSchoolSource = [&archive] { return archive; };
        EXPECT_EQ(kx::PrepareSampleSchoolRun(), "Musterschule");
        EXPECT_TRUE(kx::QVProg->GetDataFolder().startsWith(home));
        // A second set-up finds the school and changes nothing.
        EXPECT_EQ(kx::PrepareSampleSchoolRun(), "");
        setup.FreeDataModule();
    }
    kxdb::FinalizeEngineComponents();
    EXPECT_EQ(Registry().ReadString("Datei", "Datenbank"), "Musterschule");

    // The program comes up on it.
    kx::KladdixModules program;
    kx::ProgramEntryOptions options;
    options.exeFile = exeFile;
    options.arguments = {exeFile};
    QString caption, count;
    int expected = -1;
    options.messageLoop = [&](QWidget& main) {
        auto& w = dynamic_cast<TfrmMain&>(main);
        caption = w.windowTitle();
        count = w.StatusPanelText(1);
        expected = kx::QVDBStatus.PupilCount;
        w.close();
        return 0;
    };
    EXPECT_EQ(kx::RunProgramEntry(program, options), 0);
    EXPECT_EQ(caption, "QVS Kladdix - [Musterschule]");
    EXPECT_GT(expected, 0);
    EXPECT_EQ(count, QStringLiteral(" %1 Schüler").arg(expected));
    qputenv("XDG_DATA_HOME", oldData);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

// ---- pictures and grid columns -------------------------------------------------------------

TEST_F(MainWindowTest, RibbonCommandsShowDistinctPicturesOfOneSizeSharpAt150Percent) {
    TfrmMain& w = StartOnSchool();
    auto* pager = w.findChild<QTabWidget*>("AdvToolBarPager");
    ASSERT_NE(pager, nullptr);
    std::map<QString, QString> pictureOf;  // command -> the picture's pixels
    for (QToolBar* bar : pager->findChildren<QToolBar*>()) {
        EXPECT_EQ(bar->iconSize(), QSize(kx::kToolIconSize, kx::kToolIconSize)) << bar->objectName().toStdString();
        for (QAction* a : bar->actions()) {
            if (a->isSeparator() || a->objectName().isEmpty()) continue;
            const QString name = a->objectName();
            ASSERT_FALSE(a->icon().isNull()) << name.toStdString();
            const QImage image = a->icon().pixmap(kx::kToolIconSize).toImage();
            const QByteArray bytes(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
            pictureOf[name] = QString::fromLatin1(bytes.toBase64());
            // Drawn for 150 %, not a small picture blown up.
            const QPixmap sharp = a->icon().pixmap(QSize(kx::kToolIconSize, kx::kToolIconSize), 1.5);
            EXPECT_GE(sharp.width(), 36) << name.toStdString();
            EXPECT_EQ(sharp.deviceIndependentSize().toSize(), QSize(kx::kToolIconSize, kx::kToolIconSize)) << name.toStdString();
        }
    }
    EXPECT_GE(pictureOf.size(), 25u);
    for (auto a = pictureOf.begin(); a != pictureOf.end(); ++a)
        for (auto b = std::next(a); b != pictureOf.end(); ++b)
            EXPECT_NE(a->second, b->second) << a->first.toStdString() << " and " << b->first.toStdString();
    // Printing shows a printer; the save picture belongs to no command.
    EXPECT_EQ(kx::MainCommandIconName(QStringLiteral("btDrucken")), "document-print");
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

TEST_F(MainWindowTest, GridColumnsShowTheirWholeHeadersNumbersRightAndTheBusBesideTheStreet) {
    TfrmMain& w = StartOnSchool();
    QTableView* grid = w.Grid();
    QHeaderView* header = grid->horizontalHeader();
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        if (grid->isColumnHidden(c) || header->sectionResizeMode(c) == QHeaderView::Stretch) continue;
        EXPECT_GE(grid->columnWidth(c), header->sectionSizeHint(c))
            << grid->model()->headerData(c, Qt::Horizontal).toString().toStdString();
    }
    kx::TPupilGridModel* m = w.GridModel();
    for (const int column : {TfrmMain::colID, TfrmMain::colStufe}) {
        const auto align = m->index(0, column).data(Qt::TextAlignmentRole).value<Qt::Alignment>();
        EXPECT_TRUE(align & Qt::AlignRight) << column;
    }
    // Claus rides the bus: the picture takes its own room at the right end
    // of the street, and the text ends before it.
    const int claus = int(GridNames(w).indexOf(QStringLiteral("Claus, Clara")));
    ASSERT_GE(claus, 0);
    auto* delegate = dynamic_cast<kx::TPupilGridDelegate*>(grid->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    grid->resize(900, 400);
    QStyleOptionViewItem option;
    option.initFrom(grid->viewport());
    option.rect = grid->visualRect(m->index(claus, TfrmMain::colStrasse));
    option.widget = grid;
    delegate->initStyleOption(&option, m->index(claus, TfrmMain::colStrasse));
    ASSERT_TRUE(option.features & QStyleOptionViewItem::HasDecoration);
    EXPECT_EQ(option.decorationPosition, QStyleOptionViewItem::Right);
    const QRect text = grid->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, grid);
    const QRect icon = grid->style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, grid);
    EXPECT_FALSE(text.intersects(icon));
    EXPECT_GE(icon.width(), 16);
    // Albers does not: no picture there.
    QStyleOptionViewItem plain;
    plain.initFrom(grid->viewport());
    delegate->initStyleOption(&plain, m->index(int(GridNames(w).indexOf(QStringLiteral("Albers, Anna"))), TfrmMain::colStrasse));
    EXPECT_FALSE(plain.features & QStyleOptionViewItem::HasDecoration);
}

// Every command of the ribbon stays on its page as a visible button of its
// own inside the page, none behind a tool bar's "››", and no caption cut: at 150 % on a
// screen 1280 pixels wide (853 device-independent pixels, which is what the
// window lays out in) and at 100 % on 1024. Pictures of the pages are kept
// for a look by eye.
TEST_F(MainWindowTest, EveryRibbonCommandStaysReachableOnNarrowAndScaledScreens) {
    TfrmMain& w = StartOnSchool();
    auto* pager = w.findChild<QTabWidget*>("AdvToolBarPager");
    ASSERT_NE(pager, nullptr);
    w.show();
    const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(shots);
    const struct {
        const char* screen;
        QSize size;
    } screens[] = {{"1280-150", QSize(853, 682)}, {"1024-100", QSize(1024, 768)}, {"wide", QSize(1400, 900)}};
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.screen);
        w.resize(screen.size);
        QApplication::processEvents();
        for (int page = 0; page < pager->count(); ++page) {
            pager->setCurrentIndex(page);
            QApplication::processEvents();
            const QWidget* tab = pager->widget(page);
            for (QToolBar* bar : tab->findChildren<QToolBar*>()) {
                for (QAction* a : bar->actions()) {
                    if (a->isSeparator() || !a->isVisible()) continue;
                    SCOPED_TRACE(a->objectName().toStdString());
                    QWidget* button = bar->widgetForAction(a);
                    ASSERT_NE(button, nullptr);
                    EXPECT_TRUE(button->isVisible());
                    EXPECT_TRUE(tab->rect().contains(QRect(button->mapTo(tab, QPoint(0, 0)), button->size())));
                    // The caption fits its button, or, where the button shows its
                    // picture alone, shows as its tool tip.
                    if (auto* tool = qobject_cast<QToolButton*>(button)) {
                        const QString caption = tool->text().remove(QLatin1Char('&')).trimmed();
                        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly) {
                            EXPECT_FALSE(tool->icon().isNull());
                            EXPECT_TRUE(tool->toolTip().contains(caption)) << tool->toolTip().toStdString();
                        } else {
                            EXPECT_LE(tool->fontMetrics().horizontalAdvance(caption), tool->width())
                                << caption.toStdString();
                        }
                    }
                }
                // A command that does not fit its tool bar goes behind the bar's
                // "››" button, its own button hidden: checked above, button by
                // button.
            }
            w.grab().save(shots + QStringLiteral("/ribbon-%1-%2.png").arg(QString::fromLatin1(screen.screen)).arg(page));
        }
    }
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

// The share of a picture's visible pixels that stand out on the ribbon's
// light background: dark ones or clearly coloured ones.
double StandingOut(const QIcon& icon, const QColor& background) {
    const QImage image = icon.pixmap(kx::kToolIconSize).toImage().convertToFormat(QImage::Format_ARGB32);
    int visible = 0, standing = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 128) continue;
            ++visible;
            if (std::abs(c.lightnessF() - background.lightnessF()) > 0.4 || c.hsvSaturationF() > 0.45) ++standing;
        }
    return visible == 0 ? 0.0 : static_cast<double>(standing) / visible;
}

// No blank or faded picture on any page of the ribbon ("Zusatz" among them):
// every command's picture has a good share of pixels that stand out on the
// light ribbon, none a pale outline or a white sheet that looks disabled.
TEST_F(MainWindowTest, EveryRibbonPictureStandsOutOnTheRibbon) {
    TfrmMain& w = StartOnSchool();
    auto* pager = w.findChild<QTabWidget*>("AdvToolBarPager");
    ASSERT_NE(pager, nullptr);
    for (int page = 0; page < pager->count(); ++page) {
        QWidget* tab = pager->widget(page);
        const QColor background = tab->palette().color(QPalette::Window);
        for (QToolBar* bar : tab->findChildren<QToolBar*>())
            for (QAction* a : bar->actions()) {
                if (a->isSeparator() || a->objectName().isEmpty()) continue;
                const double share = StandingOut(a->icon(), background);
                EXPECT_GE(share, 0.25) << pager->tabText(page).toStdString() << " " << a->objectName().toStdString()
                                      << " " << share;
            }
    }
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

}  // namespace main_window_test
}  // namespace
