// Streams on BLOB and memo fields: reading, writing, seeking and cutting in
// place, and the BLOB handle that one edit's streams share.
#include <string>

#include "dataset_fixture.h"
#include "engine/components/blob_stream.h"
#include "engine/components/table_component.h"

using namespace kxdb;
using kxplatform::TFieldType;

namespace {
namespace blob_stream_test {

class BlobStreamTest : public kxtest::DataSetFixture {
protected:
    // "Akte": Nr, Foto (BLOB); two records, the first with a photo.
    void SetUp() override {
        DataSetFixture::SetUp();
        Bind(t);
        t.FieldDefs().Add("Nr", TFieldType::ftInteger, 0, true);
        t.FieldDefs().Add("Foto", TFieldType::ftBlob);
        t.CreateTable(1031, 1, 0, false, "", "", 4096, 512, 0);
        t.Open();
        t.Append();
        t.FieldByName("Nr").SetAsInteger(1);
        t.FieldByName("Foto").SetAsString(photo);
        t.Post();
        t.Append();
        t.FieldByName("Nr").SetAsInteger(2);
        t.Post();
        t.First();
    }
    void TearDown() override {
        t.Close();
        DataSetFixture::TearDown();
    }
    void Bind(TKXDBTable& table) {
        table.SetDatabaseName(dir.path());
        table.SetTableName("Akte");
    }
    std::string Stored(int nr) {
        TKXDBTable other;
        Bind(other);
        other.Open();
        EXPECT_TRUE(other.Locate("Nr", {kxplatform::TVariant(nr)}, {}));
        return other.FieldByName("Foto").AsString();
    }

    // 1,500 bytes: more than one BLOB block.
    const std::string photo = [] {
        std::string s;
        for (int i = 0; i < 1500; ++i) s.push_back(static_cast<char>('A' + i % 26));
        return s;
    }();
    TKXDBTable t;
};

TEST_F(BlobStreamTest, ReadingSeekingAndTheSize) {
    TKXDBBlobStream s(t.FieldByName("Foto"), TBlobStreamMode::bmRead);
    ASSERT_TRUE(s.Opened());
    EXPECT_EQ(s.Size(), 1500);
    EXPECT_EQ(s.Seek(0, TSeekOrigin::soEnd), 1500);
    char buffer[10];
    EXPECT_EQ(s.Read(buffer, 10), 0);  // at the end
    EXPECT_EQ(s.Seek(-4, TSeekOrigin::soEnd), 1496);
    EXPECT_EQ(s.ReadRest(), photo.substr(1496));
    EXPECT_EQ(s.Seek(520, TSeekOrigin::soBeginning), 520);
    EXPECT_EQ(s.Seek(-10, TSeekOrigin::soCurrent), 510);
    EXPECT_EQ(s.Read(buffer, 10), 10);
    EXPECT_EQ(std::string(buffer, 10), photo.substr(510, 10));
    EXPECT_EQ(s.Position(), 520);
    // A read stream writes nothing.
    EXPECT_EQ(s.Write("x", 1), 0);
}

TEST_F(BlobStreamTest, WritingNeedsAnEditAndAWritableField) {
    EXPECT_EQ(ErrorText([&] { TKXDBBlobStream s(t.FieldByName("Foto"), TBlobStreamMode::bmWrite); }),
              "Dataset is not in edit or insert mode");
    t.FieldByName("Foto").SetReadOnly(true);
    t.Edit();
    EXPECT_EQ(ErrorText([&] { TKXDBBlobStream s(t.FieldByName("Foto"), TBlobStreamMode::bmReadWrite); }),
              "Field 'Foto' cannot be modified");
    t.Cancel();
    EXPECT_EQ(Stored(1), photo);
}

TEST_F(BlobStreamTest, WrittenAndReadBackInTheSameEdit) {
    t.Edit();
    {
        TKXDBBlobStream w(t.FieldByName("Foto"), TBlobStreamMode::bmWrite);
        EXPECT_EQ(w.Size(), 0);  // a write stream starts empty
        EXPECT_EQ(w.Write("0123456789", 10), 10);
    }
    {
        // The open BLOB of this edit is used: the 10 bytes, not the stored photo.
        TKXDBBlobStream r(t.FieldByName("Foto"), TBlobStreamMode::bmRead);
        EXPECT_EQ(r.Size(), 10);
        EXPECT_EQ(r.ReadRest(), "0123456789");
    }
    EXPECT_EQ(t.FieldByName("Foto").AsString(), "0123456789");
    {
        TKXDBBlobStream rw(t.FieldByName("Foto"), TBlobStreamMode::bmReadWrite);
        EXPECT_EQ(rw.Position(), 0);
        EXPECT_EQ(rw.Size(), 10);  // read-write keeps the content
        rw.Seek(0, TSeekOrigin::soEnd);
        rw.Write("ab", 2);
        rw.Seek(4, TSeekOrigin::soBeginning);
        rw.Truncate();
    }
    EXPECT_EQ(Stored(1), photo);  // nothing stored before the post
    t.Post();
    EXPECT_EQ(Stored(1), "0123");
    EXPECT_EQ(t.FieldByName("Foto").AsString(), "0123");
}

TEST_F(BlobStreamTest, SizeGrowsWithZerosAndShrinks) {
    t.Next();  // the record without a photo
    t.Edit();
    {
        TKXDBBlobStream s(t.FieldByName("Foto"), TBlobStreamMode::bmReadWrite);
        EXPECT_EQ(s.Size(), 0);
        s.Write("xyz", 3);
        s.SetSize(6);
        EXPECT_EQ(s.Size(), 6);
        s.Seek(0, TSeekOrigin::soBeginning);
        EXPECT_EQ(s.ReadRest(), std::string("xyz\0\0\0", 6));
        s.SetSize(2);
        EXPECT_EQ(s.Size(), 2);
    }
    t.Post();
    EXPECT_EQ(Stored(2), "xy");
}

TEST_F(BlobStreamTest, CancelDropsWhatTheStreamsWrote) {
    t.Edit();
    {
        TKXDBBlobStream w(t.FieldByName("Foto"), TBlobStreamMode::bmWrite);
        w.Write("neu", 3);
    }
    t.Cancel();
    EXPECT_EQ(t.FieldByName("Foto").AsString(), photo);
    // A new edit starts from the stored content again.
    t.Edit();
    {
        TKXDBBlobStream r(t.FieldByName("Foto"), TBlobStreamMode::bmRead);
        EXPECT_EQ(r.Size(), 1500);
    }
    t.Cancel();
    EXPECT_EQ(Stored(1), photo);
}

// The fixture appends record 2 right after posting record 1 with its photo:
// record 2 must not take over the photo's BLOB, and gets one of its own.
TEST_F(BlobStreamTest, TheNextRecordDoesNotTakeOverAPostedBlob) {
    EXPECT_EQ(Stored(2), "");
    t.Next();
    ASSERT_EQ(t.FieldByName("Nr").AsInteger(), 2);
    t.Edit();
    t.FieldByName("Foto").SetAsString("zwei");
    t.Post();
    EXPECT_EQ(Stored(2), "zwei");
    EXPECT_EQ(Stored(1), photo);
}

}  // namespace blob_stream_test
}  // namespace
