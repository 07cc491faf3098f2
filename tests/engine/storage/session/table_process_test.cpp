// Two program instances on one database folder: a record written by one is
// seen by the other after its change check, and a table opened exclusively by
// one cannot be opened by the other until that instance is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/core/engine_manager.h"
#include "engine/base/errors.h"
#include "support/child_process.h"
#include "support/engine_errors.h"
#include "support/school_table.h"
#include "support/temp_dir.h"

using namespace kxdb;
using kxtest::CodeOf;

namespace {
namespace table_process_test {

class TableProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetPendingOSErrorCode(0);
        engine.Startup("kxdb.lck");
        session = engine.CreateSessionManager();
        db = kxtest::OpenSchoolDatabase(session, dir.path());
        TKXDBDatabaseTable* t = db->CreateTableManager("Schueler", true, false, [](TKXDBDatabaseTable& table) {
            static_cast<TKXDBTableManager&>(table).CreateTable(kxtest::SchoolTable(false));
        });
        db->CloseTable(t, true, false, false, false);
    }
    void TearDown() override {
        engine.FreeAllSessionManagers();
        engine.Shutdown();
    }

    kxtest::TempDir dir;
    TKXDBEngineManager engine;
    TKXDBSessionManager* session = nullptr;
    TKXDBDatabaseManager* db = nullptr;
};

TEST_F(TableProcessTest, RecordsWrittenInOneInstanceAreSeenByTheOtherAfterItsChangeCheck) {
    kxtest::ChildProcess other("tablemanager_helper", {dir.path()});
    ASSERT_EQ(other.Ask("table"), "OK");
    TKXDBTableManager* mine = kxtest::OpenSchoolTable(db);

    const std::uint32_t anna = kxtest::AddSchoolRecord(*mine, 1, "Anna");
    ASSERT_NE(anna, 0u);
    EXPECT_EQ(other.Ask("refresh"), "OK 1");
    EXPECT_EQ(other.Ask("refresh"), "OK 0");  // nothing new since
    EXPECT_EQ(other.Ask("count"), "OK 1");
    EXPECT_EQ(other.Ask("name " + std::to_string(anna)), "OK Anna");

    const std::string added = other.Ask("add 2 Bert");
    ASSERT_EQ(added.rfind("OK ", 0), 0u) << added;
    const auto bert = static_cast<std::uint32_t>(std::stoul(added.substr(3)));
    EXPECT_NE(bert, anna);
    EXPECT_TRUE(mine->RefreshIfChanged());
    EXPECT_EQ(mine->GetRecordCount(), 2);
    EXPECT_EQ(kxtest::SchoolRecordName(*mine, bert), "Bert");

    EXPECT_EQ(other.Ask("close"), "OK");
    db->CloseTable(mine, false, false, false, false);
}

TEST_F(TableProcessTest, ExclusiveOpenShutsTheOtherInstanceOutUntilItEnds) {
    {
        kxtest::ChildProcess other("tablemanager_helper", {dir.path()});
        ASSERT_EQ(other.Ask("table x"), "OK");
        EXPECT_EQ(CodeOf([&] { kxtest::OpenSchoolTable(db); }), KXDB_OSEACCES);
        EXPECT_EQ(CodeOf([&] { kxtest::OpenSchoolTable(db, true); }), KXDB_OSEACCES);
        other.Kill();  // ends without closing anything
    }
    TKXDBTableManager* mine = kxtest::OpenSchoolTable(db, true);
    ASSERT_NE(mine, nullptr);

    // And the other way round: while this instance holds it exclusively,
    // the other cannot open it at all.
    kxtest::ChildProcess other("tablemanager_helper", {dir.path()});
    EXPECT_EQ(other.Ask("table"), "ERR " + std::to_string(KXDB_OSEACCES));
    db->CloseTable(mine, false, false, false, false);
    EXPECT_EQ(other.Ask("table"), "OK");
}

// A reader in another process that opens the table, counts its records and
// closes it again and again, beside a writer whose appends are commits of
// their own: the reader's opens that complete while one commit waits for
// the table are counted through a file both processes map. A waiting writer
// keeps new readers out, so only the open under way when it began can
// overtake it (a reader that were let in all along overtakes it dozens of
// times), and the reader goes on looping through all of it.
TEST_F(TableProcessTest, AReaderReopeningTheTableInALoopRarelyOvertakesAWaitingWriter) {
    const std::string counter = dir.file("opens.count");
    const std::string stop = dir.file("reader.stop");
    kxtest::ChildProcess reader("tablerace_helper", {dir.path()});
    kxtest::ChildProcess writer("tablerace_helper", {dir.path()});
    reader.SendLine("readloop Schueler " + counter + " " + stop);
    // The reader loops before the writer starts.
    const auto looping = [&] {
        if (!std::filesystem::exists(counter)) return false;
        const std::string bytes = kxtest::ReadFileBytes(counter);
        return bytes.size() == 8 && bytes != std::string(8, '\0');
    };
    for (int i = 0; i < 4000 && !looping(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(looping());

    constexpr int kCommits = 60;
    const std::string written = writer.Ask("commits Schueler " + std::to_string(kCommits) + " " + counter, 300000);
    kxtest::WriteFileBytes(stop, "");
    const std::string looped = reader.ReadLine(60000);
    ASSERT_EQ(written.rfind("OK ", 0), 0u) << written;
    ASSERT_EQ(looped.rfind("OK ", 0), 0u) << looped;
    std::istringstream figures(written.substr(3));
    std::uint64_t most = 0;
    std::uint64_t during = 0;
    figures >> most >> during;
    // Beside a moment now and then when the writer's process is not
    // running, no commit is overtaken more than once or twice.
    EXPECT_LE(during, 2u * kCommits) << written;
    // The reader was not shut out either: it went on opening meanwhile and
    // afterwards.
    EXPECT_GT(std::stoull(looped.substr(3)), during);

    TKXDBTableManager* mine = kxtest::OpenSchoolTable(db);
    EXPECT_EQ(mine->GetRecordCount(), kCommits);
    db->CloseTable(mine, false, false, false, false);
    for (kxtest::ChildProcess* p : {&reader, &writer}) {
        p->SendLine("quit");
        p->Wait();
    }
}

// Two processes create one table through the database manager. The slower
// one found no table, then the other made it and wrote a pupil into it
// before the slower one made its files: the slower one is told the table
// exists, and the pupil is still there.
TEST_F(TableProcessTest, ACreatorThatLosesTheRaceLeavesTheWinnersTableAndRowsAlone) {
    kxtest::ChildProcess slow("tablerace_helper", {dir.path()});
    const std::string go = dir.file("go");
    slow.SendLine("storecreate Neu " + go);
    for (int i = 0; i < 4000 && !std::filesystem::exists(go + ".waiting"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(std::filesystem::exists(go + ".waiting"));

    TKXDBDatabaseTable* made = db->CreateTableManager("Neu", false, false, [](TKXDBDatabaseTable& table) {
        static_cast<TKXDBTableManager&>(table).CreateTable(kxtest::SchoolTable(false));
    });
    db->CloseTable(made, true, false, false, false);
    TKXDBTableManager* mine = kxtest::OpenSchoolTable(db, false, "Neu");
    const std::uint32_t anna = kxtest::AddSchoolRecord(*mine, 1, "Anna");
    ASSERT_NE(anna, 0u);
    db->CloseTable(mine, false, false, false, false);

    kxtest::WriteFileBytes(go, "x");
    EXPECT_EQ(slow.ReadLine(30000), "ERR " + std::to_string(KXDB_TABLEEXISTS));
    mine = kxtest::OpenSchoolTable(db, false, "Neu");
    EXPECT_EQ(mine->GetRecordCount(), 1);
    EXPECT_EQ(kxtest::SchoolRecordName(*mine, anna), "Anna");
    db->CloseTable(mine, false, false, false, false);
    slow.SendLine("quit");
    EXPECT_EQ(slow.Wait(), 0);
}

// Two processes let go at once: in every round one create succeeds and the
// other is told the table exists (never a sharing error, never two winners).
TEST_F(TableProcessTest, TwoCreatorsAtTheStorageLayerGetOneTableAndOneExistsError) {
    kxtest::ChildProcess first("tablerace_helper", {dir.path()});
    kxtest::ChildProcess second("tablerace_helper", {dir.path()});
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const std::string table = "Neu" + std::to_string(round);
        const std::string go = dir.file("go" + std::to_string(round));
        first.SendLine("storecreate " + table + " " + go);
        second.SendLine("storecreate " + table + " " + go);
        for (int i = 0; i < 4000 && !std::filesystem::exists(go + ".waiting"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kxtest::WriteFileBytes(go, "x");
        std::vector<std::string> answers = {first.ReadLine(30000), second.ReadLine(30000)};
        std::sort(answers.begin(), answers.end());
        EXPECT_EQ(answers, (std::vector<std::string>{"ERR " + std::to_string(KXDB_TABLEEXISTS), "OK"}));
        TKXDBTableManager* t = kxtest::OpenSchoolTable(db, false, table);
        EXPECT_EQ(t->GetFieldCount(), 2);
        EXPECT_NE(kxtest::AddSchoolRecord(*t, 1, "Ben"), 0u);
        db->CloseTable(t, false, false, false, false);
    }
    first.SendLine("quit");
    second.SendLine("quit");
    first.Wait();
    second.Wait();
}

}  // namespace table_process_test
}  // namespace
