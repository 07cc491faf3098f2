// A writer process (crash_writer_helper) changes a table in transactions and
// is killed with SIGKILL at random moments, every other time just after it
// began a commit. After each kill the table must open at once (a journal
// left by the dead writer is rolled back by the open) and answer rightly:
// every change whose commit the writer confirmed is in it (appended records
// present with their values, modified records changed, deleted records
// gone), a transaction that was being committed when the kill came is there
// in full or not at all, nothing that was never committed appears, and every
// record is found through its key. Verify must then find nothing; should it
// find damage, the table is repaired so that the next round can go on, and
// the test fails.
//
// The seed is printed; KX_CRASH_SEED repeats a run, KX_CRASH_ROUNDS sets the
// number of kills (default 8, every one of them is run).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_fixture.h"
#include "engine/storage/files/record_format.h"
#include "support/child_process.h"

using namespace kxdb;

namespace {
namespace crash_test {

struct Row {
    std::string Name;
    std::int32_t Stand = 0;
    std::string Text;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << "{" << r.Name << ", " << r.Stand << ", " << r.Text.size() << " chars}";
}

// What the writer puts into a new record (see crash_writer_helper.cpp).
Row AppendedRow(std::int32_t nr) {
    return {"N" + std::to_string(nr), 0, std::string(static_cast<std::size_t>(20 + nr % 40),
                                                     static_cast<char>('a' + nr % 26))};
}

// One announced transaction ("B" line).
struct Transaction {
    std::uint32_t Seq = 0;
    std::vector<std::int32_t> Appended;
    std::optional<std::int32_t> Modified;
    std::string NewName;
    std::int32_t NewStand = 0;
    std::optional<std::int32_t> Deleted;
};

Transaction ParseAnnouncement(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    Transaction t;
    in >> word >> t.Seq;
    char section = 0;
    while (in >> word) {
        if (word == "A" || word == "M" || word == "D") {
            section = word[0];
            if (section == 'M') {
                std::int32_t nr = 0;
                in >> nr >> t.NewName >> t.NewStand;
                t.Modified = nr;
            } else if (section == 'D') {
                std::int32_t nr = 0;
                in >> nr;
                t.Deleted = nr;
            }
            continue;
        }
        if (section == 'A') t.Appended.push_back(static_cast<std::int32_t>(std::stol(word)));
    }
    return t;
}

using Table = std::map<std::int32_t, Row>;

void Apply(const Transaction& t, Table& model) {
    for (std::int32_t nr : t.Appended) model[nr] = AppendedRow(nr);
    if (t.Modified) {
        Row& r = model[*t.Modified];
        r.Name = t.NewName;
        r.Stand = t.NewStand;
    }
    if (t.Deleted) model.erase(*t.Deleted);
}

class CrashTest : public kxtest::CursorFixture {
protected:
    static constexpr const char* kTable = "Crash";

    void MakeTable() {
        CreateTestTable(kTable,
                        {{"Nr", kxftInteger}, {"Name", kxftString, 20}, {"Stand", kxftInteger}, {"Text", kxftString, 60}},
                        {{"NachName", {2}}, {"NachStand", {3}}}, {"", {1}});
    }

    // Verifies the table; on reported damage repairs it and verifies again.
    // Returns whether damage was reported; its findings go to findings.
    bool VerifyAndRepair(std::vector<std::string>& findings) {
        auto run = [&](bool verifyOnly) {
            TKXDBCursor* c = TKXDBCursor::Create(*db);
            c->SetTableName(kTable);
            c->SetExclusive(true);
            c->OnLog = [&](const std::string& line) {
                if (verifyOnly && line.find(" started at ") == std::string::npos &&
                    line.find(" completed at ") == std::string::npos)
                    findings.push_back(line);
            };
            const bool sound = c->RepairTable(verifyOnly);
            c->Destroy();
            return sound;
        };
        if (run(true)) return false;
        run(false);
        std::vector<std::string> after;
        findings.swap(after);
        EXPECT_TRUE(run(true)) << "the repaired table still has findings";
        findings.swap(after);
        return true;
    }

    // The live records read slot by slot (data file only), and through the
    // primary index the Nr values it does not lead to.
    Table ReadTable(std::vector<std::int32_t>& missingFromIndex, std::int32_t& headerCount) {
        Table t;
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName(kTable);
        c->OpenCursor();
        c->SetActiveIndex(0);
        const TKXDBFieldDescriptor* f[5] = {nullptr, c->CursorFieldDesc(1), c->CursorFieldDesc(2),
                                            c->CursorFieldDesc(3), c->CursorFieldDesc(4)};
        std::vector<std::uint8_t> r(c->RecordSize());
        const std::uint32_t slots = c->TableManager()->GetRecordSlotCount();
        for (std::uint32_t n = 1; n <= slots; ++n) {
            if (!c->ReadRecordCopy(static_cast<std::int32_t>(n), rdNone, true, r.data())) continue;
            if (TKXDBCursor::GetRecordStatus(r.data()) != KXDB_RECORD_LIVE) continue;
            const std::int32_t nr = GetLEInt32(r.data() + f[1]->Offset + 1);
            Row row{reinterpret_cast<const char*>(r.data() + f[2]->Offset + 1),
                    GetLEInt32(r.data() + f[3]->Offset + 1),
                    reinterpret_cast<const char*>(r.data() + f[4]->Offset + 1)};
            EXPECT_TRUE(t.emplace(nr, row).second) << "Nr " << nr << " is stored twice";
        }
        headerCount = c->GetTableRecordCount();
        std::vector<std::uint8_t> search(c->RecordSize());
        for (const auto& [nr, row] : t) {
            c->InitRecord(search.data());
            search[f[1]->Offset] = 1;
            PutLEInt32(search.data() + f[1]->Offset + 1, nr);
            if (!c->Find(false, search.data(), 1, false, 0, r.data())) missingFromIndex.push_back(nr);
        }
        c->Destroy();
        return t;
    }
};

TEST_F(CrashTest, CommittedTransactionsSurviveKillsOfTheWriter) {
    const char* seedText = std::getenv("KX_CRASH_SEED");
    const std::uint32_t seed = seedText ? static_cast<std::uint32_t>(std::strtoul(seedText, nullptr, 10)) : 20261213u;
    const char* roundsText = std::getenv("KX_CRASH_ROUNDS");
    const int rounds = roundsText ? std::atoi(roundsText) : 8;
    std::printf("crash test: seed %u (KX_CRASH_SEED), %d kills (KX_CRASH_ROUNDS)\n", seed, rounds);
    std::mt19937 rng(seed);

    MakeTable();
    Table model;
    std::int32_t nextNr = 1;
    int committedTotal = 0;
    int killsInCommit = 0;
    int partialCommits = 0;
    int damageFound = 0;
    int journalsLeft = 0;
    int damageReportedAtOpen = 0;

    int round = 0;
    for (; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Even rounds kill at a random moment; odd rounds aim at a commit:
        // a random few microseconds after the writer announced its n-th one.
        const bool aimAtCommit = round % 2 == 1;
        const int delayMs = 20 + static_cast<int>(rng() % 200);
        const int commitNo = 1 + static_cast<int>(rng() % 8);
        const auto commitDelay = std::chrono::microseconds(rng() % 3000);
        std::vector<std::string> lines;
        {
            kxtest::ChildProcess writer("crash_writer_helper",
                                        {dir.path(), std::to_string(seed + static_cast<std::uint32_t>(round)),
                                         std::to_string(nextNr)});
            ASSERT_EQ(writer.ReadLine(30000), "READY");
            const auto killAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
            try {
                int announced = 0;
                for (;;) {
                    if (aimAtCommit) {
                        lines.push_back(writer.ReadLine(10000));
                        if (lines.back()[0] == 'B' && ++announced == commitNo) {
                            std::this_thread::sleep_for(commitDelay);
                            break;
                        }
                        continue;
                    }
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                          killAt - std::chrono::steady_clock::now())
                                          .count();
                    if (left <= 0) break;
                    lines.push_back(writer.ReadLine(static_cast<int>(left)));
                }
            } catch (const std::runtime_error&) {
                // Time is up (or the writer ended: see the ERROR check below).
            }
            writer.Kill();
            // What the writer said before it died is still in the pipe.
            try {
                for (;;) lines.push_back(writer.ReadLine(1000));
            } catch (const std::runtime_error&) {
            }
        }

        std::optional<Transaction> pending;
        for (const std::string& line : lines) {
            ASSERT_NE(line.rfind("ERROR", 0), 0u) << "the writer failed: " << line;
            if (line[0] == 'B') {
                pending = ParseAnnouncement(line);
                for (std::int32_t nr : pending->Appended) nextNr = std::max(nextNr, nr + 1);
            } else if (line[0] == 'C') {
                ASSERT_TRUE(pending.has_value()) << line;
                Apply(*pending, model);
                pending.reset();
                ++committedTotal;
            }
        }
        if (pending) ++killsInCommit;
        // The writer keeps its journal between write-outs: only one with a
        // header holds a write-out to roll back.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            if (entry.path().extension() != ".jnl") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            char magic[8] = {};
            in.read(magic, 8);
            if (in.gcount() == 8 && std::memcmp(magic, "KXDBJNL1", 8) == 0) ++journalsLeft;
        }

        // First as any user opens it: it must answer rightly or say that it
        // is damaged.
        std::vector<std::int32_t> missing;
        std::int32_t headerCount = 0;
        Table actual;
        bool reportedAtOpen = false;
        try {
            actual = ReadTable(missing, headerCount);
        } catch (const EKXDBEngineError& e) {
            ASSERT_EQ(e.ErrorCode(), KXDB_TABLEDAMAGED) << e.what();
            reportedAtOpen = true;
            ++damageReportedAtOpen;
        }

        std::vector<std::string> findings;
        if (VerifyAndRepair(findings)) {
            ++damageFound;
            for (std::size_t i = 0; i < findings.size() && i < 3; ++i)
                std::printf("crash test: round %d, verify: %s\n", round, findings[i].c_str());
        }
        if (reportedAtOpen) {
            missing.clear();
            actual = ReadTable(missing, headerCount);
        }

        // The records a half-finished commit touched may be in either state.
        std::set<std::int32_t> open;
        if (pending) {
            open.insert(pending->Appended.begin(), pending->Appended.end());
            if (pending->Modified) open.insert(*pending->Modified);
            if (pending->Deleted) open.insert(*pending->Deleted);
        }
        Table after = model;
        if (pending) Apply(*pending, after);
        int applied = 0;
        for (std::int32_t nr : open) {
            const auto a = actual.find(nr);
            const auto before = model.find(nr);
            const auto expectedAfter = after.find(nr);
            const bool matchesBefore = before == model.end() ? a == actual.end()
                                                             : a != actual.end() && a->second == before->second;
            const bool matchesAfter = expectedAfter == after.end()
                                          ? a == actual.end()
                                          : a != actual.end() && a->second == expectedAfter->second;
            EXPECT_TRUE(matchesBefore || matchesAfter) << "Nr " << nr << " of the interrupted commit";
            if (matchesAfter && !matchesBefore) ++applied;
        }
        if (applied > 0 && applied < static_cast<int>(open.size())) ++partialCommits;

        for (const auto& [nr, row] : model) {
            if (open.count(nr)) continue;
            const auto a = actual.find(nr);
            if (a == actual.end()) {
                ADD_FAILURE() << "committed record Nr " << nr << " is lost";
                continue;
            }
            EXPECT_EQ(a->second, row) << "committed record Nr " << nr;
        }
        for (const auto& [nr, row] : actual)
            EXPECT_TRUE(model.count(nr) || open.count(nr)) << "Nr " << nr << " was never committed";

        EXPECT_TRUE(missing.empty()) << missing.size() << " records cannot be found by their key";
        EXPECT_EQ(headerCount, static_cast<std::int32_t>(actual.size())) << "record count in the header";
        if (HasFailure()) break;

        // Carry the state found on to the next round.
        model = actual;
    }

    std::printf("crash test: %d kills, %d confirmed commits, %d kills during a commit (%d left it in part)\n",
                round, committedTotal, killsInCommit, partialCommits);
    std::printf("crash test: %d kills left a journal holding a write-out (rolled back by the next open)\n",
                journalsLeft);
    std::printf("crash test: verify found damage after %d of %d kills (%d reported by the open)\n", damageFound,
                round, damageReportedAtOpen);
    EXPECT_GT(committedTotal, 0) << "the writer never committed: the test proved nothing";
    EXPECT_EQ(partialCommits, 0) << "a commit reached the table in part";
    EXPECT_EQ(damageFound, 0) << "a kill left a damaged table";
}

}  // namespace crash_test
}  // namespace
