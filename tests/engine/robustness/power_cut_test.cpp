// Power cuts with flushing on: every commit that returned before the cut is
// kept, and no commit is found in part, in one table or across three.
//
// The disk is modelled under the engine's file layer (its file event seam):
// every write since the last flush of its file waits in a pending list, and
// creations and deletions wait for the next flush of their folder. At the
// cut a random subset of the pending writes reaches the disk, one of them
// torn at a 512-byte boundary, as a disk without a write barrier may do;
// each pending creation or deletion happens or not. The engine then opens
// the files as they are.
//
// KX_POWER_CUTS sets the number of cuts (default 12; the robustness run uses
// 1,000 or more), KX_POWER_CUT_SEED repeats a run, KX_POWER_CUT_TRACE prints
// every file event and where each commit began and ended.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_fixture.h"
#include "engine/storage/files/file.h"
#include "engine/storage/files/record_format.h"

using namespace kxdb;
namespace fs = std::filesystem;

namespace {
namespace power_cut_test {

// The order matters: odd commits in Work write only to the first name, and the test takes that
// table as the reference for the other two.
const std::vector<std::string> kTables = {"Schueler", "Fehlzeiten", "Laufbahn"};
using Seqs = std::map<std::int32_t, int>;
using Files = std::map<std::string, std::string>;

// Whole contents by bare file name; subfolders are left out. The result serves both as the saved
// starting state and as the first state of a PowerCutDisk.
Files ReadFolder(const std::string& folder) {
    Files files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// The folder is emptied first, so a file that is missing from the map is also gone from the
// folder. Each call comes after the sessions were freed, since the files are replaced underneath
// the engine.
void WriteFolder(const std::string& folder, const Files& files) {
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
    for (const auto& [name, bytes] : files) {
        std::ofstream out(folder + "/" + name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

// The disk of one folder as a power cut leaves it.
class PowerCutDisk {
public:
    // Starts from the folder's files, all of them on disk. The cut comes
    // after event cutAfter (0: never); events after it are not recorded.
    PowerCutDisk(const std::string& folder, std::int64_t cutAfter) : folder_(folder), cutAfter_(cutAfter) {
        // Files found at the start count as flushed, both their bytes and their folder entries, so
        // the cut can only undo what is reported to On afterwards.
        for (const auto& [name, bytes] : ReadFolder(folder)) {
            File& f = files_[name];
            f.Durable = f.Current = bytes;
            f.DurableExists = f.Exists = true;
        }
    }

    // Runs on past the cut, which is what lets the test place each commit before, across or after
    // it.
    std::int64_t Events() const { return events_; }
    // On asks this before it counts, so with cutAfter 5 the fifth event is still recorded and the
    // sixth is the first one ignored.
    bool CutHappened() const { return cutAfter_ > 0 && events_ >= cutAfter_; }

    void On(const TKXDBFileEvent& e) {
        std::string name;
        // A folder's flush names the folder (with its separator).
        if (!Inside(e.Kind == TKXDBFileEvent::FlushDirectory ? e.Name + "x" : e.Name, name)) return;
        // Counted on after the cut, so that the work can tell what came later.
        if (CutHappened()) {
            // Only the count moves now. The engine knows nothing of the cut and works on, but the
            // modelled disk stays as it was at that moment.
            ++events_;
            return;
        }
        ++events_;
        if (std::getenv("KX_POWER_CUT_TRACE"))
            std::printf("event %lld: %d %s pos %lld count %d\n", static_cast<long long>(events_), static_cast<int>(e.Kind),
                        name.c_str(), static_cast<long long>(e.Position), e.Count);
        // Makes an entry for a name not seen before, with both existence flags false. A folder
        // flush arrives here as "x"; its entry never gets a flag set by that, so AfterCut leaves
        // it out.
        File& f = files_[name];
        switch (e.Kind) {
            case TKXDBFileEvent::Write:
                // A write of zero bytes sets the file's size to Position. It waits in the pending
                // list like any other write and may be lost at the cut.
                if (e.Count == 0) {
                    f.Current.resize(static_cast<std::size_t>(e.Position));
                    f.Pending.push_back({e.Position, std::string(), true});
                } else {
                    const std::string bytes(static_cast<const char*>(e.Bytes), static_cast<std::size_t>(e.Count));
                    Put(f.Current, e.Position, bytes);
                    f.Pending.push_back({e.Position, bytes, false});
                }
                break;
            case TKXDBFileEvent::Flush:
                // Makes the bytes durable but not the folder entry: a new file that was flushed
                // can still be missing after the cut until its folder is flushed too.
                f.Durable = f.Current;
                f.Pending.clear();
                break;
            case TKXDBFileEvent::Create:
                // Creating a file that exists keeps its durable bytes, and emptying it becomes a
                // pending cut to size 0. If that cut is lost, the old contents are back.
                if (!f.Exists) f.Durable.clear();
                f.Exists = true;
                f.Current.clear();
                f.Pending.push_back({0, std::string(), true});
                break;
            case TKXDBFileEvent::Delete:
                // The durable bytes and DurableExists stay, so the file can reappear if the cut
                // comes before the folder's flush.
                f.Exists = false;
                break;
            case TKXDBFileEvent::Rename: {
                std::string to;
                if (!Inside(e.NewName, to)) break;
                // A copy, because the source entry is changed before the target takes over its
                // bytes and pending writes. The target keeps its own DurableExists, as the new
                // name is only settled by a folder flush. Adding the target to the map leaves the
                // reference f valid.
                File moved = f;
                f.Exists = false;
                File& t = files_[to];
                const bool durable = t.DurableExists;
                t = moved;
                t.DurableExists = durable;
                t.Exists = true;
                break;
            }
            case TKXDBFileEvent::FlushDirectory:
                // Settles creations, deletions and renames of all names at once. Pending writes
                // are untouched; those need the flush of their own file.
                for (auto& [n, file] : files_) file.DurableExists = file.Exists;
                break;
        }
    }

    // What the disk holds after the cut.
    Files AfterCut(std::mt19937& rng) const {
        // Works in two passes: the first draws which pending writes get through, the second builds
        // the files from them. The torn write has to be picked from all files together, so it
        // cannot be chosen while building.
        Files out;
        // One of the writes that get through is torn.
        std::vector<std::pair<std::string, std::size_t>> kept;
        // One flag for each pending entry, size changes included, so that the indexes match
        // Pending in the second pass. The list above holds only the data writes that get through,
        // the candidates for tearing.
        std::map<std::string, std::vector<bool>> keep;
        for (const auto& [name, f] : files_) {
            std::vector<bool>& k = keep[name];
            for (std::size_t i = 0; i < f.Pending.size(); ++i) {
                k.push_back(rng() % 2 == 0);
                if (k.back() && !f.Pending[i].Cut) kept.emplace_back(name, i);
            }
        }
        std::string tornFile;
        std::size_t tornIndex = 0;
        // If no data write got through, tornFile stays empty and matches no file.
        if (!kept.empty()) {
            const auto& pick = kept[rng() % kept.size()];
            tornFile = pick.first;
            tornIndex = pick.second;
        }
        for (const auto& [name, f] : files_) {
            // Where both flags agree the outcome is certain and no number is drawn. Where they
            // differ, the pending creation or deletion has happened in half of the cases.
            const bool exists = f.Exists == f.DurableExists ? f.Exists : (rng() % 2 == 0 ? f.Exists : f.DurableExists);
            if (!exists) continue;
            // A file whose creation was not yet settled by a folder flush starts out empty, even
            // if its own bytes were flushed; only pending writes that got through are put into it.
            std::string bytes = f.DurableExists ? f.Durable : std::string();
            const std::vector<bool>& k = keep.at(name);
            // In the order they were issued, so that where two writes overlap the later one wins
            // if both got through.
            for (std::size_t i = 0; i < f.Pending.size(); ++i) {
                if (!k[i]) continue;
                const Write& w = f.Pending[i];
                if (w.Cut) {
                    bytes.resize(static_cast<std::size_t>(w.Position));
                    continue;
                }
                std::string part = w.Bytes;
                if (name == tornFile && i == tornIndex) {
                    // Up to a 512-byte boundary inside the write.
                    std::vector<std::size_t> cuts;
                    // A write of 1000 bytes at 700 ends at 1700 and crosses the boundaries 1024
                    // and 1536, so 324 or 836 bytes of it arrive. A boundary at the very start of
                    // the write is not offered.
                    for (std::int64_t at = (w.Position / 512 + 1) * 512;
                         at < w.Position + static_cast<std::int64_t>(part.size()); at += 512)
                        cuts.push_back(static_cast<std::size_t>(at - w.Position));
                    // A write that crosses no boundary, such as 100 bytes at 0, has no place to
                    // tear and contributes no bytes.
                    part = cuts.empty() ? std::string() : part.substr(0, cuts[rng() % cuts.size()]);
                }
                Put(bytes, w.Position, part);
            }
            out[name] = bytes;
        }
        return out;
    }

private:
    // With Cut set, Position is the new file size and Bytes is empty; otherwise Bytes go to
    // Position.
    struct Write {
        std::int64_t Position = 0;
        std::string Bytes;
        bool Cut = false;
    };
    // Applying Pending to Durable in order gives Current. Every event has to keep this true,
    // because a flush simply takes Current over as Durable.
    struct File {
        std::string Durable;
        std::string Current;
        bool DurableExists = false;
        bool Exists = false;
        std::vector<Write> Pending;
    };

    // Overwrites in place and grows the file when needed, filling a gap with zeros: 4 bytes at 10
    // in an empty file make 14 bytes. An empty part beyond the end still extends the file up to
    // its position.
    static void Put(std::string& file, std::int64_t position, const std::string& bytes) {
        const auto at = static_cast<std::size_t>(position);
        if (file.size() < at + bytes.size()) file.resize(at + bytes.size(), '\0');
        std::memcpy(file.data() + at, bytes.data(), bytes.size());
    }

    // The file's name within the folder (false for files elsewhere).
    bool Inside(std::string name, std::string& part) const {
        // Both separators are accepted. An empty last part is refused below, which is why On
        // appends a letter to the folder name of a folder flush.
        for (char& ch : name)
            if (ch == '\\') ch = '/';
        const std::size_t slash = name.find_last_of('/');
        const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash);
        std::error_code ec;
        // Compares the folders themselves, not their spelling, so relative and absolute paths
        // match. A folder that cannot be looked up counts as elsewhere.
        if (!fs::equivalent(fs::path(folder.empty() ? "." : folder), fs::path(folder_), ec)) return false;
        // Without a separator, npos + 1 wraps to 0 and the whole name is taken.
        part = name.substr(slash + 1);
        return !part.empty();
    }

    std::string folder_;
    std::int64_t cutAfter_;
    std::int64_t events_ = 0;
    // Sorted by name, so AfterCut draws its random numbers in the same order for the same events
    // and a seed can be repeated.
    std::map<std::string, File> files_;
};

class PowerCutTest : public kxtest::CursorFixture {
protected:
    struct Commit {
        std::int32_t Seq = 0;
        int Count = 0;
        bool AllTables = false;
        std::int64_t Begin = 0;  // events before its commit began
        std::int64_t End = 0;    // events when it returned
    };

    // Transaction 1 puts Nr 100 to 129 into each table. Work starts at Nr 200, so its keys never
    // meet these.
    void MakeBase() {
        for (const std::string& name : kTables)
            CreateTestTable(name, {{"Nr", kxftInteger}, {"Seq", kxftInteger}, {"Text", kxftString, 60}},
                            {{"NachSeq", {2}}}, {"", {1}});
        std::vector<TKXDBCursor*> cs;
        for (const std::string& name : kTables) cs.push_back(OpenTableCursor(name));
        db->StartTransaction();
        for (TKXDBCursor* c : cs)
            for (int i = 0; i < 30; ++i) Append(*c, 100 + i, 1);
        db->Commit(true);
        for (TKXDBCursor* c : cs) CloseTableCursor(c);
    }

    // The text has 10 to 54 characters and so fits the field of 60; Nr 129 gives 10 + 39 = 49.
    static void Append(TKXDBCursor& c, std::int32_t nr, std::int32_t seq) {
        std::vector<std::uint8_t> r(c.RecordSize());
        c.InitRecord(r.data());
        c.SetFieldData(1, r.data(), &nr);
        c.SetFieldData(2, r.data(), &seq);
        const std::string text(static_cast<std::size_t>(10 + nr % 45), static_cast<char>('a' + seq % 26));
        c.SetFieldData(3, r.data(), text.c_str());
        c.AppendRecord(r.data(), false, true);
    }

    // Commits 2..7 with flushing on: even ones over the three tables, odd
    // ones over the pupils alone; a few records of the first transaction
    // are deleted by each, so that pages written before are overwritten.
    std::vector<Commit> Work(PowerCutDisk& disk, std::mt19937& rng) {
        std::vector<Commit> done;
        // Set before the first transaction, since the test's promise about returned commits holds
        // for flushing on; switched off again at the end.
        session->SetForceBufferFlush(true);
        std::vector<TKXDBCursor*> cs;
        for (const std::string& name : kTables) cs.push_back(OpenTableCursor(name));
        for (std::int32_t seq = 2; seq <= 7; ++seq) {
            Commit c;
            c.Seq = seq;
            c.AllTables = seq % 2 == 0;
            // At most 40, so the numbers of one transaction (200 to 239 for Seq 2) stay clear of
            // the next one's.
            c.Count = 1 + static_cast<int>(rng() % 40);
            db->StartTransaction();
            for (std::size_t t = 0; t < (c.AllTables ? cs.size() : 1); ++t)
                for (int i = 0; i < c.Count; ++i) Append(*cs[t], seq * 100 + i, seq);
            // Taken after the appends: events they cause belong to the time before the commit, and
            // a cut there must leave nothing of this transaction.
            c.Begin = disk.Events();
            db->Commit(true);
            c.End = disk.Events();
            done.push_back(c);
        }
        for (TKXDBCursor* c : cs) CloseTableCursor(c);
        session->SetForceBufferFlush(false);
        return done;
    }
};

// Counts the live records per transaction by walking the slots, then looks each one up by its Nr,
// so that records and index check each other. The flag sound is only ever cleared, which lets the
// caller collect one answer over several tables.
Seqs ReadSeqs(TKXDBDatabaseManager& db, const std::string& table, bool& sound) {
    Seqs seqs;
    TKXDBCursor* c = TKXDBCursor::Create(db);
    c->SetTableName(table);
    try {
        c->OpenCursor();
        c->SetActiveIndex(0);
        std::vector<std::uint8_t> r(c->RecordSize());
        std::vector<std::uint8_t> found(c->RecordSize());
        const TKXDBFieldDescriptor* nrField = c->CursorFieldDesc(1);
        const TKXDBFieldDescriptor* seqField = c->CursorFieldDesc(2);
        const std::uint32_t slots = c->TableManager()->GetRecordSlotCount();
        int live = 0;
        for (std::uint32_t n = 1; n <= slots; ++n) {
            if (!c->ReadRecordCopy(static_cast<std::int32_t>(n), rdNone, true, r.data())) continue;
            if (TKXDBCursor::GetRecordStatus(r.data()) != KXDB_RECORD_LIVE) continue;
            ++live;
            // The value follows a one-byte marker at the field's offset, hence the + 1.
            ++seqs[GetLEInt32(r.data() + seqField->Offset + 1)];
            std::vector<std::uint8_t> search(c->RecordSize());
            c->InitRecord(search.data());
            search[nrField->Offset] = 1;
            std::memcpy(search.data() + nrField->Offset + 1, r.data() + nrField->Offset + 1, 4);
            if (!c->Find(false, search.data(), 1, false, 0, found.data())) sound = false;
        }
        // The table's own record count has to agree with the live slots found by the walk.
        if (c->GetTableRecordCount() != live) sound = false;
    } catch (...) {
        c->Destroy();
        throw;
    }
    c->Destroy();
    return seqs;
}

TEST_F(PowerCutTest, FlushedCommitsSurviveAndNoneIsFoundInPart) {
    const char* seedText = std::getenv("KX_POWER_CUT_SEED");
    const std::uint32_t seed = seedText ? static_cast<std::uint32_t>(std::strtoul(seedText, nullptr, 10)) : 20261215u;
    const char* cutsText = std::getenv("KX_POWER_CUTS");
    const int cuts = cutsText ? std::atoi(cutsText) : 12;
    std::printf("power cut test: seed %u (KX_POWER_CUT_SEED), %d cuts (KX_POWER_CUTS)\n", seed, cuts);
    std::mt19937 rng(seed);

    MakeBase();
    // Closed before copying, so that the saved files are not taken from under an open session.
    engine.FreeAllSessionManagers();
    const Files base = ReadFolder(dir.path());
    // The hook refers to a local disk object. This guard also removes it when a failed assertion
    // or an exception leaves the test early.
    struct HookOff {
        ~HookOff() { SetFileEventHook({}); }
    } off;

    // A run without a cut tells how many events the work makes.
    std::int64_t total = 0;
    {
        session = engine.CreateSessionManager();
        InstallDatabaseManagerFactory(*session);
        db = OpenDatabase(session);
        PowerCutDisk disk(dir.path(), 0);
        SetFileEventHook([&](const TKXDBFileEvent& e) { disk.On(e); });
        std::mt19937 workRng(seed);
        Work(disk, workRng);
        engine.FreeAllSessionManagers();
        SetFileEventHook({});
        total = disk.Events();
    }
    // Shows that the hook sees the work, and keeps the modulus by total below from being zero.
    ASSERT_GT(total, 20);

    int kept = 0;
    int lost = 0;
    int cut = 0;
    for (; cut < cuts; ++cut) {
        SCOPED_TRACE("cut " + std::to_string(cut));
        WriteFolder(dir.path(), base);
        session = engine.CreateSessionManager();
        InstallDatabaseManagerFactory(*session);
        db = OpenDatabase(session);
        // From 1 to total. The trial run used another workload than most cuts, so total is only a
        // guide: a cut may fall after the last event, and then every commit counts as returned.
        const std::int64_t cutAfter = 1 + static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(total));
        PowerCutDisk disk(dir.path(), cutAfter);
        SetFileEventHook([&](const TKXDBFileEvent& e) { disk.On(e); });
        // Separate from rng, so the records of cut n depend on seed + n alone and not on how many
        // numbers AfterCut has drawn.
        std::mt19937 workRng(seed + static_cast<std::uint32_t>(cut));
        const std::vector<Commit> commits = Work(disk, workRng);
        if (std::getenv("KX_POWER_CUT_TRACE")) {
            std::printf("cut after %lld\n", static_cast<long long>(cutAfter));
            for (const Commit& c : commits)
                std::printf("commit %d: events %lld..%lld\n", c.Seq, static_cast<long long>(c.Begin),
                            static_cast<long long>(c.End));
        }
        // Events from closing still reach the disk model. Only then is the hook removed and the
        // folder replaced by what the cut left.
        engine.FreeAllSessionManagers();
        SetFileEventHook({});
        WriteFolder(dir.path(), disk.AfterCut(rng));

        // The files as the cut left them, opened by a fresh engine.
        session = engine.CreateSessionManager();
        InstallDatabaseManagerFactory(*session);
        db = OpenDatabase(session);
        bool sound = true;
        std::vector<Seqs> tables;
        for (const std::string& table : kTables) {
            try {
                tables.push_back(ReadSeqs(*db, table, sound));
            } catch (const EKXDBEngineError& e) {
                FAIL() << table << " cannot be opened after the cut: " << e.what();
            }
        }
        EXPECT_TRUE(sound) << "a record is not found through its key";
        // Work only appends, so transaction 1 must be complete. If it is missing, the lookup
        // yields 0 and the check fails.
        for (std::size_t t = 0; t < kTables.size(); ++t) EXPECT_EQ(tables[t][1], 30) << kTables[t];
        for (const Commit& c : commits) {
            // With cutAfter 50, a commit over events 40..50 has returned and must be there, one
            // over 45..60 was under way and may be kept or undone, and one that began at 50 must
            // be absent.
            const bool returned = c.End <= cutAfter;
            const bool started = c.Begin < cutAfter;
            const std::size_t touched = c.AllTables ? kTables.size() : 1;
            // Every commit writes to the first table, so its state decides what the other touched
            // tables must show.
            const bool inFirst = tables[0].count(c.Seq) > 0;
            for (std::size_t t = 0; t < kTables.size(); ++t) {
                const auto it = tables[t].find(c.Seq);
                if (t >= touched) {
                    EXPECT_TRUE(it == tables[t].end()) << kTables[t] << " has commit " << c.Seq;
                    continue;
                }
                if (returned) {
                    EXPECT_TRUE(it != tables[t].end()) << "returned commit " << c.Seq << " lost in " << kTables[t];
                }
                if (!started) {
                    EXPECT_TRUE(it == tables[t].end()) << "commit " << c.Seq << " from after the cut";
                }
                if (it != tables[t].end()) {
                    EXPECT_EQ(it->second, c.Count) << "commit " << c.Seq << " in part";
                }
                EXPECT_EQ(it != tables[t].end(), inFirst) << "commit " << c.Seq << " in one table and not another";
            }
            // Tallies only commits under way at the cut, the ones where both outcomes are right.
            if (started && !returned) (inFirst ? kept : lost) += 1;
        }
        // The full check runs on every 50th cut, the first included, and after a failure to tell
        // whether the tables are damaged as well.
        if (cut % 50 == 0 || HasFailure()) {
            for (const std::string& table : kTables) {
                TKXDBCursor* c = TKXDBCursor::Create(*db);
                c->SetTableName(table);
                c->SetExclusive(true);
                EXPECT_TRUE(c->RepairTable(true)) << table << " is damaged";
                c->Destroy();
            }
        }
        engine.FreeAllSessionManagers();
        if (HasFailure()) break;
    }
    std::printf("power cut test: %d cuts of %lld events each; a commit under way at the cut was kept %d times and "
                "undone %d times\n",
                cut, static_cast<long long>(total), kept, lost);
    // The sessions were freed in the loop, so session and db are set anew and the fixture's
    // members name open objects when the test ends.
    session = engine.CreateSessionManager();
    InstallDatabaseManagerFactory(*session);
    db = OpenDatabase(session);
}

}  // namespace power_cut_test
}  // namespace
