// Filling the current pupil from a record of the pupil table of a school
// folder written by the test: the columns reach their fields (telephone
// numbers joined, the care group, the bus flag with its umlaut, the pupil
// number of the 64-bit column), and a table that lacks a column or a closed
// dataset leave the pupil cleared.
#include "core/domain/qvschueler.h"

#include <gtest/gtest.h>

#include "core/domain/domain_unit.h"
#include "engine/components/engine_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "platform/dataset/db_variant.h"
#include "platform/system/clock.h"
#include "records/school_db/school_tables.h"
#include "support/temp_dir.h"

namespace kx {
namespace {
namespace qvschueler_record_test {

using kxplatform::TFieldType;
using kxplatform::TIndexOption;

double D(int y, int m, int d) { return kxplatform::EncodeDate(y, m, d); }

class PupilFromRecord : public ::testing::Test {
protected:
    void SetUp() override {
        kxdb::FinalizeEngineComponents();
        SetSchoolPasswords({});
        session = std::make_unique<kxdb::TKXDBSession>();
        session->SetSessionName("Briefe");
        session->SetActive(true);
        session->AddPassword(SchoolPasswords().tablePassword);
    }
    void TearDown() override {
        session.reset();
        kxdb::FinalizeEngineComponents();
    }

    void Bind(kxdb::TKXDBTable& t, const std::string& name) {
        t.SetSessionName("Briefe");
        t.SetDatabaseName(dir.path());
        t.SetTableName(name);
    }

    static void Set(kxdb::TKXDBTable& t, const char* column, const std::string& value) {
        t.FieldByName(column).SetAsString(value);
    }

    kxtest::TempDir dir;
    std::unique_ptr<kxdb::TKXDBSession> session;
    FixedClock clock{D(2024, 3, 15)};
    ScopedClock clockGuard{clock};
    DomainUnitScope domain;
};

TEST_F(PupilFromRecord, CopiesThePupilsColumns) {
    CreateSchoolTables(QString::fromStdString(dir.path()));
    kxdb::TKXDBTable t;
    Bind(t, "schueler");
    t.Open();
    t.Append();
    Set(t, "Name", "M\xFCller");
    Set(t, "Vorname", "Lea");
    Set(t, "Geschlecht", "W");
    t.FieldByName("MVJ").SetAsBoolean(true);
    t.FieldByName("SNR").SetAsLargeInt(4711);
    Set(t, "Schulform", "HS");
    t.FieldByName("Stufe").SetAsInteger(7);
    Set(t, "Klasse", "7b");
    Set(t, "Betreuungsgruppe", "G2");
    t.FieldByName("Geburtsdatum").SetAsDateTime(D(2010, 7, 5));
    Set(t, "Telefon1", "0511 1");
    Set(t, "Telefon3", "0170 3");
    Set(t, "SLE_TR", "RS");
    t.FieldByName("Einschuldatum").SetAsDateTime(D(2016, 8, 4));
    t.FieldByName("Zugangdatum").SetAsDateTime(D(2020, 8, 1));
    t.FieldByName("ZugangStufe").SetAsInteger(5);
    Set(t, "AG", "CHOR,THEATER");
    Set(t, "EB1Anrede", "Herr");
    Set(t, "EB1Name", "M\xFCller");
    Set(t, "EB1Telefon", "0511 2");
    Set(t, "EB1Telefon2", "0171 2");
    Set(t, "EB2Telefon2", "0172 9");
    Set(t, "Notfallhinweis", "Asthma");
    t.FieldByName("Fahrsch\xFCler").SetAsBoolean(true);
    t.FieldByName("Schulessen").SetAsBoolean(false);
    // Columns that only other writers copy into the pupil.
    Set(t, "Relikurs", "EV");
    t.FieldByName("Profil").SetAsInteger(3);
    t.Post();

    TQVSchueler p;
    p.Profil = 9;
    p.Relikurs = QStringLiteral("alt");
    ASSERT_TRUE(FillSchuelerFromRecord(p, t));
    EXPECT_GE(p.ID, 1);
    EXPECT_EQ(p.Name, QStringLiteral("Müller"));
    EXPECT_EQ(p.Vorname, "Lea");
    EXPECT_EQ(p.Geschlecht, "W");
    EXPECT_TRUE(p.MVJ);
    EXPECT_EQ(p.SNR, "4711");
    EXPECT_EQ(p.Schulform, "HS");
    EXPECT_EQ(p.Stufe, 7);
    EXPECT_EQ(p.Klasse, "7b");
    EXPECT_EQ(p.Gruppe, "G2");
    EXPECT_EQ(p.Geburtsdatum, D(2010, 7, 5));
    EXPECT_EQ(p.Telefon, "0511 1, 0170 3");
    EXPECT_EQ(p.SchulempfehlungTR, "RS");
    EXPECT_EQ(p.Einschuldatum, D(2016, 8, 4));
    EXPECT_EQ(p.Zugangdatum, D(2020, 8, 1));
    EXPECT_EQ(p.Zugangstufe, 5);
    EXPECT_EQ(p.Abgangdatum, 0);
    EXPECT_EQ(p.AG, "CHOR,THEATER");
    EXPECT_EQ(p.EB1Name, QStringLiteral("Müller"));
    EXPECT_EQ(p.EB1Telefon, "0511 2, 0171 2");
    EXPECT_EQ(p.EB2Telefon, "0172 9");
    EXPECT_TRUE(p.Fahrschueler);
    EXPECT_FALSE(p.Schulessen);
    EXPECT_EQ(p.Relikurs, "");  // emptied by Clear, not read from the record
    EXPECT_EQ(p.Profil, 9);     // kept by Clear, not read from the record

    // The merge fields of the letter then read the record's values.
    EXPECT_EQ(p.GetVariable(QStringLiteral("AnredeEB"), {}, QStringLiteral("\r\n")),
              QStringLiteral("Sehr geehrte Frau Müller"));
    EXPECT_EQ(p.GetVariable(QStringLiteral("ZInfo"), {}, {}), QStringLiteral("Fahrschüler • Asthma"));
    EXPECT_EQ(p.GetVariable(QStringLiteral("AG2"), {}, {}), "THEATER");

    // The program's current pupil is filled the same way.
    ASSERT_TRUE(FillSchuelerFromRecord(t));
    EXPECT_EQ(QVSchueler().SNR, "4711");
}

TEST_F(PupilFromRecord, MissingColumnOrClosedDatasetLeavesThePupilCleared) {
    {
        // A pupil table of an old program version, before any repair.
        kxdb::TKXDBTable old;
        Bind(old, "altschueler");
        old.FieldDefs().Add("ID", TFieldType::ftAutoInc);
        old.FieldDefs().Add("Name", TFieldType::ftString, 40);
        old.FieldDefs().Add("Vorname", TFieldType::ftString, 40);
        old.IndexDefs().Add("", "ID", {TIndexOption::ixPrimary, TIndexOption::ixUnique});
        old.SetExclusive(true);
        old.CreateTable(1031, 1, 10, false, "", "Sch\xFClerdaten", 4096, 512, 0);
        old.SetExclusive(false);
        old.Open();
        old.Append();
        old.FieldByName("Name").SetAsString("Berg");
        old.Post();

        TQVSchueler p;
        p.Name = QStringLiteral("Vorher");
        p.Geschlecht = QStringLiteral("W");
        EXPECT_FALSE(FillSchuelerFromRecord(p, old));
        EXPECT_EQ(p.ID, 0);
        EXPECT_TRUE(p.Name.isEmpty());
        EXPECT_EQ(p.Geschlecht, "M");
        EXPECT_EQ(p.Zugangdatum, D(2024, 3, 15));

        old.Close();
        p.Name = QStringLiteral("Vorher");
        EXPECT_FALSE(FillSchuelerFromRecord(p, old));
        EXPECT_TRUE(p.Name.isEmpty());
    }
    FreeQVSchueler();
    kxdb::TKXDBTable none;
    EXPECT_FALSE(FillSchuelerFromRecord(none));  // no current pupil: nothing to fill, no exception
}

}  // namespace qvschueler_record_test
}  // namespace
}  // namespace kx
