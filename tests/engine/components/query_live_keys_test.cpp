// Live results over a table whose primary index is keyed on a column, with a
// column the select list leaves out: whatever is written through the result
// (an append, an import of delimited text, a table stream) keeps the keys
// unique whichever index the result walks, a correct append goes in after
// other queries have read the table, and the table verifies sound.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "dataset_fixture.h"
#include "engine/base/errors.h"
#include "engine/components/query_component.h"
#include "engine/storage/files/record_format.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

using kxdb::TKXDBQuery;

namespace {
namespace query_live_keys_test {

enum class Write { DuplicateAppend, DuplicateImport, DuplicateStream, AppendAfterOtherRead };

struct Order {
    const char* what;
    const char* clause;
};

const Order kOrders[] = {
    {"no ORDER BY", ""},
    {"ORDER BY the primary key", " ORDER BY Nr"},
    {"ORDER BY a secondary index", " ORDER BY Name"},
};

class LiveKeysFixture : public kxtest::DataSetFixture {
protected:
    void SetUp() override {
        DataSetFixture::SetUp();
        Run("CREATE TABLE Klasse (Nr INTEGER, Name VARCHAR(20), Jahr INTEGER, PRIMARY KEY (Nr))");
        Run("CREATE INDEX NameIdx ON Klasse (Name)");
        Run("INSERT INTO Klasse VALUES (3, 'Carl', 2019)");
        Run("INSERT INTO Klasse VALUES (1, 'Anna', 2020)");
        Run("INSERT INTO Klasse VALUES (2, 'Bert', 2021)");
    }
    void TearDown() override {
        q.Disconnect();
        DataSetFixture::TearDown();
    }

    void Run(const std::string& sql) {
        TKXDBQuery run;
        run.SetDatabaseName(dir.path());
        run.SetSQL(sql);
        run.ExecSQL();
    }

    // The numbers of the table as another query reads them.
    std::vector<int> Numbers() {
        TKXDBQuery read;
        read.SetDatabaseName(dir.path());
        read.SetSQL("SELECT Nr FROM Klasse ORDER BY Nr");
        read.Open();
        std::vector<int> out;
        for (read.First(); !read.Eof(); read.Next()) out.push_back(read.Fields()[0].AsInteger());
        return out;
    }

    // The findings of VERIFY TABLE (its start and end lines left out).
    std::vector<std::string> Verify() {
        TKXDBQuery verify;
        verify.SetDatabaseName(dir.path());
        std::vector<std::string> findings;
        verify.OnVerifyLog = [&findings](const std::string& line) {
            if (line.rfind("Verification of table ", 0) != 0) findings.push_back(line);
        };
        verify.SetSQL("VERIFY TABLE Klasse");
        verify.ExecSQL();
        return findings;
    }

    TKXDBQuery q;
};

class QueryLiveKeysTest : public LiveKeysFixture, public ::testing::WithParamInterface<std::tuple<int, Write>> {};

TEST_P(QueryLiveKeysTest, WritesThroughTheLiveResultKeepThePrimaryKeyUnique) {
    const Order& order = kOrders[std::get<0>(GetParam())];
    const Write write = std::get<1>(GetParam());
    SCOPED_TRACE(order.what);

    q.SetDatabaseName(dir.path());
    q.SetGeneratePlan(true);
    q.SetRequestLive(true);
    q.SetSQL(std::string("SELECT Nr, Name FROM Klasse WHERE Nr > 0") + order.clause);
    q.Open();
    ASSERT_NE(q.Plan().find("Result set will be live"), std::string::npos) << q.Plan();
    ASSERT_TRUE(q.CanModify());
    std::vector<int> expected = {1, 2, 3};

    switch (write) {
        case Write::DuplicateAppend: {
            q.Append();
            q.FieldByName("Nr").SetAsInteger(2);
            q.FieldByName("Name").SetAsString("Doppelt");
            EXPECT_EQ(kxtest::CodeOf([&] { q.Post(); }), kxdb::KXDB_KEYVIOL);
            q.Cancel();
            break;
        }
        case Write::DuplicateImport: {
            const std::string file = dir.path() + "/doppelt.txt";
            std::ofstream(file, std::ios::binary) << "2;\"Doppelt\"\r\n";
            EXPECT_EQ(kxtest::CodeOf([&] { q.ImportTable(file, ';', false, "Nr;Name", "yyyy-mm-dd", "hh:nn:ss", '.'); }),
                      kxdb::KXDB_KEYVIOL);
            break;
        }
        case Write::DuplicateStream: {
            std::vector<std::uint8_t> stream;
            {
                TKXDBQuery source;
                source.SetDatabaseName(dir.path());
                source.SetSQL("SELECT Nr, Name FROM Klasse WHERE Nr = 1");
                source.Open();
                source.SaveToStream(stream);
            }
            EXPECT_EQ(kxtest::CodeOf([&] { q.LoadFromStream(stream); }), kxdb::KXDB_KEYVIOL);
            break;
        }
        case Write::AppendAfterOtherRead: {
            // Other queries read the table in the meantime (and take the
            // memory a result's descriptors once had).
            for (const char* sql : {"SELECT * FROM Klasse ORDER BY Name", "SELECT Jahr, Nr FROM Klasse WHERE Nr < 3"}) {
                TKXDBQuery other;
                other.SetDatabaseName(dir.path());
                other.SetSQL(sql);
                other.Open();
                for (other.First(); !other.Eof(); other.Next()) {
                }
            }
            q.Append();
            q.FieldByName("Nr").SetAsInteger(7);
            q.FieldByName("Name").SetAsString("Gina");
            EXPECT_NO_THROW(q.Post());
            expected.push_back(7);
            break;
        }
    }
    q.Close();
    EXPECT_EQ(Numbers(), expected);
    EXPECT_EQ(Verify(), std::vector<std::string>{});
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<int, Write>>& info) {
    static const char* const orders[] = {"Unordered", "ByPrimary", "BySecondary"};
    static const char* const writes[] = {"DuplicateAppend", "DuplicateImport", "DuplicateStream",
                                         "AppendAfterOtherRead"};
    return std::string(orders[std::get<0>(info.param)]) + writes[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Cases, QueryLiveKeysTest,
                         ::testing::Combine(::testing::Values(0, 1, 2),
                                            ::testing::Values(Write::DuplicateAppend, Write::DuplicateImport,
                                                              Write::DuplicateStream, Write::AppendAfterOtherRead)),
                         CaseName);

// A table whose primary key is held twice (as a live result that lost track
// of its key fields once let happen) is not called sound by VERIFY TABLE,
// and the finding names the record.
using VerifyDuplicateKeyTest = LiveKeysFixture;

TEST_F(VerifyDuplicateKeyTest, VerifyTableReportsADuplicatedPrimaryKey) {
    ASSERT_EQ(Verify(), std::vector<std::string>{});
    // The third record (number 2) takes the first one's number 3 in the
    // data file, its checksum made anew, as a write that slipped past the
    // key check would leave it.
    std::uint32_t recordSize = 0;
    std::vector<kxdb::TKXDBFieldDescriptor> descs;
    {
        kxdb::TKXDBDatabase& db = Default().OpenDatabase(dir.path());
        kxdb::TKXDBCursor* c = OpenTable(db, "Klasse");
        recordSize = c->RecordSize();
        descs = c->TableManager()->DataFile().FieldDescs();
        c->Destroy();
        Default().CloseDatabase(&db);
    }
    kxdb::FinalizeEngineComponents();
    const std::string file = dir.path() + "/Klasse.dat";
    std::string bytes = kxtest::ReadFileBytes(file);
    const std::size_t third = 512 + 768 * descs.size() + 2u * recordSize;
    ASSERT_LE(third + recordSize, bytes.size());
    auto* record = reinterpret_cast<std::uint8_t*>(bytes.data() + third);
    ASSERT_EQ(kxdb::GetLEInt32(record + descs[0].Offset + 1), 2);
    kxdb::PutLEInt32(record + descs[0].Offset + 1, 3);
    std::uint8_t hash[16];
    kxdb::ComputeRecordHash(record, recordSize, descs, hash);
    kxdb::SetRecordHashValue(record, hash);
    kxtest::WriteFileBytes(file, bytes);

    const std::vector<std::string> findings = Verify();
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(findings.front(),
              "Duplicate key in unique primary index for physical record # 3 (logical record ID of 3)");
}

}  // namespace query_live_keys_test
}  // namespace
