// Rewriting process of the table-rewrite kill tests: runs one rewrite of a
// table and ends itself right after a chosen file operation of it.
//
//   table_rewrite_helper <folder> <table> <operation> <die after n, 0: never> [password]
//
// Operations: optimize (no backup kept), optimize-backup, add-column (a
// string field "KillNeu" behind the others), drop-column (the last field
// that no index uses; its values are let go), create-index (a secondary
// index "ixKill" on the second field), drop-index (the last secondary
// index), repair, upgrade (of a table in an older format). An encrypted
// table's password is given as the last argument; it stays the table's
// password.
//
// Every creation, write, cut, rename and deletion of a file counts (the
// engine's lock file aside); the process ends at once, without closing
// anything, right after the n-th. It prints
//
//   DIED <n>       just before it ends there
//   DONE <steps>   when the rewrite returned (and how many steps it took)
//
// A failure ends the program with "ERROR <code> <message>" and status 2.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/files/file.h"
#include "engine/storage/session/database_manager.h"
#include "engine/storage/session/session_manager.h"
#include "engine/storage/session/table_manager.h"

using namespace kxdb;

namespace {

void Say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The table's definition as AlterTable takes it.
struct Definition {
    std::uint32_t LocaleId = 0;
    std::uint16_t Major = 0;
    std::uint16_t Minor = 0;
    bool Encrypted = false;
    std::string Description;
    std::int32_t IndexPageSize = 0;
    std::int32_t BlobBlockSize = 0;
    std::vector<TKXDBFieldDescriptor> Fields;
    std::int32_t IndexCount = 0;
    TKXDBIndexDescriptorSlots Indexes{};
};

Definition Current(TKXDBDatabaseManager& db, const std::string& table) {
    TKXDBCursor* c = TKXDBCursor::Create(db);
    Definition d;
    try {
        c->SetTableName(table);
        c->SetRecordOrderOnly(true);
        c->OpenCursor();
        TKXDBTableManager& t = *c->TableManager();
        d.LocaleId = t.GetLocaleID();
        d.Major = t.GetUserMajorVersion();
        d.Minor = t.GetUserMinorVersion();
        d.Encrypted = t.IsEncrypted();
        d.Description = t.GetDescription();
        d.IndexPageSize = t.GetIndexPageSize();
        d.BlobBlockSize = t.GetBlobBlockSize();
        for (std::int32_t n = 1; n <= t.GetFieldCount(); ++n) d.Fields.push_back(*t.GetFieldDesc(n));
        d.IndexCount = t.GetSecondaryIndexCount();
        for (int s = 0; s <= d.IndexCount; ++s) d.Indexes[static_cast<std::size_t>(s)] = t.GetIndexDesc(s);
        d.Indexes[kTextIndexSlot] = t.GetIndexDesc(kTextIndexSlot);
    } catch (...) {
        c->Destroy();
        throw;
    }
    c->Destroy();
    return d;
}

bool UsedByIndex(const Definition& d, std::int16_t fieldNo) {
    for (int s = 0; s <= d.IndexCount; ++s)
        for (std::int16_t f : d.Indexes[static_cast<std::size_t>(s)].KeyFields)
            if (f == fieldNo) return true;
    for (std::int16_t f : d.Indexes[kTextIndexSlot].KeyFields)
        if (f == fieldNo) return true;
    return false;
}

void Rewrite(TKXDBDatabaseManager& db, const std::string& table, const std::string& operation,
             const std::string& password, const std::function<void()>& armKills) {
    TKXDBCursor* c = TKXDBCursor::Create(db);
    struct Destroy {
        TKXDBCursor* c;
        ~Destroy() { c->Destroy(); }
    } destroy{c};
    c->SetTableName(table);
    c->SetExclusive(true);
    // Values of a removed field and duplicate keys are let go.
    c->OnDataLost = [](int, const std::string&, bool& go, bool& stopAsking) {
        go = true;
        stopAsking = true;
    };
    if (operation == "optimize" || operation == "optimize-backup") {
        armKills();
        c->OptimizeTable("", operation == "optimize");
    } else if (operation == "add-column" || operation == "drop-column") {
        Definition d = Current(db, table);
        if (operation == "add-column") {
            std::int16_t highest = 0;
            for (const TKXDBFieldDescriptor& f : d.Fields) highest = std::max(highest, f.FieldNo);
            TKXDBFieldDescriptor added;
            added.FieldNo = static_cast<std::int16_t>(highest + 1);
            added.Name = "KillNeu";
            added.FieldType = kxftString;
            added.Size = 12;
            d.Fields.push_back(added);
        } else {
            std::size_t last = d.Fields.size();
            while (last > 1 && UsedByIndex(d, d.Fields[last - 1].FieldNo)) --last;
            if (last <= 1) throw std::runtime_error("no field to remove");
            d.Fields.erase(d.Fields.begin() + static_cast<std::ptrdiff_t>(last - 1));
        }
        TKXDBCharSet none{};
        armKills();
        c->AlterTable(d.LocaleId, d.Major, d.Minor, d.Encrypted, d.Encrypted ? password : std::string(),
                      d.Description, d.IndexPageSize, d.BlobBlockSize, -1, nullptr, none, none, false, true, true,
                      d.Fields, d.IndexCount, d.Indexes);
    } else if (operation == "create-index" || operation == "drop-index") {
        const Definition d = Current(db, table);
        c->OpenCursor();
        if (operation == "create-index") {
            TKXDBIndexDescriptor index;
            index.Name = "ixKill";
            index.KeyFields[0] = d.Fields.at(1).FieldNo;
            index.KeyFieldCount = 1;
            armKills();
            c->AddSecondaryIndex(index, false, false, false);
        } else {
            if (d.IndexCount < 1) throw std::runtime_error("no secondary index");
            const std::string name = d.Indexes[static_cast<std::size_t>(d.IndexCount)].Name;
            armKills();
            c->DeleteIndex(name);
        }
        c->CloseCursor();
    } else if (operation == "repair") {
        armKills();
        c->RepairTable(false);
    } else if (operation == "upgrade") {
        armKills();
        c->UpgradeTable();
    } else {
        throw std::runtime_error("unknown operation " + operation);
    }
}

int Run(const std::string& folder, const std::string& table, const std::string& operation, int dieAfter,
        const std::string& password) {
    int steps = 0;
    const auto dieAtStep = [&](const TKXDBFileEvent& e) {
        if (e.Kind == TKXDBFileEvent::Flush || e.Kind == TKXDBFileEvent::FlushDirectory) return;
        if (EndsWith(e.Name, ".lck")) return;
        if (++steps == dieAfter) {
            Say("DIED " + std::to_string(steps));
            std::_Exit(3);
        }
    };
    TKXDBEngineManager engine;
    engine.Startup("kxdb.lck");
    TKXDBSessionManager* session = engine.CreateSessionManager();
    InstallDatabaseManagerFactory(*session);
    if (!password.empty()) session->AddPassword(password);
    auto* db = static_cast<TKXDBDatabaseManager*>(session->OpenDataDir("Schule", folder, false, false, false));
    db->TableManagerFactory = TKXDBTableManager::Factory();
    Rewrite(*db, table, operation, password, [&] { SetFileEventHook(dieAtStep); });
    SetFileEventHook({});
    Say("DONE " + std::to_string(steps));
    engine.FreeAllSessionManagers();
    engine.Shutdown();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        Say("ERROR 0 usage: table_rewrite_helper <folder> <table> <operation> <die after> [password]");
        return 2;
    }
    try {
        return Run(argv[1], argv[2], argv[3], std::atoi(argv[4]), argc == 6 ? argv[5] : "");
    } catch (const EKXDBEngineError& e) {
        Say("ERROR " + std::to_string(e.ErrorCode()) + " " + e.what());
    } catch (const std::exception& e) {
        Say(std::string("ERROR 0 ") + e.what());
    }
    return 2;
}
