// A table rewrite killed right after any of its file operations leaves the
// table whole: the next open (of another process) finds the old table or
// the new one, with every record along every index, and no swap journal.
//
// Each case starts table_rewrite_helper on a copy of a folder once per file
// operation of the rewrite (optimise with and without backup, a column
// added and one removed, an index created and one dropped, repair, and the
// upgrade of a table in an older format) and opens the copy afterwards in
// this process (support/rewrite_kills.h). A few hundred child processes per
// case: the suite runs one process per case.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_fixture.h"
#include "engine/cursor/old_table_writer.h"
#include "support/rewrite_kills.h"
#include "support/temp_dir.h"

using namespace kxdb;

namespace {
namespace rewrite_kill_test {

// "Kurs": Nr (unique primary), Name (index "NachName"), Notiz (memo),
// Note, Klasse (index "ixKlasse"); 40 records, some with long memos over
// several BLOB blocks, three deleted again (slots the rewrites drop).
void WriteKurs(const std::string& folder) {
    TKXDBEngineManager engine;
    engine.Startup("kxdb.lck");
    {
        TKXDBSessionManager* session = engine.CreateSessionManager();
        InstallDatabaseManagerFactory(*session);
        auto* db = static_cast<TKXDBDatabaseManager*>(session->OpenDataDir("Schule", folder, false, false, false));
        db->TableManagerFactory = TKXDBTableManager::Factory();
        auto def = kxtest::MakeTableDefinition({{"Nr", kxftInteger},
                                                {"Name", kxftString, 20},
                                                {"Notiz", kxftBLOB, 0, kxstMemo},
                                                {"Note", kxftString, 5},
                                                {"Klasse", kxftString, 6}},
                                               {{"NachName", {2}}, {"ixKlasse", {5, 2}}}, {"", {1}});
        def.BlobBlockSize = 64;
        TKXDBDefinitionChecks checks(db->GetDatabaseName(), "Kurs", engine);
        TKXDBIndexDescriptorSlots slots = def.Indexes;
        checks.ValidateTableDefinition(def.LocaleID, def.Encrypted, def.Password, def.IndexPageSize,
                                       def.BlobBlockSize, def.LastAutoInc, def.Fields, def.SecondaryIndexCount,
                                       slots);
        def.Indexes = slots;
        TKXDBDatabaseTable* table = db->CreateTableManager("Kurs", true, false, [&](TKXDBDatabaseTable& t) {
            static_cast<TKXDBTableManager&>(t).CreateTable(def);
        });
        db->CloseTable(table, true, false, false, false);

        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName("Kurs");
        c->SetRecordOrderOnly(true);
        c->OpenCursor();
        const char* const names[] = {"Maier", "Albers", "Zoller", "Becker", "Kaya", "\xD6zt\xFCrk", "Schmidt"};
        for (std::int32_t nr = 1; nr <= 40; ++nr) {
            std::vector<std::uint8_t> r(c->RecordSize());
            c->InitRecord(r.data());
            c->SetFieldData(1, r.data(), &nr);
            const std::string name = std::string(names[nr % 7]) + std::to_string(nr % 5);
            c->SetFieldData(2, r.data(), name.c_str());
            if (nr % 3 != 0) {
                const std::string notiz(static_cast<std::size_t>(nr * 17 % 400 + 1), static_cast<char>('a' + nr % 26));
                std::uint32_t size = 0;
                c->OpenBlob(3, r.data(), KXDB_BLOB_OPEN_WRITE, false, false, size);
                c->PutBlob(3, r.data(), 0, notiz.data(), static_cast<std::uint32_t>(notiz.size()), false);
            }
            const std::string note = std::to_string(nr % 6 + 1);
            c->SetFieldData(4, r.data(), note.c_str());
            const std::string klasse = std::to_string(nr % 4 + 1) + (nr % 2 ? "a" : "b");
            c->SetFieldData(5, r.data(), klasse.c_str());
            c->AppendRecord(r.data(), true, true);
            c->FreeAllBlobs(true);
        }
        // Three records go again: their slots are free in the old files.
        c->SetActiveIndex(0);
        for (std::int32_t nr : {7, 20, 33}) {
            std::vector<std::uint8_t> search(c->RecordSize());
            std::vector<std::uint8_t> found(c->RecordSize());
            c->InitRecord(search.data());
            c->SetFieldData(1, search.data(), &nr);
            if (c->Find(false, search.data(), 1, false, 0, found.data())) c->DeleteRecord(found.data(), false);
        }
        c->Destroy();
    }
    engine.FreeAllSessionManagers();
    engine.Shutdown();
}

// "Alt" in format 5: Nr (auto-increment, primary), Name (index
// "NachName"), Notiz (memo); twelve records.
void WriteOldAlt(const std::string& folder) {
    kxtest::OldTableSpec t;
    t.Version = 5;
    t.BlobBlockSize = 128;
    t.Description = "Alte Kursdaten";
    t.UserMajor = 1;
    t.UserMinor = 2;
    t.LastAutoInc = 12;
    t.Fields = {{"Nr", kxftInteger, kxstAutoInc}, {"Name", kxftString, 0, 20}, {"Notiz", kxftBLOB, kxstMemo}};
    t.Indexes = {{"", {1}, true, false, 5}, {"NachName", {2}, false, false, 26}};
    for (std::int32_t nr = 1; nr <= 12; ++nr) {
        std::string name(21, '\0');
        const std::string text = "Name" + std::to_string(nr * 7 % 12);
        name.replace(0, text.size(), text);
        t.Records.push_back({0, static_cast<std::uint32_t>(nr),
                             {kxtest::OldInt(nr), {false, name},
                              nr % 2 ? kxtest::OldText(std::string(static_cast<std::size_t>(nr * 40), 'n'))
                                     : kxtest::OldNull()}});
    }
    kxtest::WriteOldTable(folder, "Alt", t);
}

struct KillCase {
    const char* Operation;
    const char* Table;
};

class RewriteKillTest : public ::testing::TestWithParam<KillCase> {};

TEST_P(RewriteKillTest, EveryKillPointLeavesTheOldOrTheNewTableWhole) {
    const KillCase& k = GetParam();
    kxtest::TempDir source;
    if (std::string(k.Table) == "Alt")
        WriteOldAlt(source.path());
    else
        WriteKurs(source.path());
    const kxtest::RewriteKillWalk walk = kxtest::WalkRewriteKills(source.path(), k.Table, k.Operation);
    std::printf("%s of %s: %d kill points, old table %d, new table %d\n", k.Operation, k.Table, walk.Points,
                walk.FoundOld, walk.FoundNew);
    EXPECT_GT(walk.Points, 0);
    EXPECT_EQ(walk.FoundOld + walk.FoundNew, walk.Points);
    // The early kills find the old table; when the rewrite changes what a
    // reader sees, the late ones find the new one.
    EXPECT_GT(walk.FoundOld, 0);
    if (walk.Changed) {
        EXPECT_GT(walk.FoundNew, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(KillPoints, RewriteKillTest,
                         ::testing::Values(KillCase{"optimize", "Kurs"}, KillCase{"optimize-backup", "Kurs"},
                                           KillCase{"add-column", "Kurs"}, KillCase{"drop-column", "Kurs"},
                                           KillCase{"create-index", "Kurs"}, KillCase{"drop-index", "Kurs"},
                                           KillCase{"repair", "Kurs"}, KillCase{"upgrade", "Alt"}),
                         [](const ::testing::TestParamInfo<KillCase>& info) {
                             std::string name = info.param.Operation;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

}  // namespace rewrite_kill_test
}  // namespace
