// The exchange file's columns against the school table, and the sample
// school through an exchange file: into a new school (every column the file
// carries comes back) and into itself (the found pupils keep everything).
#include <gtest/gtest.h>

#include <QDir>
#include <map>
#include <set>

#include "core/seams/exchange_services.h"
#include "exchange/exchange_file/exchange_fixture.h"
#include "records/school_db/sample_school.h"
#include "records/school_db/school_tables.h"

using kxtest::Day;
using kxtest::ExchangeFileTest;

namespace {
namespace exchange_roundtrip_test {

using PupilRows = std::map<std::string, std::map<std::string, std::string>>;

class ExchangeRoundTripTest : public ExchangeFileTest {
protected:
    // Every column of every pupil of the school, by "Name|Vorname|Geburtsdatum".
    PupilRows AllPupils(const QString& school) {
        kxdb::TKXDBTable t;
        Bind(t, "schueler", school);
        t.Open();
        PupilRows out;
        for (t.First(); !t.Eof(); t.Next()) {
            std::map<std::string, std::string> row;
            for (int i = 0; i < t.Fields().Count(); ++i) {
                const kxplatform::TField& f = t.Fields()[i];
                row[f.FieldName()] = f.IsNull() ? std::string("NULL") : f.AsString();
            }
            out[row["Name"] + "|" + row["Vorname"] + "|" + row["Geburtsdatum"]] = row;
        }
        return out;
    }

    // The columns whose value differs for any pupil of both lists.
    static std::set<std::string> Differing(const PupilRows& a, const PupilRows& b) {
        std::set<std::string> out;
        for (const auto& [key, row] : a) {
            const auto other = b.find(key);
            if (other == b.end()) {
                out.insert("(missing pupil) " + key);
                continue;
            }
            for (const auto& [column, value] : row)
                if (other->second.at(column) != value) out.insert(column);
        }
        return out;
    }

    void Reopen(const QString& school) {
        kx::Exchange().FreeTdmQVSDatenaustausch();
        ASSERT_TRUE(Open(school));
        kx::Exchange().CreateTdmQVSDatenaustausch(prog->SessionName, prog->EngineDatabaseName);
    }

};

TEST_F(ExchangeRoundTripTest, EveryColumnNamedOnEitherSideExistsInTheSchoolTable) {
    Start({});
    kxdb::TKXDBTable t;
    Bind(t, "schueler");
    t.Open();
    for (const kx::ExchangeColumn& c : kx::ExchangeColumns(kx::ExchangeTable::Schueler)) {
        if (*c.source == '\0') continue;
        EXPECT_NE(t.FindField(c.source), nullptr) << "export source " << c.source << " of " << c.name;
    }
    std::set<std::string> fileColumns;
    for (const kx::ExchangeColumn& c : kx::ExchangeColumns(kx::ExchangeTable::Schueler)) fileColumns.insert(c.name);
    for (const auto& [from, to] : kx::ExchangeImportColumnMap()) {
        EXPECT_NE(t.FindField(to), nullptr) << "import target " << to << " of " << from;
        // Every column the import reads is one the export writes, but those
        // that only other programs' files have.
        const std::set<std::string> foreignOnly = {"AGS", "BLZ", "Kontonummer"};
        EXPECT_TRUE(fileColumns.count(from) == 1 || foreignOnly.count(from) == 1) << from;
    }
}

TEST_F(ExchangeRoundTripTest, BusPupilsKeepTheirLineAndStopAndFoundPupilsWhatTheFileDoesNotCarry) {
    const auto ids = Start({{"Abel", "Anna", Day(2015, 4, 1), "1a", false,
                             {{"Linie", "Linie 7"}, {"Haltestelle", "Markt"}, {"Arzt", "Dr. Lang"}}},
                            {"Berg", "Ben", Day(2015, 5, 2), "1b", false, {{"Linie", "Linie 9"}}}});
    EditPupil(ids[0], [](kxdb::TKXDBTable& t) {
        t.FieldByName("Fahrsch\xFC" "ler").SetAsBoolean(true);
        t.FieldByName("Kindergarten").SetAsBoolean(true);
        t.FieldByName("Vorklasse").SetAsBoolean(true);
    });
    Export(QString(), ExportFile(), {QStringLiteral("Dokumentensammlung"), QStringLiteral("Fehlzeitenverwaltung")});
    EXPECT_EQ(kxtest::Sqlite(ExportFile(), QStringLiteral("SELECT Name, MFahrschueler, MKiga, MVorklasse FROM "
                                                          "Schueler ORDER BY Name")),
              QStringLiteral("Abel|1|1|1\nBerg|||"));
    const QString content = Import(ExportFile());
    EXPECT_TRUE(content.contains(QStringLiteral("2 Schüler wurden aktualisiert"))) << content.toStdString();
    EXPECT_EQ(Rows({"Name", "Fahrsch\xFC" "ler", "Linie", "Haltestelle", "Kindergarten", "Vorklasse", "Arzt"}),
              (std::vector<std::string>{"Abel|True|Linie 7|Markt|True|True|Dr. Lang",
                                        // Not a bus pupil: line and stop are cleared.
                                        "Berg|NULL|NULL|NULL|NULL|NULL|NULL"}));
}

TEST_F(ExchangeRoundTripTest, TheSampleSchoolComesBackWithEveryColumnTheFileCarries) {
    ASSERT_TRUE(kx::HasSampleSchool());
    kx::UnpackSampleSchoolInto(prog->DataFolder);
    Reopen(QStringLiteral("Musterschule"));
    Export(QStringLiteral("<Alle>"), ExportFile());
    const PupilRows sample = AllPupils(QStringLiteral("Musterschule"));

    // Into itself: every pupil is found and nothing changes.
    {
        const QString content = Import(ExportFile());
        EXPECT_TRUE(content.contains(QStringLiteral("0 Schüler wurden neu eingefügt"))) << content.toStdString();
        EXPECT_EQ(Differing(sample, AllPupils(QStringLiteral("Musterschule"))), std::set<std::string>{});
    }

    // Into a new school: what the file does not carry, and why.
    QDir().mkpath(SchoolFolder(QStringLiteral("Neu")));
    kx::CreateSchoolTables(SchoolFolder(QStringLiteral("Neu")));
    Reopen(QStringLiteral("Neu"));
    Import(ExportFile());
    const PupilRows copy = AllPupils(QStringLiteral("Neu"));
    EXPECT_EQ(copy.size(), sample.size());
    // The columns that do not come back, each with the reason. Every other
    // column of the school must come back as it was.
    const char* const notRead = "written to the file, but the import does not read it";
    const char* const noColumn = "the file has no column for it";
    const char* const defaults = "the file has no column for it; a new pupil takes the import's default";
    const std::map<std::string, const char*> notCarried = {
        {"ID", "the new school numbers its pupils itself"},
        {"M0", "marks belong to the school that set them; the file's M is written empty"},
        {"Einschuldatum", notRead},
        {"Einschulschule", notRead},
        {"ZugangStufe", notRead},
        {"AbgangStufe", notRead},
        {"Abschluss", notRead},
        {"Schulempfehlung", notRead},
        {"SLE_Schuljahr", notRead},
        {"EB1Strasse", notRead},
        {"EB1Ort", notRead},
        {"EB1Telefon", notRead},
        {"EB1Telefon2", notRead},
        {"EB1EMail", notRead},
        {"EB2Strasse", notRead},
        {"EB2Ort", notRead},
        {"EB2Telefon", notRead},
        {"EB2Telefon2", notRead},
        {"EB2EMail", notRead},
        {"EB1Art", noColumn},
        {"EB2Art", noColumn},
        {"Arzt", noColumn},
        {"Krankenkasse", noColumn},
        {"Notfallhinweis", noColumn},
        {"Geburtsland", noColumn},
        {"Verkehrssprache", noColumn},
        {"Laufbahn", noColumn},
        {"SKG", noColumn},
        {"GYMZweig", noColumn},
        {"Bankeinzug", noColumn},
        {"Betreuungsgruppe", noColumn},
        {"Linie", noColumn},
        {"Haltestelle", noColumn},
        {"AuF\xF6", defaults},
        {"Nichtschwimmer", defaults},
        {"Schulessen", defaults},
        {"Ganztagsschule", defaults},
    };
    for (const std::string& c : Differing(sample, copy))
        EXPECT_EQ(notCarried.count(c), 1u) << "column " << c << " does not come back";
    // The bus flag is carried (MFahrschueler), and the sample has bus pupils.
    bool bus = false;
    for (const auto& [key, row] : copy) bus = bus || row.at("Fahrsch\xFC" "ler") == "True";
    EXPECT_TRUE(bus);
}

}  // namespace exchange_roundtrip_test
}  // namespace
