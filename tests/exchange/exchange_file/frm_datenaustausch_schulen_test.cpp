// The transfer dialog between schools: the pages a school may use, the
// look-ups of leaving schools and leavers, and a whole transfer from a
// leaving school to the receiving one, with the scripted user working the
// dialog's controls.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include "core/program/password_hash.h"
#include "exchange/exchange_file/exchange_fixture.h"
#include "exchange/exchange_file/frm_datenaustausch_schulen.h"

using kxtest::Day;
using kxtest::Sqlite;

namespace {
namespace frm_datenaustausch_schulen_test {

// The search covers the form's whole tree of children and needs both the object name and the type
// T to match. Throwing ends the test with the control's name instead of a crash on a null pointer.
template <class T>
T& Control(QWidget& form, const char* name) {
    T* control = form.findChild<T*>(QString::fromLatin1(name));
    if (control == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return *control;
}

// Chooses an entry as a user would. QComboBox signals a change only when the index really changes,
// so picking the entry that is already current sets off nothing in the dialog.
void Pick(QWidget& form, const char* combo, const QString& text) {
    auto& box = Control<QComboBox>(form, combo);
    const int at = box.findText(text);
    if (at < 0) throw std::runtime_error("no entry " + text.toStdString() + " in " + combo);
    box.setCurrentIndex(at);
}

// One pupil of a fixture school with a leaving date and destination school.
struct Mover {
    std::string name;
    std::string klasse;
    int stufe;
    double abgang;       // 0: none
    std::string school;  // Abgangschule
};

const double kLeaving = Day(2024, 7, 31);

// A test calls StartWith first, which opens the school and makes the exchange module, and only
// then builds a dialog, because the dialog's constructor takes that module.
class SchoolTransferTest : public kxtest::ExchangeFileTest {
protected:
    // Closing the dialog changes the process's current folder: the next
    // test starts where this one did.
    void SetUp() override {
        startFolder = QDir::currentPath();
        ExchangeFileTest::SetUp();
    }
    // The folder is set back last, after the base class has cleaned up.
    void TearDown() override {
        ExchangeFileTest::TearDown();
        QDir::setCurrent(startFolder);
    }

    // Writes the pupils into the school, opens it and makes the exchange
    // module as the program does.
    std::vector<int> StartWith(const std::vector<Mover>& movers) {
        std::vector<kxtest::Pupil> pupils;
        // First name and birth date are the same for all, so the tests tell pupils apart by
        // surname. The school name is UTF-8 in the source and is stored as Windows-1252.
        for (const Mover& m : movers)
            pupils.push_back({m.name, "Kim", Day(2014, 3, 1), m.klasse, false,
                              {{"Abgangschule", kx::QStringToCp1252(QString::fromUtf8(m.school))}}});
        const std::vector<int> ids = Write(pupils);
        kxdb::TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        std::size_t i = 0;
        // Rows and movers are paired by position, so the table has to hold just these pupils in
        // the order given.
        for (t.First(); !t.Eof(); t.Next(), ++i) {
            t.Edit();
            t.FieldByName("Stufe").SetAsInteger(movers[i].stufe);
            // With 0 the field is left alone instead of storing day zero, so such a pupil adds no
            // entry to the dialog's list of dates.
            if (movers[i].abgang > 0) t.FieldByName("Abgangdatum").SetAsDateTime(movers[i].abgang);
            t.Post();
        }
        t.Close();
        EXPECT_TRUE(Open());
        kx::Exchange().CreateTdmQVSDatenaustausch(prog->SessionName, prog->EngineDatabaseName);
        return ids;
    }

    // Runs the dialog (on the import page when asked); the action works it.
    bool RunDialog(bool importPage, std::function<void(QDialog&)> action) {
        // The action has to be queued before Execute, which returns only after the dialog has been
        // answered.
        ui.AnswerDialog([action](QDialog& d) {
            EXPECT_EQ(d.objectName(), "TfrmDatenaustauschSchulen");
            action(d);
            return int(QDialog::Rejected);
        });
        kx::TfrmDatenaustauschSchulen dialog(*dm, Module());
        if (importPage) dialog.ShowImportPage();
        return dialog.Execute();
    }

    // Stores the password as a hash and empties the one entered so far, so the import has to ask.
    // The test must then script AnswerPassword or CancelPassword.
    void SetAdminPassword() {
        prog->AdminPassword = kx::HashPassword(QStringLiteral("Rektor#1"), kx::kPasswordHashMinIterations);
        prog->EnteredAdminPassword.clear();
    }

    QString startFolder;
};

// Both rounds ask for the import page. In a read-only school the page is no longer among the tabs
// (index -1), yet Control still finds its widget, so the test has to ask the tab widget and not
// whether the page exists.
TEST_F(SchoolTransferTest, AReadOnlySchoolShowsOnlyTheExportPage) {
    StartWith({{"Abel", "4a", 4, kLeaving, "Realschule Süd"}});
    for (const bool readOnly : {false, true}) {
        prog->ReadOnly = readOnly;
        RunDialog(true, [&](QDialog& d) {
            auto& pages = Control<QTabWidget>(d, "pgc");
            QWidget* import = &Control<QWidget>(d, "tbsEinlesen");
            if (readOnly) {
                EXPECT_EQ(pages.count(), 1);
                EXPECT_EQ(pages.indexOf(import), -1);
                EXPECT_EQ(pages.currentWidget(), &Control<QWidget>(d, "tbsErzeugen"));
            } else {
                EXPECT_EQ(pages.count(), 2);
                EXPECT_EQ(pages.currentWidget(), import) << "the page the caller chose";
            }
        });
    }
}

// Cole has no leaving date, so three pupils give two entries. Index -1 means that no date is
// chosen yet, which keeps the school box and the save button off.
TEST_F(SchoolTransferTest, TheLeavingDatesComeNewestFirstWithNothingChosenAndTodayAsEntryDate) {
    StartWith({{"Abel", "4a", 4, kLeaving, "Realschule Süd"},
               {"Berg", "4a", 4, Day(2023, 7, 31), "Gymnasium Nord"},
               {"Cole", "3a", 3, 0, ""}});
    RunDialog(false, [&](QDialog& d) {
        auto& dates = Control<QComboBox>(d, "eAbgangdatum");
        ASSERT_EQ(dates.count(), 2);
        EXPECT_EQ(dates.itemText(0), "31.07.2024");
        EXPECT_EQ(dates.itemText(1), "31.07.2023");
        EXPECT_EQ(dates.currentIndex(), -1);
        EXPECT_FALSE(Control<QComboBox>(d, "cbAbgangSchule").isEnabled());
        EXPECT_FALSE(Control<QPushButton>(d, "btExport").isEnabled());
        EXPECT_EQ(Control<QDateEdit>(d, "dtZugangsdatum").date(), QDate(2024, 3, 10));
    });
}

// Cole has a destination but leaves on another date. The school box stays at 0 entries only if it
// is filled from the pupils of the chosen date.
TEST_F(SchoolTransferTest, ADateWithoutDestinationSchoolLeavesTheSchoolBoxAndSaveDisabled) {
    StartWith({{"Abel", "4a", 4, kLeaving, ""}, {"Berg", "4b", 4, kLeaving, ""},
               {"Cole", "4a", 4, Day(2023, 7, 31), "Realschule Süd"}});
    RunDialog(false, [&](QDialog& d) {
        Pick(d, "eAbgangdatum", QStringLiteral("31.07.2024"));
        auto& schools = Control<QComboBox>(d, "cbAbgangSchule");
        EXPECT_EQ(schools.count(), 0);
        EXPECT_FALSE(schools.isEnabled());
        EXPECT_FALSE(Control<QPushButton>(d, "btExport").isEnabled());
        EXPECT_EQ(Control<QLabel>(d, "lbAnzAbgaenger").text(), "0 Schüler");
    });
}

// Five of the six leave on 31.07.2024: Abel, Berg and Dahl for Realschule Süd, Cole for Gymnasium
// Nord, Falk without a school. That gives two entries and counts of 3 and 1. Eck has the right
// school but the wrong date and must not make it 4.
TEST_F(SchoolTransferTest, ThreeLeaversToTheChosenSchoolAreCounted) {
    StartWith({{"Abel", "4a", 4, kLeaving, "Realschule Süd"},
               {"Berg", "4b", 4, kLeaving, "Realschule Süd"},
               {"Cole", "4a", 4, kLeaving, "Gymnasium Nord"},
               {"Dahl", "4b", 4, kLeaving, "Realschule Süd"},
               {"Eck", "4a", 4, Day(2023, 7, 31), "Realschule Süd"},
               {"Falk", "4a", 4, kLeaving, ""}});
    RunDialog(false, [&](QDialog& d) {
        Pick(d, "eAbgangdatum", QStringLiteral("31.07.2024"));
        auto& schools = Control<QComboBox>(d, "cbAbgangSchule");
        ASSERT_EQ(schools.count(), 2) << "each destination once, none empty";
        EXPECT_EQ(schools.itemText(0), "Gymnasium Nord");
        EXPECT_EQ(schools.itemText(1), "Realschule Süd");
        EXPECT_TRUE(schools.isEnabled());
        EXPECT_FALSE(Control<QPushButton>(d, "btExport").isEnabled());
        Pick(d, "cbAbgangSchule", QStringLiteral("Realschule Süd"));
        EXPECT_EQ(Control<QLabel>(d, "lbAnzAbgaenger").text(), "3 Schüler");
        EXPECT_TRUE(Control<QPushButton>(d, "btExport").isEnabled());
        Pick(d, "cbAbgangSchule", QStringLiteral("Gymnasium Nord"));
        EXPECT_EQ(Control<QLabel>(d, "lbAnzAbgaenger").text(), "1 Schüler");
        // Another date starts the choice of school again.
        Pick(d, "eAbgangdatum", QStringLiteral("31.07.2023"));
        // Only Eck left in 2023, so one school is offered. It is not chosen yet, so the count is 0
        // and not 1.
        EXPECT_EQ(schools.count(), 1);
        EXPECT_EQ(Control<QLabel>(d, "lbAnzAbgaenger").text(), "0 Schüler");
        EXPECT_FALSE(Control<QPushButton>(d, "btExport").isEnabled());
    });
    // The look-ups leave no memory table behind.
    kxdb::TKXDBQuery q;
    // The query uses the program's own session and database, where a table left by the dialog
    // would be found.
    q.SetSessionName(kx::QStringToCp1252(prog->SessionName));
    q.SetDatabaseName(kx::QStringToCp1252(prog->EngineDatabaseName));
    q.SetSQL("SELECT * FROM \"\\Memory\\TMP\"");
    EXPECT_ANY_THROW(q.Open());
}

// Only the first five match both date and school. Falk goes to another school, Gold has no leaving
// date and Hahn left a year earlier.
TEST_F(SchoolTransferTest, LeaversOfADateAndSchoolMoveWithTheirDocumentsAndBecomeNewcomers) {
    std::vector<Mover> movers;
    for (const char* name : {"Abel", "Berg", "Cole", "Dahl", "Eck"}) movers.push_back({name, "4a", 4, kLeaving, "Realschule Süd"});
    movers.push_back({"Falk", "4b", 4, kLeaving, "Gymnasium Nord"});
    movers.push_back({"Gold", "3a", 3, 0, ""});
    movers.push_back({"Hahn", "4b", 4, Day(2023, 7, 31), "Realschule Süd"});
    const std::vector<int> ids = StartWith(movers);
    // The three who stay behind get a document too, so the file's document list shows that only
    // the documents of the chosen pupils travel.
    for (std::size_t i = 0; i < ids.size(); ++i) WriteDocument(ids[i], "Zeugnis " + movers[i].name, "PDF" + movers[i].name);

    // The leaving school saves the file.
    const QString file = ExportFile(QStringLiteral("Abgaenger.qvsdat"));
    // The answers are all scripted before the dialog opens, because the click on btExport asks for
    // the file and shows its messages before it returns.
    ui.AnswerDialog([&](QDialog& d) {
          Pick(d, "eAbgangdatum", QStringLiteral("31.07.2024"));
          Pick(d, "cbAbgangSchule", QStringLiteral("Realschule Süd"));
          EXPECT_EQ(Control<QLabel>(d, "lbAnzAbgaenger").text(), "5 Schüler");
          Control<QPushButton>(d, "btExport").click();
          Control<QPushButton>(d, "btClose").click();
          // Passes on the result that btClose has set, where the other scripts return a fixed
          // Rejected, so Execute can report true.
          return d.result();
      })
        .AnswerSaveFile(file)
        .AnswerMessage(kx::mrOk, QStringLiteral("Fehlzeitenverwaltung"))
        .AnswerTaskDialog(kx::mrOk, QStringLiteral("Datenexport ausgeführt"));
    {
        kx::TfrmDatenaustauschSchulen dialog(*dm, Module());
        EXPECT_TRUE(dialog.Execute()) << "closed with OK";
    }
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_EQ(Sqlite(file, QStringLiteral("SELECT Name FROM Schueler ORDER BY Name")),
              "Abel\nBerg\nCole\nDahl\nEck");
    EXPECT_EQ(Sqlite(file, QStringLiteral("SELECT Bezeichnung FROM Dokumente ORDER BY Bezeichnung")),
              "Zeugnis Abel\nZeugnis Berg\nZeugnis Cole\nZeugnis Dahl\nZeugnis Eck");
    EXPECT_EQ(Module().FilterAbgangschule, "") << "the leaving filters hold for one export";

    // The receiving school takes them in with today as the entry date.
    ASSERT_TRUE(dm->CloseSchoolDatabase());
    // The receiving school starts with fresh tables, so the rows found in it later come from the
    // file.
    QDir().mkpath(SchoolFolder(QStringLiteral("Ziel")));
    kx::CreateSchoolTables(SchoolFolder(QStringLiteral("Ziel")));
    ASSERT_TRUE(Open(QStringLiteral("Ziel")));
    SetAdminPassword();
    ui.AnswerDialog([&](QDialog& d) {
          EXPECT_EQ(Control<QTabWidget>(d, "pgc").currentWidget(), &Control<QWidget>(d, "tbsEinlesen"));
          Control<QPushButton>(d, "btImport").click();
          return int(QDialog::Rejected);
      })
        .AnswerPassword(QStringLiteral("Rektor#1"))
        .AnswerOpenFile(file)
        .AnswerTaskDialog(kx::mrOk, QStringLiteral("Schülerdaten eingelesen"));
    {
        kx::TfrmDatenaustauschSchulen dialog(*dm, Module());
        dialog.ShowImportPage();
        EXPECT_FALSE(dialog.Execute());
    }
    EXPECT_EQ(ui.PendingAnswers(), 0u);

    kxdb::TKXDBTable t;
    Bind(t, "schueler", QStringLiteral("Ziel"));
    t.Open();
    std::vector<std::string> got;
    // Traced for Abel: class 4a and level 4 become class **5 and level 5, the entry date is
    // 10.03.2024, and the leaving date he was chosen by is empty.
    for (t.First(); !t.Eof(); t.Next())
        got.push_back(t.FieldByName("Name").AsString() + "|" + t.FieldByName("Klasse").AsString() + "|" +
                      t.FieldByName("Stufe").AsString() + "|" +
                      kxplatform::DateToText(t.FieldByName("Zugangdatum").AsDateTime()) + "|" +
                      (t.FieldByName("Abgangdatum").IsNull() ? "kein Abgang" : "Abgang"));
    EXPECT_EQ(got, (std::vector<std::string>{"Abel|**5|5|10.03.2024|kein Abgang", "Berg|**5|5|10.03.2024|kein Abgang",
                                             "Cole|**5|5|10.03.2024|kein Abgang", "Dahl|**5|5|10.03.2024|kein Abgang",
                                             "Eck|**5|5|10.03.2024|kein Abgang"}));
    // The class pick list knows the newcomers' class at once.
    EXPECT_TRUE(kx::KlassenList.contains(QStringLiteral("**5"))) << kx::KlassenList.join(",").toStdString();
}

// A cancelled password is answered like a wrong one. The checks then follow the steps behind the
// gate: no file dialog, no entry date handed to the module, and the pupil unchanged.
TEST_F(SchoolTransferTest, ARefusedGateOnTheImportPageDoesNothing) {
    StartWith({{"Abel", "4a", 4, 0, ""}});
    SetAdminPassword();
    ui.AnswerDialog([&](QDialog& d) {
          Control<QPushButton>(d, "btImport").click();
          return int(QDialog::Rejected);
      })
        .CancelPassword()
        .AnswerTaskDialog(kx::mrOk, QStringLiteral("Kennwort ungültig"));
    kx::TfrmDatenaustauschSchulen dialog(*dm, Module());
    dialog.ShowImportPage();
    dialog.Execute();
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::OpenFile).empty()) << "no file is asked for";
    EXPECT_EQ(Module().TransferZugangsdatum, 0);
    EXPECT_EQ(Rows({"Name", "Klasse"}), (std::vector<std::string>{"Abel|4a"}));
}

TEST_F(SchoolTransferTest, AReadOnlySchoolRefusesTheImportAfterTheGate) {
    StartWith({{"Abel", "4a", 4, 0, ""}});
    prog->ReadOnly = true;
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Die Datenbank ist schreibgeschützt. Veränderungen sind zur Zeit nicht möglich."));
    kx::TfrmDatenaustauschSchulen dialog(*dm, Module());
    // The handler is called directly, because a read-only school has no import page among its tabs
    // to click on.
    dialog.btImportClick();
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::OpenFile).empty());
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

TEST_F(SchoolTransferTest, ClosingMakesTheDataFolderCurrent) {
    StartWith({{"Abel", "4a", 4, 0, ""}});
    QDir::setCurrent(QDir::tempPath());
    RunDialog(false, [&](QDialog& d) { Control<QPushButton>(d, "btClose").click(); });
    // Canonical paths are compared because a folder reached through a symbolic link can be spelt
    // in two ways.
    EXPECT_EQ(QDir(QDir::currentPath()).canonicalPath(), QDir(prog->GetDataFolder()).canonicalPath());
}

}  // namespace frm_datenaustausch_schulen_test
}  // namespace
