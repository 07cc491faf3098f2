// The statement's side of live results: with RequestLive a one-table SELECT
// answers with its source table's own cursor, writable and carrying only the
// WHERE filters of its latest run; without RequestLive the table is read
// through a read-only cursor into a result table, as every statement reads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/sql_exec_fixture.h"

using namespace kxtest;
using kxdb::TKXDBCursor;
using kxdb::TKXDBStatementManager;

namespace {
namespace select_live_test {

class SelectLive : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        session->SetPrivateDir(dir.path());
        MakeTable("s", {{"ID", "I"}, {"Name", "S20"}}, {{I(1), S("Anna")}, {I(2), S("Bert")}, {I(3), S("Carl")}});
    }

    std::unique_ptr<TKXDBStatementManager> Prepared(const std::string& sql, bool live) {
        auto s = std::make_unique<TKXDBStatementManager>(db);
        s->RequestLive = live;
        s->Prepare(sql);
        return s;
    }

    static TKXDBCursor* Run(TKXDBStatementManager& s) {
        TKXDBCursor* out = nullptr;
        std::string plan;
        s.Execute(out, 0, nullptr, nullptr, false, plan);
        return out;
    }

    static std::vector<std::string> Names(TKXDBCursor& c) {
        std::vector<std::string> out;
        std::vector<std::uint8_t> rec(c.RecordSize());
        c.SetToBegin();
        while (c.GetNextRecord(rec.data()) == 0) out.push_back(FieldText(c, 2, rec.data()));
        return out;
    }
};

TEST_F(SelectLive, LiveResultIsTheSourceCursorWithTheFiltersOfItsLatestRun) {
    auto s = Prepared("SELECT ID, Name FROM s WHERE ID >= 2", true);
    EXPECT_TRUE(s->ResultLive);
    EXPECT_TRUE(s->ResultIsSourceCursor);
    TKXDBCursor* result = Run(*s);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result, s->QueryManager->FirstSourceTable()->Cursor);
    EXPECT_FALSE(result->ReadOnly());
    EXPECT_FALSE(result->ResultTable());
    EXPECT_EQ(Names(*result), (std::vector<std::string>{"Bert", "Carl"}));
    EXPECT_EQ(s->RowsAffected, 2);

    // Another cursor's append is seen by the next run, which replaces the
    // filter of the first run instead of adding one.
    InsertRows("s", {{I(4), S("Dora")}});
    ASSERT_EQ(Run(*s), result);
    EXPECT_EQ(result->FilterCount(), 1u);
    EXPECT_EQ(Names(*result), (std::vector<std::string>{"Bert", "Carl", "Dora"}));
}

TEST_F(SelectLive, WithoutRequestLiveTheTableIsReadIntoAResultTable) {
    auto s = Prepared("SELECT ID, Name FROM s WHERE ID >= 2", false);
    EXPECT_FALSE(s->ResultLive);
    EXPECT_FALSE(s->ResultIsSourceCursor);
    EXPECT_TRUE(s->QueryManager->FirstSourceTable()->Cursor->ReadOnly());
    TKXDBCursor* result = Run(*s);
    ASSERT_NE(result, nullptr);
    EXPECT_NE(result, s->QueryManager->FirstSourceTable()->Cursor);
    EXPECT_EQ(Names(*result), (std::vector<std::string>{"Bert", "Carl"}));
}

}  // namespace select_live_test
}  // namespace
