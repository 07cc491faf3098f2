// The upgrade's conversion through its host: the host's repair of the work
// table comes after the three new files are complete and before the old
// table is touched; a failing repair removes the work table and leaves the
// old table byte for byte; status progress follows the host's step.
#include "engine/storage/maintenance/table_upgrade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_fixture.h"
#include "engine/cursor/old_table_writer.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

using namespace kxdb;
using kxtest::OldInt;
using kxtest::OldText;

namespace {
namespace table_upgrade_test {

class RecordingHost final : public TKXDBUpgradeHost {
public:
    void Log(const std::string& message) override { lines.push_back(message); }
    void StatusProgress(const std::string& message, int percent) override {
        progress[message].push_back(percent);
    }
    int ProgressStep() const override { return step; }
    void RepairWorkTable(const std::string& workName) override {
        repaired.push_back(workName);
        if (repair) repair(workName);
    }

    std::vector<std::string> lines;
    std::map<std::string, std::vector<int>> progress;
    int step = 1;
    std::vector<std::string> repaired;
    std::function<void(const std::string&)> repair;
};

class TableUpgradeTest : public kxtest::CursorFixture {
protected:
    std::string table = "Alt";

    // Format 4: Nr (auto-increment), Name, Notiz (memo); eight records.
    void WriteOld() {
        kxtest::OldTableSpec t;
        t.Version = 4;
        t.BlobBlockSize = 512;
        t.LastAutoInc = 8;
        t.Fields = {{"Nr", kxftInteger, kxstAutoInc}, {"Name", kxftString, 0, 20}, {"Notiz", kxftBLOB, kxstMemo}};
        t.Indexes = {{"", {1}, true, false, 5}};
        for (std::uint32_t i = 1; i <= 8; ++i) {
            std::string name(21, '\0');
            name[0] = static_cast<char>('A' + i);
            t.Records.push_back({0, i, {OldInt(static_cast<std::int32_t>(i)), {false, name}, OldText("memo")}});
        }
        kxtest::WriteOldTable(dir.path(), table, t);
    }

    std::map<std::string, std::string> Files() const {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = e.path().filename();
            if (name != "kxdb.lck") files[name] = kxtest::ReadFileBytes(e.path());
        }
        return files;
    }
};

TEST_F(TableUpgradeTest, HostRepairsTheCompleteWorkTableBeforeTheOldTableIsTouched) {
    WriteOld();
    const std::map<std::string, std::string> before = Files();
    RecordingHost host;
    std::map<std::string, std::string> atRepair;
    host.repair = [&](const std::string&) { atRepair = Files(); };
    TKXDBTableUpgrade(*db, table, "Alte Daten", host).Run();

    ASSERT_EQ(host.repaired.size(), 1u);
    const std::string work = host.repaired[0];
    EXPECT_NE(work, table);
    // At the repair: the old files as they were and the three new ones.
    for (const auto& [name, bytes] : before) EXPECT_EQ(atRepair[name], bytes) << name;
    for (const char* ext : {".dat", ".idx", ".blb"}) EXPECT_EQ(atRepair.count(work + ext), 1u) << ext;
    EXPECT_EQ(atRepair.size(), before.size() + 3);
    // Afterwards: the new files under the table's names, the old ones under
    // the upgrade extensions, no work files.
    const std::map<std::string, std::string> after = Files();
    for (const char* ext : {".dat", ".idx", ".blb"}) EXPECT_EQ(after.at(table + ext), atRepair.at(work + ext)) << ext;
    EXPECT_EQ(after.at(table + ".dup"), before.at(table + ".dat"));
    EXPECT_EQ(after.at(table + ".iup"), before.at(table + ".idx"));
    EXPECT_EQ(after.at(table + ".bup"), before.at(table + ".blb"));
    EXPECT_EQ(after.size(), before.size() + 3);
    EXPECT_EQ(host.lines.front().rfind("Upgrade of table Alte Daten to version 4.00 started at ", 0), 0u);
    EXPECT_EQ(host.lines.back().rfind("Upgrade of table Alte Daten to version 4.00 completed at ", 0), 0u);
}

TEST_F(TableUpgradeTest, FailingRepairRemovesTheWorkTableAndLeavesTheOldTable) {
    WriteOld();
    const std::map<std::string, std::string> before = Files();
    RecordingHost host;
    host.repair = [&](const std::string&) { kxdb::RaiseError(KXDB_KEYVIOL, {.Table = table}); };
    EXPECT_EQ(kxtest::CodeOf([&] { TKXDBTableUpgrade(*db, table, table, host).Run(); }), KXDB_KEYVIOL);
    EXPECT_EQ(host.repaired.size(), 1u);
    EXPECT_EQ(Files(), before);
    // The table upgrades afterwards as if nothing had happened.
    RecordingHost second;
    TKXDBTableUpgrade(*db, table, table, second).Run();
    EXPECT_EQ(Files().count(table + ".dup"), 1u);
}

TEST_F(TableUpgradeTest, StatusProgressGrowsByTheHostStepAndEndsAtHundred) {
    WriteOld();
    RecordingHost host;
    host.step = 30;
    TKXDBTableUpgrade(*db, table, table, host).Run();
    ASSERT_EQ(host.progress.count("Upgrading records for " + table), 1u);
    EXPECT_EQ(host.progress["Upgrading records for " + table], (std::vector<int>{38, 75, 100}));
    for (const auto& [status, percents] : host.progress) {
        SCOPED_TRACE(status);
        ASSERT_FALSE(percents.empty());
        EXPECT_EQ(percents.back(), 100);
        for (std::size_t i = 1; i < percents.size(); ++i) EXPECT_GE(percents[i] - percents[i - 1], 1);
        for (std::size_t i = 1; i + 1 < percents.size(); ++i) EXPECT_GE(percents[i] - percents[i - 1], 30);
    }
}

}  // namespace table_upgrade_test
}  // namespace
