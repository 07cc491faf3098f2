// Writer process of the crash test: changes the table "Crash" in small
// transactions until it is killed.
//
//   crash_writer_helper <folder> <seed> <first Nr>
//
// The table has the fields Nr (Integer, unique primary index), Name (String
// 20, indexed), Stand (Integer, indexed) and Text (String 60). Each
// transaction appends 1 to 40 records with new Nr values counted up from
// <first Nr>, and now and then modifies or deletes one live record. Before
// its commit the writer announces what the transaction did, and after the
// commit returned it confirms it (both lines are flushed at once):
//
//   READY                              the table is open
//   B <seq> A <nr>... M <nr> <name> <stand> D <nr>   about to commit
//   C <seq>                            committed
//
// A failure ends the program with "ERROR <code> <message>" and status 2.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/base/errors.h"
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

class Writer {
public:
    explicit Writer(TKXDBCursor& c) : c_(c), record_(c.RecordSize()), search_(c.RecordSize()) {}

    void SetInt(std::uint8_t* r, int field, std::int32_t v) {
        const TKXDBFieldDescriptor* d = c_.CursorFieldDesc(field);
        r[d->Offset] = 1;
        PutLEInt32(r + d->Offset + 1, v);
    }
    void SetText(std::uint8_t* r, int field, const std::string& s) {
        const TKXDBFieldDescriptor* d = c_.CursorFieldDesc(field);
        std::memset(r + d->Offset, 0, 1u + d->PhysicalSize);
        r[d->Offset] = 1;
        std::memcpy(r + d->Offset + 1, s.data(), std::min<std::size_t>(s.size(), d->PhysicalSize - 1u));
    }
    std::int32_t GetInt(const std::uint8_t* r, int field) {
        return GetLEInt32(r + c_.CursorFieldDesc(field)->Offset + 1);
    }

    // The Nr values of the live records, read slot by slot.
    std::vector<std::int32_t> LiveNumbers() {
        std::vector<std::int32_t> out;
        c_.Refresh();
        const std::uint32_t slots = c_.TableManager()->GetRecordSlotCount();
        for (std::uint32_t n = 1; n <= slots; ++n) {
            if (!c_.ReadRecordCopy(static_cast<std::int32_t>(n), rdNone, true, record_.data())) continue;
            if (TKXDBCursor::GetRecordStatus(record_.data()) == KXDB_RECORD_LIVE)
                out.push_back(GetInt(record_.data(), 1));
        }
        return out;
    }

    void Append(std::int32_t nr) {
        c_.InitRecord(record_.data());
        SetInt(record_.data(), 1, nr);
        SetText(record_.data(), 2, "N" + std::to_string(nr));
        SetInt(record_.data(), 3, 0);
        SetText(record_.data(), 4, std::string(20 + nr % 40, static_cast<char>('a' + nr % 26)));
        c_.AppendRecord(record_.data(), false, true);
    }

    // Onto the record with this Nr through the primary index.
    bool Find(std::int32_t nr) {
        c_.InitRecord(search_.data());
        SetInt(search_.data(), 1, nr);
        return c_.Find(false, search_.data(), 1, false, 0, record_.data());
    }

    bool Modify(std::int32_t nr, const std::string& name, std::int32_t stand) {
        if (!Find(nr)) return false;
        c_.GetCurRecord(record_.data(), true);
        SetText(record_.data(), 2, name);
        SetInt(record_.data(), 3, stand);
        c_.ModifyRecord(record_.data(), true, false);
        return true;
    }

    bool Delete(std::int32_t nr) {
        if (!Find(nr)) return false;
        c_.DeleteRecord(record_.data(), false);
        return true;
    }

private:
    TKXDBCursor& c_;
    std::vector<std::uint8_t> record_;
    std::vector<std::uint8_t> search_;
};

int Run(const std::string& folder, std::uint32_t seed, std::int32_t nextNr) {
    TKXDBEngineManager engine;
    engine.Startup("kxdb.lck");
    TKXDBSessionManager* session = engine.CreateSessionManager();
    InstallDatabaseManagerFactory(*session);
    auto* db = static_cast<TKXDBDatabaseManager*>(session->OpenDataDir("Schule", folder, false, false, false));
    db->TableManagerFactory = TKXDBTableManager::Factory();
    TKXDBCursor* cursor = TKXDBCursor::Create(*db);
    cursor->SetTableName("Crash");
    cursor->OpenCursor();
    cursor->SetActiveIndex(0);
    Writer w(*cursor);
    std::vector<std::int32_t> live = w.LiveNumbers();
    std::mt19937 rng(seed);
    Say("READY");

    for (std::uint32_t seq = 1;; ++seq) {
        std::string done;
        db->StartTransaction();
        const int appends = 1 + static_cast<int>(rng() % 40);
        done += " A";
        std::vector<std::int32_t> added;
        for (int i = 0; i < appends; ++i) {
            w.Append(nextNr);
            done += " " + std::to_string(nextNr);
            added.push_back(nextNr++);
        }
        std::int32_t modified = 0;
        if (!live.empty() && rng() % 3 == 0) {
            const std::int32_t nr = live[rng() % live.size()];
            const std::string name = "M" + std::to_string(seed % 1000) + "x" + std::to_string(seq);
            const auto stand = static_cast<std::int32_t>(seq);
            if (w.Modify(nr, name, stand)) {
                modified = nr;
                done += " M " + std::to_string(nr) + " " + name + " " + std::to_string(stand);
            }
        }
        if (!live.empty() && rng() % 4 == 0) {
            const std::size_t at = rng() % live.size();
            const std::int32_t nr = live[at];
            if (nr != modified && w.Delete(nr)) {
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
                done += " D " + std::to_string(nr);
            }
        }
        Say("B " + std::to_string(seq) + done);
        db->Commit(false);
        Say("C " + std::to_string(seq));
        live.insert(live.end(), added.begin(), added.end());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        Say("ERROR 0 usage: crash_writer_helper <folder> <seed> <first Nr>");
        return 2;
    }
    try {
        return Run(argv[1], static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)),
                   static_cast<std::int32_t>(std::strtol(argv[3], nullptr, 10)));
    } catch (const EKXDBEngineError& e) {
        Say("ERROR " + std::to_string(e.ErrorCode()) + " " + e.what());
    } catch (const std::exception& e) {
        Say(std::string("ERROR 0 ") + e.what());
    }
    return 2;
}
