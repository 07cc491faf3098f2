// kladdix-admin, run as the built program on a temporary data folder: a new
// school created, described, repaired and re-keyed; the sample school
// unpacked; the installation passwords stored as hashes; wrong calls and
// failures with their exit codes, never a password in the output.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QString>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/program/password_hash.h"
#include "core/program/qvprog.h"
#include "engine/components/engine_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "records/school_db/school_tables.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

using kxdb::TKXDBTable;

namespace {
namespace kladdix_admin_test {

namespace fs = std::filesystem;

// The exit code starts at -1 and stays there when the tool times out or crashes. None of the
// checks expects -1, so such a run fails at the exit code comparison instead of passing with empty
// output.
struct Result {
    int code = -1;
    std::string out, err;
};

// Every file below the folder with its bytes, and every folder.
std::map<std::string, std::string> FolderBytes(const std::string& folder) {
    // Keys are paths relative to the folder, so comparing two of these maps shows an added,
    // removed or changed file. Folders carry a fixed marker in place of bytes, which makes a newly
    // made empty folder count as a difference too.
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string rel = fs::relative(entry.path(), folder).string();
        out[rel] = entry.is_regular_file() ? kxtest::ReadFileBytes(entry.path().string()) : std::string("<dir>");
    }
    return out;
}

// Two processes take turns on one temporary data folder: the tool, started by Run, and the test
// itself, which reads and writes through Table with its own engine session. Close the test's
// tables and session before a Run that needs the folder for itself; AppendPupil and the larger
// helpers do so at their end.
class AdminToolTest : public ::testing::Test {
protected:
    // The engine components belong to the test process, not to the fixture, so state from an
    // earlier test is shut down before this one begins. The school passwords are set to an empty
    // list for the same reason.
    void SetUp() override {
        kxdb::FinalizeEngineComponents();
        kx::SetSchoolPasswords({});
    }
    // The session is destroyed before the engine components it was made with are finalized, the
    // same order that Table and AppendPupil keep.
    void TearDown() override {
        reader.reset();
        kxdb::FinalizeEngineComponents();
    }

    // Runs kladdix-admin -d <data folder> args, with input on stdin.
    Result Run(const QStringList& args, const std::string& input = {}) {
        QProcess p;
        p.start(QStringLiteral(KX_ADMIN_EXE), QStringList{QStringLiteral("-d"), QString::fromStdString(data.path())} + args);
        p.write(input.data(), static_cast<qint64>(input.size()));
        // Closing the channel gives the tool an end of input after the given bytes. Without it a
        // command that reads a password would wait for more until the timeout. With empty input
        // the tool meets the end of input at once.
        p.closeWriteChannel();
        Result r;
        // After 120 seconds without an end the default result goes back, with code -1 and no
        // output. The QProcess destructor then kills the process that is still running.
        if (!p.waitForFinished(120000)) return r;
        // A crash has an exit code that means nothing, so it is turned into -1 rather than taken
        // for a status of the tool.
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput().toStdString();
        r.err = p.readAllStandardError().toStdString();
        return r;
    }

    // The info line of one table.
    static std::string Line(const std::string& out, const std::string& table) {
        // The newline before and the space after the name make it match only as the first word of
        // a line, not inside another name or a message. The very first line of the output cannot
        // match, as no newline precedes it. A missing table gives an empty string, in which the
        // searches of the callers find nothing.
        std::size_t at = out.find("\n" + table + " ");
        if (at == std::string::npos) return {};
        ++at;
        // For "A\nschueler Version 1.36\n" the match is at 1, the line starts at 2 and the next
        // newline is at 23, so 21 characters are returned. If the last line has no newline, the
        // length is huge and substr stops at the end of the text.
        return out.substr(at, out.find('\n', at) - at);
    }

    // A session of the test with exactly these passwords.
    TKXDBTable& Table(const std::string& school, const std::string& table, const std::vector<std::string>& passwords) {
        // Teardown runs from the inside out: tables, then the session they name, then the engine.
        // A fresh session is what makes the password list exact, since passwords added for an
        // earlier call go with the old one. The returned table is configured but not open, and the
        // reference is valid only until the next call of Table or of a helper that clears the
        // list.
        tables.clear();
        reader.reset();
        kxdb::FinalizeEngineComponents();
        reader = std::make_unique<kxdb::TKXDBSession>();
        reader->SetSessionName("Pruefer");
        reader->SetActive(true);
        for (const std::string& pw : passwords) reader->AddPassword(pw);
        tables.push_back(std::make_unique<TKXDBTable>());
        TKXDBTable& t = *tables.back();
        // The table finds its session by this name, so it must equal the one given to the session
        // above.
        t.SetSessionName("Pruefer");
        t.SetDatabaseName(data.file(school));
        t.SetTableName(table);
        return t;
    }

    // Adds one pupil with only a name and returns the number the engine assigned, which lets tests
    // check the start value and the continued numbering. Everything is shut down before the
    // return, so the tool can be run directly afterwards.
    int AppendPupil(const std::string& school, const std::string& name) {
        TKXDBTable& t = Table(school, "schueler", {"Hm5"});
        t.Open();
        t.Append();
        t.FieldByName("Name").SetAsString(name);
        t.Post();
        // The ID is not set by the test; it is read after Post, when the record has been stored
        // with its number.
        const int id = t.FieldByName("ID").AsInteger();
        t.Close();
        tables.clear();
        reader.reset();
        kxdb::FinalizeEngineComponents();
        return id;
    }

    // Members are destroyed in reverse order of declaration: tables first, then the session, then
    // the folder. Keep this order, or the folder would be removed while tables still refer to
    // files in it.
    kxtest::TempDir data;
    std::unique_ptr<kxdb::TKXDBSession> reader;
    std::vector<std::unique_ptr<TKXDBTable>> tables;
};

// Follows one school through create, info, repair and optimise, with pupils appended between the
// steps, so that each command works on what the one before left behind.
TEST_F(AdminToolTest, CreateInfoRepairRoundTrip) {
    Result r = Run({"create", "Neue Schule", "100"});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(fs::is_directory(data.file("Neue Schule")));

    r = Run({"info", "Neue Schule"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(Line(r.out, "schueler").find("Version 1.36"), std::string::npos) << r.out;
    EXPECT_NE(Line(r.out, "schueler").find("verschl\xC3\xBCsselt: ja"), std::string::npos) << r.out;
    EXPECT_NE(Line(r.out, "schueler").find("Datens\xC3\xA4tze: 0"), std::string::npos) << r.out;
    EXPECT_NE(Line(r.out, "fehlzeiten").find("Version 1.26"), std::string::npos) << r.out;
    EXPECT_NE(Line(r.out, "fehlzeiten").find("verschl\xC3\xBCsselt: nein"), std::string::npos) << r.out;
    EXPECT_NE(Line(r.out, "dokumente").find("Version 1.36"), std::string::npos) << r.out;
    // The table password must not appear in the description of the school.
    EXPECT_EQ(r.out.find("Hm5"), std::string::npos);

    // The start value gives the first pupil that number.
    EXPECT_EQ(AppendPupil("Neue Schule", "Adler"), 100);

    r = Run({"repair", "Neue Schule"});
    ASSERT_EQ(r.code, 0) << r.err;
    r = Run({"info", "Neue Schule"});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* table : {"schueler", "fehlzeiten", "dokumente", "zeugnisdaten"})
        EXPECT_NE(Line(r.out, table).find("Version 1.36"), std::string::npos) << table << "\n" << r.out;
    // The repair also raises the absences from version 1.26 to 1.36, and the one pupil is still
    // counted. The next append must give 101: the counter that began at 100 has to survive the
    // rebuilding of the table.
    EXPECT_NE(Line(r.out, "schueler").find("Datens\xC3\xA4tze: 1"), std::string::npos) << r.out;
    EXPECT_EQ(AppendPupil("Neue Schule", "Berg"), 101);

    r = Run({"optimise", "Neue Schule"});
    EXPECT_EQ(r.code, 0) << r.err;
    // After optimise both pupils, 100 and 101, must still be there and open with the same
    // password.
    TKXDBTable& t = Table("Neue Schule", "schueler", {"Hm5"});
    t.Open();
    EXPECT_EQ(t.RecordCount(), 2);
}

// ---- repair of damaged school folders ----------------------------------------------

class AdminRepairTest : public AdminToolTest {
protected:
    // A school with rows in all five tables (the settings table as the
    // settings store makes it: an ID with the primary index).
    void MakeSchool(const std::string& school) {
        // The create call is given no start value, so the three pupils get the numbers 1 to 3. The
        // rows filled in below use the same 1 to 3 as pupil numbers and therefore belong to pupils
        // that exist.
        ASSERT_EQ(Run({"create", QString::fromStdString(school)}).code, 0);
        for (const char* name : {"Adler", "Berg", "Cramer"}) AppendPupil(school, name);
        // Opens a table with the passwords it needs and appends three rows; the callback sets the
        // fields of row i. The absences and the settings get an empty password list because they
        // are opened without one.
        const auto fill = [&](const std::string& table, const std::vector<std::string>& passwords,
                              const std::function<void(TKXDBTable&, int)>& row) {
            TKXDBTable& t = Table(school, table, passwords);
            t.Open();
            for (int i = 1; i <= 3; ++i) {
                t.Append();
                row(t, i);
                t.Post();
            }
            t.Close();
        };
        fill("fehlzeiten", {}, [](TKXDBTable& t, int i) { t.FieldByName("SchuelerID").SetAsInteger(i); });
        fill("dokumente", {"Hm5"}, [](TKXDBTable& t, int i) { t.FieldByName("SID").SetAsInteger(i); });
        fill("zeugnisdaten", {"Hm5"}, [](TKXDBTable& t, int i) { t.FieldByName("SID").SetAsInteger(i); });
        {
            TKXDBTable& t = Table(school, "einstellungen", {});
            t.FieldDefs().Add("ID", kxplatform::TFieldType::ftAutoInc);
            t.FieldDefs().Add("Kategorie", kxplatform::TFieldType::ftString, 40);
            t.FieldDefs().Add("Name", kxplatform::TFieldType::ftString, 150);
            t.FieldDefs().Add("VS", kxplatform::TFieldType::ftString, 250);
            t.IndexDefs().Add("", "ID", {kxdb::TIndexOption::ixPrimary, kxdb::TIndexOption::ixUnique});
            t.CreateTable(1031, 1, 36, false, "", "QVS Einstellungen", 4096, 512, 0);
        }
        fill("einstellungen", {}, [](TKXDBTable& t, int i) {
            t.FieldByName("Kategorie").SetAsString("SCHULE");
            t.FieldByName("Name").SetAsString("Wert" + std::to_string(i));
        });
        // Shuts the engine down so that the folder can be copied or handed to the tool as a closed
        // school.
        tables.clear();
        reader.reset();
        kxdb::FinalizeEngineComponents();
    }

    // The faults the engine finds in the tables of the school (empty: sound).
    std::vector<std::string> Unsound(const std::string& school) {
        // Verifies the five tables one after another and goes on after a fault, so one call names
        // all unsound tables. A table that fails the check is listed by name, one that throws by
        // name and message. Callers compare with an empty list, which makes the test output show
        // the faulty tables.
        std::vector<std::string> out;
        for (const char* table : {"schueler", "einstellungen", "zeugnisdaten", "dokumente", "fehlzeiten"}) {
            TKXDBTable& t = Table(school, table, {"Hm5"});
            // Set before the verification, which is done with the table held exclusively.
            t.SetExclusive(true);
            try {
                if (!t.VerifyTable()) out.push_back(table);
            } catch (const std::exception& e) {
                out.push_back(std::string(table) + ": " + e.what());
            }
        }
        tables.clear();
        reader.reset();
        kxdb::FinalizeEngineComponents();
        return out;
    }

    // Reads the names by walking the records, so a pupil that is counted but cannot be reached is
    // missing from the list. The table is closed at the end, while the session lives on until the
    // next Table call or the teardown.
    std::vector<std::string> Names(const std::string& school) {
        TKXDBTable& t = Table(school, "schueler", {"Hm5"});
        t.Open();
        std::vector<std::string> names;
        for (t.First(); !t.Eof(); t.Next()) names.push_back(t.FieldByName("Name").AsString());
        t.Close();
        return names;
    }

    // A copy of a closed school folder (without the engine's lock file).
    void CopySchool(const std::string& from, const std::string& to) {
        // The source must be closed, as its files are copied byte by byte. The target must not
        // exist yet; the copy creates it. Removing the lock file is harmless if there is none,
        // since fs::remove then just returns false.
        fs::copy(data.file(from), data.file(to), fs::copy_options::recursive);
        fs::remove(fs::path(data.file(to)) / "kxdb.lck");
    }

    void CheckEachDamage(const std::string& table);

    // Loads the whole file, lets the callback change or resize the bytes, and writes the result
    // back to the same path.
    static void Damage(const std::string& file, const std::function<void(std::string&)>& change) {
        std::string bytes = kxtest::ReadFileBytes(file);
        change(bytes);
        kxtest::WriteFileBytes(file, bytes);
    }
};

TEST_F(AdminRepairTest, ALostPupilIndexComesBackWithEveryIndexAndTheUniqueKey) {
    MakeSchool("Schule");
    ASSERT_TRUE(fs::remove(data.file("Schule/schueler.idx")));
    const Result r = Run({"repair", "Schule"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Unsound("Schule"), std::vector<std::string>{});
    EXPECT_EQ(Names("Schule"), (std::vector<std::string>{"Adler", "Berg", "Cramer"}));

    TKXDBTable& t = Table("Schule", "schueler", {"Hm5"});
    // Loads the index definitions from the rebuilt table, so the comparisons below look at what
    // the repair made and not at definitions set by the test.
    t.UpdateIndexDefs();
    std::vector<std::string> indexes;
    for (int i = 0; i < t.IndexDefs().Count(); ++i) indexes.push_back(t.IndexDefs()[i].Name());
    // The index with the empty name is the primary one on ID. The order of the list is checked
    // too, with the primary index first.
    EXPECT_EQ(indexes, (std::vector<std::string>{"", "ixName", "ixGeschlecht", "ixKlasse"}));
    EXPECT_EQ(t.IndexDefs()[0].Fields(), "ID");
    EXPECT_TRUE(t.IndexDefs()[0].Options().Contains(kxdb::TIndexOption::ixUnique));
    // The sort orders work, and a second pupil with a number taken is refused.
    t.SetIndexName("ixName");
    t.Open();
    t.Last();
    // Going to the last record through the name index shows that the index has entries in order,
    // not only a definition. Cramer is the last of the three names.
    EXPECT_EQ(t.FieldByName("Name").AsString(), "Cramer");
    t.SetIndexName("");
    t.First();
    // Back on the primary index the first record has the lowest number, which is certain to be
    // taken.
    const std::string takenId = t.FieldByName("ID").AsString();
    t.Close();
    // The first table is closed and its session dropped before the import starts with a fresh one.
    tables.clear();
    reader.reset();
    kxdb::FinalizeEngineComponents();
    // The same through the text import, which writes the number as given.
    const std::string importFile = data.file("doppelt.txt");
    kxtest::WriteFileBytes(importFile, "ID;Name\r\n" + takenId + ";Doppelt\r\n");
    TKXDBTable& u = Table("Schule", "schueler", {"Hm5"});
    u.Open();
    // The import must stop with a key violation. The list of names is read again afterwards to
    // prove that the duplicate row was not stored.
    EXPECT_EQ(kxtest::CodeOf([&] { u.ImportTable(importFile, ';', true, "", "dd.mm.yyyy", "hh:mm:ss", ','); }),
              kxdb::KXDB_KEYVIOL);
    u.Close();
    tables.clear();
    reader.reset();
    kxdb::FinalizeEngineComponents();
    EXPECT_EQ(Names("Schule"), (std::vector<std::string>{"Adler", "Berg", "Cramer"}));
}

// Each damage of one table: repaired (exit 0, the tables sound), or the
// table named in a failure (exit 1) or with the records it lost (exit 3).
void AdminRepairTest::CheckEachDamage(const std::string& table) {
    // One way of harming a table. The callback gets the paths of both files and changes the one it
    // needs; the text names the case in the test output.
    struct DamageCase {
        const char* what;
        std::function<void(const std::string& dataFile, const std::string& indexFile)> apply;
    };
    const std::vector<DamageCase> damages = {
        {"index deleted", [](const std::string&, const std::string& idx) { fs::remove(idx); }},
        {"data cut short",
         [](const std::string& dat, const std::string&) {
             // Records lie at the end of the data file, so cutting 100 bytes there takes away
             // record data and leaves the header as it was.
             Damage(dat, [](std::string& b) { b.resize(b.size() - 100); });
         }},
        {"record bytes changed",
         [](const std::string& dat, const std::string&) {
             Damage(dat, [](std::string& b) {
                 // Changes 20 bytes near the end of the file without altering its length: with
                 // 5000 bytes these are 4940 to 4959. An XOR with a value other than zero is sure
                 // to change every byte it touches.
                 for (std::size_t i = b.size() - 60; i < b.size() - 40; ++i) b[i] = static_cast<char>(b[i] ^ 0x5A);
             });
         }},
        {"header bytes changed",
         [](const std::string& dat, const std::string&) {
             Damage(dat, [](std::string& b) {
                 // Inverts bytes 40 to 59 of the header. Among them are the record count at 41,
                 // the record size at 45 and the field count at 47, so the header no longer
                 // describes the records that follow.
                 for (std::size_t i = 40; i < 60; ++i) b[i] = static_cast<char>(b[i] ^ 0xFF);
             });
         }},
        {"index garbled",
         [](const std::string&, const std::string& idx) {
             Damage(idx, [](std::string& b) {
                 // Changes every seventh byte from offset 600 on and leaves the start of the index
                 // as it was. The damage is thus in the body, and the file still begins like a
                 // proper index.
                 for (std::size_t i = 600; i < b.size(); i += 7) b[i] = static_cast<char>(b[i] ^ 0x33);
             });
         }},
    };
    // One sound school, made by kladdix-admin once; each case damages a copy.
    MakeSchool("Vorlage");
    // The template has to be sound first; otherwise a fault found after a repair could not be put
    // down to the damage.
    ASSERT_EQ(Unsound("Vorlage"), std::vector<std::string>{});
    int n = 0;
    {
        for (const DamageCase& d : damages) {
            SCOPED_TRACE(table + ", " + d.what);
            const std::string school = "S" + std::to_string(++n);
            CopySchool("Vorlage", school);
            d.apply(data.file(school + "/" + table + ".dat"), data.file(school + "/" + table + ".idx"));
            const Result r = Run({"repair", QString::fromStdString(school)});
            // An exit code of 0 is a promise that is checked against the engine: all five tables
            // must verify, not only the damaged one. Any other result has to be 1 or 3 and name
            // the damaged table in the error output.
            if (r.code == 0) {
                EXPECT_EQ(Unsound(school), std::vector<std::string>{}) << r.out;
            } else {
                EXPECT_TRUE(r.code == 1 || r.code == 3) << r.code << "\n" << r.err;
                EXPECT_NE(r.err.find(table + ":"), std::string::npos) << r.err;
            }
            // A deleted index takes no records with it, so here only a full repair with all three
            // pupils is accepted.
            if (std::string(d.what) == "index deleted") {
                EXPECT_EQ(r.code, 0) << r.err;
                EXPECT_EQ(Names(school), (std::vector<std::string>{"Adler", "Berg", "Cramer"}));
            }
        }
    }
}

// A test per table gives each run its own data folder and template school, and a failure shows at
// once which table is concerned.
TEST_F(AdminRepairTest, EachDamageOfThePupilsIsRepairedOrNamed) { CheckEachDamage("schueler"); }
TEST_F(AdminRepairTest, EachDamageOfTheSettingsIsRepairedOrNamed) { CheckEachDamage("einstellungen"); }
TEST_F(AdminRepairTest, EachDamageOfTheReportCardIsRepairedOrNamed) { CheckEachDamage("zeugnisdaten"); }
TEST_F(AdminRepairTest, EachDamageOfTheDocumentsIsRepairedOrNamed) { CheckEachDamage("dokumente"); }
TEST_F(AdminRepairTest, EachDamageOfTheAbsencesIsRepairedOrNamed) { CheckEachDamage("fehlzeiten"); }

// ---- what a repair keeps of the sample school -----------------------------------

// Each damage of one table of the sample school, repaired by the tool: every
// row kept (exit 0), or the table named with the number of records it lost
// (exit 3) or named as not repairable (exit 1); never "repariert" alone.
// One test per table and kind of damage, each in its own test process.
class AdminRepairDamageTest : public AdminRepairTest {
protected:
    // Like the damage cases above, but with the school passed as well, because the foreign table
    // case has to reach the files of another table in the same folder.
    struct Harm {
        const char* what;
        std::function<void(const std::string& dat, const std::string& idx, const std::string& school)> apply;
        int code = -1;  // the exit status the repair must give (-1: any the check allows)
    };

    // The record count in the data file's header (bytes 41..44).
    static void SetHeaderCount(std::string& b, std::int32_t count) {
        // Stores the count with the lowest byte first: 300 is 0x012C and becomes 2C 01 00 00 at
        // offsets 41 to 44.
        for (int i = 0; i < 4; ++i) b[41 + static_cast<std::size_t>(i)] = static_cast<char>((count >> (8 * i)) & 0xFF);
    }
    static std::int32_t HeaderCount(const std::string& b) {
        std::int32_t count = 0;
        // The reverse of SetHeaderCount. The cast to unsigned char is needed because a byte such
        // as 0xC8 may be negative as a plain char, and its sign bits would then overwrite the
        // higher bytes of the count.
        for (int i = 0; i < 4; ++i) count |= (static_cast<unsigned char>(b[41 + static_cast<std::size_t>(i)]) << (8 * i));
        return count;
    }
    // The whole record slots the data file holds (field count at 47, record
    // size at 45).
    static std::int32_t SlotsInFile(const std::string& b) {
        // Reads two bytes, the lower one first, again through unsigned char to keep sign bits out.
        const auto u16 = [&](std::size_t at) {
            return static_cast<std::int32_t>(static_cast<unsigned char>(b[at]) |
                                             (static_cast<unsigned char>(b[at + 1]) << 8));
        };
        // Records begin after 512 header bytes and 768 bytes for each field. With 10 fields, a
        // record size of 200 and a file of 10000 bytes they begin at 8192, and 1808 / 200 gives 9
        // whole slots. A file cut off before the first record would give a negative number, which
        // is raised to 0.
        const std::int64_t first = 512 + 768 * static_cast<std::int64_t>(u16(47));
        return static_cast<std::int32_t>(std::max<std::int64_t>(0, (static_cast<std::int64_t>(b.size()) - first) / u16(45)));
    }
    // A count in the header that the same damage lowered to what the cut
    // file still holds, or raised: the
    // repair counts the records the file holds, not what the header says.
    static std::vector<Harm> HeaderCounts() {
        // The first case must end with 3: the header agrees with the shortened file, yet half of
        // the bytes are gone and the loss must still be reported. The second must end with 0: a
        // count of 60 becomes 1000, but no record is missing, so no loss may be claimed.
        return {{"header count lowered and file cut",
                 [](const std::string& dat, const std::string&, const std::string&) {
                     Damage(dat, [](std::string& b) {
                         b.resize(b.size() / 2);
                         // Has to follow the resize, as the slots are worked out from the present
                         // length. The other way round the header would state the count of the
                         // uncut file.
                         SetHeaderCount(b, SlotsInFile(b));
                     });
                 },
                 3},
                {"header count raised",
                 [](const std::string& dat, const std::string&, const std::string&) {
                     Damage(dat, [](std::string& b) { SetHeaderCount(b, HeaderCount(b) + 940); });
                 },
                 0}};
    }

    // Keeps the given percentage of the file, rounded down: 25 percent of 1001 bytes is 250. The
    // expected exit code is left at -1, so Check accepts 0, 1 or 3 and judges the result by what
    // the tool says about it.
    static Harm Cut(int percent) {
        return {"cut", [percent](const std::string& dat, const std::string&, const std::string&) {
                    Damage(dat, [percent](std::string& b) { b.resize(b.size() * static_cast<std::size_t>(percent) / 100); });
                }};
    }

    // The readable records of each table (-1: it cannot be opened).
    std::map<std::string, int> Counts(const std::string& school) {
        // Walks through the records instead of asking for the record count, so the numbers are
        // what a reader really gets. A table that does not exist has no entry at all, which
        // differs from an entry of -1 and makes a vanished table show when two maps are compared.
        std::map<std::string, int> out;
        for (const char* table : {"schueler", "einstellungen", "zeugnisdaten", "dokumente", "fehlzeiten"}) {
            TKXDBTable& t = Table(school, table, {"Hm5"});
            try {
                if (!t.Exists()) continue;
                t.Open();
                int n = 0;
                for (t.First(); !t.Eof(); t.Next()) ++n;
                t.Close();
                out[table] = n;
            } catch (const std::exception&) {
                out[table] = -1;
            }
        }
        tables.clear();
        reader.reset();
        kxdb::FinalizeEngineComponents();
        return out;
    }

    // Unpacks the sample school and counts it as the reference for all comparisons. The two fixed
    // numbers make sure that the reference itself is full; with empty tables no loss could ever be
    // noticed.
    void SetUp() override {
        AdminRepairTest::SetUp();
        ASSERT_EQ(Run({"sample"}).code, 0);
        sound = Counts("Musterschule");
        ASSERT_EQ(sound.at("schueler"), 60);
        ASSERT_EQ(sound.at("fehlzeiten"), 91);
    }

    // Damages a fresh copy for each case, for example schueler_1, repairs it and compares the
    // records readable afterwards with the reference. The text of the tool and its exit code must
    // both agree with that comparison.
    void Check(const std::string& table, const std::vector<Harm>& damages) {
        int n = 0;
        for (const Harm& d : damages) {
            const std::string school = table + "_" + std::to_string(++n);
            SCOPED_TRACE(school + " (" + d.what + ")");
            CopySchool("Musterschule", school);
            d.apply(data.file(school + "/" + table + ".dat"), data.file(school + "/" + table + ".idx"), school);
            const Result r = Run({"repair", QString::fromStdString(school)});
            const std::map<std::string, int> after = Counts(school);
            if (d.code >= 0) {
                EXPECT_EQ(r.code, d.code) << r.out << r.err;
            }
            // With an exit code other than 0 the message of success must be absent from the
            // output. With 0 both sides are the same search, so this line then asks for nothing
            // and the checks below decide.
            EXPECT_EQ(r.out.find("wurde repariert"), r.code == 0 ? r.out.find("wurde repariert") : std::string::npos);
            // Success means that the counts of all tables equal the reference, not just those of
            // the damaged one, and that the tool says so.
            if (r.code == 0) {
                EXPECT_EQ(after, sound) << r.out;
                EXPECT_NE(r.out.find("alle Datens\xC3\xA4tze wurden erhalten"), std::string::npos) << r.out;
                continue;
            }
            ASSERT_TRUE(r.code == 1 || r.code == 3) << r.code << "\n" << r.err;
            EXPECT_NE(r.err.find(table), std::string::npos) << r.err;
            if (r.code == 3) {
                // The number the tool names is the number a reader misses.
                const int kept = after.at(table);
                // A table reported with lost records must still open. A count of -1 would also
                // spoil the subtraction below.
                ASSERT_GE(kept, 0) << r.err;
                // With 60 pupils before and 45 readable after the repair the line must read
                // "schueler: 15 von 60" followed by the word for records. A wrong count by the
                // tool fails here even if the exit code is right.
                const std::string line = table + ": " + std::to_string(sound.at(table) - kept) + " von " +
                                         std::to_string(sound.at(table)) + " Datens\xC3\xA4tzen";
                EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
                // Losses are allowed only in the damaged table; the others must keep their counts.
                for (const auto& [other, count] : sound)
                    if (other != table) {
                        EXPECT_EQ(after.at(other), count) << other;
                    }
            }
            // Applies to exit code 1 as well as 3, provided that the pupils can be opened and some
            // are missing.
            if (table == "schueler" && after.at("schueler") >= 0 && after.at("schueler") < sound.at("schueler")) {
                // The absences of lost pupils are listed, never deleted.
                EXPECT_EQ(after.at("fehlzeiten"), sound.at("fehlzeiten"));
                EXPECT_NE(r.err.find("nicht gel\xC3\xB6scht"), std::string::npos) << r.err;
                EXPECT_NE(r.err.find("Sch\xC3\xBCler Nr. "), std::string::npos) << r.err;
            }
        }
    }

    // Takes the first two cases by position, so the order of the list in IndexHeaderForeign
    // matters. The empty table name does no harm, as only the foreign table case uses it.
    std::vector<Harm> Index() {
        std::vector<Harm> all = IndexHeaderForeign("");
        return {all[0], all[1]};
    }
    // Takes the third and fourth case, the only ones that harm the data file. They are kept apart
    // from the index cases because those leave the records whole.
    std::vector<Harm> HeaderForeign(const std::string& table) {
        std::vector<Harm> all = IndexHeaderForeign(table);
        return {all[2], all[3]};
    }

    std::vector<Harm> IndexHeaderForeign(const std::string& table) {
        // The foreign files must come from a different table, so the absences get those of the
        // documents and the other tables get those of the absences.
        const std::string from = table == "fehlzeiten" ? "dokumente" : "fehlzeiten";
        return {
            {"empty index", [](const std::string&, const std::string& idx, const std::string&) {
                 kxtest::WriteFileBytes(idx, "");
             }},
            {"zeroed index header", [](const std::string&, const std::string& idx, const std::string&) {
                 // The zeroed range is limited to the file size, since an index may be shorter
                 // than 1024 bytes. Its length stays the same.
                 Damage(idx, [](std::string& b) { std::fill(b.begin(), b.begin() + std::min<std::size_t>(b.size(), 1024), '\0'); });
             }},
            {"zeroed data header", [](const std::string& dat, const std::string&, const std::string&) {
                 // Clears the 512 bytes before the field descriptions, among them the record
                 // count, the record size and the field count. Descriptions and records stay in
                 // place.
                 Damage(dat, [](std::string& b) { std::fill(b.begin(), b.begin() + 512, '\0'); });
             }},
            {"foreign table", [this, table, from](const std::string&, const std::string&, const std::string& school) {
                 for (const char* ext : {".dat", ".idx", ".blb"}) {
                     const std::string target = data.file(school + "/" + table + ext);
                     const std::string source = data.file(school + "/" + from + ext);
                     // The own file is removed even if the source has none with this extension.
                     // Otherwise a blob file of the old table could stay beside the foreign data.
                     fs::remove(target);
                     if (fs::exists(source)) fs::copy_file(source, target);
                 }
             }},
        };
    }

    // Records per table in the untouched sample school, filled in by SetUp and only read
    // afterwards.
    std::map<std::string, int> sound;
};

// The tests from here on pair one table with one kind of damage. SetUp unpacks and counts a new
// sample school for each of them, so none depends on what another did to its copies.
TEST_F(AdminRepairDamageTest, PupilsCutTo25Percent) { Check("schueler", {Cut(25)}); }
TEST_F(AdminRepairDamageTest, PupilsHeaderCount) { Check("schueler", HeaderCounts()); }
TEST_F(AdminRepairDamageTest, AbsencesHeaderCount) { Check("fehlzeiten", HeaderCounts()); }
TEST_F(AdminRepairDamageTest, PupilsCutTo50Percent) { Check("schueler", {Cut(50)}); }
TEST_F(AdminRepairDamageTest, PupilsCutTo90Percent) { Check("schueler", {Cut(90)}); }
TEST_F(AdminRepairDamageTest, PupilsCutTo99Percent) { Check("schueler", {Cut(99)}); }
TEST_F(AdminRepairDamageTest, PupilsIndex) { Check("schueler", Index()); }
TEST_F(AdminRepairDamageTest, PupilsHeaderForeign) { Check("schueler", HeaderForeign("schueler")); }
TEST_F(AdminRepairDamageTest, AbsencesCutTo25Percent) { Check("fehlzeiten", {Cut(25)}); }
TEST_F(AdminRepairDamageTest, AbsencesCutTo50Percent) { Check("fehlzeiten", {Cut(50)}); }
TEST_F(AdminRepairDamageTest, AbsencesCutTo90Percent) { Check("fehlzeiten", {Cut(90)}); }
TEST_F(AdminRepairDamageTest, AbsencesCutTo99Percent) { Check("fehlzeiten", {Cut(99)}); }
TEST_F(AdminRepairDamageTest, AbsencesIndex) { Check("fehlzeiten", Index()); }
TEST_F(AdminRepairDamageTest, AbsencesHeaderForeign) { Check("fehlzeiten", HeaderForeign("fehlzeiten")); }
TEST_F(AdminRepairDamageTest, DocumentsCutTo25Percent) { Check("dokumente", {Cut(25)}); }
TEST_F(AdminRepairDamageTest, DocumentsCutTo50Percent) { Check("dokumente", {Cut(50)}); }
TEST_F(AdminRepairDamageTest, DocumentsCutTo90Percent) { Check("dokumente", {Cut(90)}); }
TEST_F(AdminRepairDamageTest, DocumentsCutTo99Percent) { Check("dokumente", {Cut(99)}); }
TEST_F(AdminRepairDamageTest, DocumentsIndex) { Check("dokumente", Index()); }
TEST_F(AdminRepairDamageTest, DocumentsHeaderForeign) { Check("dokumente", HeaderForeign("dokumente")); }
TEST_F(AdminRepairDamageTest, ReportCardCutTo25Percent) { Check("zeugnisdaten", {Cut(25)}); }
TEST_F(AdminRepairDamageTest, ReportCardCutTo50Percent) { Check("zeugnisdaten", {Cut(50)}); }
TEST_F(AdminRepairDamageTest, ReportCardCutTo90Percent) { Check("zeugnisdaten", {Cut(90)}); }
TEST_F(AdminRepairDamageTest, ReportCardCutTo99Percent) { Check("zeugnisdaten", {Cut(99)}); }
TEST_F(AdminRepairDamageTest, ReportCardIndex) { Check("zeugnisdaten", Index()); }
TEST_F(AdminRepairDamageTest, ReportCardHeaderForeign) { Check("zeugnisdaten", HeaderForeign("zeugnisdaten")); }
TEST_F(AdminRepairDamageTest, SettingsCut) {
    // Check looks up the damaged table in the reference counts with at(), which throws for a
    // missing entry, so a sample school without settings has to be skipped before that.
    if (!sound.count("einstellungen")) GTEST_SKIP() << "the sample school has no settings table";
    Check("einstellungen", {Cut(25), Cut(90)});
}

// Whatever the repair's passes make of the tables, the files as the user
// had them stay beside them until the next repair she starts.
TEST_F(AdminRepairDamageTest, TheDamagedFilesStayBesideTheRepairedTablesUntilTheNextRepair) {
    CopySchool("Musterschule", "Kaputt");
    const std::string dat = data.file("Kaputt/schueler.dat");
    Damage(dat, [](std::string& b) { b.resize(b.size() / 2); });
    // The bytes are read after the damage and before the repair, as this is the state that the
    // kept copies must match.
    const std::string damaged = kxtest::ReadFileBytes(dat);
    const std::string index = kxtest::ReadFileBytes(data.file("Kaputt/schueler.idx"));
    const std::string absences = kxtest::ReadFileBytes(data.file("Kaputt/fehlzeiten.dat"));
    const Result first = Run({"repair", "Kaputt"});
    EXPECT_EQ(first.code, 3) << first.out << first.err;
    EXPECT_EQ(kxtest::ReadFileBytes(data.file("Kaputt/schueler.dat.vor-reparatur")), damaged);
    EXPECT_EQ(kxtest::ReadFileBytes(data.file("Kaputt/schueler.idx.vor-reparatur")), index);
    // The absences were not damaged, yet their file is kept as well: the copies cover more than
    // the table that needed the repair.
    EXPECT_EQ(kxtest::ReadFileBytes(data.file("Kaputt/fehlzeiten.dat.vor-reparatur")), absences);
    // Shows that the repair did change the data file, so the comparison with the kept copy means
    // something.
    EXPECT_NE(kxtest::ReadFileBytes(dat), damaged);

    // The next repair keeps the files as they are before it.
    const std::string repaired = kxtest::ReadFileBytes(dat);
    const Result second = Run({"repair", "Kaputt"});
    // The second repair replaces the kept copy with the state the first one left, so the
    // originally damaged bytes are gone from then on. Whoever needs them must take them before
    // repairing again.
    EXPECT_EQ(kxtest::ReadFileBytes(data.file("Kaputt/schueler.dat.vor-reparatur")), repaired) << second.out;
}

// An index file that is lost, empty or has a zeroed header beside a whole
// data file: the repair builds every index of the layout and the unique key.
TEST_F(AdminRepairTest, ADamagedPupilIndexBesideWholeDataComesBackWithEveryIndex) {
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> damages = {
        {"empty", [](const std::string& idx) { kxtest::WriteFileBytes(idx, ""); }},
        {"zeroed header",
         [](const std::string& idx) {
             // Limited to the file size, as the index may be shorter than 1024 bytes.
             Damage(idx, [](std::string& b) { std::fill(b.begin(), b.begin() + std::min<std::size_t>(b.size(), 1024), '\0'); });
         }},
    };
    MakeSchool("Vorlage");
    int n = 0;
    for (const auto& [what, damage] : damages) {
        SCOPED_TRACE(what);
        const std::string school = "S" + std::to_string(++n);
        CopySchool("Vorlage", school);
        damage(data.file(school + "/schueler.idx"));
        const Result r = Run({"repair", QString::fromStdString(school)});
        // Stops the test at the first case that is not repaired, since all records are still in
        // the data file and nothing less than full success is right.
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(Unsound(school), std::vector<std::string>{});
        EXPECT_EQ(Names(school), (std::vector<std::string>{"Adler", "Berg", "Cramer"}));
        // Nothing of the damaged index stays behind.
        EXPECT_FALSE(fs::exists(data.file(school + "/schueler.idx.defekt")));
        TKXDBTable& t = Table(school, "schueler", {"Hm5"});
        t.UpdateIndexDefs();
        std::vector<std::string> indexes;
        for (int i = 0; i < t.IndexDefs().Count(); ++i) indexes.push_back(t.IndexDefs()[i].Name());
        EXPECT_EQ(indexes, (std::vector<std::string>{"", "ixName", "ixGeschlecht", "ixKlasse"}));
        EXPECT_EQ(t.IndexDefs()[0].Fields(), "ID");
        EXPECT_TRUE(t.IndexDefs()[0].Options().Contains(kxdb::TIndexOption::ixUnique));
        // Opens the table through a secondary index and counts the records, so a definition
        // without a usable index behind it would be noticed.
        t.SetIndexName("ixKlasse");
        t.Open();
        EXPECT_EQ(t.RecordCount(), 3);
        t.Close();
        // Closes everything before the next round copies the template and starts the tool again.
        tables.clear();
        reader.reset();
        kxdb::FinalizeEngineComponents();
    }
}

// The names "new school" refuses are refused by create, the data folder
// unchanged.
TEST_F(AdminToolTest, CreateKeepsTheRulesOfANewSchool) {
    ASSERT_EQ(Run({"create", "Schule"}).code, 0);
    // Taken after the first school exists, so the comparison at the end covers its files as well
    // as any new folder.
    const auto before = FolderBytes(data.path());
    // Two of the names differ from the existing school only in upper and lower case. They must be
    // refused even where the file system would keep them apart. These names end with 1 and the
    // statement that nothing was changed, while the name beginning with a dot below counts as a
    // wrong call and ends with 2.
    for (const char* name : {"schule", "SCHULE", "Backup", "formulare", "_x", "Grund-Schule", " Schule"}) {
        const Result r = Run({"create", name});
        EXPECT_EQ(r.code, 1) << name;
        EXPECT_NE(r.err.find("Nichts wurde ge\xC3\xA4ndert"), std::string::npos) << name << "\n" << r.err;
    }
    EXPECT_EQ(Run({"create", ".x"}).code, 2);
    EXPECT_EQ(FolderBytes(data.path()), before);
}

// Goes through wrong calls, which end with 2, and failures of valid calls, which end with 1. The
// error output must hold the expected words, and the folder is examined once all cases have run.
TEST_F(AdminToolTest, WrongCallsAndFailuresKeepTheFolder) {
    ASSERT_EQ(Run({"create", "Alt"}).code, 0);
    EXPECT_EQ(AppendPupil("Alt", "Adler"), 1);
    // A folder without tables, for the commands that need a school to work on.
    fs::create_directory(data.file("Leer"));
    // One call with its expected exit code and a part of its message. Input left out means that
    // the tool finds the end of input at once, which is a failure for passwd and not the same as
    // an empty line.
    struct Case {
        QStringList args;
        int code;
        std::string message;
        std::string input = {};
    };
    const std::vector<Case> cases = {
        {{}, 2, "Kein Befehl"},
        {{"loeschen", "Alt"}, 2, "Unbekannter Befehl"},
        {{"info"}, 2, "Falsche Zahl"},
        {{"info", "../Alt"}, 2, "Ung\xC3\xBCltiger Schulname"},
        {{"create", "a/b"}, 2, "Ung\xC3\xBCltiger Schulname"},
        {{"create", "X", "null"}, 2, "Startwert"},
        {{"--gibtsnicht", "info", "Alt"}, 2, "Unbekannte Option"},
        {{"info", "Fehlt"}, 1, "gibt es im Datenordner"},
        {{"create", "Alt"}, 1, "gibt es bereits"},
        {{"repair", "Leer"}, 1, "existiert nicht und kann daher nicht repariert werden"},
        {{"optimise", "Leer"}, 1, "keine Sch\xC3\xBClertabelle"},
        // A password with a character the engine cannot store (s with cedilla).
        {{"passwd", "Alt"}, 1, "Zeichen", "Pas\xC5\x9F\n"},
        {{"passwd", "Alt"}, 1, "Keine Eingabe", ""},
    };
    for (const Case& c : cases) {
        const Result r = Run(c.args, c.input);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString();
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args.join(' ').toStdString() << "\n" << r.err;
    }
    // The calls with a bad start value and with a slash in the name must not leave a folder
    // behind, not even the first part of the path.
    EXPECT_FALSE(fs::exists(data.file("X")));
    EXPECT_FALSE(fs::exists(data.path() + "/a"));
    // Nothing but the engine's lock file appears in the folder without a school.
    for (const auto& entry : fs::directory_iterator(data.file("Leer")))
        EXPECT_EQ(entry.path().filename(), "kxdb.lck");
    // The old table password still opens the pupils, which proves that neither of the two failed
    // password changes re-encrypted them.
    TKXDBTable& t = Table("Alt", "schueler", {"Hm5"});
    t.Open();
    EXPECT_EQ(t.RecordCount(), 1);
}

// Sets a password, tries access with and without it, and removes it again. Only the pupils change
// their key; the documents keep the table password.
TEST_F(AdminToolTest, PasswordChangeRekeysOnlyThePupils) {
    ASSERT_EQ(Run({"create", "Schule"}).code, 0);
    EXPECT_EQ(AppendPupil("Schule", "Adler"), 1);

    Result r = Run({"passwd", "Schule"}, "geheim\n");
    ASSERT_EQ(r.code, 0) << r.err;
    // The typed password must appear in neither output stream.
    EXPECT_EQ((r.out + r.err).find("geheim"), std::string::npos);
    {
        TKXDBTable& t = Table("Schule", "schueler", {"Hm5"});
        // The former password alone no longer gives the right to open the pupils.
        EXPECT_EQ(kxtest::CodeOf([&] { t.Open(); }), kxdb::KXDB_NOTSUFFTABLERIGHTS);
    }
    {
        // The first derived form of the typed password.
        TKXDBTable& t = Table("Schule", "schueler", {"geheimKx"});
        // The description is checked before the table is opened, so it must be readable with the
        // password alone and must have survived the new key.
        EXPECT_EQ(t.GetDescription(), "Kladdix");
        t.Open();
        EXPECT_EQ(t.RecordCount(), 1);
    }
    // The documents still carry the table password after the change.
    EXPECT_EQ(Table("Schule", "dokumente", {"Hm5"}).GetPassword(), "Hm5");

    // Without the password the pupils cannot be counted; with it they can.
    r = Run({"info", "Schule"});
    // The missing password makes the whole call end with 1, but the line for the pupils is still
    // printed, with a question mark in it.
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(Line(r.out, "schueler").find("?"), std::string::npos) << r.out;
    // With -p the tool takes the present password from standard input, so it does not appear among
    // the arguments.
    r = Run({"-p", "info", "Schule"}, "geheim\n");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(Line(r.out, "schueler").find("Datens\xC3\xA4tze: 1"), std::string::npos) << r.out;

    // A new password needs the old one; an empty one returns to the table
    // password.
    r = Run({"passwd", "Schule"}, "anders\n");
    // Without -p the change is refused and the message points to that option.
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("-p"), std::string::npos) << r.err;
    // Two lines are sent: the first is the present password asked for by -p, the second is the new
    // one and is empty.
    r = Run({"-p", "passwd", "Schule"}, "geheim\n\n");
    ASSERT_EQ(r.code, 0) << r.err;
    TKXDBTable& t = Table("Schule", "schueler", {"Hm5"});
    t.Open();
    EXPECT_EQ(t.RecordCount(), 1);
}

// The sample school has 60 pupils and the next one gets number 61. The second call must then be
// refused and leave the school alone, which the appended pupil proves: a school unpacked anew
// would again have 60 records.
TEST_F(AdminToolTest, SampleSchoolIsUnpackedOnce) {
    Result r = Run({"sample"});
    ASSERT_EQ(r.code, 0) << r.err;
    r = Run({"info", "Musterschule"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(Line(r.out, "schueler").find("Datens\xC3\xA4tze: 60"), std::string::npos) << r.out;
    // The absences are encrypted here, unlike those of a newly created school.
    EXPECT_NE(Line(r.out, "fehlzeiten").find("verschl\xC3\xBCsselt: ja"), std::string::npos) << r.out;
    EXPECT_EQ(AppendPupil("Musterschule", "Neu"), 61);

    r = Run({"sample"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("existiert bereits"), std::string::npos) << r.err;
    TKXDBTable& t = Table("Musterschule", "schueler", {"Hm5"});
    t.Open();
    EXPECT_EQ(t.RecordCount(), 61);
}

// The tool writes the two passwords in its own process and the test reads them back through the
// program's class, so both sides must agree on where and how they are stored.
TEST_F(AdminToolTest, InstallationPasswordsAreStoredAsHashes) {
    Result r = Run({"admin-password"}, "Lehrerzimmer\n");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ((r.out + r.err).find("Lehrerzimmer"), std::string::npos);
    r = Run({"start-password"}, "Pausenhof\n");
    ASSERT_EQ(r.code, 0) << r.err;

    kx::TQVProg prog;
    prog.ReadInstallationPasswords();
    EXPECT_TRUE(kx::IsPasswordHash(prog.AdminPassword));
    EXPECT_TRUE(kx::VerifyPassword(QStringLiteral("Lehrerzimmer"), prog.AdminPassword));
    EXPECT_TRUE(kx::VerifyPassword(QStringLiteral("Pausenhof"), prog.ProgramPassword));
    // Guards against the two passwords being mixed up or stored in the same place.
    EXPECT_FALSE(kx::VerifyPassword(QStringLiteral("Pausenhof"), prog.AdminPassword));

    // An empty input removes the password.
    ASSERT_EQ(Run({"start-password"}, "\n").code, 0);
    // The object holds the values of the last read, so it has to read again to see what the tool
    // changed in the meantime.
    prog.ReadInstallationPasswords();
    EXPECT_TRUE(prog.ProgramPassword.isEmpty());
    // Removing the start password must leave the administrator's in place. The last call then
    // removes that one too, so neither password stays set when the test ends.
    EXPECT_FALSE(prog.AdminPassword.isEmpty());
    ASSERT_EQ(Run({"admin-password"}, "\n").code, 0);
}

}  // namespace kladdix_admin_test
}  // namespace
