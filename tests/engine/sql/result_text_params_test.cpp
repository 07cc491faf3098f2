// A statement's result table in the private folder, made with the engine's
// text-index defaults, has no parameter page: a table without one reads
// the defaults. Made both ways (the page written, as for every other new
// table, or left out), a result gives the same rows, the same rows again
// through its cursor, the same stop words and character sets, and the same
// rows when it is run again after another statement changed the table it
// reads, in memory and moved to the private folder as it grew. The same
// holds with index pages taken without their old bytes zeroed (a new root,
// a split, a page from the free chain, a cursor's key page).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/maintenance/table_creator.h"
#include "engine/sql/sql_exec_fixture.h"
#include "engine/storage/btree/index_page.h"
#include "engine/storage/files/index_file.h"
#include "engine/storage/files/spill_file.h"
#include "engine/storage/session/table_manager.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace result_text_params_test {

// Sets one of the engine's path switches for the scope.
class Switched {
public:
    Switched(bool (*get)(), void (*set)(bool), bool on) : set_(set), before_(get()) { set(on); }
    ~Switched() { set_(before_); }
    Switched(const Switched&) = delete;
    Switched& operator=(const Switched&) = delete;

private:
    void (*set_)(bool);
    bool before_;
};

// What a result shows: its rows as the statement gives them, its rows read
// again through its cursor from the start, its text-index parameters.
struct Seen {
    std::vector<std::string> Rows;
    std::int32_t CursorRows = 0;
    std::vector<std::string> StopWords;
    TKXDBCharSet Spaces;
    TKXDBCharSet Includes;
    std::int32_t ParamPage = 0;
    std::vector<std::string> RowsAfterChange;
};

class ResultTextParams : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        UseOwnPrivateFolder();
        std::vector<SqlRow> rows;
        for (int i = 1; i <= 1500; ++i)
            rows.push_back({I(i), S("Name " + std::to_string(i % 41)), (i % 6 == 0) ? N : I(i % 8)});
        MakeTable("t", {{"id", "I"}, {"n", "S20"}, {"k", "I"}}, rows, {IndexSpec("ByN", {2})});
        ExecuteSql("CREATE TABLE m (id INTEGER, txt MEMO)");
        for (const char* row : {"1, 'Zeugnis kommt nach'", "2, NULL", "3, 'Attest liegt vor'"})
            ExecuteSql(std::string("INSERT INTO m (id, txt) VALUES (") + row + ")");
    }

    Seen Look(const std::string& sql, bool written, bool moved) {
        const Switched switched(&TKXDBTableCreator::DefaultTextParamsWritten,
                                &TKXDBTableCreator::SetDefaultTextParamsWritten, written);
        const std::int64_t limit = moved ? SetSpillFileMemoryLimit(0) : 0;
        Seen seen;
        auto s = Parse(sql);
        seen.Rows = RunSelect(*s).Rows;
        TKXDBCursor* result = s->QueryManager->ResultCursor;
        EXPECT_NE(result, nullptr);
        if (result != nullptr) {
            std::vector<std::uint8_t> record(static_cast<std::size_t>(result->RecordSize()));
            result->SetToBegin();
            while (result->GetNextRecord(record.data()) == 0) ++seen.CursorRows;
            const TKXDBLocaleStringList& words = result->GetStopWords();
            for (int i = 0; i < words.Count(); ++i) seen.StopWords.push_back(words.Strings(i));
            seen.Spaces = result->GetSpaceChars();
            seen.Includes = result->GetIncludeChars();
            seen.ParamPage = result->TableManager()->GetIndexParamPage(kTextIndexSlot);
        }
        s.reset();
        // Another statement changes the table; the statement run anew
        // sees the change (taken back after).
        ExecuteSql("INSERT INTO t (id, n, k) VALUES (17000, 'Name 17', 5)");
        auto again = Parse(sql);
        seen.RowsAfterChange = RunSelect(*again).Rows;
        again.reset();
        ExecuteSql("DELETE FROM t WHERE id = 17000");
        if (moved) SetSpillFileMemoryLimit(limit);
        return seen;
    }
};

struct ParamCase {
    const char* what;
    const char* sql;
    bool moved;    // grown past the memory bound: moved to the private folder
    bool emptied;  // emptied and filled again by the set merge: emptying a
                   // table writes its parameters, as for every table
};

TEST_F(ResultTextParams, ResultsWithoutAParameterPageShowTheSameRowsAndDefaults) {
    const ParamCase cases[] = {
        {"one row", "SELECT id, n FROM t WHERE id = 17", false, false},
        {"no row", "SELECT id, n FROM t WHERE id = -1", false, false},
        {"ordered, in memory", "SELECT id, n, k FROM t WHERE k = 5 ORDER BY n DESC, id", false, false},
        {"ordered, moved", "SELECT * FROM t ORDER BY n DESC, id", true, false},
        {"grouped, moved", "SELECT n, COUNT(*), SUM(k) FROM t GROUP BY n", true, false},
        {"distinct", "SELECT DISTINCT k FROM t", false, false},
        {"memo column", "SELECT id, txt FROM m", false, false},
        {"union, moved", "SELECT id FROM t WHERE id < 30 UNION SELECT id FROM t WHERE id > 1480", true, true},
    };
    for (const ParamCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Seen written = Look(c.sql, true, c.moved);
        const Seen left = Look(c.sql, false, c.moved);
        EXPECT_GT(written.ParamPage, 0);
        EXPECT_EQ(left.ParamPage > 0, c.emptied);
        EXPECT_EQ(left.Rows, written.Rows);
        EXPECT_EQ(left.CursorRows, written.CursorRows);
        EXPECT_EQ(left.CursorRows, static_cast<std::int32_t>(left.Rows.size()));
        EXPECT_FALSE(written.StopWords.empty());
        EXPECT_EQ(left.StopWords, written.StopWords);
        EXPECT_EQ(left.Spaces.Bits, written.Spaces.Bits);
        EXPECT_EQ(left.Includes.Bits, written.Includes.Bits);
        EXPECT_EQ(left.RowsAfterChange, written.RowsAfterChange);
    }
    // The change was seen: one row with k = 5 more.
    const Seen ordered = Look("SELECT id FROM t WHERE k = 5", false, false);
    EXPECT_EQ(ordered.RowsAfterChange.size(), ordered.Rows.size() + 1);
}

TEST_F(ResultTextParams, PagesNotZeroedWholeGiveTheSameRows) {
    const ParamCase cases[] = {
        {"one row by key", "SELECT id, n FROM t WHERE id = 17", false, false},
        {"range on the index", "SELECT id, n FROM t WHERE n >= 'Name 3' AND n < 'Name 4' ORDER BY n, id", false,
         false},
        {"ordered, in memory", "SELECT id, n, k FROM t WHERE k = 5 ORDER BY n DESC, id", false, false},
        {"ordered, moved", "SELECT * FROM t ORDER BY n DESC, id", true, false},
        {"grouped, moved", "SELECT n, COUNT(*), SUM(k) FROM t GROUP BY n", true, false},
        {"distinct", "SELECT DISTINCT n FROM t", false, false},
        {"union, moved", "SELECT id FROM t WHERE id < 30 UNION SELECT id FROM t WHERE id > 1480", true, true},
    };
    const auto look = [&](const ParamCase& c, bool zeroWhole) {
        const Switched pages(&TKXDBPage::ZeroWholePageOnInitialize, &TKXDBPage::SetZeroWholePageOnInitialize,
                             zeroWhole);
        return Look(c.sql, false, c.moved);
    };
    for (const ParamCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Seen zeroed = look(c, true);
        const Seen fresh = look(c, false);
        EXPECT_FALSE(zeroed.Rows.empty());
        EXPECT_EQ(fresh.Rows, zeroed.Rows);
        EXPECT_EQ(fresh.CursorRows, zeroed.CursorRows);
        EXPECT_EQ(fresh.CursorRows, static_cast<std::int32_t>(fresh.Rows.size()));
        EXPECT_EQ(fresh.RowsAfterChange, zeroed.RowsAfterChange);
    }
}

}  // namespace result_text_params_test
}  // namespace
