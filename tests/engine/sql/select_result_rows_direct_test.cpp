// A statement's result rows go straight into the result table's data file in
// runs, hashed several at a time, instead of each taking a slot of the table's
// cache. The result table is the same to the byte either way: the rows in
// their order, every record image with its slot, RecordID and RecordHash,
// for plain, ordered, grouped, distinct and trimmed results, results merged
// by set operations after the run, results larger than the process keeps in
// memory (moved to the disk), and a result made again by a second execution
// of the same statement.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/sql/sql_exec_fixture.h"
#include "engine/storage/files/data_file.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/files/spill_file.h"
#include "engine/storage/session/table_manager.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace select_result_rows_direct_test {

class ResultRowsDirect : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        UseOwnPrivateFolder();
        CreateTestTable("p", {{"Nr", kxftInteger}, {"Name", kxftString, 24}, {"Klasse", kxftString, 5},
                              {"Note", kxftInteger}},
                        {{"NachName", {2}}}, {"", {1}});
        static const char* const names[] = {"Schmidt", "Schulz", "M\xFCller", "Schneider", "Bauer", "Sch\xE4" "fer",
                                            "Wagner"};
        std::vector<SqlRow> rows;
        // Enough rows for several of the runs' areas and a cache far
        // smaller than the result.
        for (int i = 0; i < 6000; ++i) {
            const int nr = (i * 7919) % 6000 + 1;
            rows.push_back({I(nr), nr % 17 == 0 ? N : S(std::string(names[nr % 7]) + std::to_string(nr % 101)),
                            S(std::to_string(5 + nr % 6) + static_cast<char>('a' + nr % 4)),
                            nr % 13 == 0 ? N : I(nr % 6 + 1)});
        }
        InsertRows("p", rows);
        engine.SetMaxTableDataBufferCount(200);
    }
    void TearDown() override {
        TKXDBCursor::SetBulkAppendsWriteDirect(true);
        SqlExecFixture::TearDown();
    }

    struct Outcome {
        std::vector<std::string> rows;
        // Every record of the result table in slot order, whole.
        std::vector<std::string> images;
        std::int32_t count = 0;
        // The result table's fields.
        std::vector<TKXDBFieldDescriptor> fields;
    };
    Outcome Select(const std::string& sql, bool direct, int executions = 1) {
        TKXDBCursor::SetBulkAppendsWriteDirect(direct);
        auto s = Parse(sql);
        Outcome o;
        for (int run = 0; run < executions; ++run) o.rows = RunSelect(*s).Rows;
        TKXDBCursor* out = s->QueryManager->ResultCursor;
        o.count = out->GetRecordCount();
        o.fields = out->TableManager()->DataFile().FieldDescs();
        const std::uint8_t index = out->ActiveIndex();
        out->SwitchIndex(KXDB_RECORD_ORDER_INDEX);
        std::vector<std::uint8_t> record(out->RecordSize());
        out->SetToBegin();
        while (out->GetNextRecord(record.data()) == 0) o.images.emplace_back(record.begin(), record.end());
        out->SwitchIndex(index);
        return o;
    }
};

TEST_F(ResultRowsDirect, ResultTablesAreTheSameToTheByteEitherWay) {
    struct Case {
        const char* sql;
        int executions = 1;
    };
    const Case cases[] = {
        {"SELECT Nr, Name, Klasse FROM p WHERE Name LIKE 'Sch%'"},
        {"SELECT * FROM p"},
        {"SELECT Name, Nr FROM p WHERE Note > 2 ORDER BY Name DESC, Nr"},
        {"SELECT Klasse, COUNT(*), AVG(Note) FROM p GROUP BY Klasse"},
        {"SELECT DISTINCT Klasse, Note FROM p"},
        {"SELECT Nr, Name FROM p ORDER BY Nr TOP 700"},
        {"SELECT Nr, Name FROM p WHERE Note = 1 UNION SELECT Nr, Name FROM p WHERE Name LIKE 'Schu%'"},
        {"SELECT Nr, Klasse FROM p WHERE Note IS NULL UNION ALL SELECT Nr, Klasse FROM p WHERE Nr < 300"},
        {"SELECT Nr FROM p WHERE Nr > 5990"},
        {"SELECT Nr FROM p WHERE Nr > 9999"},
        // Made again over the first result.
        {"SELECT Nr, Name FROM p WHERE Klasse = '7b'", 2},
    };
    for (const bool moved : {false, true}) {
        const std::int64_t limit = moved ? SetSpillFileMemoryLimit(0) : 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.sql) + (moved ? " (on the disk)" : ""));
            const Outcome cached = Select(c.sql, false, c.executions);
            const Outcome direct = Select(c.sql, true, c.executions);
            EXPECT_EQ(direct.rows, cached.rows);
            EXPECT_EQ(direct.count, cached.count);
            EXPECT_EQ(direct.images.size(), cached.images.size());
            EXPECT_TRUE(direct.images == cached.images);
        }
        if (moved) SetSpillFileMemoryLimit(limit);
    }
}

// The RecordHash each result record carries is the digest of its own bytes
// as the data file defines it (hidden aggregate columns left out), however
// many records the run hashed together: results of one row, of fewer and
// more rows than a round of digests takes, with and without hidden columns,
// written straight or through the cache.
TEST_F(ResultRowsDirect, EveryResultRecordCarriesTheHashOfItsOwnBytes) {
    const char* const statements[] = {
        "SELECT Nr, Name FROM p WHERE Nr = 17",
        "SELECT Nr, Name FROM p WHERE Nr < 17",
        "SELECT Nr, Klasse, Note FROM p WHERE Nr < 41",
        "SELECT * FROM p",
        "SELECT Klasse, COUNT(*), AVG(Note) FROM p GROUP BY Klasse",
        "SELECT Note, STDDEV(Nr), AVG(Nr) FROM p GROUP BY Note",
        "SELECT Nr, COUNT(*) FROM p GROUP BY Nr",
    };
    for (const bool direct : {false, true}) {
        for (const char* sql : statements) {
            SCOPED_TRACE(std::string(sql) + (direct ? " (straight)" : " (through the cache)"));
            const Outcome o = Select(sql, direct);
            ASSERT_FALSE(o.images.empty());
            // The hidden columns are there where the statement needs them.
            EXPECT_EQ(std::string(sql).find("AVG") != std::string::npos, RecordHashMasksFields(o.fields));
            for (std::size_t i = 0; i < o.images.size(); ++i) {
                const auto* image = reinterpret_cast<const std::uint8_t*>(o.images[i].data());
                std::uint8_t expected[16];
                ComputeRecordHash(image, static_cast<std::uint32_t>(o.images[i].size()), o.fields, expected);
                ASSERT_EQ(std::string(reinterpret_cast<const char*>(expected), 16),
                          o.images[i].substr(KXDB_RECORD_HASH_OFFSET, 16))
                    << "record " << i;
            }
        }
    }
}

}  // namespace select_result_rows_direct_test
}  // namespace
