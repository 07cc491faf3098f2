// Writer process of the group commit test: changes three tables (pupils,
// absences, career entries) in transactions that always touch all three,
// until it is killed.
//
//   group_writer_helper <folder> <seed> <first seq> <restricted 0|1>
//
// The tables "Schueler", "Fehlzeiten" and "Laufbahn" have the fields Nr
// (Integer, unique primary index), Seq (Integer, indexed) and Text (String
// 60). Transaction <seq> appends k records (1 to 25) with Seq = <seq> and Nr
// = <seq> x 100 + i to each of the three tables, and every third one (every
// one while more than 20 are kept) also deletes the records of an earlier
// transaction from all three. With
// restricted 1 the transaction names the three tables, otherwise it covers
// every open table. Before its commit the writer announces it, and after
// the commit returned it confirms it:
//
//   READY                              the tables are open
//   B <seq> <k> [D <earlier seq>]      about to commit
//   C <seq>                            committed
//
// A failure ends the program with "ERROR <code> <message>" and status 2.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/session/database_manager.h"
#include "engine/storage/session/session_manager.h"
#include "engine/storage/session/table_manager.h"

using namespace kxdb;

namespace {

void Say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

const char* const kTables[3] = {"Schueler", "Fehlzeiten", "Laufbahn"};

class TableWriter {
public:
    explicit TableWriter(TKXDBCursor& c) : c_(c), record_(c.RecordSize()) {}

    void SetInt(int field, std::int32_t v) {
        const TKXDBFieldDescriptor* d = c_.CursorFieldDesc(field);
        record_[d->Offset] = 1;
        PutLEInt32(record_.data() + d->Offset + 1, v);
    }
    std::int32_t GetInt(int field) const {
        return GetLEInt32(record_.data() + c_.CursorFieldDesc(field)->Offset + 1);
    }

    void Append(std::int32_t nr, std::int32_t seq) {
        c_.InitRecord(record_.data());
        SetInt(1, nr);
        SetInt(2, seq);
        const TKXDBFieldDescriptor* d = c_.CursorFieldDesc(3);
        const std::string text(static_cast<std::size_t>(10 + nr % 45), static_cast<char>('a' + seq % 26));
        record_[d->Offset] = 1;
        std::memcpy(record_.data() + d->Offset + 1, text.data(), text.size());
        c_.AppendRecord(record_.data(), false, true);
    }

    // Deletes the live records of a transaction (slot by slot).
    void DeleteSeq(std::int32_t seq) {
        c_.Refresh();
        const std::uint32_t slots = c_.TableManager()->GetRecordSlotCount();
        for (std::uint32_t n = 1; n <= slots; ++n) {
            if (!c_.ReadRecordCopy(static_cast<std::int32_t>(n), rdNone, true, record_.data())) continue;
            if (TKXDBCursor::GetRecordStatus(record_.data()) != KXDB_RECORD_LIVE || GetInt(2) != seq) continue;
            const TKXDBFieldDescriptor* d = c_.CursorFieldDesc(1);
            search_.assign(record_.size(), 0);
            c_.InitRecord(search_.data());
            search_[d->Offset] = 1;
            PutLEInt32(search_.data() + d->Offset + 1, GetInt(1));
            std::vector<std::uint8_t> found(record_.size());
            if (c_.Find(false, search_.data(), 1, false, 0, found.data())) c_.DeleteRecord(found.data(), false);
        }
    }

    // The transactions whose records are in the table.
    std::set<std::int32_t> Seqs() {
        std::set<std::int32_t> out;
        c_.Refresh();
        const std::uint32_t slots = c_.TableManager()->GetRecordSlotCount();
        for (std::uint32_t n = 1; n <= slots; ++n) {
            if (!c_.ReadRecordCopy(static_cast<std::int32_t>(n), rdNone, true, record_.data())) continue;
            if (TKXDBCursor::GetRecordStatus(record_.data()) == KXDB_RECORD_LIVE) out.insert(GetInt(2));
        }
        return out;
    }

private:
    TKXDBCursor& c_;
    std::vector<std::uint8_t> record_;
    std::vector<std::uint8_t> search_;
};

int Run(const std::string& folder, std::uint32_t seed, std::int32_t seq, bool restricted) {
    TKXDBEngineManager engine;
    engine.Startup("kxdb.lck");
    TKXDBSessionManager* session = engine.CreateSessionManager();
    InstallDatabaseManagerFactory(*session);
    auto* db = static_cast<TKXDBDatabaseManager*>(session->OpenDataDir("Schule", folder, false, false, false));
    db->TableManagerFactory = TKXDBTableManager::Factory();
    std::vector<TKXDBCursor*> cursors;
    std::vector<TableWriter> writers;
    for (const char* name : kTables) {
        TKXDBCursor* cursor = TKXDBCursor::Create(*db);
        cursor->SetTableName(name);
        cursor->OpenCursor();
        cursor->SetActiveIndex(0);
        cursors.push_back(cursor);
    }
    for (TKXDBCursor* cursor : cursors) writers.emplace_back(*cursor);
    std::set<std::int32_t> live = writers[0].Seqs();
    std::mt19937 rng(seed);
    const std::vector<std::string> names(std::begin(kTables), std::end(kTables));
    Say("READY");

    for (;; ++seq) {
        if (restricted)
            db->StartTransaction(false, names);
        else
            db->StartTransaction();
        const int k = 1 + static_cast<int>(rng() % 25);
        for (TableWriter& w : writers)
            for (int i = 0; i < k; ++i) w.Append(seq * 100 + i, seq);
        std::string line = "B " + std::to_string(seq) + " " + std::to_string(k);
        // The tables stay small: beyond 20 transactions one goes each time.
        if (!live.empty() && (rng() % 3 == 0 || live.size() > 20)) {
            auto it = live.begin();
            std::advance(it, static_cast<std::ptrdiff_t>(rng() % live.size()));
            const std::int32_t gone = *it;
            for (TableWriter& w : writers) w.DeleteSeq(gone);
            live.erase(it);
            line += " D " + std::to_string(gone);
        }
        Say(line);
        db->Commit(false);
        Say("C " + std::to_string(seq));
        live.insert(seq);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        Say("ERROR 0 usage: group_writer_helper <folder> <seed> <first seq> <restricted 0|1>");
        return 2;
    }
    try {
        return Run(argv[1], static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)),
                   static_cast<std::int32_t>(std::strtol(argv[3], nullptr, 10)), std::atoi(argv[4]) != 0);
    } catch (const EKXDBEngineError& e) {
        Say("ERROR " + std::to_string(e.ErrorCode()) + " " + e.what());
    } catch (const std::exception& e) {
        Say(std::string("ERROR 0 ") + e.what());
    }
    return 2;
}
