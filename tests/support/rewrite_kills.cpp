/*
 * Checks that a table rewrite killed at any of its steps leaves either the old table or the new
 * one. WalkRewriteKills lets a helper process finish once to learn the number of steps, then runs
 * it once per step with the order to die there, each time on a fresh copy of the source folder.
 * After each such death TableImage opens the table in this process and renders it as text, which
 * is compared with the texts from before and after the complete rewrite.
 */
#include "support/rewrite_kills.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <sstream>
#include <vector>

#include "engine/base/checksum.h"
#include "engine/base/errors.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/session/database_manager.h"
#include "engine/storage/session/session_manager.h"
#include "engine/storage/session/table_manager.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace kxtest {

namespace fs = std::filesystem;

namespace {

std::string Hex(const std::uint8_t* bytes, std::size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// One record as text: RecordID, then per field "-" (NULL), a BLOB's size
// and checksum, or the field's stored bytes.
std::string RowText(kxdb::TKXDBCursor& c, std::vector<std::uint8_t>& r) {
    std::string row = std::to_string(kxdb::GetRecordIDValue(r.data()));
    for (std::int32_t f = 1; f <= c.CursorFieldCount(); ++f) {
        const kxdb::TKXDBFieldDescriptor* d = c.CursorFieldDesc(f);
        row += '|';
        // The byte at Offset is the null flag and the value starts one byte later, which is why
        // Hex begins at Offset + 1.
        if (r[d->Offset] == 0) {
            row += '-';
        } else if (d->FieldType == kxdb::kxftBLOB) {
            std::uint32_t size = 0;
            c.OpenBlob(f, r.data(), kxdb::KXDB_BLOB_OPEN_READ, false, false, size);
            std::string content(size, '\0');
            std::uint32_t got = 0;
            if (size > 0) c.GetBlob(f, r.data(), 0, content.data(), size, got, false);
            c.FreeBlob(f, r.data(), false);
            // Cut to the bytes really read, so a short read changes the size and checksum in the
            // text instead of passing as zero bytes.
            content.resize(got);
            row += "blob" + std::to_string(content.size()) + ":" +
                   std::to_string(kxdb::Crc32(0, reinterpret_cast<const std::uint8_t*>(content.data()),
                                              content.size()));
        } else {
            row += Hex(r.data() + d->Offset + 1, d->PhysicalSize);
        }
    }
    return row;
}

// Writes down the version, encryption, fields, indexes with their rows, and the record slots. The
// kill walk takes two tables as equal when these texts match, so a property that is not written
// here goes unnoticed there.
std::string Image(kxdb::TKXDBDatabaseManager& db, const std::string& table) {
    std::ostringstream out;
    kxdb::TKXDBCursor* c = kxdb::TKXDBCursor::Create(db);
    // Destroys the cursor on every way out, including an engine error thrown halfway.
    struct Destroy {
        kxdb::TKXDBCursor* c;
        ~Destroy() { c->Destroy(); }
    } destroy{c};
    c->SetTableName(table);
    c->OpenCursor();
    kxdb::TKXDBTableManager& t = *c->TableManager();
    out << "version " << t.GetUserMajorVersion() << "." << t.GetUserMinorVersion() << " encrypted "
        << t.IsEncrypted() << " records " << c->GetTableRecordCount() << "\n";
    for (std::int32_t f = 1; f <= c->CursorFieldCount(); ++f) {
        const kxdb::TKXDBFieldDescriptor* d = c->CursorFieldDesc(f);
        out << "field " << d->FieldNo << " " << d->Name << " " << static_cast<int>(d->FieldType) << " " << d->Size
            << "\n";
    }
    const int secondaries = t.GetSecondaryIndexCount();
    std::vector<std::uint8_t> r(c->RecordSize());
    // Slot 0 is the primary index and the secondary ones follow, so the loop includes the upper
    // bound.
    for (int slot = 0; slot <= secondaries; ++slot) {
        const kxdb::TKXDBIndexDescriptor& index = t.GetIndexDesc(slot);
        out << "index " << slot << " " << index.Name << " (";
        for (int k = 0; k < index.KeyFieldCount; ++k) out << " " << index.KeyFields[static_cast<std::size_t>(k)];
        out << " )\n";
        c->SetActiveIndex(static_cast<std::uint8_t>(slot));
        c->SetToBegin();
        int rows = 0;
        // The row limit ends the loop should a damaged index never reach its end.
        while (c->GetNextRecord(r.data()) == kxdb::KXDB_READ_OK && rows <= 100000) {
            ++rows;
            // The primary index shows the whole records, the others their order.
            if (slot == 0)
                out << RowText(*c, r) << "\n";
            else
                out << kxdb::GetRecordIDValue(r.data()) << " ";
        }
        out << "\n" << rows << " rows\n";
    }
    // Where the records lie: an optimised table has no free slots.
    c->SetActiveIndex(kxdb::KXDB_RECORD_ORDER_INDEX);
    c->SetToBegin();
    out << "slots " << c->GetRecordSlotCount() << ":";
    for (int rows = 0; c->GetNextRecord(r.data()) == kxdb::KXDB_READ_OK && rows <= 100000; ++rows)
        out << " " << kxdb::GetRecordIDValue(r.data());
    out << "\n";
    return out.str();
}

std::string Describe(int point, const std::string& output) { return "kill point " + std::to_string(point) + ": " + output; }

}  // namespace

// Uses an engine of its own for each call, so the text shows what a new start finds in the files.
// An engine error becomes the text "ERROR " with its code, which lets the walk compare tables that
// cannot be opened.
std::string TableImage(const std::string& folder, const std::string& table, const std::string& password) {
    kxdb::SetPendingOSErrorCode(0);
    kxdb::TKXDBEngineManager engine;
    engine.Startup("kxdb.lck");
    std::string image;
    try {
        kxdb::TKXDBSessionManager* session = engine.CreateSessionManager();
        kxdb::InstallDatabaseManagerFactory(*session);
        if (!password.empty()) session->AddPassword(password);
        auto* db = static_cast<kxdb::TKXDBDatabaseManager*>(
            session->OpenDataDir("Schule", folder, false, false, false));
        db->TableManagerFactory = kxdb::TKXDBTableManager::Factory();
        image = Image(*db, table);
    } catch (const kxdb::EKXDBEngineError& e) {
        image = "ERROR " + std::to_string(e.ErrorCode());
    }
    // Reached after success and after an engine error alike; the cursor of Image is already
    // destroyed by then.
    engine.FreeAllSessionManagers();
    engine.Shutdown();
    return image;
}

void CopyTableFolder(const std::string& source, const std::string& target) {
    fs::create_directories(target);
    // Empties the target first, so that journals and half-written files of the previous run do not
    // mix with the new copy.
    for (const auto& entry : fs::directory_iterator(target)) fs::remove_all(entry.path());
    for (const auto& entry : fs::directory_iterator(source)) {
        if (!entry.is_regular_file() || entry.path().filename() == "kxdb.lck") continue;
        fs::copy_file(entry.path(), fs::path(target) / entry.path().filename());
    }
}

// Points counts the runs that died where they were told to. Each of them then adds to FoundOld or
// FoundNew, or else fails the test.
RewriteKillWalk WalkRewriteKills(const std::string& source, const std::string& table, const std::string& operation,
                                 const std::string& password) {
    RewriteKillWalk walk;
    TempDir work;
    const std::string folder = work.file("Schule");
    // Makes a fresh copy, runs the helper on it and returns its answer line; 0 means no kill. A
    // missing answer is turned into text, so the caller reports it for that point and the walk
    // goes on.
    const auto run = [&](int dieAfter) {
        CopyTableFolder(source, folder);
        std::vector<std::string> args = {folder, table, operation, std::to_string(dieAfter)};
        if (!password.empty()) args.push_back(password);
        ChildProcess child("table_rewrite_helper", args);
        std::string line;
        try {
            line = child.ReadLine(120000);
        } catch (const std::exception& e) {
            line = std::string("no answer: ") + e.what();
        }
        // The child must be gone before the caller opens the files it was writing.
        child.Wait();
        return line;
    };

    CopyTableFolder(source, folder);
    // Taken from a copy, so the engine never opens the source folder itself.
    const std::string before = TableImage(folder, table, password);
    const std::string done = run(0);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // answer begins with "DONE ".
    if (done.rfind("DONE ", 0) != 0) {
        ADD_FAILURE() << operation << " without a kill: " << done;
        return walk;
    }
    // Skips the five characters of "DONE ": an answer of "DONE 12" gives 12 kill points.
    const int steps = std::stoi(done.substr(5));
    const std::string after = TableImage(folder, table, password);
    EXPECT_EQ(after.rfind("ERROR", 0), std::string::npos) << operation << ": the rewritten table does not open";
    walk.Changed = before != after;
    // A table the engine cannot open as it is (an older format) must be
    // found with the very files it had.
    const auto sameFiles = [&] {
        for (const auto& entry : fs::directory_iterator(source)) {
            if (!entry.is_regular_file() || entry.path().filename() == "kxdb.lck") continue;
            const fs::path copy = fs::path(folder) / entry.path().filename();
            if (!fs::exists(copy) || ReadFileBytes(copy.string()) != ReadFileBytes(entry.path().string()))
                return false;
        }
        return true;
    };

    for (int point = 1; point <= steps; ++point) {
        const std::string output = run(point);
        if (output != "DIED " + std::to_string(point)) {
            ADD_FAILURE() << operation << ": " << Describe(point, output);
            // A run that did not die as ordered says nothing about this point, so its table is not
            // judged.
            continue;
        }
        ++walk.Points;
        const std::string found = TableImage(folder, table, password);
        // If the old table already gave an error, the same error proves little, so its files must
        // match byte for byte as well. When the rewrite changes nothing in the image, a match
        // counts as old.
        if (found == before && (before.rfind("ERROR", 0) != 0 || sameFiles())) {
            ++walk.FoundOld;
        } else if (found == after) {
            ++walk.FoundNew;
        } else {
            ADD_FAILURE() << operation << ": " << Describe(point, "neither the old nor the new table") << "\n"
                          << found.substr(0, 2000) << "\n--- old:\n"
                          << before.substr(0, 2000);
        }
        bool journalLeft = false;
        // Looked at only after TableImage has opened the table, because that opening is the
        // engine's chance to clear up what the kill left behind.
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().size() > 4 && entry.path().extension() == ".swj") journalLeft = true;
        EXPECT_FALSE(journalLeft) << operation << ": " << Describe(point, "a swap journal stayed");
    }
    return walk;
}

}  // namespace kxtest
