#pragma once
// A database object for the session tests: records every Close and its own
// destruction in a journal the test owns, and can be told to fail on Close.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/session/session_manager.h"

namespace kxtest {

struct DatabaseJournal {
    std::vector<std::string> events;  // "close:<name>:<0|1>", "free:<name>"
    int created = 0;
    int freed = 0;
};

class FakeDatabase : public kxdb::TKXDBSessionDatabase {
public:
    FakeDatabase(kxdb::TKXDBSessionManager& session, const std::string& name, const std::string& dir,
                 std::shared_ptr<DatabaseJournal> journal)
        : TKXDBSessionDatabase(session, name, dir), journal_(std::move(journal)) {
        ++journal_->created;
    }
    ~FakeDatabase() override {
        ++journal_->freed;
        journal_->events.push_back("free:" + DatabaseName());
    }

    void Close(bool closeCursors) override {
        SetClosing(true);
        journal_->events.push_back("close:" + DatabaseName() + ":" + (closeCursors ? "1" : "0"));
        SetClosing(false);
        if (failClose) throw std::runtime_error("rollback failed");
    }

    bool failClose = false;

private:
    std::shared_ptr<DatabaseJournal> journal_;
};

// Installs a factory of FakeDatabase objects that write to the journal.
inline std::shared_ptr<DatabaseJournal> InstallFakeDatabases(kxdb::TKXDBSessionManager& session) {
    auto journal = std::make_shared<DatabaseJournal>();
    session.DatabaseFactory = [journal](kxdb::TKXDBSessionManager& s, const std::string& name,
                                        const std::string& dir) -> std::unique_ptr<kxdb::TKXDBSessionDatabase> {
        return std::make_unique<FakeDatabase>(s, name, dir, journal);
    };
    return journal;
}

}  // namespace kxtest
