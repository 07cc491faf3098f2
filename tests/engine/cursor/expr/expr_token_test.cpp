/*
 * Exercises the single expression token: its value buffer, argument slots, reported type, saved
 * record and comparisons, and at the end the copying and freeing of whole trees. The buffer tests
 * fill tokens by hand, while the record, attribute and tree tests take theirs from ParseSql.
 * Tokens are held by an owning pointer; where one is released into a Left or Args slot, the parent
 * owns it from then on.
 */
#include "engine/cursor/expr/expr_token.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/cursor/expr/expr_parser.h"
#include "engine/cursor/expr/expr_test_dump.h"
#include "engine/base/bcd.h"

using namespace kxdb;
using kxtest::DumpExpr;

namespace {
namespace expr_token_test {

// A token holds only what its value needs: room for one 64-bit value to
// start with, then exactly the bytes asked for; a declared long bound
// allocates nothing.
TEST(TokenBuffer, BuffersHoldWhatTheValueNeedsAndNeverShrink) {
    TKXDBExprTreePtr t = NewExprToken();
    EXPECT_EQ(t->DataCapacity, KXDB_EXPR_INITIAL_CAPACITY);
    EXPECT_NE(t->Data, nullptr);
    EXPECT_EQ(t->DataSize, 0);
    EXPECT_EQ(t->OptimizeIndex, 0xFFFFFFFFu);
    // Three bytes fit into the room a new token already has, so the capacity stays as it was.
    t->SetDataSize(3);
    EXPECT_EQ(t->DataCapacity, KXDB_EXPR_INITIAL_CAPACITY);
    t->SetDataSize(30);
    EXPECT_EQ(t->DataCapacity, 30u);
    t->Data[0] = 7;
    t->SetDataSize(2000);
    EXPECT_EQ(t->DataCapacity, 2000u);
    EXPECT_EQ(t->Data[0], 7);       // kept
    EXPECT_EQ(t->Data[1999], 0);    // grown bytes are zero
    // Asking for 1500 bytes when 2000 are there changes nothing.
    t->AllocData(1500);
    EXPECT_EQ(t->DataCapacity, 2000u);  // never shrinks
    t->SetDataSize(10);
    EXPECT_EQ(t->DataCapacity, 2000u);
    EXPECT_EQ(t->Data[0], 7);
    // Zero is the exception to not shrinking: it gives the buffer up. DataSize was last set to 10,
    // so the next SetDataSize(10) asks for an unchanged size and must still notice that there is
    // no buffer.
    t->AllocData(0);
    EXPECT_EQ(t->DataCapacity, 0u);
    EXPECT_EQ(t->Data, nullptr);
    // The same size again after the buffer was freed gets a buffer again.
    t->SetDataSize(10);
    EXPECT_EQ(t->DataCapacity, 10u);

    TKXDBExprTreePtr d = NewExprToken();
    d->DeclareDataSize(8);
    EXPECT_EQ(d->DataSize, 8);
    EXPECT_GE(d->DataCapacity, 8u);  // small values get their buffer at once
    d->DeclareDataSize(39);
    EXPECT_GE(d->DataCapacity, 39u);
    TKXDBExprTreePtr e = NewExprToken();
    // 2^40 does not fit the 32-bit DataSize, which is held at INT32_MAX instead of wrapping round.
    e->DeclareDataSize(std::int64_t{1} << 40);
    EXPECT_EQ(e->DataSize, INT32_MAX);
    EXPECT_EQ(e->DataCapacity, KXDB_EXPR_INITIAL_CAPACITY);  // a long bound is not allocated for
}

// Small values lie in the token, longer ones on the heap: growing across
// that line and copying between tokens on either side keep the value's
// bytes and zero the room added.
TEST(TokenBuffer, ValuesKeepTheirBytesAcrossTheTokensOwnRoomAndTheHeap) {
    TKXDBExprTreePtr t = NewExprToken();
    // Giving up the initial room first lets the capacity start at 3 and grow in small exact steps.
    t->AllocData(0);
    t->SetDataSize(3);
    EXPECT_EQ(t->DataCapacity, 3u);
    std::memcpy(t->Data.get(), "abc", 3);
    t->SetDataSize(6);
    EXPECT_EQ(t->DataCapacity, 6u);
    // The literal spells out the three added bytes, which must be zero after growing from 3 to 6.
    EXPECT_EQ(std::memcmp(t->Data.get(), "abc\0\0\0", 6), 0);
    t->SetDataSize(20);
    EXPECT_EQ(t->DataCapacity, 20u);
    EXPECT_EQ(std::memcmp(t->Data.get(), "abc", 3), 0);
    for (int i = 3; i < 20; ++i) EXPECT_EQ(t->Data[static_cast<std::size_t>(i)], 0) << i;

    // A token with a small buffer takes over a long one, and the other way.
    TKXDBExprTreePtr small = NewExprToken();
    std::memcpy(small->Data.get(), "ABCDEFGH", 8);
    TKXDBExprTreePtr copy = NewExprToken();
    copy->Assign(*t);
    EXPECT_EQ(copy->DataCapacity, 20u);
    EXPECT_EQ(std::memcmp(copy->Data.get(), t->Data.get(), 20), 0);
    copy->Assign(*small);
    // Assign takes over the capacity of its source, here from 20 down to 8, so unlike SetDataSize
    // it can leave a token with a smaller buffer.
    EXPECT_EQ(copy->DataCapacity, 8u);
    EXPECT_EQ(std::memcmp(copy->Data.get(), "ABCDEFGH", 8), 0);
    t->Assign(*small);
    EXPECT_EQ(std::memcmp(t->Data.get(), "ABCDEFGH", 8), 0);
    // Whole trees copy their values alike.
    small->Left = copy.release();
    TKXDBExprTreePtr tree(ExprCopyTree(small.get()));
    ASSERT_NE(tree->Left, nullptr);
    EXPECT_EQ(std::memcmp(tree->Left->Data.get(), "ABCDEFGH", 8), 0);
    // The copied child needs a buffer of its own; with a shared one, writing to one tree would
    // change the other.
    EXPECT_NE(tree->Left->Data.get(), small->Left->Data.get());
}

// GetArg answers null both for an empty slot and for an index past the end, so only Args.size()
// tells the two apart. Setting slot 5 of an empty list creates slots 0 to 4 as nulls.
TEST(TokenArgs, GetArgPastEndAndSetArgGrowsWithEmptySlots) {
    TKXDBExprTreePtr t = NewExprToken();
    EXPECT_EQ(t->GetArg(0), nullptr);
    TKXDBExprTreePtr a = NewExprToken();
    t->SetArg(5, a.release());
    ASSERT_EQ(t->Args.size(), 6u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t->GetArg(i), nullptr);
    EXPECT_NE(t->GetArg(5), nullptr);
    EXPECT_EQ(t->GetArg(6), nullptr);
}

// The limit is 512 characters, or 513 bytes with the terminator. One character more and the token
// reports type 3 with subtype 22, while its size becomes that of a reference: a 4-byte length plus
// a pointer, 12 bytes where pointers have 8.
TEST(TokenEffectiveType, LongStringsAreMemoBlobs) {
    TKXDBExprTreePtr t = NewExprToken();
    t->DataType = 1;
    t->SetStringValue(std::string(512, 'x'));
    EXPECT_EQ(t->EffectiveType(), 1);
    EXPECT_EQ(t->EffectiveSize(), 513);
    t->SetStringValue(std::string(513, 'x'));
    EXPECT_EQ(t->EffectiveType(), 3);
    EXPECT_EQ(t->EffectiveSubType(), 22);
    EXPECT_EQ(t->EffectiveSize(), static_cast<std::int32_t>(4 + sizeof(void*)));

    alignas(8) std::uint8_t ref[16] = {};
    // For a long string the reference holds the length without the terminator, then the pointer at
    // offset 4. That offset is not aligned for an 8-byte pointer, hence the memcpy below.
    t->GetValueRef(ref);
    std::uint32_t len;
    std::memcpy(&len, ref, 4);
    EXPECT_EQ(len, 513u);
    const std::uint8_t* p;
    std::memcpy(&p, ref + 4, sizeof p);
    // The reference points into the token's own buffer, so it is valid only while the token keeps
    // that buffer.
    EXPECT_EQ(p, t->Data.get());

    TKXDBExprTreePtr n = NewExprToken();
    n->DataType = 6;
    n->SetDataSize(4);
    std::int32_t v = -5;
    std::memcpy(n->Data.get(), &v, 4);
    std::int32_t out = 0;
    // A short value is copied out itself, so the target needs room for the value and not for a
    // reference.
    n->GetValueRef(&out);
    EXPECT_EQ(out, -5);
}

// NextToken must read the first token before ParseExpression starts. The mask switches on the low
// eight parse flags except subqueries. The tree is returned to the caller and outlives the local
// parser.
TKXDBExprTreePtr ParseSql(const std::string& text) {
    TKXDBExprParser p;
    p.SetSource(text);
    p.NextToken();
    return p.ParseExpression(0xFF & ~KXDB_PARSE_SUBQUERIES);
}

// Covers an operator, a function, a constant and columns, because their records carry different
// items.
TEST(TokenNodeRecord, RoundTripKeepsAttributesAndSizes) {
    TKXDBExprTreePtr tree = ParseSql("SUBSTRING(Name FROM 2) = 'M\xFCller' OR x IS NULL");
    for (TKXDBExprToken* t : {tree.get(), tree->Left, tree->Left->Left, tree->Left->Right, tree->Right->Left}) {
        t->CompareLength = 3;
        t->CaseInsensitive = true;
        t->FieldNo = 4;
        // Starting at offset 7 behind filler bytes shows that the returned end is a position in
        // the buffer, not a record length: it equals 7 plus NodeRecordSize.
        std::vector<std::uint8_t> buf(7, 0xAA);
        std::int32_t end = t->WriteNodeRecord(buf, 7);
        EXPECT_EQ(end, 7 + t->NodeRecordSize()) << t->Text;
        EXPECT_EQ(buf.size(), static_cast<std::size_t>(end));
        TKXDBExprTreePtr back = NewExprToken();
        EXPECT_EQ(back->ReadNodeRecord(buf, 7), end);
        EXPECT_TRUE(back->SameAttributes(*t)) << t->Text;
        EXPECT_EQ(back->Text, t->Text);
        EXPECT_EQ(back->FieldNo, 4);
        // A record stores how many arguments there are but not the arguments, so the slots come
        // back as nulls to be filled by whoever loads the child records.
        EXPECT_EQ(back->Args.size(), t->Args.size());
        for (auto* a : back->Args) EXPECT_EQ(a, nullptr);
    }
}

TEST(TokenNodeRecord, TruncatedOrBadRecordsRaiseInsteadOfReadingPastTheEnd) {
    TKXDBExprTreePtr t = ParseSql("'abc'");
    std::vector<std::uint8_t> buf;
    std::int32_t end = t->WriteNodeRecord(buf, 0);
    // The cuts range from an empty buffer to a record that lacks just its last byte.
    for (std::int32_t cut : {0, 3, 10, end - 1}) {
        std::vector<std::uint8_t> part(buf.begin(), buf.begin() + cut);
        TKXDBExprTreePtr back = NewExprToken();
        EXPECT_THROW(back->ReadNodeRecord(part, 0), EKXDBEngineError) << cut;
    }
    std::vector<std::uint8_t> bad = buf;
    // No byte is missing here, unlike in the cuts above; a wrong item size alone must be enough to
    // raise the error.
    bad[4 + 3 + 4 + 1] = 2;  // the kind item claims 2 bytes
    TKXDBExprTreePtr back = NewExprToken();
    EXPECT_THROW(back->ReadNodeRecord(bad, 0), EKXDBEngineError);
}

TEST(TokenCompare, SameAttributesLooksAtNullFlagAndValueOfConstants) {
    TKXDBExprTreePtr a = ParseSql("5");
    TKXDBExprTreePtr b = ParseSql("5");
    TKXDBExprTreePtr c = ParseSql("6");
    EXPECT_TRUE(a->SameAttributes(*b));
    EXPECT_FALSE(a->SameAttributes(*c));
    // The value bytes still say 5 in both tokens, so only the null flag can make them differ.
    b->IsNull = true;
    EXPECT_FALSE(a->SameAttributes(*b));
    TKXDBExprTreePtr x = ParseSql("name");
    TKXDBExprTreePtr y = ParseSql("[NAME]");
    EXPECT_TRUE(x->SameAttributes(*y));  // column names ignore case
}

TEST(TokenCompare, ValueEqualsByType) {
    TKXDBExprTreePtr t = NewExprToken();
    // Refills the same token with another type and value. The size must cover the bytes at v,
    // including the terminator for strings.
    auto set = [&](std::uint8_t type, const void* v, std::int32_t size) {
        t->DataType = type;
        t->SetDataSize(size);
        std::memcpy(t->Data.get(), v, static_cast<std::size_t>(size));
    };
    std::uint16_t b1 = 1, b2 = 7;
    set(4, &b1, 2);
    // 1 and 7 are both nonzero and therefore the same boolean, although their bytes differ.
    EXPECT_TRUE(t->ValueEquals(&b2, 2));
    std::int64_t l1 = 1LL << 40, l2 = (1LL << 40) + 1;
    set(18, &l1, 8);
    EXPECT_TRUE(t->ValueEquals(&l1, 8));
    EXPECT_FALSE(t->ValueEquals(&l2, 8));
    set(1, "ab", 3);
    EXPECT_TRUE(t->ValueEquals("ab", 3));
    // The texts agree up to the terminator, but the fourth byte counts as well, so the values are
    // not equal.
    EXPECT_FALSE(t->ValueEquals("ab\0x", 4));
    std::int32_t ms = 1000;
    set(10, &ms, 4);
    EXPECT_FALSE(t->ValueEquals(&ms, 4));  // time values never compare equal here
    std::uint8_t bcd1[34], bcd2[34];
    BCDToBytes(CurrencyToBCD(12300, 2), bcd1);  // 1.23 with 2 and with 4 decimals
    BCDToBytes(CurrencyToBCD(12300, 4), bcd2);
    set(8, bcd1, 34);
    // The two values were built with different numbers of decimals, so the comparison has to go by
    // the number and not by its layout.
    EXPECT_TRUE(t->ValueEquals(bcd2, 34));
}

TEST(TokenTrees, CopyIsDeepAndErrorPositionIsTheLaterOperand) {
    TKXDBExprTreePtr tree = ParseSql("a +\n b * -c AND CASE x WHEN 1 THEN 2 END = 2");
    TKXDBExprTreePtr copy(ExprCopyTree(tree.get()));
    EXPECT_EQ(DumpExpr(copy.get()), DumpExpr(tree.get()));
    EXPECT_NE(copy->Left, tree->Left);
    EXPECT_NE(copy->Right->Left->Args[0], tree->Right->Left->Args[0]);
    // The walk prefers the right operand: from + to *, from there to the negation, and through its
    // only operand to c, which stands after the line break.
    const TKXDBExprToken* pos = ExprErrorPositionToken(tree->Left);  // a + b * -c
    EXPECT_EQ(pos->Text, "c");
    EXPECT_EQ(pos->Line, 2);
    EXPECT_EQ(ExprErrorPositionToken(tree->Right->Left), tree->Right->Left);  // a function reports itself
    // ExprFreeTree clears the variable it is given, so the tree is first released from its owning
    // pointer, which would otherwise free it a second time.
    TKXDBExprToken* raw = copy.release();
    ExprFreeTree(raw);
    EXPECT_EQ(raw, nullptr);
    ExprFreeTree(raw);  // an empty variable is left alone
}

}  // namespace expr_token_test
}  // namespace
