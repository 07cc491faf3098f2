#pragma once
// Small fixtures of the lock tests, shared by the test files and the second
// process (lockfile_helper): a minimal table data file, a table whose lock
// state answers for itself, and a hand-made lock file image.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/core/engine_manager.h"
#include "engine/storage/files/data_file.h"
#include "engine/storage/session/lock_file.h"
#include "engine/storage/session/locks.h"

namespace kxtest {

// Creates a data file with one integer field "Nr" and closes it.
inline void CreateTableFile(kxdb::TKXDBEngineManager& engine, const std::string& path) {
    kxdb::TKXDBDataFile file(nullptr, engine);
    file.SetFileName(path);
    file.CreateNew();
    const std::uint8_t digest[16] = {};
    file.SetHeaderValues(0, 1, 0, 512, 4096, "", digest, false, 0);
    kxdb::TKXDBFieldDescriptor nr;
    nr.FieldNo = 1;
    nr.Name = "Nr";
    nr.FieldType = kxdb::kxftInteger;
    nr.DerivePhysical();
    nr.Offset = static_cast<std::uint16_t>(kxdb::KXDB_RECORD_HEADER_SIZE);
    file.SetFieldDescs({nr});
    file.WriteHeader(true);
    file.WriteFieldDescs();
    file.Close();
}

// One table of one session: its data file, its lock state and the answers
// the table manager would give (transaction flag and session settings are
// plain fields). RefreshIfChanged re-reads the data header like the table
// manager does and counts its calls.
class LockTable : public kxdb::TKXDBTableLockOwner {
public:
    LockTable(kxdb::TKXDBEngineManager& engine, const std::string& path, const std::string& name)
        : name_(name), data_(nullptr, engine), locks_(*this, data_) {
        data_.SetFileName(path);
        data_.Open();
    }
    ~LockTable() override { data_.Close(); }

    std::string GetTableName() override { return name_; }
    std::string GetDatabaseName() override { return "Schule"; }
    bool IsRemote() override { return false; }
    bool InTransaction() override { return inTransaction; }
    bool StrictChangeDetection() override { return strict; }
    std::uint8_t LockRetryCount() override { return retryCount; }
    std::uint16_t LockWaitTime() override { return waitTime; }
    bool RefreshIfChanged() override {
        ++refreshCalls;
        return data_.HeaderChanged();
    }

    kxdb::TKXDBTableLocks& Locks() { return locks_; }
    kxdb::TKXDBDataFile& Data() { return data_; }
    // Writes the header with a raised change counter: what another
    // session's write leaves behind.
    void Touch() { data_.WriteHeader(true); }

    bool inTransaction = false;
    bool strict = false;
    std::uint8_t retryCount = 2;
    std::uint16_t waitTime = 1;
    int refreshCalls = 0;

private:
    std::string name_;
    kxdb::TKXDBDataFile data_;
    kxdb::TKXDBTableLocks locks_;
};

// A lock file image: counter, list length, names.
inline std::string LockFileImage(std::uint32_t counter, const std::vector<std::string>& names) {
    std::string body;
    for (const std::string& n : names) {
        body += static_cast<char>(n.size());
        body += n;
    }
    const std::uint32_t length = static_cast<std::uint32_t>(4 + body.size());
    std::string out;
    for (std::uint32_t v : {counter, length})
        for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out + body;
}

// "t1" .. "tN".
inline std::vector<std::string> NumberedNames(int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) names.push_back("t" + std::to_string(i));
    return names;
}

}  // namespace kxtest
