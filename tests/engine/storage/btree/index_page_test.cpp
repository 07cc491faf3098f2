// Index pages: the packed entry forms of the four compressions, keeping d, t
// and the used bytes right while entries come and go, interior pages with
// and without subtree counts, parameter pages, enciphered pages, and pages
// whose packed entries are corrupt.
#include "engine/storage/btree/index_page.h"

#include <gtest/gtest.h>

#include "support/engine_errors.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/core/engine_manager.h"
#include "engine/base/errors.h"
#include "engine/storage/files/index_file.h"
#include "engine/storage/files/index_test_support.h"

using namespace kxdb;
using kxtest::CodeOf;

namespace {
namespace index_page_test {

using Bytes = std::vector<std::uint8_t>;


Bytes KeyOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Reads four bytes as a little-endian number. The top byte is made unsigned before the shift,
// because a value of 0x80 or more shifted by 24 would not fit a signed int.
std::uint32_t LE32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }

// The tests share one page model: an entry is named by its number from 1, and in memory each key
// stands at full length. The packed form exists only in the file image, so most tests change a
// page, save it, look at the bytes and load them into a second page.
class IndexPageTest : public ::testing::Test {
protected:
    IndexPageTest() : owner(manager), file(&owner, table, manager) {}

    // Puts an index of the layout into slot 1 and answers a page of it.
    std::unique_ptr<TKXDBPage> PageFor(std::uint16_t keySize, bool unique, TKXDBIndexCompression compression,
                                       std::uint8_t type = ptLeaf, bool noStatistics = false) {
        // Each call replaces the descriptor in slot 1. A test that wants to load an image must
        // therefore do so while the descriptor the image was written under is still the last one
        // put there.
        TKXDBIndexDescriptor d;
        d.Name = "Test";
        d.KeySize = keySize;
        d.Unique = unique;
        d.Compression = compression;
        d.NoKeyStatistics = noStatistics;
        file.SetIndexDesc(1, d);
        auto page = std::make_unique<TKXDBPage>(file);
        page->Initialize(1);
        page->SetPageType(type);
        return page;
    }

    // Inserts a key behind the first p entries as the tree code does.
    static void Insert(TKXDBPage& page, const Bytes& key, std::uint32_t p, std::uint32_t reference) {
        // InsertKey takes p by reference and moves it from the entry in front to the new entry, so
        // the two calls below name the new entry. Inserting behind p = 0 makes entry 1. The
        // caller's own p is a copy and stays as it was.
        page.InsertKey(key.data(), p);
        page.SetKeyReference(p, reference);
        page.AdjustCompression(p, true, false);
    }
    static void Remove(TKXDBPage& page, std::uint32_t n) {
        // The counts are adjusted while entry n is still on the page. DeleteKey alone would leave
        // the next entry with the d it had against the removed key.
        page.AdjustCompression(n, false, false);
        page.DeleteKey(n);
    }

    Bytes Save(TKXDBPage& page) {
        // The buffer starts out as 0xEE rather than zero, so a byte that SaveImage leaves
        // unwritten shows up in the checks that the rest of the page is zero.
        Bytes image(table.pageSize, 0xEE);
        page.SaveImage(image.data());
        return image;
    }
    // The image is taken by value, so whatever LoadImage does to the buffer, the caller's bytes
    // stay as they were and can be compared or loaded again.
    std::unique_ptr<TKXDBPage> Load(Bytes image) {
        auto page = std::make_unique<TKXDBPage>(file);
        page->Initialize(1);
        page->LoadImage(image.data());
        return page;
    }

    // d, t and used bytes as they follow from the keys alone.
    static void ExpectCompressionCurrent(const TKXDBPage& page) {
        // Works out d and t again from neighbouring keys and compares them with the counts the
        // page keeps. A failed ASSERT in here leaves only this helper, so a caller that must stop
        // has to ask for the failure itself.
        const TKXDBKeyLayout& layout = page.KeyLayout();
        std::uint32_t sum = 0;
        for (std::uint32_t i = 1; i <= page.GetKeyCount(); ++i) {
            const std::uint8_t* key = page.GetKeyAddress(i);
            std::uint8_t d = 0;
            // The first entry has no key in front of it, so its d is 0. d has to be known before
            // t, since the search for trailing zeros is told how many bytes the prefix already
            // covers.
            if (layout.UsesDuplicateBytes() && i > 1) d = SharedKeyBytes(layout, page.GetKeyAddress(i - 1), key);
            const std::uint8_t t = layout.UsesTrailingBytes() ? TrailingKeyZeros(layout, key, d) : 0;
            ASSERT_EQ(page.GetDuplicateCount(i), d) << "entry " << i;
            ASSERT_EQ(page.GetTrailingCount(i), t) << "entry " << i;
            sum += PackedEntrySize(layout, page.GetPageType(), d, t);
        }
        // Used bytes are the sum of the packed entry sizes without the 13 header bytes. A page of
        // an uncompressed index reports 0 here.
        EXPECT_EQ(page.GetUsedBytes(), layout.Compressed() ? sum : 0u);
    }

    // Members are built in the order they are declared, not in the order of the initialiser list.
    // The manager has to stay in front of the owner, and all three in front of the file that is
    // given them.
    TKXDBEngineManager manager;
    kxtest::FakeIndexOwner owner;
    kxtest::FakeIndexTable table;
    TKXDBIndexFile file;
};

// ---- Packed forms, byte for byte ------------------------------------------------

TEST_F(IndexPageTest, DuplicateByteLeafStoresSharedPrefixCounts) {
    auto page = PageFor(4, true, icDuplicateByte);
    Insert(*page, KeyOf("ABCD"), 0, 11);
    Insert(*page, KeyOf("ABCE"), 1, 12);
    Insert(*page, KeyOf("ABDA"), 2, 13);
    // d counts against the entry directly in front, not against the first one: ABCE shares three
    // bytes with ABCD, and ABDA shares two with ABCE. An entry takes 1 count byte, 4 - d key bytes
    // and 4 reference bytes, which gives 9, 6 and 7.
    EXPECT_EQ(page->GetDuplicateCount(2), 3);
    EXPECT_EQ(page->GetDuplicateCount(3), 2);
    EXPECT_EQ(page->GetUsedBytes(), 9 + 6 + 7);

    const Bytes image = Save(*page);
    // Byte 0 is the page type, bytes 1 and 2 the entry count, bytes 7 to 10 the next page and
    // bytes 11 and 12 the used bytes, here 22. Numbers are stored low byte first.
    const Bytes expectedHeader = {ptLeaf, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 22, 0};
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 13), expectedHeader);
    const Bytes expectedBody = {0, 'A', 'B', 'C', 'D', 11, 0, 0, 0,  //
                                3, 'E', 12, 0, 0, 0,                  //
                                2, 'D', 'A', 13, 0, 0, 0};
    EXPECT_EQ(Bytes(image.begin() + 13, image.begin() + 13 + 22), expectedBody);
    // Nothing of the memory behind the entries reaches the file.
    for (std::size_t i = 13 + 22; i < image.size(); ++i) ASSERT_EQ(image[i], 0) << i;
}

TEST_F(IndexPageTest, TrailingZerosAreLeftOutInFrontOfTheRecordID) {
    struct Case {
        const char* what;
        bool unique;
        TKXDBIndexCompression compression;
        Bytes prior;  // empty: the key is the page's only entry
        Bytes key;
        Bytes packed;  // without the reference
    };
    // In a non-unique key the last four bytes are the RecordID. Its own zeros are never counted in
    // t, so 7, 0, 0, 0 is stored whole, while d may run into it. In the case with d = 9, nine of
    // ten bytes are shared, t is 0 and only the final 5 is stored.
    const Case cases[] = {
        {"unique: last three bytes zero", true, icTrailingByte, {}, {'A', 'B', 'C', 0, 0, 0}, {3, 'A', 'B', 'C'}},
        {"non-unique: zeros before a RecordID that ends in zeros",
         false,
         icTrailingByte,
         {},
         {'A', 'B', 'C', 0, 0, 0, 7, 0, 0, 0},
         {3, 'A', 'B', 'C', 7, 0, 0, 0}},
        {"non-unique, nothing to leave out", false, icTrailingByte, {}, {'A', 'B', 'C', 'D', 'E', 'F', 0, 0, 0, 0},
         {0, 'A', 'B', 'C', 'D', 'E', 'F', 0, 0, 0, 0}},
        {"full: shared prefix and zero run",
         false,
         icFull,
         {'A', 'B', 0, 0, 0, 0, 1, 0, 0, 0},
         {'A', 'B', 'C', 0, 0, 0, 2, 0, 0, 0},
         {2, 3, 'C', 2, 0, 0, 0}},
        {"full: shared bytes reaching into the RecordID",
         false,
         icFull,
         {'A', 'B', 'C', 'D', 'E', 'F', 1, 2, 3, 4},
         {'A', 'B', 'C', 'D', 'E', 'F', 1, 2, 3, 5},
         {9, 0, 5}},
        {"full: an all-zero unique key", true, icFull, {'A', 0, 0, 0, 0, 0}, {'B', 0, 0, 0, 0, 0}, {0, 5, 'B'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto page = PageFor(static_cast<std::uint16_t>(c.key.size()), c.unique, c.compression);
        std::uint32_t n = 0;
        // After this line n is the number of entries already there, 0 or 1, so the key under test
        // goes in behind n and is entry n + 1 from then on.
        if (!c.prior.empty()) Insert(*page, c.prior, n++, 1);
        Insert(*page, c.key, n, 0x01020304);
        const Bytes image = Save(*page);
        // The packed size includes the reference. With the prior key A, B, four zeros and RecordID
        // 1, d is 0 and t is 4, so it takes 2 + 6 + 4 = 12 bytes and the tested entry starts at
        // 25.
        const std::size_t entryStart = 13 + (c.prior.empty() ? 0 : PackedEntrySize(page->KeyLayout(), ptLeaf,
                                                                                   page->GetDuplicateCount(1),
                                                                                   page->GetTrailingCount(1)));
        Bytes expected = c.packed;
        // The reference 0x01020304 has four different bytes, so a wrong byte order could not go
        // unnoticed.
        for (std::uint8_t b : {4, 3, 2, 1}) expected.push_back(b);
        EXPECT_EQ(Bytes(image.begin() + entryStart, image.begin() + entryStart + expected.size()), expected);
        EXPECT_EQ(page->GetUsedBytes(), entryStart - 13 + expected.size());

        auto loaded = Load(image);
        ASSERT_EQ(loaded->GetKeyCount(), page->GetKeyCount());
        EXPECT_EQ(Bytes(loaded->GetKeyAddress(n + 1), loaded->GetKeyAddress(n + 1) + c.key.size()), c.key);
        EXPECT_EQ(loaded->GetKeyReference(n + 1), 0x01020304u);
    }
}

// ---- Round trips under changes -----------------------------------------------------

// Random inserts at random places and deletes on pages of every compression,
// unique and not, with keys built as runs of shared prefixes and zero tails.
// After every batch d, t and used bytes must follow from the keys, and the
// page must come back unchanged from its file image.
TEST_F(IndexPageTest, PackedPagesRoundTripForEveryCompression) {
    // A fixed seed makes a failing run repeatable, which matters as the trace names only the
    // layout and not the changes that led there.
    std::mt19937 rng(20240611);
    struct Layout {
        std::uint16_t keySize;
        bool unique;
    };
    // The non-unique size 10 is six key bytes and a RecordID. The 300-byte keys are longer than a
    // one-byte d or t can express, so shared prefixes and zero runs beyond 255 bytes come up too.
    // Only three such entries fit uncompressed, as 1011 / 304 is 3, so these pages are often
    // overfull.
    const Layout layouts[] = {{6, true}, {10, false}, {300, true}, {300, false}};
    for (int compression = icNone; compression <= icFull; ++compression) {
        for (const Layout& l : layouts) {
            SCOPED_TRACE("compression " + std::to_string(compression) + ", key size " + std::to_string(l.keySize) +
                         (l.unique ? ", unique" : ", non-unique"));
            auto page = PageFor(l.keySize, l.unique, static_cast<TKXDBIndexCompression>(compression));
            // The keys are not in order and may repeat. That is fine here, because the page puts a
            // key where it is told and d depends only on the entry in front.
            const auto randomKey = [&]() {
                Bytes key(l.keySize, 0);
                // Start from a neighbour to share a prefix, then vary a tail.
                if (page->GetKeyCount() > 0 && rng() % 4 != 0) {
                    const std::uint32_t from = 1 + rng() % page->GetKeyCount();
                    std::memcpy(key.data(), page->GetKeyAddress(from), l.keySize);
                }
                const std::size_t body = l.unique ? l.keySize : l.keySize - 4u;
                const std::size_t start = rng() % (body + 1);
                const std::size_t zeroTail = rng() % (body + 1);
                const std::uint8_t alphabet[] = {0, 0, 'A', 'B', 0xFF};
                for (std::size_t i = start; i < body; ++i) key[i] = alphabet[rng() % 5];
                // The zero tail is cut to the part that was just varied, so it never wipes the
                // copied prefix. With body 6, start 4 and zeroTail 5, only min(5, 2) = 2 bytes, 4
                // and 5, become zero.
                for (std::size_t i = body - std::min(zeroTail, body - start); i < body; ++i) key[i] = 0;
                if (!l.unique) {
                    // RecordIDs that often end in zero bytes.
                    for (std::size_t i = body; i < l.keySize; ++i) key[i] = rng() % 3 == 0 ? 0 : rng() % 256;
                }
                return key;
            };
            for (int round = 0; round < 60; ++round) {
                for (int op = 0; op < 8; ++op) {
                    if (page->GetKeyCount() > 0 && rng() % 3 == 0) {
                        Remove(*page, 1 + rng() % page->GetKeyCount());
                    } else {
                        // p runs from 0 to the entry count inclusive, so a key can go in front of
                        // every entry, between two, or behind the last.
                        const std::uint32_t p = rng() % (page->GetKeyCount() + 1u);
                        Insert(*page, randomKey(), p, rng());
                    }
                    // Both can overfill a compressed page (a removal takes
                    // the shared prefix from its neighbour); the last entry
                    // goes until the page fits, as a split would move it.
                    while (page->IsOverfull()) Remove(*page, page->GetKeyCount());
                }
                ExpectCompressionCurrent(*page);
                // The ASSERTs in the helper end only the helper. Without this line the loops would
                // go on and report the same broken page in each later round.
                if (HasFatalFailure()) return;

                const Bytes image = Save(*page);
                auto loaded = Load(image);
                ASSERT_EQ(loaded->GetKeyCount(), page->GetKeyCount());
                EXPECT_EQ(loaded->GetUsedBytes(), page->GetUsedBytes());
                ASSERT_EQ(loaded->DataSize(), page->DataSize());
                // Key, reference, d and t of every entry (no subtree counts on leaves).
                for (std::uint32_t i = 1; i <= page->GetKeyCount(); ++i) {
                    ASSERT_EQ(0, std::memcmp(loaded->GetKeyAddress(i), page->GetKeyAddress(i), l.keySize)) << i;
                    ASSERT_EQ(loaded->GetKeyReference(i), page->GetKeyReference(i)) << i;
                    ASSERT_EQ(loaded->GetDuplicateCount(i), page->GetDuplicateCount(i)) << i;
                    ASSERT_EQ(loaded->GetTrailingCount(i), page->GetTrailingCount(i)) << i;
                }
                // Loading must leave the page unmodified. A page marked as modified would ignore a
                // later LoadImage, as the last test of this file shows.
                EXPECT_FALSE(loaded->Modified());
            }
        }
    }
}

// With its third argument true, AdjustCompression sets d and t but leaves the used bytes alone,
// and RecalcUsedBytes then makes up for it. The first key packs to 2 + 2 + 4 = 8 bytes. The
// second, with d = 2 and t = 1, adds 2 + 1 + 4 = 7, which the page does not count until the
// recount brings it to 15.
TEST_F(IndexPageTest, CountsOnlyLeavesUsedBytesForTheRecount) {
    auto page = PageFor(4, true, icFull);
    // The length is passed because the key holds zero bytes; built from the bare literal, the
    // string would end at the first of them.
    Insert(*page, KeyOf(std::string("AB\0\0", 4)), 0, 1);
    const std::uint16_t before = page->GetUsedBytes();
    std::uint32_t p = 1;
    const Bytes key = KeyOf(std::string("ABC\0", 4));
    page->InsertKey(key.data(), p);
    page->AdjustCompression(p, true, true);
    EXPECT_EQ(page->GetUsedBytes(), before);
    EXPECT_EQ(page->GetDuplicateCount(2), 2);
    EXPECT_EQ(page->GetTrailingCount(2), 1);
    page->RecalcUsedBytes();
    ExpectCompressionCurrent(*page);
}

// The tree code moves entries between pages; a d left over from the old
// neighbour must not lose key bytes when the page is written.
TEST_F(IndexPageTest, StaleCompressionCountsAreRedoneBeforePacking) {
    auto page = PageFor(4, true, icDuplicateByte);
    Insert(*page, KeyOf("ABCD"), 0, 1);
    Insert(*page, KeyOf("ABCE"), 1, 2);
    Insert(*page, KeyOf("ABXY"), 2, 3);
    // As after a split: the first entry goes, without the counts redone.
    std::uint32_t first = 1;
    // ABCE still has d = 3 from ABCD, which is gone. Packed that way it would be stored as 3 and
    // E, and A, B and C would be lost. SaveImage must write it with d = 0 and ABXY with d = 2.
    page->DeleteKey(first);
    auto loaded = Load(Save(*page));
    ASSERT_EQ(loaded->GetKeyCount(), 2);
    EXPECT_EQ(Bytes(loaded->GetKeyAddress(1), loaded->GetKeyAddress(1) + 4), KeyOf("ABCE"));
    EXPECT_EQ(Bytes(loaded->GetKeyAddress(2), loaded->GetKeyAddress(2) + 4), KeyOf("ABXY"));
    ExpectCompressionCurrent(*loaded);
}

// ---- Corrupt pages --------------------------------------------------------------------

TEST_F(IndexPageTest, CorruptPackedEntriesRaiseIndexCorrupt) {
    struct Case {
        const char* what;
        bool unique;
        std::function<void(Bytes&)> damage;
    };
    // Unique pages: key size 6; the second entry starts at offset 13 + 12.
    // Non-unique pages: key size 10; the second entry starts at 13 + 16.
    const Case cases[] = {
        {"d of key size + 1", true, [](Bytes& b) { b[25] = 7; }},
        {"t of key size + 1", true, [](Bytes& b) { b[26] = 7; }},
        {"d + t above the key size", true, [](Bytes& b) { b[25] = 4, b[26] = 3; }},
        {"entry count beyond the page", true, [](Bytes& b) { b[1] = 0xF4, b[2] = 0x01; }},
        {"unknown page type with entries", true, [](Bytes& b) { b[0] = 9; }},
        {"zero run reaching into the RecordID", false, [](Bytes& b) { b[29] = 3, b[30] = 4; }},
    };
    // The damage goes to fixed offsets, so the two keys are chosen to share no byte and hold no
    // zero, which makes each packed entry full length. In the RecordID case d = 3 and t = 4 stay
    // within the ten key bytes but pass the six in front of the RecordID. The count case claims
    // 500 entries, which need at least 500 x 6 = 3000 bytes even if every key byte were left out.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint16_t k = c.unique ? 6 : 10;
        auto page = PageFor(k, c.unique, icFull);
        Bytes a(k, 'A'), b(k, 'B');
        Insert(*page, a, 0, 1);
        Insert(*page, b, 1, 2);
        Bytes image = Save(*page);
        ASSERT_EQ(image[1], 2);
        ASSERT_EQ(image[13], 0);  // first entry: d, t, key (k), reference
        Bytes damaged = image;
        c.damage(damaged);

        // A cached page refreshed from a damaged image keeps what it held.
        auto cached = Load(image);
        // The cached page is neither modified nor pinned, so the load is not simply skipped. The
        // error has to come before the old entries are given up, or the checks below would find a
        // half-filled page.
        EXPECT_EQ(CodeOf([&] { cached->LoadImage(damaged.data()); }), KXDB_INDEXCORRUPT);
        EXPECT_EQ(cached->GetKeyCount(), 2);
        EXPECT_EQ(Bytes(cached->GetKeyAddress(2), cached->GetKeyAddress(2) + k), b);
    }
}

TEST_F(IndexPageTest, FirstEntrySharesNothingWhateverItsCountByteHolds) {
    auto page = PageFor(4, true, icFull);
    Insert(*page, KeyOf("WXYZ"), 0, 5);
    Bytes image = Save(*page);
    // The same byte in a later entry raises KXDB_INDEXCORRUPT when it exceeds the key size. In the
    // first entry it is read as 0, since there is no key to share with.
    image[13] = 200;  // the first entry's d
    auto loaded = Load(image);
    EXPECT_EQ(Bytes(loaded->GetKeyAddress(1), loaded->GetKeyAddress(1) + 4), KeyOf("WXYZ"));
    EXPECT_EQ(loaded->GetDuplicateCount(1), 0);
}

// ---- Pages with child pages ----------------------------------------------------------

TEST_F(IndexPageTest, InteriorEntriesCarrySubtreeCountsUnlessTheIndexKeepsNone) {
    for (bool noStatistics : {false, true}) {
        SCOPED_TRACE(noStatistics ? "NoKeyStatistics" : "with statistics");
        auto page = PageFor(4, true, icFull, ptInterior, noStatistics);
        Insert(*page, KeyOf("AAAA"), 0, 17);
        Insert(*page, KeyOf("AAAB"), 1, 18);
        // The counts go from 40 and 2 to 39 and 3, 42 in all. On an index without statistics the
        // same calls are allowed but leave nothing behind: the total stays 0 and the image has no
        // room for them.
        page->SetSubtreeCount(1, 40);
        page->SetSubtreeCount(2, 2);
        page->IncSubtreeCount(2);
        page->DecSubtreeCount(1);
        EXPECT_EQ(page->GetUsedBytes(), 0);  // interior pages are never compressed

        const Bytes image = Save(*page);
        EXPECT_EQ(image[11], 0);
        // An interior entry is 4 key bytes and 4 reference bytes, plus 4 for the subtree count if
        // the index keeps them. There are no d and t bytes, although the index is fully
        // compressed.
        const std::size_t entry = noStatistics ? 8 : 12;
        EXPECT_EQ(Bytes(image.begin() + 13, image.begin() + 17), KeyOf("AAAA"));
        EXPECT_EQ(LE32(&image[17]), 17u);
        EXPECT_EQ(Bytes(image.begin() + 13 + entry, image.begin() + 17 + entry), KeyOf("AAAB"));
        EXPECT_EQ(LE32(&image[17 + entry]), 18u);
        if (noStatistics) {
            EXPECT_EQ(page->GetTotalKeyCount(), 0u);
            EXPECT_EQ(page->GetMaxKeyCount(), (1024u - 13) / 8);
        } else {
            EXPECT_EQ(LE32(&image[21]), 39u);
            EXPECT_EQ(LE32(&image[21 + entry]), 3u);
            EXPECT_EQ(page->GetTotalKeyCount(), 42u);
            EXPECT_EQ(page->GetKeysBefore(2), 39u);
            EXPECT_EQ(page->GetMaxKeyCount(), (1024u - 13) / 12);
        }
        for (std::size_t i = 13 + 2 * entry; i < image.size(); ++i) ASSERT_EQ(image[i], 0) << i;

        auto loaded = Load(image);
        ASSERT_EQ(loaded->GetKeyCount(), 2);
        EXPECT_EQ(loaded->GetKeyReference(2), 18u);
        EXPECT_EQ(loaded->GetSubtreeCount(1), noStatistics ? 0u : 39u);
    }
}

TEST_F(IndexPageTest, LeafCountsAndLimits) {
    auto page = PageFor(6, true, icNone, ptRootLeaf);
    // On an empty page reference and count answer 0 instead of raising an error, unlike
    // GetKeyAddress, which raises KXDB_INDEXCORRUPT for an entry number past the end.
    EXPECT_EQ(page->GetKeyReference(1), 0u);  // empty page
    EXPECT_EQ(page->GetSubtreeCount(1), 0u);
    for (std::uint32_t i = 0; i < 3; ++i) Insert(*page, Bytes(6, static_cast<std::uint8_t>('a' + i)), i, i + 1);
    // A leaf entry counts as one key, so the total is the entry count and GetKeysBefore(3) is 2.
    EXPECT_EQ(page->GetSubtreeCount(2), 1u);
    EXPECT_EQ(page->GetTotalKeyCount(), 3u);
    EXPECT_EQ(page->GetKeysBefore(3), 2u);
    EXPECT_EQ(page->GetMaxKeyCount(), (1024u - 13) / 10);

    // Uncompressed leaves fill by count, compressed ones by packed size.
    auto plain = PageFor(6, true, icNone);
    // The limit is (1024 - 13) / 10 = 101 entries. Exactly 101 still fit, and the next insert
    // makes the page overfull without being refused, so noticing it is left to the caller.
    for (std::uint32_t i = 0; i < 101; ++i) Insert(*plain, Bytes(6, 1), i, 1);
    EXPECT_FALSE(plain->IsOverfull());
    Insert(*plain, Bytes(6, 1), 0, 1);
    EXPECT_TRUE(plain->IsOverfull());
    auto packed = PageFor(6, true, icFull);
    // Equal keys share all six bytes, so each one after the first takes just d, t and the
    // reference, 6 bytes. 150 entries use 906 of the 1011 bytes; 170 would need 12 + 169 x 6 =
    // 1026.
    for (std::uint32_t i = 0; i < 150; ++i) Insert(*packed, Bytes(6, 1), i, 1);  // 12 + 149 x 6 bytes
    EXPECT_FALSE(packed->IsOverfull());
    EXPECT_EQ(packed->GetUsedBytes(), 12 + 149 * 6);
    for (std::uint32_t i = 150; i < 170; ++i) Insert(*packed, Bytes(6, 1), i, 1);
    EXPECT_TRUE(packed->IsOverfull());
    // An overfull page cannot be written.
    Bytes image(1024);
    EXPECT_EQ(CodeOf([&] { packed->SaveImage(image.data()); }), KXDB_INDEXCORRUPT);
}

// A leaf filled with a run of keys in one step holds what the same keys
// inserted one by one behind each other leave (until the next would
// overfill the page): the same count, entries, d, t, used bytes and image,
// for every compression, short and long keys, whether the page was empty
// or part full when the run came, and runs that end before the page is full.
TEST_F(IndexPageTest, RunOfKeysFillsALeafAsInsertsOneByOne) {
    std::mt19937 rng(20261218);
    struct Layout {
        std::uint16_t keySize;
        bool unique;
    };
    const Layout layouts[] = {{6, true}, {12, false}, {300, true}, {300, false}};
    for (int compression = icNone; compression <= icFull; ++compression) {
        for (const Layout& l : layouts) {
            SCOPED_TRACE("compression " + std::to_string(compression) + ", key size " + std::to_string(l.keySize) +
                         (l.unique ? ", unique" : ", non-unique"));
            // Ascending keys that share prefixes and end in zero bytes (in
            // front of the RecordID, too), some equal but for the RecordID.
            std::vector<Bytes> keys;
            for (int i = 0; i < 400; ++i) {
                Bytes key(l.keySize, 0);
                const std::size_t body = l.unique ? l.keySize : l.keySize - 4u;
                const std::size_t used = 1 + rng() % body;
                for (std::size_t k = 0; k < used; ++k) key[k] = static_cast<std::uint8_t>("AAB\0"[rng() % 4]);
                for (std::size_t k = body; k < l.keySize; ++k) key[k] = rng() % 2 == 0 ? 0 : rng() % 256;
                keys.push_back(key);
            }
            // Sorting puts keys with common prefixes next to each other, so d is seldom 0 and the
            // compressions have something to leave out.
            std::sort(keys.begin(), keys.end());
            Bytes run;
            std::vector<std::uint32_t> references;
            for (const Bytes& key : keys) {
                run.insert(run.end(), key.begin(), key.end());
                references.push_back(rng());
            }
            // Three entries fit in every layout, at most 3 x 306 = 918 bytes, so the page is never
            // overfull before the run comes. With 300-byte uncompressed keys it is then already
            // full, and the run must take 0 keys.
            for (const std::size_t already : {std::size_t{0}, std::size_t{3}}) {
                for (const std::size_t offered : {std::size_t{1}, std::size_t{7}, keys.size() - already}) {
                    SCOPED_TRACE(std::to_string(already) + " entries before, " + std::to_string(offered) +
                                 " offered");
                    auto single = PageFor(l.keySize, l.unique, static_cast<TKXDBIndexCompression>(compression));
                    std::size_t fitted = 0;
                    for (std::size_t i = 0; i < already + offered; ++i) {
                        const std::uint32_t p = single->GetKeyCount();
                        Insert(*single, keys[i], p, references[i]);
                        // The key that overfills the page is taken off again and ends the run.
                        // That is the stopping point AppendLeafKeys has to hit, and fitted counts
                        // only the keys behind those already there.
                        if (single->IsOverfull()) {
                            Remove(*single, p + 1);
                            break;
                        }
                        if (i >= already) ++fitted;
                    }
                    auto filled = PageFor(l.keySize, l.unique, static_cast<TKXDBIndexCompression>(compression));
                    for (std::size_t i = 0; i < already; ++i) Insert(*filled, keys[i], i, references[i]);
                    const std::size_t taken =
                        filled->AppendLeafKeys(run.data() + already * l.keySize, references.data() + already, offered);
                    EXPECT_EQ(taken, fitted);
                    ASSERT_EQ(filled->GetKeyCount(), single->GetKeyCount());
                    EXPECT_EQ(filled->GetUsedBytes(), single->GetUsedBytes());
                    EXPECT_FALSE(filled->IsOverfull());
                    ASSERT_EQ(filled->DataSize(), single->DataSize());
                    EXPECT_EQ(0, std::memcmp(filled->Data(), single->Data(), single->DataSize()));
                    ExpectCompressionCurrent(*filled);
                    EXPECT_EQ(Save(*filled), Save(*single));
                    // Asks for any failure, not just fatal ones, because most checks here are
                    // EXPECTs and one mismatch would repeat through the remaining layouts.
                    if (HasFailure()) return;
                }
            }
        }
    }
}

TEST_F(IndexPageTest, InsertAndDeleteMoveTheEntriesBehind) {
    auto page = PageFor(1, true, icNone);
    std::uint32_t p = 0;
    for (char c : std::string("bd")) {
        const Bytes key = {static_cast<std::uint8_t>(c)};
        // p is not set between the two inserts: it moves on to each new entry, so d lands behind
        // b.
        page->InsertKey(key.data(), p);
    }
    EXPECT_EQ(p, 2u);
    const Bytes a = {'a'}, c = {'c'};
    p = 0;
    page->InsertKey(a.data(), p);
    EXPECT_EQ(p, 1u);
    // The page now holds a, b, d. Inserting behind entry 2 puts c in front of d and leaves p at 3,
    // the place of c.
    p = 2;
    page->InsertKey(c.data(), p);
    EXPECT_EQ(p, 3u);
    std::string keys;
    for (std::uint32_t i = 1; i <= page->GetKeyCount(); ++i) keys += static_cast<char>(*page->GetKeyAddress(i));
    EXPECT_EQ(keys, "abcd");

    p = 4;
    page->DeleteKey(p);
    EXPECT_EQ(p, 3u);  // clamped to the new count
    // Deleting entry 1 of a, b, c leaves p at 1, which now names b. A loop that deletes must
    // therefore not step p on, or it would pass over an entry.
    p = 1;
    page->DeleteKey(p);
    EXPECT_EQ(p, 1u);
    EXPECT_EQ(*page->GetKeyAddress(1), 'b');
    EXPECT_EQ(page->DataSize(), 2u * (1 + kIndexEntryExtra));
    EXPECT_EQ(CodeOf([&] { page->GetKeyAddress(3); }), KXDB_INDEXCORRUPT);
}

// ---- Parameter pages and enciphered pages ----------------------------------------------

TEST_F(IndexPageTest, ParameterPagesCarryRawBytes) {
    // The index is set to full compression, yet a parameter page goes to the file byte for byte.
    // Its data area is the page size less the 13 header bytes, 1011.
    auto page = PageFor(68, false, icFull, ptParameters);
    page->ExpandToPageSize();
    ASSERT_EQ(page->DataSize(), 1024u - 13);
    // Since 7 is odd, the pattern runs through all 256 byte values before it repeats, so a shifted
    // or cut copy would not compare equal.
    for (std::uint32_t i = 0; i < page->DataSize(); ++i) page->Data()[i] = static_cast<std::uint8_t>(i * 7);
    page->SetNextPage(9);
    const Bytes image = Save(*page);
    EXPECT_EQ(image[0], ptParameters);
    EXPECT_EQ(LE32(&image[7]), 9u);
    EXPECT_EQ(0, std::memcmp(&image[13], page->Data(), 1024 - 13));
    auto loaded = Load(image);
    EXPECT_EQ(loaded->DataSize(), 1024u - 13);
    EXPECT_EQ(0, std::memcmp(loaded->Data(), page->Data(), 1024 - 13));
    EXPECT_EQ(loaded->GetNextPage(), 9);
}

TEST_F(IndexPageTest, EncipheredPagesRoundTrip) {
    auto page = PageFor(4, true, icDuplicateByte);
    Insert(*page, KeyOf("ABCD"), 0, 1);
    Insert(*page, KeyOf("ABCE"), 1, 2);
    const Bytes plain = Save(*page);
    owner.SetPassword("geheim");
    page->SetModified(true);
    const Bytes enciphered = Save(*page);
    // Without this check the round trip would also pass if the password had no effect at all. Load
    // goes through the same file and owner, so it reads with the password set above.
    EXPECT_NE(enciphered, plain);
    auto loaded = Load(enciphered);
    ASSERT_EQ(loaded->GetKeyCount(), 2);
    EXPECT_EQ(Bytes(loaded->GetKeyAddress(2), loaded->GetKeyAddress(2) + 4), KeyOf("ABCE"));
    EXPECT_EQ(loaded->GetUsedBytes(), page->GetUsedBytes());
}

TEST_F(IndexPageTest, PinnedOrModifiedPagesKeepTheirEntriesOnLoad) {
    auto page = PageFor(4, true, icNone);
    Insert(*page, KeyOf("KEEP"), 0, 1);
    auto other = PageFor(4, true, icNone);
    Insert(*other, KeyOf("LOST"), 0, 1);
    Bytes image = Save(*other);
    // A fresh insert leaves the page modified, and the first load depends on that. Each step then
    // removes one protection: first modified, then only pinned, and last neither, when the image
    // finally replaces KEEP with LOST.
    ASSERT_TRUE(page->Modified());
    page->LoadImage(image.data());
    EXPECT_EQ(Bytes(page->GetKeyAddress(1), page->GetKeyAddress(1) + 4), KeyOf("KEEP"));
    page->SetModified(false);
    page->Pin();
    page->LoadImage(image.data());
    EXPECT_EQ(Bytes(page->GetKeyAddress(1), page->GetKeyAddress(1) + 4), KeyOf("KEEP"));
    page->Unpin();
    page->LoadImage(image.data());
    EXPECT_EQ(Bytes(page->GetKeyAddress(1), page->GetKeyAddress(1) + 4), KeyOf("LOST"));
}

}  // namespace index_page_test
}  // namespace
