/*
 * Supplies an index file with fixed answers, so that it can be tested without a real table or data
 * file. FakeIndexOwner replies from constants and two public flags, and passes encryption on to
 * the engine manager with a cipher context of its own. FakeIndexTable looks up key fields in a map
 * that its constructor fills, and collects log lines in a vector. Tests steer both through their
 * public members and read the outcome back from them.
 */
#pragma once
// Stand-ins for the table manager and the data file that an index file asks
// for its page size, its table's fields, its encryption and its log.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/storage/core/engine_manager.h"
#include "engine/storage/files/index_file.h"

namespace kxtest {

class FakeIndexOwner : public kxdb::TKXDBBufferedFileOwner {
public:
    explicit FakeIndexOwner(kxdb::TKXDBEngineManager& manager) : manager_(manager) {}

    std::string GetTableName() override { return "Klassen"; }
    std::string GetDatabaseName() override { return "Schule"; }
    bool IsRemote() override { return false; }
    bool IsEncrypted() override { return encrypted; }
    void EncryptBuffer(void* buffer, std::size_t length) override { manager_.EncryptBuffer(cipher_, buffer, length); }
    void DecryptBuffer(void* buffer, std::size_t length) override { manager_.DecryptBuffer(cipher_, buffer, length); }
    bool IsExclusive() override { return true; }
    bool IsReadOnly() override { return false; }
    bool InTransaction() override { return false; }
    bool Written() override { return written; }
    void SetWritten() override { written = true; }
    bool StrictChangeDetection() override { return false; }
    bool ForceBufferFlush() override { return false; }
    bool ReadLock(kxdb::TKXDBFileReader*) override { return false; }

    // Prepares the cipher context before raising the flag, so IsEncrypted turns true only once
    // EncryptBuffer and DecryptBuffer have a key to work with. Calling it again rekeys the same
    // context.
    void SetPassword(const std::string& password) {
        manager_.CryptoInit(reinterpret_cast<const std::uint8_t*>(password.data()), password.size(), cipher_);
        encrypted = true;
    }

    bool encrypted = false;
    bool written = false;

private:
    // Held by reference, so the manager must outlive this owner.
    kxdb::TKXDBEngineManager& manager_;
    kxdb::TKXDBCryptoContext cipher_{};
};

// A table with a few fields and a log that records every line.
class FakeIndexTable : public kxdb::TKXDBIndexFileTable {
public:
    FakeIndexTable() {
        AddField(1, "Name", kxdb::kxftString, 0, 20);      // key length 21
        AddField(2, "Geburt", kxdb::kxftDate, 0, 0);       // 4
        AddField(3, "Notiz", kxdb::kxftBLOB, kxdb::kxstMemo, 0);
        AddField(4, "Betrag", kxdb::kxftBCD, 0, 0);        // key 8
        AddField(5, "Bild", kxdb::kxftBLOB, kxdb::kxstGraphic, 0);
        AddField(6, "Nummer", kxdb::kxftInteger, 0, 0);    // 4
        AddField(7, "Ort", kxdb::kxftString, 0, 30);       // 31
    }

    void AddField(std::int32_t number, const std::string& name, std::uint8_t type, std::uint8_t subtype,
                  std::uint16_t size) {
        kxdb::TKXDBIndexKeyFieldInfo f;
        f.Name = name;
        f.FieldType = type;
        f.SubType = subtype;
        f.Size = size;
        // Runs once type, subtype and size are set and before the copy into the map, so the stored
        // entry includes what it works out from them.
        kxdb::SetFieldPhysicalSize(f);
        // Adding a number that is already present replaces the earlier field.
        fields[number] = f;
    }

    std::uint32_t GetIndexPageSize() override { return pageSize; }
    // An unknown number returns false and leaves the caller's field as it was. A known one is
    // copied out, so later changes to that copy don't reach the map.
    bool GetIndexKeyField(std::int32_t number, kxdb::TKXDBIndexKeyFieldInfo& field) override {
        auto it = fields.find(number);
        if (it == fields.end()) return false;
        field = it->second;
        return true;
    }
    void LogVerifyMessage(kxdb::TKXDBFileReader*, const std::string& message) override { log.push_back(message); }

    // A test that wants another page size must set it before the index file asks.
    std::uint32_t pageSize = 1024;
    std::map<std::int32_t, kxdb::TKXDBIndexKeyFieldInfo> fields;
    std::vector<std::string> log;
};

}  // namespace kxtest
