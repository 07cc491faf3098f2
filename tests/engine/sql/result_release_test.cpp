// A statement's own result table goes with its last close: the pages it
// still holds are dropped unwritten and its files are deleted by the close
// itself, whether the result stayed in memory or moved to the private
// folder as it grew. Nothing of it is left: no file on the disk, no file in
// the engine's memory registry, no table in the private folder's database
// (with the spare result tables off; see SpareResults below).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/sql/sql_exec_fixture.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/files/file.h"
#include "engine/storage/files/spill_file.h"
#include "engine/storage/session/table_manager.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace result_release_test {

class ResultRelease : public SqlExecFixture {
protected:
    // The results here go with their last close; spare result tables are
    // tested below.
    virtual bool ReuseResults() const { return false; }

    void SetUp() override {
        SqlExecFixture::SetUp();
        reuse_ = TKXDBDatabaseManager::ReuseResultTablesByDefault();
        TKXDBDatabaseManager::SetReuseResultTablesByDefault(ReuseResults());
        own_ = UseOwnPrivateFolder();
        std::vector<SqlRow> rows;
        for (int i = 1; i <= 2000; ++i)
            rows.push_back({I(i), S("Name " + std::to_string(i % 53)), (i % 7 == 0) ? N : I(i % 9)});
        MakeTable("t", {{"id", "I"}, {"n", "S20"}, {"k", "I"}}, rows, {IndexSpec("ByN", {2})});
        ExecuteSql("CREATE TABLE m (id INTEGER, txt MEMO)");
        for (const char* row : {"1, 'Zeugnis kommt nach'", "2, NULL", "3, 'Attest liegt vor'"})
            ExecuteSql(std::string("INSERT INTO m (id, txt) VALUES (") + row + ")");
        ExecuteSql("CREATE TABLE copy (id INTEGER, n VARCHAR(20), k INTEGER)");
    }

    void TearDown() override {
        SqlExecFixture::TearDown();
        TKXDBDatabaseManager::SetReuseResultTablesByDefault(reuse_);
    }

    // The private folder's database of the session (the one that is not
    // the test's own).
    TKXDBDatabaseManager* PrivateDatabase() const {
        std::uint32_t n = 0;
        TKXDBSessionDatabase* database = nullptr;
        while (session->GetNextDatabase(n, database))
            if (database != db) return static_cast<TKXDBDatabaseManager*>(database);
        return nullptr;
    }

    // Whatever of the result table `name` is still there, as text (empty:
    // nothing).
    std::string LeftOf(const std::string& name) const {
        std::string left;
        for (const auto& entry : std::filesystem::directory_iterator(own_))
            if (entry.path().filename().string().rfind(name + ".", 0) == 0)
                left += " disk:" + entry.path().filename().string();
        TKXDBDatabaseManager* folder = PrivateDatabase();
        if (folder == nullptr) return left + " no private database";
        for (int which : {KXDB_TABLE_DATA_FILE, KXDB_TABLE_INDEX_FILE, KXDB_TABLE_BLOB_FILE}) {
            const std::string file = folder->TableFileName(name, false, which);
            if (folder->EngineManager().FileRegistered(file, false)) left += " registered:" + file;
        }
        if (folder->TableExists(name, true, false)) left += " table:" + name;
        return left;
    }

    SelectResult Run(const std::string& sql) {
        auto s = Parse(sql);
        return RunSelect(*s);
    }

    std::filesystem::path own_;
    bool reuse_ = true;
};

struct ReleaseCase {
    const char* what;
    const char* sql;
    bool moved;  // grown past the memory bound: moved to the private folder
    std::size_t rows;
};

TEST_F(ResultRelease, TheLastCloseDeletesTheResultWithoutWritingItOut) {
    const ReleaseCase cases[] = {
        {"one row", "SELECT id, n FROM t WHERE id = 17", false, 1},
        {"no row", "SELECT id, n FROM t WHERE id = -1", false, 0},
        {"ordered, in memory", "SELECT id, n FROM t WHERE k = 3 ORDER BY n DESC, id", false, 190},
        {"ordered, moved", "SELECT * FROM t ORDER BY n DESC, id", true, 2000},
        {"grouped, moved", "SELECT n, COUNT(*), SUM(k) FROM t GROUP BY n", true, 53},
        {"distinct, moved", "SELECT DISTINCT k FROM t", true, 10},
        {"memo column, in memory", "SELECT id, txt FROM m", false, 3},
        {"memo column, moved", "SELECT id, txt FROM m ORDER BY id DESC", true, 3},
        {"union, moved", "SELECT id FROM t WHERE id < 30 UNION SELECT id FROM t WHERE id > 1990", true, 39},
    };
    for (const ReleaseCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int64_t limit = c.moved ? SetSpillFileMemoryLimit(0) : 0;
        auto s = Parse(c.sql);
        const SelectResult result = RunSelect(*s);
        if (c.moved) SetSpillFileMemoryLimit(limit);
        EXPECT_EQ(result.Rows.size(), c.rows);
        const std::string name = s->QueryManager->ResultCursor->TableName();
        EXPECT_EQ(std::filesystem::exists(own_ / (name + ".dat")), c.moved);
        EXPECT_NE(LeftOf(name), "");

        std::vector<TKXDBFileEvent> events;
        SetFileEventHook([&](const TKXDBFileEvent& e) { events.push_back(e); });
        s.reset();
        SetFileEventHook({});
        // Its pages were not written out before the files went.
        for (const TKXDBFileEvent& e : events) {
            if (e.Name.find(name) == std::string::npos) continue;
            EXPECT_NE(e.Kind, TKXDBFileEvent::Write) << e.Name;
            EXPECT_NE(e.Kind, TKXDBFileEvent::Flush) << e.Name;
        }
        EXPECT_EQ(LeftOf(name), "");
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(own_)) files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, (std::vector<std::string>{"kxdb.lck"}));
}

// The rows a result gives are read before it goes: a statement run again
// (its result emptied and filled anew), a live result asked for,
// INSERT ... SELECT and a sub-query leave the same rows behind as before,
// and no result table.
TEST_F(ResultRelease, StatementsThatReadResultsGetTheirRowsAndLeaveNothing) {
    auto s = std::make_unique<TKXDBStatementManager>(db);
    s->Prepare("SELECT id FROM t WHERE id BETWEEN 5 AND 8 ORDER BY id DESC");
    std::string plan;
    TKXDBCursor* first = nullptr;
    s->Execute(first, 0, nullptr, nullptr, false, plan);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetRecordCount(), 4);
    const std::string name = first->TableName();
    TKXDBCursor* again = nullptr;
    s->Execute(again, 0, nullptr, nullptr, false, plan);
    ASSERT_EQ(again, first);
    EXPECT_EQ(again->GetRecordCount(), 4);
    s.reset();
    EXPECT_EQ(LeftOf(name), "");

    // A live result asked for is the table's own cursor: no result table
    // is made, and the table stays whole when the statement goes.
    auto live = std::make_unique<TKXDBStatementManager>(db);
    live->RequestLive = true;
    live->Prepare("SELECT id, n FROM t WHERE k = 2");
    TKXDBCursor* rows = nullptr;
    live->Execute(rows, 0, nullptr, nullptr, false, plan);
    ASSERT_NE(rows, nullptr);
    EXPECT_TRUE(live->ResultLive);
    EXPECT_EQ(rows->GetRecordCount(), 192);
    EXPECT_EQ(rows->TableName(), "t");
    live.reset();
    EXPECT_EQ(Run("SELECT COUNT(*) FROM t").Rows, (std::vector<std::string>{"2000"}));

    const std::int64_t limit = SetSpillFileMemoryLimit(0);
    ExecuteSql("INSERT INTO copy SELECT id, n, k FROM t WHERE k = 4 ORDER BY id");
    SetSpillFileMemoryLimit(limit);
    EXPECT_EQ(Run("SELECT COUNT(*) FROM copy").Rows, (std::vector<std::string>{"191"}));
    EXPECT_EQ(Run("SELECT COUNT(*) FROM t WHERE id IN (SELECT id FROM copy)").Rows,
              (std::vector<std::string>{"191"}));
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(own_)) files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, (std::vector<std::string>{"kxdb.lck"}));
}

// A small result in memory that its statement drops stays as a spare: its
// table and its files are left in memory, and the session's next result is
// made anew in its place, under its name. Nothing of a spare reaches the
// disk, and the spares go with the private folder's database.
class SpareResults : public ResultRelease {
protected:
    bool ReuseResults() const override { return true; }

    // What a result shows of itself: its columns, its rows with their whole
    // record images (record number, RecordID and hash included), its
    // field and index descriptors, after a row appended to it when asked.
    struct Shape {
        std::vector<std::string> Rows;
        std::vector<std::string> Fields;
        std::vector<std::string> Indexes;
        std::int32_t Count = 0;
        std::string Plan;
        // The bytes of the data and the index file, the data header's time
        // of the last write and the table's random identity blanked.
        std::vector<std::string> Images;
        bool operator==(const Shape&) const = default;
    };

    static std::vector<std::string> ImagesOf(TKXDBCursor& c) {
        std::vector<std::string> images;
        TKXDBTableManager* table = c.TableManager();
        if (table == nullptr) return images;
        for (TKXDBBufferedFile* file : {static_cast<TKXDBBufferedFile*>(&table->DataFile()),
                                        static_cast<TKXDBBufferedFile*>(&table->IndexFile())}) {
            std::string bytes(static_cast<std::size_t>(file->GetSize()), '\0');
            if (!bytes.empty()) file->ReadAt(0, bytes.data(), static_cast<std::int32_t>(bytes.size()));
            images.push_back(std::move(bytes));
        }
        constexpr std::size_t kLastUpdated = 63;
        constexpr std::size_t kIdentity = 504;
        if (images[0].size() >= KXDB_DATA_HEADER_SIZE) {
            images[0].replace(kLastUpdated, 8, 8, '\0');
            images[0].replace(kIdentity, 8, 8, '\0');
        }
        return images;
    }

    // The spare's table keeps its files open.
    bool SpareFilesOpen(const std::string& name) const {
        TKXDBDatabaseManager* folder = PrivateDatabase();
        int position = 0;
        if (folder == nullptr || !folder->FindTableManager(name, position)) return false;
        return static_cast<TKXDBTableManager*>(folder->TableManager(position))->FilesOpen();
    }

    static std::vector<std::string> RowsOf(TKXDBCursor& c) {
        std::vector<std::string> rows;
        c.SwitchIndex(KXDB_RECORD_ORDER_INDEX);
        std::vector<std::uint8_t> record(c.RecordSize());
        c.SetToBegin();
        while (c.GetNextRecord(record.data()) == 0) {
            std::string fields;
            for (std::int32_t n = 1; n <= c.CursorFieldCount(); ++n)
                fields += (n > 1 ? "|" : "") + FieldText(c, n, record.data());
            rows.push_back(fields + " #" + std::string(record.begin(), record.end()));
        }
        return rows;
    }

    // The files in the private folder on the disk.
    std::vector<std::string> FolderFiles() const {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(own_))
            files.push_back(entry.path().filename().string());
        return files;
    }

    // Runs sql and takes its result's shape (with append, after a row is
    // written to the result); name is the result table's.
    Shape Take(const std::string& sql, bool append, std::string& name) {
        auto s = std::make_unique<TKXDBStatementManager>(db);
        s->Prepare(sql);
        std::string plan;
        TKXDBCursor* out = nullptr;
        s->Execute(out, 0, nullptr, nullptr, false, plan);
        EXPECT_NE(out, nullptr);
        Shape shape;
        if (out == nullptr) return shape;
        name = out->TableName();
        if (append) {
            std::vector<std::uint8_t> row(out->RecordSize());
            out->InitRecord(row.data());
            const std::int32_t value = 4711;
            out->SetFieldData(1, row.data(), &value);
            out->AppendRecord(row.data(), false, true);
        }
        shape.Rows = RowsOf(*out);
        for (std::int32_t n = 1; n <= out->CursorFieldCount(); ++n) {
            const TKXDBFieldDescriptor* d = out->GetFieldDesc(n);
            shape.Fields.push_back(d->Name + ":" + std::to_string(d->FieldType) + ":" + std::to_string(d->Size) +
                                   ":" + std::to_string(d->Offset) + ":" + std::to_string(d->Hidden));
        }
        std::uint8_t header[512];
        out->GetIndexHeader(header);
        shape.Indexes.emplace_back(reinterpret_cast<const char*>(header), sizeof header);
        shape.Count = out->GetRecordCount();
        shape.Plan = PlanWords(*s);
        shape.Images = ImagesOf(*out);
        if (keep_ != nullptr) keep_(*out);
        return shape;
    }

    // Called with a result before its statement goes (the user keeping it).
    std::function<void(TKXDBCursor&)> keep_;
};

TEST_F(SpareResults, TheNextResultIsMadeInADroppedOnesPlaceAndIsLikeANewOne) {
    struct Case {
        const char* what;
        const char* sql;
        bool append;
    };
    const Case cases[] = {
        {"one row", "SELECT id, n FROM t WHERE id = 17", false},
        {"no row", "SELECT id, n FROM t WHERE id = -1", false},
        {"ordered", "SELECT id, n FROM t WHERE k = 3 AND id < 300 ORDER BY n DESC, id", false},
        {"grouped", "SELECT n, COUNT(*), SUM(k) FROM t WHERE id < 100 GROUP BY n", false},
        {"hidden average parts", "SELECT AVG(k), STDDEV(id) FROM t WHERE id < 50", false},
        {"a row appended", "SELECT id, n, k FROM t WHERE id BETWEEN 10 AND 12", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (TKXDBDatabaseManager* folder = PrivateDatabase()) folder->DropSpareResults();
        TKXDBDatabaseManager::SetReuseResultTablesByDefault(false);
        std::string freshName;
        const Shape fresh = Take(c.sql, c.append, freshName);
        EXPECT_EQ(PrivateDatabase()->SpareResultCount(), 0u);
        TKXDBDatabaseManager::SetReuseResultTablesByDefault(true);

        // A result of another kind leaves its table as a spare.
        std::string spareName;
        Take("SELECT k, id, n, id + 1 FROM t WHERE id BETWEEN 100 AND 140 ORDER BY k", false, spareName);
        ASSERT_EQ(PrivateDatabase()->SpareResultCount(), 1u);
        EXPECT_EQ(LeftOf(spareName),
                  " registered:" + PrivateDatabase()->TableFileName(spareName, false, KXDB_TABLE_DATA_FILE) +
                      " registered:" + PrivateDatabase()->TableFileName(spareName, false, KXDB_TABLE_INDEX_FILE) +
                      " table:" + spareName);

        std::string reusedName;
        const Shape reused = Take(c.sql, c.append, reusedName);
        EXPECT_EQ(reusedName, spareName);
        EXPECT_NE(reusedName, freshName);
        EXPECT_EQ(reused.Rows, fresh.Rows);
        EXPECT_EQ(reused.Fields, fresh.Fields);
        EXPECT_EQ(reused.Indexes == fresh.Indexes, true);
        EXPECT_EQ(reused.Count, fresh.Count);
        EXPECT_EQ(reused.Plan, fresh.Plan);
        EXPECT_EQ(reused.Images == fresh.Images, true);
        // It is a spare again now.
        EXPECT_EQ(PrivateDatabase()->SpareResultCount(), 1u);
        EXPECT_NE(LeftOf(spareName), "");
    }
    EXPECT_EQ(FolderFiles(), (std::vector<std::string>{"kxdb.lck"}));
}

// A spare keeps its files open in memory; a result of the same shape
// empties them in place. Either way the result is the one a new table
// gives: rows and record images, descriptors, the bytes of both files,
// count and plan, also with a row written to the result.
TEST_F(SpareResults, AResultOfTheSameShapeEmptiesTheSpareAndIsLikeANewOne) {
    struct Case {
        const char* what;
        const char* spare;  // the same shape, other rows
        const char* sql;
        bool append;
        bool spareAfter;  // it leaves a spare itself
    };
    const Case cases[] = {
        {"one row", "SELECT id, n FROM t WHERE id BETWEEN 100 AND 140", "SELECT id, n FROM t WHERE id = 17", false, true},
        {"no row", "SELECT id, n FROM t WHERE id < 90", "SELECT id, n FROM t WHERE id = -1", false, true},
        {"more rows than before", "SELECT id, n FROM t WHERE id = 3", "SELECT id, n FROM t WHERE id < 200", false,
         true},
        {"one column", "SELECT k FROM t WHERE id < 30", "SELECT k FROM t WHERE id = 44", false, true},
        {"other column names", "SELECT id AS nr, n AS name FROM t WHERE id < 90", "SELECT id, n FROM t WHERE id = 17",
         false, true},
        {"a wider text column", "SELECT id, n || n AS n FROM t WHERE id < 90", "SELECT id, n FROM t WHERE id = 17",
         false, true},
        {"wider rows than before", "SELECT id FROM t WHERE id < 90", "SELECT id, n || n AS n, k FROM t WHERE id < 40",
         false, true},
        {"many columns", "SELECT id, n, k, id * 2 AS d, k + 0.5 AS e FROM t WHERE id < 70",
         "SELECT id, n, k, id * 2 AS d, k + 0.5 AS e FROM t WHERE id BETWEEN 500 AND 505", false, true},
        {"ordered", "SELECT id, n FROM t WHERE k = 3 AND id < 900 ORDER BY n DESC, id",
         "SELECT id, n FROM t WHERE k = 3 AND id < 300 ORDER BY n DESC, id", false, true},
        {"grouped", "SELECT n, COUNT(*), SUM(k) FROM t WHERE id < 900 GROUP BY n",
         "SELECT n, COUNT(*), SUM(k) FROM t WHERE id < 100 GROUP BY n", false, true},
        {"distinct", "SELECT DISTINCT n FROM t WHERE id < 400", "SELECT DISTINCT n FROM t WHERE id < 20", false,
         true},
        {"hidden average parts", "SELECT AVG(k), STDDEV(id) FROM t WHERE id < 500",
         "SELECT AVG(k), STDDEV(id) FROM t WHERE id < 50", false, true},
        {"union", "SELECT id FROM t WHERE id < 60 UNION SELECT id FROM t WHERE id > 1900",
         "SELECT id FROM t WHERE id < 3 UNION SELECT id FROM t WHERE id = 1999", false, true},
        {"a row appended", "SELECT id, n, k FROM t WHERE id BETWEEN 10 AND 90",
         "SELECT id, n, k FROM t WHERE id BETWEEN 10 AND 12", true, true},
        {"a memo column after a spare without", "SELECT id, n FROM t WHERE id < 5", "SELECT id, txt FROM m", false,
         false},
    };
    const bool keep = TKXDBDatabaseManager::KeepSpareFilesByDefault();
    for (const bool keepFiles : {true, false}) {
        TKXDBDatabaseManager::SetKeepSpareFilesByDefault(keepFiles);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (keepFiles ? ", files kept" : ", files closed"));
            if (TKXDBDatabaseManager* folder = PrivateDatabase()) folder->DropSpareResults();
            TKXDBDatabaseManager::SetReuseResultTablesByDefault(false);
            std::string freshName;
            const Shape fresh = Take(c.sql, c.append, freshName);
            TKXDBDatabaseManager::SetReuseResultTablesByDefault(true);

            std::string spareName;
            Take(c.spare, false, spareName);
            ASSERT_EQ(PrivateDatabase()->SpareResultCount(), 1u);
            EXPECT_EQ(SpareFilesOpen(spareName), keepFiles);

            std::string reusedName;
            const Shape reused = Take(c.sql, c.append, reusedName);
            EXPECT_EQ(reusedName, spareName);
            EXPECT_EQ(reused.Rows, fresh.Rows);
            EXPECT_EQ(reused.Fields, fresh.Fields);
            EXPECT_EQ(reused.Indexes == fresh.Indexes, true);
            EXPECT_EQ(reused.Images == fresh.Images, true);
            EXPECT_EQ(reused.Count, fresh.Count);
            EXPECT_EQ(reused.Plan, fresh.Plan);
            EXPECT_EQ(PrivateDatabase()->SpareResultCount(), c.spareAfter ? 1u : 0u);
            if (c.spareAfter) {
                EXPECT_EQ(SpareFilesOpen(reusedName), keepFiles);
            }
        }
    }
    TKXDBDatabaseManager::SetKeepSpareFilesByDefault(keep);
    if (TKXDBDatabaseManager* folder = PrivateDatabase()) folder->DropSpareResults();
    EXPECT_EQ(FolderFiles(), (std::vector<std::string>{"kxdb.lck"}));
}

// A result made in an emptied spare that the user keeps (copied into the
// database) holds its own rows; the spare serves the next result after it.
TEST_F(SpareResults, AResultInAnEmptiedSpareCanBeKept) {
    std::string name;
    Take("SELECT id, n, k FROM t WHERE id < 40", false, name);
    ASSERT_TRUE(SpareFilesOpen(name));
    int copies = 0;
    keep_ = [&](TKXDBCursor& result) {
        result.CopyTable(db->GetDatabaseName(), "kept" + std::to_string(++copies), true, false, true);
    };
    std::string reusedName;
    Take("SELECT id, n, k FROM t WHERE id BETWEEN 7 AND 9", true, reusedName);
    EXPECT_EQ(reusedName, name);
    Take("SELECT id, n, k FROM t WHERE id = 1000", false, reusedName);
    EXPECT_EQ(reusedName, name);
    keep_ = nullptr;
    EXPECT_EQ(Run("SELECT id, n, k FROM kept1 ORDER BY id").Rows,
              (std::vector<std::string>{"7|Name 7|NULL", "8|Name 8|8", "9|Name 9|0", "4711|NULL|NULL"}));
    EXPECT_EQ(Run("SELECT id, n, k FROM kept2").Rows, (std::vector<std::string>{"1000|Name 46|1"}));
    EXPECT_TRUE(SpareFilesOpen(name));
}

TEST_F(SpareResults, ResultsWithAMemoColumnOrMovedToTheDiskGoAsBefore) {
    const ReleaseCase cases[] = {
        {"memo column, in memory", "SELECT id, txt FROM m", false, 3},
        {"ordered, moved", "SELECT * FROM t ORDER BY n DESC, id", true, 2000},
        {"grouped, moved", "SELECT n, COUNT(*), SUM(k) FROM t GROUP BY n", true, 53},
    };
    for (const ReleaseCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int64_t limit = c.moved ? SetSpillFileMemoryLimit(0) : 0;
        auto s = Parse(c.sql);
        const SelectResult result = RunSelect(*s);
        if (c.moved) SetSpillFileMemoryLimit(limit);
        EXPECT_EQ(result.Rows.size(), c.rows);
        const std::string name = s->QueryManager->ResultCursor->TableName();
        s.reset();
        EXPECT_EQ(LeftOf(name), "");
        EXPECT_EQ(PrivateDatabase()->SpareResultCount(), 0u);
    }
}

TEST_F(SpareResults, ADatabaseKeepsAFewSparesAndDropsThemWhenItCloses) {
    std::vector<std::unique_ptr<TKXDBStatementManager>> open;
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) {
        open.push_back(Parse("SELECT id FROM t WHERE id = " + std::to_string(i + 1)));
        EXPECT_EQ(RunSelect(*open.back()).Rows, (std::vector<std::string>{std::to_string(i + 1)}));
        names.push_back(open.back()->QueryManager->ResultCursor->TableName());
    }
    open.clear();
    TKXDBDatabaseManager* folder = PrivateDatabase();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->SpareResultCount(), TKXDBDatabaseManager::kMaxSpareResults);
    std::vector<std::string> files;
    int kept = 0;
    for (const std::string& name : names) {
        kept += LeftOf(name).empty() ? 0 : 1;
        for (int which : {KXDB_TABLE_DATA_FILE, KXDB_TABLE_INDEX_FILE})
            files.push_back(folder->TableFileName(name, false, which));
    }
    EXPECT_EQ(kept, static_cast<int>(TKXDBDatabaseManager::kMaxSpareResults));
    TKXDBEngineManager& engine = folder->EngineManager();
    int registered = 0;
    for (const std::string& file : files) registered += engine.FileRegistered(file, false) ? 1 : 0;
    EXPECT_EQ(registered, 2 * static_cast<int>(TKXDBDatabaseManager::kMaxSpareResults));

    // Another private folder: the old one's database closes, its spares go.
    const std::filesystem::path other = own_.parent_path() / "privat2";
    std::filesystem::create_directories(other);
    session->SetPrivateDir(other.string());
    for (const std::string& file : files) EXPECT_FALSE(engine.FileRegistered(file, false)) << file;
    EXPECT_EQ(FolderFiles(), (std::vector<std::string>{"kxdb.lck"}));
}

}  // namespace result_release_test
}  // namespace
