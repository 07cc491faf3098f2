// The rules of the pupil table on a small school written by the test: the
// defaults of a new record, the tidying before it is written, the four
// calculated fields, the answers to engine errors (a duplicate key, a
// record locked by a second process, a record changed or deleted by another
// session) and the search by name, first name and date of birth.
#include <gtest/gtest.h>

#include <QString>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/helpers/dates.h"
#include "engine/base/datetime_text.h"
#include "engine/base/errors.h"
#include "engine/components/engine_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "platform/system/clock.h"
#include "platform/text/cp1252_codec.h"
#include "support_app/scripted_ui_services.h"
#include "records/school_db/pupil_events.h"
#include "records/school_db/school_tables.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

using kxdb::TKXDBTable;
using kxplatform::TDataSetState;
using kxplatform::TField;
using kxplatform::TFieldKind;
using kxplatform::TVariant;

namespace {
namespace pupil_events_test {

// Gives a date as a day number, the form in which the rules take dates: adding 1 means the next
// day, and 0 is used throughout these tests for no date.
double Day(int y, int m, int d) {
    double dt = 0;
    kxdb::TryEncodeDate(y, m, d, dt);
    return dt;
}

const double kToday = Day(2024, 3, 15);

// A scripted user who, when asked whether to try a locked record again,
// first has the other process let go of it.
class ReleasingUi : public kx::ScriptedUiServices {
public:
    // The base class picks the scripted answer first, and the lock is released before that answer
    // is returned. The caller retries as soon as it sees Yes, so a later release would let the
    // retry meet the same lock. Clearing holder makes the release happen once, and Ask() waits for
    // the reply, so the record is free by then.
    int MessageBox(const QString& text, const QString& caption, kx::UiIcon icon, unsigned buttons) override {
        const int answer = ScriptedUiServices::MessageBox(text, caption, icon, buttons);
        if (holder != nullptr && answer == kx::mrYes) {
            EXPECT_EQ(holder->Ask("release"), "OK");
            holder = nullptr;
        }
        return answer;
    }
    // Not owned. It stays null except in the test that sets it, and MessageBox clears it again, so
    // it does not outlive that test's local child process.
    kxtest::ChildProcess* holder = nullptr;
};

// One school folder with its tables and the pupil table opened the way the
// data module opens it: persistent fields for the columns, the four
// calculated fields and the pupil rules bound to its events.
class PupilEventsTest : public ::testing::Test {
protected:
    // The order matters: the tables must exist before one is opened, and the session must be
    // active under its name and know the table password before OpenPupilTable refers to it.
    // Finalizing the engine first drops sessions an earlier test may have left. The low retry
    // count and wait time let a locked record turn into an error quickly instead of holding up the
    // test.
    void SetUp() override {
        kxdb::FinalizeEngineComponents();
        kx::SetSchoolPasswords({});
        kx::CreateSchoolTables(QString::fromStdString(dir.path()));
        session = std::make_unique<kxdb::TKXDBSession>();
        session->SetSessionName("Session_1");
        session->SetActive(true);
        session->AddPassword(kx::SchoolPasswords().tablePassword);
        session->SetLockRetryCount(1);
        session->SetLockWaitTime(10);
        table = OpenPupilTable("Session_1");
    }
    // Tables go before the sessions they work through, and the engine is shut down last. The
    // second pair is empty in tests that open no other session, where reset() does nothing.
    void TearDown() override {
        table.reset();
        other.reset();
        otherSession.reset();
        session.reset();
        kxdb::FinalizeEngineComponents();
    }

    // Builds the table in the order a data set needs: column definitions, persistent fields,
    // calculated fields, handlers, then Open(). Once a data set has persistent fields it creates
    // no others by itself, so each column needs its own field here or FieldByName would not find
    // it. The handlers are bound before opening so that the first record shown already has its
    // calculated values.
    std::unique_ptr<TKXDBTable> OpenPupilTable(const std::string& sessionName) {
        auto t = std::make_unique<TKXDBTable>();
        t->SetSessionName(sessionName);
        t->SetDatabaseName(dir.path());
        t->SetTableName("schueler.dat");
        t->DataSetFieldDefs().Update();
        for (int i = 0; i < t->DataSetFieldDefs().Count(); ++i) t->DataSetFieldDefs()[i].CreateField(*t);
        for (const char* name : {"Status", "Schulbesuchsjahr"})
            t->Fields().Add<kxplatform::TStringField>(name, TFieldKind::fkCalculated)->SetSize(2);
        t->Fields().Add<kxplatform::TStringField>("NameVorname", TFieldKind::fkCalculated)->SetSize(80);
        t->Fields().Add<kxplatform::TIntegerField>("Alter", TFieldKind::fkCalculated);
        TKXDBTable* raw = t.get();
        // What was preset is kept in filled for the later BeforePost of the same record. The
        // handler reads defaults and klasse through this when it fires, so a test can change them
        // after the table is open and they count from the next new record.
        t->OnNewRecord = [this](kxplatform::TDataSet& d) { filled = kx::FillNewPupilDefaults(d, defaults, klasse); };
        // Tidying comes first, so that a class typed as " 4b " is already "4b" when grade and
        // school form are derived from it. The state check keeps the second step to new records;
        // without it, editing a saved pupil could refill a grade the user had emptied on purpose.
        t->BeforePost = [this](kxplatform::TDataSet& d) {
            kx::TidyPupilRecord(d);
            if (d.State() == TDataSetState::dsInsert) kx::FollowClassOfNewPupil(d, defaults, filled);
        };
        // Takes the reference date and today separately, since the fields do not all depend on the
        // same one. Both are read at each calculation: the first from the member a test may
        // change, the second from the clock that clockGuard installs.
        t->OnCalcFields = [this](kxplatform::TDataSet& d) {
            kx::CalculatePupilFields(d, referenceDate, kx::CurrentClock().Today());
        };
        t->OnPostError = [](kxplatform::TDataSet&, const std::exception& e, kxplatform::TDataAction& a) {
            a = kx::AnswerPupilPostError(e);
        };
        // The edit handler needs the table itself to bring its data up to date, hence the plain
        // pointer. It stays valid after the return, because moving the unique_ptr does not move
        // the table, and the handler lives no longer than the table that holds it. Capturing t by
        // reference would leave a dangling reference.
        t->OnEditError = [raw](kxplatform::TDataSet&, const std::exception& e, kxplatform::TDataAction& a) {
            a = kx::AnswerPupilEditError(*raw, e);
        };
        // A failed deletion gets the same answers as a failed edit, so AnswerPupilEditError must
        // suit both. Bind this after OnEditError, because the assignment copies the handler as it
        // is at that moment.
        t->OnDeleteError = t->OnEditError;
        t->Open();
        return t;
    }

    // Appends a pupil with the given values (engine bytes) and returns his ID.
    int AddPupil(const std::map<std::string, TVariant>& values) {
        // Append() fires the defaults first, so the given values replace them, and a field left
        // out keeps its default. The map hands the values over sorted by field name, not in the
        // order written in the test. The ID is read after Post(), when the record has been stored.
        table->Append();
        for (const auto& [name, value] : values) table->FieldByName(name).SetAsVariant(value);
        table->Post();
        return table->FieldByName("ID").AsInteger();
    }

    // On success the cursor stays on the pupil found, and Text() then reads from that record.
    // Tests assert the result, because otherwise the following checks would look at whichever
    // record happened to be current.
    bool GoTo(int id) { return table->Locate("ID", {TVariant(id)}, {}); }
    std::string Text(const char* name) { return table->FieldByName(name).AsString(); }

    // Members are destroyed in reverse order, so the folder goes last, after the tables in it are
    // closed. For the same reason each guard stands after the clock or user interface it installs
    // and is undone before that object disappears.
    kxtest::TempDir dir;
    kx::FixedClock clock{kToday};
    kx::ScopedClock clockGuard{clock};
    ReleasingUi ui;
    kx::ScopedUiServices uiGuard{ui};
    kx::NewPupilValues defaults;
    // Links the two halves of an insert: OnNewRecord writes it, and BeforePost passes it to
    // FollowClassOfNewPupil, which needs to know what was preset to tell it from what the user
    // entered.
    kx::ClassDefaults filled;
    QString klasse = QStringLiteral("3a");
    double referenceDate = kToday;
    std::unique_ptr<kxdb::TKXDBSession> session;
    std::unique_ptr<TKXDBTable> table;
    std::unique_ptr<kxdb::TKXDBSession> otherSession;
    std::unique_ptr<TKXDBTable> other;
};

// ---- new record ---------------------------------------------------------------------

TEST_F(PupilEventsTest, NewRecordReceivesTheDefaultsAndTheCurrentClass) {
    defaults.plz = QStringLiteral("12345");
    defaults.ort = QStringLiteral("Musterstadt");
    defaults.ortsteil = QStringLiteral("Süd");
    defaults.zugangdatum = Day(2023, 8, 1);
    table->Insert();
    struct Case {
        const char* field;
        const char* text;
    };
    // Both grades come from the class "3a", not from defaults. The literal for Ortsteil is split
    // because d is a hexadecimal digit: written in one piece, the escape would swallow it. The
    // texts are engine bytes in code page 1252, while defaults holds QStrings.
    const Case texts[] = {{"Staat", "D"},           {"Religion", "EV"},    {"Geschlecht", "M"},
                          {"Klasse", "3a"},         {"PLZ", "12345"},      {"Ort", "Musterstadt"},
                          {"Ortsteil", "S\xFC" "d"}, {"Abschluss", "---"}, {"AuF\xF6", "0"},
                          {"Relikurs", "--"},       {"ZugangStufe", "3"},  {"LMAZahlung", "100"},
                          {"Stufe", "3"}};
    for (const Case& c : texts) EXPECT_EQ(Text(c.field), c.text) << c.field;
    EXPECT_EQ(table->FieldByName("Zugangdatum").AsDateTime(), Day(2023, 8, 1));
    for (const char* flag : {"Kindergarten", "Vorklasse", "R\xFC" "ckstellung", "Fahrsch\xFC" "ler", "Aussiedler",
                             "Beurlaubt", "NV", "F4", "F5", "F6", "MVJ", "LMATeilnahme", "LMABezahlt",
                             "Nichtschwimmer", "Schulessen", "Ganztagsschule", "MIK", "MHBG"}) {
        // Null and false are checked separately, since an unset flag can also read as false and
        // would slip through the second check alone.
        const TField& f = table->FieldByName(flag);
        EXPECT_FALSE(f.IsNull()) << flag;
        EXPECT_FALSE(f.AsBoolean()) << flag;
    }
    // Filling in the defaults must not leave the controls switched off, or a form bound to the
    // table would stop following its records.
    EXPECT_FALSE(table->ControlsDisabled());
    // "--" shows until the record is saved, then it is stored empty.
    table->FieldByName("Name").SetAsString("Neu");
    table->Post();
    EXPECT_EQ(Text("Relikurs"), "");
    EXPECT_EQ(Text("Abschluss"), "---");
}

// The forms found in the class are looked at first, trimmed and without empty ones. One distinct
// form is the answer and two give none; the school's forms are used when the class yields nothing.
// So {"GS", " GS", ""} counts as the single form GS, and a class with only FÖ wins over a school
// listing only GS.
TEST(NewPupilSchoolForm, TheClassOrElseTheSchoolFixesTheForm) {
    const struct {
        QStringList school;
        QStringList inClass;
        const char* fixed;
    } cases[] = {
        {{"GS"}, {}, "GS"},                      // a new class at a school of one form
        {{"GS"}, {"GS", " GS", ""}, "GS"},       // empty forms do not count
        {{"HS", "RS"}, {}, ""},                  // a new class at a school of two forms
        {{"HS", "RS"}, {"RS", "RS"}, "RS"},      // the class's pupils agree
        {{"HS", "RS"}, {"HS", "RS"}, ""},        // a class of two forms
        {{"GS"}, {"FÖ"}, "FÖ"},                  // the class's own form first
        {{}, {"", ""}, ""},                      // nothing known
        {{"GS", " GS "}, {}, "GS"},              // the same form twice is one
    };
    for (const auto& c : cases)
        EXPECT_EQ(kx::SchulformFixedByClass(c.school, c.inClass), QString::fromUtf8(c.fixed))
            << c.school.join(',').toStdString() << " / " << c.inClass.join(',').toStdString();
}

TEST_F(PupilEventsTest, ANewPupilTakesGradeEntryGradeAndSchoolFormFromHerClass) {
    // Stands in for the lookup of a class's school form: names starting with 1 give HS, exactly
    // "3a" gives GS, and others such as "4b" or "Eingang" give none. The expected forms in the
    // table below follow from this.
    defaults.schulformOfClass = [](const QString& k) {
        return k.startsWith(u'1') ? QStringLiteral("HS") : k == u"3a" ? QStringLiteral("GS") : QString();
    };
    const struct {
        const char* current;     // the class of the pupil saved last
        const char* savedIn;     // the class typed before saving ("": kept)
        const char* stufe;       // "": none
        const char* schulform;
        const char* zugangStufe;
    } cases[] = {
        {"3a", "", "3", "GS", "3"},
        {"10b", "", "10", "HS", "10"},
        {"Eingang", "", "", "", "1"},  // no grade in the name: the school's entry grade
        {"", "3a", "3", "GS", "3"},    // no class before: the one typed
        {"3a", "10b", "10", "HS", "10"},
        {"3a", "4b", "4", "", "4"},         // 4b fixes no form: GS of 3a is taken back
        {"3a", "Eingang", "", "", "1"},
    };
    // In the row from 3a to 4b, Append() presets grade 3, form GS and entry grade 3. Saving under
    // 4b turns both grades into 4 and empties the form, because 4b has none of its own. Keeping GS
    // there would store a form that belongs to the class she was not saved in.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.current) + " -> " + c.savedIn);
        klasse = QString::fromUtf8(c.current);
        table->Append();
        EXPECT_EQ(Text("Klasse"), c.current);
        // With the class kept, the values must be there right after Append(), before anything is
        // saved. With another class typed in they are only checked after Post(), because the rule
        // that follows the class runs in BeforePost.
        if (*c.savedIn == '\0') {
            EXPECT_EQ(Text("Stufe"), c.stufe);
            EXPECT_EQ(Text("Schulform"), c.schulform);
            EXPECT_EQ(Text("ZugangStufe"), c.zugangStufe);
        } else {
            table->FieldByName("Klasse").SetAsString(c.savedIn);
        }
        table->FieldByName("Name").SetAsString("Neu");
        table->Post();
        const int id = table->FieldByName("ID").AsInteger();
        // Reopening makes the checks read what was stored instead of the record buffer. The ID is
        // fetched beforehand, since reopening loses the position in the table.
        table->Close();
        table->Open();
        ASSERT_TRUE(GoTo(id));
        EXPECT_EQ(Text("Stufe"), c.stufe);
        EXPECT_EQ(Text("Schulform"), c.schulform);
        EXPECT_EQ(Text("ZugangStufe"), c.zugangStufe);
    }
}

TEST_F(PupilEventsTest, WhatTheUserChoseForANewPupilStaysWhenHerClassChanges) {
    // Every class yields GS here, so if the rule overrode the user's FÖ, it would show up as GS.
    // The preset grade 3 and entry grade 3 come from the class "3a".
    defaults.schulformOfClass = [](const QString&) { return QStringLiteral("GS"); };
    table->Append();
    table->FieldByName("Stufe").SetAsInteger(2);
    table->FieldByName("Schulform").SetAsString("F\xD6");
    table->FieldByName("Klasse").SetAsString("4b");
    table->FieldByName("Name").SetAsString("Neu");
    // Grade 2 and form FÖ differ from the presets in filled and are kept. The entry grade was not
    // touched by the user, so it follows the new class from 3 to 4.
    table->Post();
    EXPECT_EQ(Text("Stufe"), "2");
    EXPECT_EQ(Text("Schulform"), "F\xD6");
    EXPECT_EQ(Text("ZugangStufe"), "4");
    // A pupil already saved keeps his empty grade and form when edited.
    table->Edit();
    table->FieldByName("Stufe").Clear();
    table->FieldByName("Schulform").SetAsString("");
    table->Post();
    EXPECT_TRUE(table->FieldByName("Stufe").IsNull());
    EXPECT_EQ(Text("Schulform"), "");
}

// ---- tidying before a record is written ---------------------------------------------

TEST_F(PupilEventsTest, SavingTidiesTextsCodesProfilesBusFieldsAndFlags) {
    struct Case {
        const char* field;
        TVariant input;
        bool busPupil;
        TVariant stored;  // Null: stored as null
    };
    // The third column sets the bus pupil flag, on which Linie and Haltestelle depend: " 7 " is
    // trimmed to "7" for a bus pupil, while "7" becomes null for anyone else. Only exactly two
    // dashes mean no choice, so "---" stays. Profile numbers of 0 or below become null, and 2 is
    // kept.
    const Case cases[] = {
        {"Klasse", TVariant(" 4b  "), false, TVariant("4b")},
        {"Schulform", TVariant("\tGS "), false, TVariant("GS")},
        {"EMail", TVariant("  a@b.de"), false, TVariant("a@b.de")},
        {"PLZ", TVariant("12345 "), false, TVariant("12345")},
        {"Strasse", TVariant("Weg 1  "), false, TVariant("Weg 1")},
        {"Telefon1", TVariant(" 0123"), false, TVariant("0123")},
        {"Staat", TVariant("--"), false, TVariant("")},
        {"Staat", TVariant("TR"), false, TVariant("TR")},
        {"Staat", TVariant("---"), false, TVariant("---")},
        {"Religion", TVariant("--"), false, TVariant("")},
        {"EB2Anrede", TVariant("--"), false, TVariant("")},
        {"Muttersprache", TVariant("--"), false, TVariant("")},
        {"Profil1", TVariant(0), false, TVariant::Null()},
        {"Profil2", TVariant(-3), false, TVariant::Null()},
        {"Profil1", TVariant(2), false, TVariant(2)},
        {"Linie", TVariant(" 7 "), true, TVariant("7")},
        {"Linie", TVariant("7"), false, TVariant::Null()},
        {"Haltestelle", TVariant("Markt"), false, TVariant::Null()},
        {"Haltestelle", TVariant("Markt "), true, TVariant("Markt")},
        {"Schulessen", TVariant::Null(), false, TVariant(false)},
        {"MIK", TVariant(true), false, TVariant(true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <" + c.input.AsString() + ">");
        // Goes through the whole path of a new record, so the field under test replaces its
        // default before tidying sees it. That is how a null Schulessen reaches BeforePost at all,
        // as the default would otherwise be false.
        const int id = AddPupil({{"Name", TVariant("Tidy")},
                                 {"Fahrsch\xFC" "ler", TVariant(c.busPupil)},
                                 {c.field, c.input}});
        // Read back from the table as written, not from the edit buffer.
        table->Close();
        table->Open();
        ASSERT_TRUE(GoTo(id));
        const TField& f = table->FieldByName(c.field);
        if (c.stored.IsNull()) {
            EXPECT_TRUE(f.IsNull()) << f.AsString();
        } else {
            // Comparing as text lets one check serve strings, numbers and flags alike. Null has
            // its own branch, because an expected null must not be satisfied by an empty text or a
            // zero.
            EXPECT_EQ(f.AsString(), c.stored.AsString());
        }
    }
}

TEST_F(PupilEventsTest, FlagsLeftNullByAnImportAreStoredFalse) {
    table->Append();
    // The defaults have already set these flags to false. Clearing them recreates the state an
    // import leaves behind, so the false found after Post() can only come from the tidying step.
    for (const char* flag : {"Nichtschwimmer", "Schulessen", "Ganztagsschule", "MIK", "MHBG"})
        table->FieldByName(flag).Clear();
    table->FieldByName("Name").SetAsString("Import");
    table->Post();
    for (const char* flag : {"Nichtschwimmer", "Schulessen", "Ganztagsschule", "MIK", "MHBG"}) {
        EXPECT_FALSE(table->FieldByName(flag).IsNull()) << flag;
        EXPECT_FALSE(table->FieldByName(flag).AsBoolean()) << flag;
    }
}

// ---- pick lists -----------------------------------------------------------------------

TEST(PupilPickLists, ValuesAreAddedOnceWhateverTheirCase) {
    // The list grows while the cases run, so their order matters: "2B" is refused because "2b" was
    // added just before, and the second empty value because of the first. "übergang" shows that
    // umlauts are also compared without regard to case.
    QStringList list{QStringLiteral("1a"), QStringLiteral("Übergang")};
    struct Case {
        const char* value;
        bool added;
    };
    const Case cases[] = {{"1A", false}, {"1a", false}, {"übergang", false}, {"2b", true},
                          {"2B", false}, {"", true},    {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(kx::AddPickListValue(list, QString::fromUtf8(c.value)), c.added) << c.value;
    // The first spelling entered is the one kept, new values go to the end, and the empty value
    // counts as an entry like others. QString() compares equal to the empty string that was added.
    EXPECT_EQ(list, (QStringList{QStringLiteral("1a"), QStringLiteral("Übergang"), QStringLiteral("2b"), QString()}));
}

// ---- calculated fields ------------------------------------------------------------

TEST(PupilStatus, LeavingAndEntryDatesAgainstTheReferenceDateAndToday) {
    const double ref = Day(2024, 3, 15);
    const double today = Day(2024, 3, 15);
    struct Case {
        double abgang, zugang, ref;
        const char* status;
    };
    // Leaving is measured against the reference date, with that day included: abgang equal to ref
    // gives AB, one day later gives a dot. Entry is measured against today, so moving ref by 100
    // days does not change ZU. Entry is also decided first: a leaving date of yesterday with an
    // entry tomorrow still gives ZU. Since ref and today are the same day here, only the rows that
    // shift ref can tell the two apart.
    const Case cases[] = {
        {0, Day(2020, 8, 1), ref, "."},                          // present
        {ref, Day(2020, 8, 1), ref, "AB"},                       // left on the reference date
        {ref + 1, Day(2020, 8, 1), ref, "."},                    // leaves a day later
        {ref - 30, Day(2020, 8, 1), ref, "AB"},                  // left before
        {ref - 30, Day(2020, 8, 1), ref - 31, "."},              // an earlier reference date
        {0, today + 1, ref, "ZU"},                               // enters tomorrow
        {0, today + 1, ref + 100, "ZU"},                         // also with a later reference date
        {ref - 1, today + 1, ref, "ZU"},                         // ZU wins over AB
        {0, today, ref, "."},                                    // enters today
    };
    for (const Case& c : cases)
        EXPECT_EQ(kx::PupilStatus(c.abgang, c.zugang, c.ref, today), QLatin1String(c.status))
            << c.abgang - ref << " " << c.zugang - today;
}

TEST(SchoolAttendanceYear, CountsSchoolYearsFromTheEnrolmentOnTheFirstAsOne) {
    struct Case {
        double einschul, today;
        const char* jahr;
    };
    // A school year runs from 1 August to 31 July, and the one containing the enrolment counts as
    // 1. From August 2021 to December 2024 that makes 2024 - 2021 + 1 = 4. A pupil enrolled in
    // February 2024 belongs to the year begun in 2023 and is still in year 1 that March. An
    // enrolment in the future gives 0, however far ahead, not a negative number, and a missing
    // date gives a star.
    const Case cases[] = {
        {Day(2024, 8, 1), Day(2024, 9, 10), "1"},    // a first-grader in his first autumn
        {Day(2024, 8, 1), Day(2024, 12, 18), "1"},
        {Day(2024, 8, 1), Day(2025, 7, 31), "1"},    // last day of the first school year
        {Day(2024, 8, 1), Day(2025, 8, 1), "2"},
        {Day(2021, 8, 1), Day(2024, 12, 18), "4"},   // a fourth-grader
        {Day(2024, 2, 5), Day(2024, 3, 1), "1"},     // enrolled in the second half-year
        {Day(2024, 8, 1), Day(2024, 7, 31), "0"},    // enrolment still to come
        {Day(2026, 8, 1), Day(2024, 7, 31), "0"},
        {0, Day(2024, 9, 10), "*"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kx::SchoolAttendanceYear(c.einschul, QStringLiteral("."), c.today), QLatin1String(c.jahr))
            << c.einschul << " " << c.today;
    // The status of a pupil who has left takes the place of the count, which for these dates would
    // be 5.
    EXPECT_EQ(kx::SchoolAttendanceYear(Day(2020, 8, 1), QStringLiteral("AB"), Day(2024, 9, 10)), QLatin1String("AB"));
}

TEST_F(PupilEventsTest, CalculatedFieldsOfStoredPupils) {
    // Set apart from today, 15 March 2024, so that the rows show which date a field uses. The
    // table is already open, which is fine because the handler reads this member anew at each
    // calculation.
    referenceDate = Day(2024, 2, 1);
    struct Case {
        const char* name;
        const char* vorname;
        TVariant abgang, zugang, geburt, einschul;
        const char* status;
        const char* nameVorname;
        TVariant alter;  // Null: no age
        const char* jahr;
    };
    // Meier turns 9 exactly today; measured at the reference date she would be 8, so age goes by
    // today. Lang left on 2 February, one day after the reference date, and still counts as
    // present although today is later. Kurz shows that the comma and space stay when the first
    // name is empty.
    const Case cases[] = {
        {"Meier", "Anna", TVariant::Null(), TVariant::Date(Day(2021, 8, 1)), TVariant::Date(Day(2015, 3, 15)),
         TVariant::Date(Day(2021, 8, 1)), ".", "Meier, Anna", TVariant(9), "3"},
        {"Kurz", "", TVariant::Date(Day(2024, 2, 1)), TVariant::Date(Day(2020, 8, 1)),
         TVariant::Date(Day(2014, 6, 1)), TVariant::Date(Day(2020, 8, 1)), "AB", "Kurz, ", TVariant(9), "AB"},
        {"Lang", "Ole", TVariant::Date(Day(2024, 2, 2)), TVariant::Date(Day(2020, 8, 1)), TVariant::Null(),
         TVariant::Null(), ".", "Lang, Ole", TVariant::Null(), "*"},
        {"Neu", "Ida", TVariant::Null(), TVariant::Date(kToday + 1), TVariant::Date(Day(2018, 1, 1)),
         TVariant::Date(Day(2024, 8, 1)), "ZU", "Neu, Ida", TVariant(6), "0"},
    };
    std::vector<int> ids;
    for (const Case& c : cases)
        ids.push_back(AddPupil({{"Name", TVariant(c.name)},
                                {"Vorname", TVariant(c.vorname)},
                                {"Abgangdatum", c.abgang},
                                {"Zugangdatum", c.zugang},
                                {"Geburtsdatum", c.geburt},
                                {"Einschuldatum", c.einschul}}));
    // The pupils are stored first and visited afterwards, so the calculated values come from
    // records the cursor returns to, not from the insert that has just ended.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(GoTo(ids[i]));
        EXPECT_EQ(Text("Status"), c.status);
        EXPECT_EQ(Text("NameVorname"), c.nameVorname);
        if (c.alter.IsNull()) EXPECT_TRUE(table->FieldByName("Alter").IsNull());
        else EXPECT_EQ(table->FieldByName("Alter").AsInteger(), c.alter.AsInteger());
        EXPECT_EQ(Text("Schulbesuchsjahr"), c.jahr);
    }
}

// ---- errors ---------------------------------------------------------------------------

TEST_F(PupilEventsTest, ADuplicateKeyKeepsTheInsertOpenWithItsValues) {
    const int id = AddPupil({{"Name", TVariant("Erster")}});
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Doppelter Eintrag in Schlüsselfeld!"));
    table->Append();
    table->FieldByName("ID").SetAsInteger(id);
    table->FieldByName("Name").SetAsString("Zweiter");
    // The handler has already shown its message, and EAbort is the silent exception: it stops the
    // caller without a second error box. The record must stay in insert mode with its values, so
    // that the user can correct it instead of typing it again.
    EXPECT_THROW(table->Post(), kxplatform::EAbort);
    EXPECT_EQ(table->State(), TDataSetState::dsInsert);
    EXPECT_EQ(Text("Name"), "Zweiter");
    const auto boxes = ui.CallsOf(kx::UiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Datenbankfehler: Doppelter Eintrag in Schlüsselfeld!\r"
                                            "Ein Datensatz mit diesem Eintrag ist bereits vorhanden.\r"
                                            "Bitte ändern Sie die Daten und speichern Sie erneut."));
    EXPECT_EQ(boxes[0].icon, kx::UiIcon::Error);
    // Corrected, the same insert is written.
    table->FieldByName("ID").Clear();
    table->Post();
    EXPECT_EQ(table->RecordCount(), 2);
    EXPECT_TRUE(ui.Failures().isEmpty());
}

TEST_F(PupilEventsTest, AnotherPostErrorShowsItsOwnTextAndKeepsTheEdit) {
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Name"));
    // The defaults fill many fields but not the name, so posting at once reaches an engine error
    // other than the duplicate key. Its own text must be shown, which is why the box is checked
    // for mentioning the field and for not speaking of a duplicate.
    table->Append();
    EXPECT_THROW(table->Post(), kxplatform::EAbort);  // the name is required
    EXPECT_EQ(table->State(), TDataSetState::dsInsert);
    ASSERT_EQ(ui.CallsOf(kx::UiCallKind::MessageBox).size(), 1u);
    EXPECT_FALSE(ui.CallsOf(kx::UiCallKind::MessageBox)[0].text.contains(QStringLiteral("Doppelter")));
    EXPECT_TRUE(ui.Failures().isEmpty());
}

TEST(PupilErrors, EditAndDeleteErrorsAskOrTellByTheirCode) {
    const QString record = QStringLiteral("Datenbankfehler:\rDer Datensatz ist zur Zeit gesperrt. "
                                          "Möchten Sie es erneut versuchen.");
    const QString locked = QStringLiteral("Datenbankfehler:\rDie Tabelle ist zur Zeit gesperrt. "
                                          "Möchten Sie es erneut versuchen.");
    const kxdb::EKXDBEngineError keyViolation(9729);
    const std::runtime_error plain("Platte voll");
    struct Row {
        // A pointer keeps the real type of the exception, which the answer depends on; storing a
        // std::exception by value would cut off the engine's code. The errors are declared before
        // the rows because the rows only refer to them.
        const std::exception* error;
        int answer;
        QString text;
        kx::UiIcon icon;
        unsigned buttons;
        kxplatform::TDataAction action;
    };
    const kxdb::EKXDBEngineError recordLocked(10258), tableLocked(10241);
    // The two lock errors are questions: a warning with Yes and No, where Yes means retry and No
    // means abort. Other errors offer no choice, only their own text with an error icon and OK,
    // and always end in daAbort. The engine's text is in code page 1252 and is converted before it
    // is shown.
    const Row rows[] = {
        {&recordLocked, kx::mrYes, record, kx::UiIcon::Warning, kx::ubYes | kx::ubNo, kxplatform::TDataAction::daRetry},
        {&recordLocked, kx::mrNo, record, kx::UiIcon::Warning, kx::ubYes | kx::ubNo, kxplatform::TDataAction::daAbort},
        {&tableLocked, kx::mrYes, locked, kx::UiIcon::Warning, kx::ubYes | kx::ubNo, kxplatform::TDataAction::daRetry},
        {&tableLocked, kx::mrNo, locked, kx::UiIcon::Warning, kx::ubYes | kx::ubNo, kxplatform::TDataAction::daAbort},
        {&keyViolation, kx::mrOk, kx::Cp1252ToQString(keyViolation.what()), kx::UiIcon::Error, kx::ubOk,
         kxplatform::TDataAction::daAbort},
        {&plain, kx::mrOk, QStringLiteral("Platte voll"), kx::UiIcon::Error, kx::ubOk,
         kxplatform::TDataAction::daAbort},
    };
    kxdb::TKXDBTable closed;  // these answers never touch the table
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text.toStdString());
        // A fresh user interface for each row keeps the answers and recorded calls apart, so
        // exactly one box is expected each time.
        kx::ScriptedUiServices ui;
        kx::ScopedUiServices guard(ui);
        ui.AnswerMessage(r.answer);
        EXPECT_EQ(kx::AnswerPupilEditError(closed, *r.error), r.action);
        const auto boxes = ui.CallsOf(kx::UiCallKind::MessageBox);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, r.text);
        EXPECT_EQ(boxes[0].icon, r.icon);
        EXPECT_EQ(boxes[0].buttons, r.buttons);
    }
}

TEST_F(PupilEventsTest, ARecordLockedByASecondProcessAsksAndSucceedsOnceReleased) {
    const int id = AddPupil({{"Name", TVariant("Gesperrt")}});
    // The other process reads the table from disk, so the new pupil has to be written out before
    // it can find and lock the record.
    table->FlushBuffers();
    kxtest::ChildProcess holder("pupillock_helper", {dir.path(), kx::SchoolPasswords().tablePassword});
    // Ask() returns only with the reply, so the lock is certainly held before the first Edit() is
    // tried. A separate process is used so that the lock comes from outside this program.
    ASSERT_EQ(holder.Ask("lock " + std::to_string(id)), "OK");

    // "No" gives up: the record stays as it was.
    ui.AnswerMessage(kx::mrNo, QStringLiteral("Der Datensatz ist zur Zeit gesperrt"));
    ASSERT_TRUE(GoTo(id));
    // Answering No gives daAbort, which surfaces as EAbort and leaves the table browsing. The lock
    // is still in place afterwards, since ui.holder has not been set yet.
    EXPECT_THROW(table->Edit(), kxplatform::EAbort);
    EXPECT_EQ(table->State(), TDataSetState::dsBrowse);

    // "Yes" after the other process let go: the edit goes through.
    ui.holder = &holder;
    ui.AnswerMessage(kx::mrYes, QStringLiteral("Der Datensatz ist zur Zeit gesperrt"));
    // The call runs into the lock once more; the scripted Yes makes ReleasingUi free the record,
    // and daRetry then repeats the attempt inside the same Edit(). That is why no exception
    // appears and the state is dsEdit at once.
    table->Edit();
    EXPECT_EQ(table->State(), TDataSetState::dsEdit);
    table->FieldByName("Vorname").SetAsString("Frei");
    table->Post();
    EXPECT_EQ(ui.CallsOf(kx::UiCallKind::MessageBox).size(), 2u);
    EXPECT_TRUE(ui.Failures().isEmpty());
    holder.SendLine("quit");
    EXPECT_EQ(holder.Wait(), 0);
}

TEST_F(PupilEventsTest, ARecordChangedElsewhereIsReloadedAndEdited) {
    const int id = AddPupil({{"Name", TVariant("Alt")}});
    ASSERT_TRUE(GoTo(id));
    // A second session under another name acts as a second user within this process, with its own
    // table and view of the data. Both are fixture members so that TearDown closes the table
    // before its session.
    otherSession = std::make_unique<kxdb::TKXDBSession>();
    otherSession->SetSessionName("Anderer");
    otherSession->SetActive(true);
    otherSession->AddPassword(kx::SchoolPasswords().tablePassword);
    other = std::make_unique<TKXDBTable>();
    other->SetSessionName("Anderer");
    other->SetDatabaseName(dir.path());
    other->SetTableName("schueler.dat");
    other->Open();
    ASSERT_TRUE(other->Locate("ID", {TVariant(id)}, {}));
    other->Edit();
    other->FieldByName("Name").SetAsString("Neu");
    // From here on the stored record is newer than the copy the first table holds, and its next
    // Edit() has to notice this.
    other->Post();

    ui.AnswerMessage(kx::mrOk, QStringLiteral("von einem anderen Benutzer geändert"));
    // The message offers only OK, since there is nothing to choose: the record is reloaded and the
    // edit tried again. Finding "Neu" shows that the user starts from the other session's values
    // and will not overwrite them with the old ones.
    table->Edit();
    EXPECT_EQ(table->State(), TDataSetState::dsEdit);
    EXPECT_EQ(Text("Name"), "Neu");
    // Ends the edit before TearDown closes the table, with nothing written.
    table->Cancel();
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("; ").toStdString();
}

TEST_F(PupilEventsTest, AfterAPupilWasDeletedElsewhereHisNeighbourIsNotDeletedInstead) {
    const int first = AddPupil({{"Name", TVariant("Bleibt")}});
    // The pupil to be deleted lies between two others, so the cursor has a neighbour on either
    // side that it could slip to once the record is gone.
    const int gone = AddPupil({{"Name", TVariant("Geht")}});
    const int last = AddPupil({{"Name", TVariant("Bleibt auch")}});
    ASSERT_TRUE(GoTo(gone));
    otherSession = std::make_unique<kxdb::TKXDBSession>();
    otherSession->SetSessionName("Anderer");
    otherSession->SetActive(true);
    otherSession->AddPassword(kx::SchoolPasswords().tablePassword);
    other = std::make_unique<TKXDBTable>();
    other->SetSessionName("Anderer");
    other->SetDatabaseName(dir.path());
    other->SetTableName("schueler.dat");
    other->Open();
    ASSERT_TRUE(other->Locate("ID", {TVariant(gone)}, {}));
    other->Delete();

    ui.AnswerMessage(kx::mrOk, QStringLiteral("Die Daten werden jetzt aktualisiert."));
    // This must end in an abort and not a retry. After the data is updated the cursor may stand on
    // another pupil, and repeating the deletion would remove that one. The count of two and both
    // neighbours being found confirm that nobody else was lost.
    EXPECT_THROW(table->Delete(), kxplatform::EAbort);
    table->Refresh();
    EXPECT_EQ(table->RecordCount(), 2);
    EXPECT_TRUE(GoTo(first));
    EXPECT_TRUE(GoTo(last));
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("; ").toStdString();
}

// ---- finding a pupil ------------------------------------------------------------------

TEST_F(PupilEventsTest, FindsAPupilByNameFirstNameAndBirthDate) {
    const double born = Day(2015, 5, 4);
    const int oneill = AddPupil({{"Name", TVariant("O'Neill")}, {"Vorname", TVariant("Sean")},
                                 {"Geburtsdatum", TVariant::Date(born)}});
    const int mueller = AddPupil({{"Name", TVariant("M\xFCller")}, {"Vorname", TVariant("J\xF6rg")},
                                  {"Geburtsdatum", TVariant::Date(born)}});
    // The search below is given a session name and a folder, not this open table, so the new
    // pupils must have been written out before it looks for them.
    table->FlushBuffers();
    struct Case {
        QString name, vorname;
        double born;
        int id;
    };
    // The three values must match together and in full: a birth date one day off or the shortened
    // "Se" gives -1, the result for no match. The last two names contain quotes and SQL conditions
    // that must be treated as part of a name. If the quotes ended the literal, a condition such as
    // 1=1 would match pupils who were not asked for.
    const Case cases[] = {
        {QStringLiteral("O'Neill"), QStringLiteral("Sean"), born, oneill},
        {QStringLiteral("Müller"), QStringLiteral("Jörg"), born, mueller},
        {QStringLiteral("O'Neill"), QStringLiteral("Sean"), born + 1, -1},
        {QStringLiteral("O'Neill"), QStringLiteral("Se"), born, -1},
        {QStringLiteral("x') OR (1=1) OR (Name='"), QStringLiteral("Sean"), born, -1},
        {QStringLiteral("O'Neill') OR ('a'='a"), QStringLiteral("Sean"), born, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kx::FindPupilID("Session_1", dir.path(), c.name, c.vorname, c.born), c.id) << c.name.toStdString();
}

TEST(PupilSearchSQL, QuotesEveryValue) {
    // 45000 is the day number of 15 March 2023, counted from 30 December 1899, and must appear as
    // year, month and day in quotes. Each quote inside a name is doubled, which is how SQL writes
    // a quote within a literal, so O'Neill becomes O''Neill.
    const auto lines = kx::FindPupilSQL(QStringLiteral("O'Neill"), QStringLiteral("D'Arcy"), 45000);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "SELECT ID FROM schueler");
    EXPECT_EQ(lines[1], "WHERE ((Name='O''Neill') AND (Vorname='D''Arcy') AND (Geburtsdatum='2023-03-15'))");
}

}  // namespace pupil_events_test
}  // namespace
