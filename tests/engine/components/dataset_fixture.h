#pragma once
// Set-up of the dataset tests: the components fixture plus a small dataset
// over one table of the test folder (opened through the default session's
// database for that folder, or a named session's), a second session for
// conflicts, and helpers for the error events.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components_fixture.h"
#include "engine/components/dataset_core.h"
#include "engine/components/session_component.h"

namespace kxtest {

// A cursor-backed dataset over one table, opened through a session's
// database for the folder (the smallest subclass of the dataset core).
class CursorDataSet : public kxdb::TKXDBDataSet {
public:
    CursorDataSet(kxdb::TKXDBSession& session, std::string folder, std::string table)
        : session_(session), folder_(std::move(folder)), table_(std::move(table)) {}
    ~CursorDataSet() override {
        Close();
        if (database_ != nullptr) session_.CloseDatabase(database_);
    }

    bool exclusive = false;
    std::string indexName;

    // The fetch hook itself (for its error result).
    kxplatform::TGetResult Fetch(kxplatform::TGetMode mode, bool doCheck) {
        kxdb::TKXDBRecordBuffer buffer(Handle()->RecordSize());
        return GetRecord(buffer, mode, doCheck);
    }
    using TKXDBDataSet::KeyBuffer;

protected:
    kxdb::TKXDBCursor* CreateCursorHandle() override {
        if (database_ == nullptr) database_ = &session_.OpenDatabase(folder_);
        kxdb::TKXDBCursor* c = kxdb::TKXDBCursor::Create(*database_->EngineDatabase());
        try {
            c->SetTableName(table_);
            c->SetExclusive(exclusive);
            c->OpenCursor();
            if (!indexName.empty()) c->SetIndexName(indexName);
        } catch (...) {
            c->Destroy();
            throw;
        }
        return c;
    }

private:
    kxdb::TKXDBSession& session_;
    std::string folder_;
    std::string table_;
    kxdb::TKXDBDatabase* database_ = nullptr;
};

// Records the engine error codes an error event saw and answers with a
// fixed action (daFail unless told otherwise).
struct ErrorEventLog {
    std::vector<std::uint16_t> codes;
    kxplatform::TDataAction answer = kxplatform::TDataAction::daFail;
    kxplatform::TDataSet::TDataSetErrorEvent Handler() {
        return [this](kxplatform::TDataSet&, const std::exception& e, kxplatform::TDataAction& action) {
            codes.push_back(kxdb::GetErrorCode(e));
            action = answer;
        };
    }
};

class DataSetFixture : public ComponentsFixture {
protected:
    void SetUp() override {
        ComponentsFixture::SetUp();
        other = std::make_unique<kxdb::TKXDBSession>();
        other->SetSessionName("Zweite");
    }
    void TearDown() override {
        other.reset();
        ComponentsFixture::TearDown();
    }

    kxdb::TKXDBSession& Default() { return kxdb::GetDefaultSession(); }

    std::unique_ptr<CursorDataSet> MakeDataSet(kxdb::TKXDBSession& session, const std::string& table) {
        return std::make_unique<CursorDataSet>(session, dir.path(), table);
    }

    // A table through the default session's database for the folder.
    void CreateTable(const std::string& name, const std::vector<FieldSpec>& fields,
                     const std::vector<IndexSpec>& secondaries = {}, const IndexSpec& primary = {}) {
        kxdb::TKXDBDatabase& db = Default().OpenDatabase(dir.path());
        kxdb::TKXDBTableDefinition def = MakeTableDefinition(fields, secondaries, primary);
        kxdb::TKXDBCursor* c = kxdb::TKXDBCursor::Create(*db.EngineDatabase());
        c->SetTableName(name);
        c->SetExclusive(true);
        try {
            c->CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false, def.Fields,
                           def.SecondaryIndexCount, def.Indexes, false);
        } catch (...) {
            c->Destroy();
            Default().CloseDatabase(&db);
            throw;
        }
        c->Destroy();
        Default().CloseDatabase(&db);
    }

    // "Schueler": Nr (integer, unique secondary index "NrIdx"), Name (string 20).
    void CreatePupils(const std::vector<std::pair<int, std::string>>& rows) {
        CreateTable("Schueler", {{"Nr", kxdb::kxftInteger}, {"Name", kxdb::kxftString, 20}},
                    {IndexSpec("NrIdx", {1}, true)});
        auto ds = MakeDataSet(Default(), "Schueler");
        ds->Open();
        for (const auto& [nr, name] : rows) {
            ds->Append();
            ds->FieldByName("Nr").SetAsInteger(nr);
            ds->FieldByName("Name").SetAsString(name);
            ds->Post();
        }
    }

    std::unique_ptr<kxdb::TKXDBSession> other;
};

}  // namespace kxtest
