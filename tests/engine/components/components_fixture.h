#pragma once
// Shared set-up of the component tests: a fresh components module per test
// (ended again afterwards, so no engine state leaks between tests), a private
// folder, and helpers that create a small table "Schueler" (Nr integer, Name
// string 20) through a cursor on a connected database component and append
// records to it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../cursor/cursor_fixture.h"
#include "engine/components/database_component.h"
#include "engine/components/engine_component.h"
#include "engine/components/session_component.h"
#include "engine/cursor/cursor.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

namespace kxtest {

// The text of the exception the action raises (empty when none).
inline std::string ErrorText(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

class ComponentsFixture : public ::testing::Test {
protected:
    void SetUp() override { kxdb::FinalizeEngineComponents(); }
    void TearDown() override { kxdb::FinalizeEngineComponents(); }

    static std::string ErrorText(const std::function<void()>& action) { return kxtest::ErrorText(action); }

    static void CreateSchoolTable(kxdb::TKXDBDatabase& db, const std::string& name, bool encrypted = false,
                                  const std::string& password = {}) {
        kxdb::TKXDBTableDefinition def = MakeTableDefinition({{"Nr", kxdb::kxftInteger}, {"Name", kxdb::kxftString, 20}});
        kxdb::TKXDBCursor* c = kxdb::TKXDBCursor::Create(*db.EngineDatabase());
        c->SetTableName(name);
        c->SetExclusive(true);
        c->CreateTable(0, 1, 0, encrypted, password, "", 4096, 512, 0, nullptr, {}, {}, false, def.Fields,
                       def.SecondaryIndexCount, def.Indexes, false);
        c->Destroy();
    }

    // Opens the table in the database (raising what the open raises).
    static kxdb::TKXDBCursor* OpenTable(kxdb::TKXDBDatabase& db, const std::string& name) {
        kxdb::TKXDBCursor* c = kxdb::TKXDBCursor::Create(*db.EngineDatabase());
        c->SetTableName(name);
        try {
            c->OpenCursor();
        } catch (...) {
            c->Destroy();
            throw;
        }
        return c;
    }

    static void AddPupil(kxdb::TKXDBCursor& c, std::int32_t nr, const std::string& name) {
        std::vector<std::uint8_t> r(c.RecordSize());
        c.InitRecord(r.data());
        c.SetFieldData(1, r.data(), &nr);
        c.SetFieldData(2, r.data(), name.c_str());
        c.AppendRecord(r.data(), true, true);
    }

    TempDir dir;
};

}  // namespace kxtest
