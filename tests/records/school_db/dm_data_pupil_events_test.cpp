// The pupil table of the data module with its handlers bound, on a small
// school written by the test: new pupils take the class saved last, saved
// values join the pick lists once whatever their case, deleting a pupil
// removes his absences and pupil-file entries (and nothing when the
// deletion is declined), a pending edit is saved when the table closes,
// and the search by name finds "O'Neill".
#include <gtest/gtest.h>

#include <QString>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/domain/qvschule.h"
#include "core/program/qvprog.h"
#include "core/seams/letter_services.h"
#include "engine/base/datetime_text.h"
#include "engine/components/engine_component.h"
#include "platform/system/clock.h"
#include "platform/text/sql_literal.h"
#include "support_app/scripted_ui_services.h"
#include "records/school_db/dm_data.h"
#include "records/school_db/pupil_file_entries.h"
#include "records/school_db/school_tables.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

using kxplatform::TDataSetState;
using kxplatform::TVariant;

namespace {
namespace dm_data_pupil_events_test {

// The result of TryEncodeDate is not looked at, so callers must pass dates that exist. The value
// counts in days: the status test adds 1 to reach tomorrow.
double Day(int y, int m, int d) {
    double dt = 0;
    kxdb::TryEncodeDate(y, m, d, dt);
    return dt;
}

// The letter services with the program's pupil-file deletions, each call
// written down.
class PupilFileInTable : public kx::PlaceholderLetterServices {
public:
    // The ID is noted before the call goes on, so a test can tell both that the deletion was asked
    // for and for which pupil. It needs entries to be set, which holds between SetUp and TearDown.
    void TQVAkte_DeletePupilEntries(int pupilId) override {
        deleted.push_back(pupilId);
        entries->TQVAkte_DeletePupilEntries(pupilId);
    }
    // Works on the data module that SetUp creates, so it is made after dm and must be reset before
    // dm goes.
    std::unique_ptr<kx::TPupilFileEntries> entries;
    std::vector<int> deleted;
};

// A scripted user who, asked whether to try a locked record again, first
// has the other process let go of it.
class ReleasingUi : public kx::ScriptedUiServices {
public:
    // The base class picks the scripted answer first; the lock is released before that answer is
    // returned. The caller that tries again on mrYes therefore finds the record free. Any other
    // answer leaves the lock in place.
    int MessageBox(const QString& text, const QString& caption, kx::UiIcon icon, unsigned buttons) override {
        const int answer = ScriptedUiServices::MessageBox(text, caption, icon, buttons);
        if (holder != nullptr && answer == kx::mrYes) {
            EXPECT_EQ(holder->Ask("release"), "OK");
            // Cleared so that a further mrYes does not send "release" a second time.
            holder = nullptr;
        }
        return answer;
    }
    // Not owned. While it is null, the class behaves like its base; a test sets it at the point
    // from which a "yes" shall free the record.
    kxtest::ChildProcess* holder = nullptr;
};

class DataModulePupilTest : public ::testing::Test {
protected:
    // Builds the school from nothing: tables first, then the program object, then the data module
    // that takes it, then the database opened on the directory. The pupil table can open once the
    // tables exist and the database is open.
    void SetUp() override {
        kxdb::FinalizeEngineComponents();
        kx::SetSchoolPasswords({});
        kx::CreateSchoolTables(QString::fromStdString(dir.path()));
        prog = std::make_unique<kx::TQVProg>();
        dm = std::make_unique<kx::TdmData>(prog.get());
        // Small values, so that the test with a locked record gets to its question without a long
        // wait.
        dm->Session.SetLockRetryCount(1);
        dm->Session.SetLockWaitTime(10);
        // Run and Count reach this database by the names "Session_1" and "Data"; a change here
        // must be made there too.
        dm->DataBase.SetSessionName("Session_1");
        dm->DataBase.SetDirectory(dir.path());
        dm->DataBase.Open();
        dm->tbDaten.Open();
        dm->Qy.SetDatabaseName("Data");
        dm->SignalSound = [this] { ++signalCount; };
        // Comes after dm because it takes a reference to it.
        letters.entries = std::make_unique<kx::TPupilFileEntries>(*dm);
        // These lists are globals that outlive a test. The tests compare whole lists, so an entry
        // left by an earlier test would break them.
        for (QStringList* list : {&kx::KlassenList, &kx::SchulformList, &kx::KlassenlehrerList, &kx::LinienList,
                                  &kx::HaltestellenList, &kx::BetreuungsgruppenList, &kx::ReligionenList,
                                  &kx::StaatenList, &kx::AerzteList, &kx::KrankenkassenList})
            list->clear();
        kx::CurrentKlasse.clear();
        kx::NewPupilDefaults = {};
        // Starts out equal to today, 15 March 2024 on the fixed clock; the status test moves it
        // away from today.
        kx::ReferenceDate = clock.Today();
    }
    // Takes things down in the reverse of the order of SetUp: the entries refer to dm, and dm was
    // given prog. The class saved last is a global too and is cleared for the next test.
    void TearDown() override {
        letters.entries.reset();
        dm.reset();
        prog.reset();
        kxdb::FinalizeEngineComponents();
        kx::CurrentKlasse.clear();
    }

    kxdb::TKXDBTable& T() { return dm->tbDaten; }

    // Append fills in the defaults of a new record, then the given values replace them. The map
    // hands over its fields sorted by name, not in the order written in the test, so "Klasse" is
    // set before "Name". The ID is read after Post, from the record the table then stands on.
    int AddPupil(const std::map<std::string, TVariant>& values) {
        T().Append();
        for (const auto& [name, value] : values) T().FieldByName(name).SetAsVariant(value);
        T().Post();
        return T().FieldByName("ID").AsInteger();
    }

    // Uses a query of its own, so the position and state of the pupil table are not touched by the
    // statement.
    void Run(const std::string& sql) {
        kxdb::TKXDBQuery q;
        q.SetSessionName("Session_1");
        q.SetDatabaseName("Data");
        q.SetSQL(sql);
        q.ExecSQL();
    }

    // The statement must name its result column N, as in "SELECT COUNT(*) AS N".
    int Count(const std::string& sql) {
        kxdb::TKXDBQuery q;
        q.SetSessionName("Session_1");
        q.SetDatabaseName("Data");
        q.SetSQL(sql);
        q.Open();
        const int n = q.FieldByName("N").AsInteger();
        q.Close();
        return n;
    }

    void AddAbsence(int pupilId, double day) {
        Run("INSERT INTO fehlzeiten (SchuelerID, Datum, FTG_E) VALUES (" + std::to_string(pupilId) + ", " +
            kx::SQLDate(day) + ", 1)");
    }
    void AddDocument(int pupilId, const std::string& title) {
        Run("INSERT INTO dokumente (SID, Bezeichnung) VALUES (" + std::to_string(pupilId) + ", " +
            kx::QuotedSQL(std::string_view(title)) + ")");
    }
    int Absences(int pupilId) {
        return Count("SELECT COUNT(*) AS N FROM fehlzeiten WHERE SchuelerID=" + std::to_string(pupilId));
    }
    // Documents refer to their pupil by SID, absences by SchuelerID.
    int Documents(int pupilId) {
        return Count("SELECT COUNT(*) AS N FROM dokumente WHERE SID=" + std::to_string(pupilId));
    }

    // Members are destroyed from last to first. The directory stands at the top so that it
    // outlasts whatever still holds files in it, and clock, ui and letters stand before the
    // members that refer to them.
    kxtest::TempDir dir;
    kx::FixedClock clock{Day(2024, 3, 15)};
    kx::ScopedClock clockGuard{clock};
    ReleasingUi ui;
    kx::ScopedUiServices uiGuard{ui};
    PupilFileInTable letters;
    std::unique_ptr<kx::TQVProg> prog;
    std::unique_ptr<kx::TdmData> dm;
    int signalCount = 0;

private:
    // Installs letters while the fixture is being constructed and keeps the services found there.
    // It must stay below letters, which has to exist by then.
    kx::LetterServices* previousLetters_ = kx::SetLetterServices(&letters);

public:
    // Runs before the members are destroyed, so the program's pointer is put back while letters
    // still exists.
    ~DataModulePupilTest() override { kx::SetLetterServices(previousLetters_); }
};

// ---- a new record -----------------------------------------------------------------

TEST_F(DataModulePupilTest, ANewPupilTakesTheSchoolsDefaults) {
    // Set before Append, because the handler of the new record copies the defaults at that moment.
    kx::NewPupilDefaults.PLZ = QStringLiteral("54321");
    kx::NewPupilDefaults.Ort = QStringLiteral("Bergdorf");
    kx::NewPupilDefaults.Ortsteil = QStringLiteral("Oberau");
    kx::NewPupilDefaults.Religion = QStringLiteral("RK");
    kx::NewPupilDefaults.Schulform = QStringLiteral("GS");
    kx::NewPupilDefaults.ZugangStufe = 2;
    kx::NewPupilDefaults.Zugangdatum = Day(2024, 3, 1);
    kx::CurrentKlasse = QStringLiteral("2a");
    T().Append();
    // "Staat" is not among the values set above: a new record brings "D" by itself.
    const std::map<std::string, std::string> expected = {
        {"PLZ", "54321"},   {"Ort", "Bergdorf"},  {"Ortsteil", "Oberau"}, {"Religion", "RK"},
        {"Schulform", "GS"}, {"ZugangStufe", "2"}, {"Klasse", "2a"},       {"Staat", "D"}};
    for (const auto& [field, text] : expected) EXPECT_EQ(T().FieldByName(field).AsString(), text) << field;
    EXPECT_EQ(T().FieldByName("Zugangdatum").AsDateTime(), Day(2024, 3, 1));
    // The record was looked at but not posted, so it is dropped.
    T().Cancel();
}

// A class fixes a school form if its present pupils agree on one. 7a has two with RS and gives RS;
// 8a has HS and RS and gives nothing. In 9a, E with HS left in 2023 and does not count, so G's RS
// decides. With a single form in the school, that form is the answer even for a class without
// pupils.
TEST_F(DataModulePupilTest, ANewPupilTakesTheGradeAndTheSchoolFormHerClassFixes) {
    kx::CreateQVSchule();
    // Two forms, so that the pupils of a class have to decide between them.
    kx::QVSchule().Schulformen = {QStringLiteral("HS"), QStringLiteral("RS")};
    AddPupil({{"Name", TVariant("A")}, {"Klasse", TVariant("7a")}, {"Schulform", TVariant("RS")},
              {"Zugangdatum", TVariant::Date(Day(2020, 8, 1))}});
    AddPupil({{"Name", TVariant("B")}, {"Klasse", TVariant("7a")}, {"Schulform", TVariant("RS")}});
    AddPupil({{"Name", TVariant("C")}, {"Klasse", TVariant("8a")}, {"Schulform", TVariant("HS")}});
    AddPupil({{"Name", TVariant("D")}, {"Klasse", TVariant("8a")}, {"Schulform", TVariant("RS")}});
    // Pupils who have left or not yet come do not decide.
    AddPupil({{"Name", TVariant("E")}, {"Klasse", TVariant("9a")}, {"Schulform", TVariant("HS")},
              {"Abgangdatum", TVariant::Date(Day(2023, 7, 31))}});
    AddPupil({{"Name", TVariant("F")}, {"Klasse", TVariant("9a")}, {"Schulform", TVariant("RS")},
              {"Zugangdatum", TVariant::Date(Day(2024, 8, 1))}});
    AddPupil({{"Name", TVariant("G")}, {"Klasse", TVariant("9a")}, {"Schulform", TVariant("RS")}});
    EXPECT_EQ(dm->SchulformOfClass(QStringLiteral("7a")), QStringLiteral("RS"));
    EXPECT_EQ(dm->SchulformOfClass(QStringLiteral("8a")), QString());
    EXPECT_EQ(dm->SchulformOfClass(QStringLiteral("9a")), QStringLiteral("RS"));
    EXPECT_EQ(dm->SchulformOfClass(QStringLiteral("O'Neill")), QString());  // a quote in the class name
    kx::QVSchule().Schulformen = {QStringLiteral("GS")};
    EXPECT_EQ(dm->SchulformOfClass(QStringLiteral("1a")), QStringLiteral("GS"));  // a class without pupils

    // Through the pupil table: the class saved last, or the one typed.
    kx::QVSchule().Schulformen = {QStringLiteral("HS"), QStringLiteral("RS")};
    // Set by hand, since the pupils saved above left 9a as the class saved last.
    kx::CurrentKlasse = QStringLiteral("7a");
    T().Append();
    EXPECT_EQ(T().FieldByName("Stufe").AsString(), "7");
    EXPECT_EQ(T().FieldByName("Schulform").AsString(), "RS");
    EXPECT_EQ(T().FieldByName("ZugangStufe").AsString(), "7");
    // Typed with blanks around it: Post trims the class and works out grade, school form and entry
    // grade anew, so the 7 filled in by Append gives way to 9.
    T().FieldByName("Klasse").SetAsString(" 9a ");
    T().FieldByName("Name").SetAsString("Neu");
    T().Post();
    EXPECT_EQ(T().FieldByName("Klasse").AsString(), "9a");
    EXPECT_EQ(T().FieldByName("Stufe").AsString(), "9");
    EXPECT_EQ(T().FieldByName("Schulform").AsString(), "RS");
    EXPECT_EQ(T().FieldByName("ZugangStufe").AsString(), "9");
    // The school object is global, so it is freed here and does not reach the next test.
    kx::FreeQVSchule();
}

// ---- after a record is written ----------------------------------------------------

TEST_F(DataModulePupilTest, ANewClassJoinsTheClassListOnceWhateverItsCase) {
    kx::KlassenList = {QStringLiteral("1a")};
    struct Case {
        const char* klasse;
        QStringList list;
    };
    // The cases build on each other, since the list is not reset between them. "2b" is added; "2B"
    // and " 2b " then count as the same class, and "1A" matches the "1a" already there. The
    // spelling that came first stays.
    const Case cases[] = {
        {"2b", {"1a", "2b"}},
        {"2B", {"1a", "2b"}},
        {" 2b ", {"1a", "2b"}},
        {"1A", {"1a", "2b"}},
        {"3c", {"1a", "2b", "3c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.klasse);
        AddPupil({{"Name", TVariant("Klassentest")}, {"Klasse", TVariant(c.klasse)}});
        EXPECT_EQ(kx::KlassenList, c.list);
    }
    // The class saved last is the class of the next new pupil.
    EXPECT_EQ(kx::CurrentKlasse, QStringLiteral("3c"));
    T().Append();
    EXPECT_EQ(T().FieldByName("Klasse").AsString(), "3c");
    T().Cancel();
}

// New entries go to the end of a list, and a value differing only in case, such as "frau berg",
// adds nothing. An empty value is an entry like others and also joins just once.
TEST_F(DataModulePupilTest, SavedValuesJoinTheirPickListsAndAnEmptyValueOnce) {
    AddPupil({{"Name", TVariant("A")},
              {"Klassenlehrer", TVariant("Frau Berg")},
              {"Krankenkasse", TVariant("AOK")},
              {"Religion", TVariant("RK")}});
    AddPupil({{"Name", TVariant("B")},
              {"Klassenlehrer", TVariant("frau berg")},
              {"Krankenkasse", TVariant("BKK")},
              {"Religion", TVariant("--")}});
    EXPECT_EQ(kx::KlassenlehrerList, QStringList{QStringLiteral("Frau Berg")});
    EXPECT_EQ(kx::KrankenkassenList, (QStringList{QStringLiteral("AOK"), QStringLiteral("BKK")}));
    // "--" was stored empty before the list saw it.
    EXPECT_EQ(kx::ReligionenList, (QStringList{QStringLiteral("RK"), QString()}));
    // Neither pupil has a doctor: one empty entry.
    EXPECT_EQ(kx::AerzteList, QStringList{QString()});
    // New records bring "D" and "EV".
    EXPECT_EQ(kx::StaatenList, QStringList{QStringLiteral("D")});
}

// ---- deleting a pupil -------------------------------------------------------------

TEST_F(DataModulePupilTest, DeletingAPupilRemovesHisAbsencesAndDocumentsOnly) {
    const int gone = AddPupil({{"Name", TVariant("Geht")}});
    const int stays = AddPupil({{"Name", TVariant("Bleibt")}});
    AddAbsence(gone, Day(2024, 1, 10));
    AddAbsence(gone, Day(2024, 1, 11));
    // Falls on the same day as one of the other pupil's absences, so a deletion that went by date
    // instead of pupil would be noticed.
    AddAbsence(stays, Day(2024, 1, 10));
    AddDocument(gone, "Zeugnis");
    AddDocument(stays, "Notiz");
    // Delete acts on the current record, and the table still stands on the pupil added last, who
    // is to stay.
    ASSERT_TRUE(T().Locate("ID", {TVariant(gone)}, {}));
    T().Delete();
    EXPECT_FALSE(T().Locate("ID", {TVariant(gone)}, {}));
    EXPECT_EQ(Absences(gone), 0);
    EXPECT_EQ(Documents(gone), 0);
    EXPECT_EQ(Absences(stays), 1);
    EXPECT_EQ(Documents(stays), 1);
    EXPECT_EQ(letters.deleted, std::vector<int>{gone});
    EXPECT_EQ(signalCount, 1);
    // A record that nobody holds is deleted without a question from the data module.
    EXPECT_TRUE(ui.Calls().empty());
}

// The lock is held by a second process. The first attempt is answered "no" and must leave pupil,
// absence and document alone; the second is answered "yes" and must go through.
TEST_F(DataModulePupilTest, ADeclinedDeletionOfALockedPupilKeepsHisEntries) {
    const int id = AddPupil({{"Name", TVariant("Gesperrt")}});
    AddAbsence(id, Day(2024, 1, 10));
    AddDocument(id, "Zeugnis");
    // Writes the new pupil out, so that the other process can find and lock him.
    T().FlushBuffers();
    // The helper opens the same tables, so it needs the directory and the table password.
    kxtest::ChildProcess holder("pupillock_helper", {dir.path(), kx::SchoolPasswords().tablePassword});
    ASSERT_EQ(holder.Ask("lock " + std::to_string(id)), "OK");
    ASSERT_TRUE(T().Locate("ID", {TVariant(id)}, {}));

    // The answer must be waiting before Delete, which asks during the call.
    ui.AnswerMessage(kx::mrNo, QStringLiteral("Der Datensatz ist zur Zeit gesperrt"));
    EXPECT_THROW(T().Delete(), kxplatform::EAbort);
    EXPECT_TRUE(T().Locate("ID", {TVariant(id)}, {}));
    EXPECT_EQ(Absences(id), 1);
    EXPECT_EQ(Documents(id), 1);
    // The pupil-file deletion was not even called: the question about the lock comes before his
    // entries are removed.
    EXPECT_TRUE(letters.deleted.empty());

    // Asked again, the user has the lock released and tries once more.
    ui.holder = &holder;
    ui.AnswerMessage(kx::mrYes, QStringLiteral("Der Datensatz ist zur Zeit gesperrt"));
    T().Delete();
    EXPECT_FALSE(T().Locate("ID", {TVariant(id)}, {}));
    EXPECT_EQ(Absences(id), 0);
    EXPECT_EQ(Documents(id), 0);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("; ").toStdString();
    holder.SendLine("quit");
    EXPECT_EQ(holder.Wait(), 0);
}

// Absences that cannot be read could not be deleted with their pupil: the
// pupil stays, with a message that says why, and nothing is left behind.
TEST_F(DataModulePupilTest, APupilWhoseAbsencesCannotBeReadIsNotDeleted) {
    const int id = AddPupil({{"Name", TVariant("Bleibt")}});
    AddAbsence(id, Day(2024, 1, 10));
    AddAbsence(id, Day(2024, 1, 11));
    AddDocument(id, "Zeugnis");
    // The file is copied and overwritten from outside, so what has been buffered must be in it
    // first.
    T().FlushBuffers();
    const std::string file = dir.path() + "/fehlzeiten.dat";
    const std::string whole = kxtest::ReadFileBytes(file);
    std::string damaged = whole;
    // Zeroes the first 512 bytes and keeps the length; the rest of the file, and the copy in
    // whole, stay as they were. The file must hold at least that many bytes.
    std::fill(damaged.begin(), damaged.begin() + 512, '\0');
    kxtest::WriteFileBytes(file, damaged);
    ASSERT_TRUE(T().Locate("ID", {TVariant(id)}, {}));

    ui.AnswerMessage(kx::mrOk, QStringLiteral("Der Schüler wird nicht gelöscht"));
    EXPECT_THROW(T().Delete(), kxplatform::EAbort);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("; ").toStdString();
    // Besides the refusal, the message has to point the user to the repair function.
    EXPECT_TRUE(ui.Calls().back().text.contains(QStringLiteral("Reparaturfunktion")));
    EXPECT_TRUE(T().Locate("ID", {TVariant(id)}, {}));
    EXPECT_TRUE(letters.deleted.empty());
    // Byte for byte the damaged file: the refused deletion wrote nothing to it.
    EXPECT_EQ(kxtest::ReadFileBytes(file), damaged);
    // Mended, the table still holds his absences, and he can go with them.
    kxtest::WriteFileBytes(file, whole);
    EXPECT_EQ(Absences(id), 2);
    // Works on the right record because the Locate above put the table back on this pupil.
    T().Delete();
    EXPECT_FALSE(T().Locate("ID", {TVariant(id)}, {}));
    EXPECT_EQ(Absences(id), 0);
}

// A filter that matches nobody leaves no current record to delete. The handler is called directly,
// so the test sees its own reaction: it raises EAbort, with no message, no signal and no entries
// removed.
TEST_F(DataModulePupilTest, DeletingInAnEmptyFilteredTableStopsSilently) {
    AddPupil({{"Name", TVariant("Da")}});
    T().SetFilter("Name='Niemand'");
    T().SetFiltered(true);
    ASSERT_TRUE(T().IsEmpty());
    EXPECT_THROW(dm->tbDatenBeforeDelete(T()), kxplatform::EAbort);
    EXPECT_TRUE(letters.deleted.empty());
    EXPECT_EQ(signalCount, 0);
    EXPECT_TRUE(ui.Calls().empty());
}

// ---- closing, calculating, finding ------------------------------------------------

TEST_F(DataModulePupilTest, ClosingTheTableSavesAPendingEdit) {
    const int id = AddPupil({{"Name", TVariant("Offen")}});
    T().Edit();
    T().FieldByName("Vorname").SetAsString("Gespeichert");
    // Closed without Post. Reading the record back after reopening shows that the change was
    // stored and was not just left in the edit buffer.
    T().Close();
    T().Open();
    ASSERT_TRUE(T().Locate("ID", {TVariant(id)}, {}));
    EXPECT_EQ(T().FieldByName("Vorname").AsString(), "Gespeichert");
}

// Leaving is measured against the reference date, entering against today. With 1 February as
// reference, a pupil leaving that very day is "AB", one leaving on 2 February is still ".". One
// entering on 16 March, the day after today, is "ZU".
TEST_F(DataModulePupilTest, StatusFollowsTheReferenceDateAndToday) {
    const double today = clock.Today();
    kx::ReferenceDate = Day(2024, 2, 1);
    struct Case {
        TVariant abgang, zugang;
        const char* status;
    };
    const Case cases[] = {
        {TVariant::Date(Day(2024, 2, 1)), TVariant::Date(Day(2020, 8, 1)), "AB"},
        {TVariant::Date(Day(2024, 2, 2)), TVariant::Date(Day(2020, 8, 1)), "."},
        {TVariant::Null(), TVariant::Date(today + 1), "ZU"},
    };
    std::vector<int> ids;
    for (const Case& c : cases)
        ids.push_back(AddPupil({{"Name", TVariant("S")}, {"Abgangdatum", c.abgang}, {"Zugangdatum", c.zugang}}));
    // ids and cases run in step: the pupil at i was made from the case at i.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ASSERT_TRUE(T().Locate("ID", {TVariant(ids[i])}, {}));
        EXPECT_EQ(T().FieldByName("Status").AsString(), cases[i].status) << i;
    }
    // A later reference date turns the first two into former pupils; the
    // pupil entering tomorrow stays "ZU".
    kx::ReferenceDate = Day(2024, 6, 1);
    // The status has to be worked out anew for the changed reference date; the records themselves
    // were not edited.
    T().Refresh();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ASSERT_TRUE(T().Locate("ID", {TVariant(ids[i])}, {}));
        // The third pupil enters on 16 March, before the new reference date of 1 June, and is "ZU"
        // all the same, because today is still 15 March.
        EXPECT_EQ(T().FieldByName("Status").AsString(), i < 2 ? "AB" : "ZU") << i;
    }
}

TEST_F(DataModulePupilTest, FindSchuelerIDFindsONeill) {
    const double born = Day(2016, 2, 29);
    const int id = AddPupil({{"Name", TVariant("O'Neill")}, {"Vorname", TVariant("Sean")},
                             {"Geburtsdatum", TVariant::Date(born)}});
    T().FlushBuffers();
    EXPECT_EQ(dm->FindSchuelerID(QStringLiteral("O'Neill"), QStringLiteral("Sean"), born), id);
    // The name must match in full: one letter less finds nobody, and -1 says so.
    EXPECT_EQ(dm->FindSchuelerID(QStringLiteral("O'Neil"), QStringLiteral("Sean"), born), -1);
    // The quotes count as part of the name. Read as SQL, the condition '1'='1' would hold and
    // could bring up Sean's record instead of -1.
    EXPECT_EQ(dm->FindSchuelerID(QStringLiteral("x' OR '1'='1"), QStringLiteral("Sean"), born), -1);
}

}  // namespace dm_data_pupil_events_test
}  // namespace
