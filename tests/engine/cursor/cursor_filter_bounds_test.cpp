// Hostile filter texts (a pasted filter, a text built by another program)
// end in an engine error or in the right records, with bounded memory:
// trees bounded in height and tokens whatever their shape, string results
// sized from their real bounds and never allocated for the worst case, one
// small buffer per token, IN lists that grow geometrically, and out of
// memory reported as an engine error.
//
// This executable replaces the global operator new and delete with a
// counting pair: every test reads the peak of the bytes held at once while
// the filter was added, activated and counted, and can make allocations
// beyond a cap fail as an exhausted heap would.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/expr/expr_parser.h"
#include "engine/storage/files/record_format.h"
#include "support/engine_errors.h"

namespace {

std::atomic<std::int64_t> gHeld{0};
std::atomic<std::int64_t> gPeak{0};
std::atomic<std::int64_t> gCap{0};  // 0: no cap

constexpr std::size_t kHeader = 16;  // keeps the block aligned for new

void* CountedAlloc(std::size_t n) {
    const std::int64_t held = gHeld.fetch_add(static_cast<std::int64_t>(n)) + static_cast<std::int64_t>(n);
    const std::int64_t cap = gCap.load();
    if (cap > 0 && held > cap) {
        gHeld.fetch_sub(static_cast<std::int64_t>(n));
        return nullptr;
    }
    std::int64_t peak = gPeak.load();
    while (held > peak && !gPeak.compare_exchange_weak(peak, held)) {
    }
    auto* p = static_cast<unsigned char*>(std::malloc(n + kHeader));
    if (p == nullptr) {
        gHeld.fetch_sub(static_cast<std::int64_t>(n));
        return nullptr;
    }
    std::memcpy(p, &n, sizeof n);
    return p + kHeader;
}

void CountedFree(void* q) {
    if (q == nullptr) return;
    unsigned char* p = static_cast<unsigned char*>(q) - kHeader;
    std::size_t n = 0;
    std::memcpy(&n, p, sizeof n);
    gHeld.fetch_sub(static_cast<std::int64_t>(n));
    std::free(p);
}

}  // namespace

void* operator new(std::size_t n) {
    if (void* p = CountedAlloc(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (void* p = CountedAlloc(n)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return CountedAlloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return CountedAlloc(n); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedFree(p); }

using namespace kxdb;

namespace {
namespace cursor_filter_bounds_test {

constexpr std::int64_t kMiB = 1024 * 1024;

// Peak bytes held above the level at the start of the measurement.
class PeakMeter {
public:
    PeakMeter() : base_(gHeld.load()) { gPeak.store(base_); }
    std::int64_t Peak() const { return gPeak.load() - base_; }

private:
    std::int64_t base_;
};

class CapGuard {
public:
    explicit CapGuard(std::int64_t extra) { gCap.store(gHeld.load() + extra); }
    ~CapGuard() { gCap.store(0); }
    CapGuard(const CapGuard&) = delete;
    CapGuard& operator=(const CapGuard&) = delete;
};

std::string Repeat(const std::string& part, int times) {
    std::string s;
    s.reserve(part.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i) s += part;
    return s;
}

// Chains stacked in the leftmost operand: ((1+1+...)+1+...)+1+...: every
// chain is closed before the next one opens, so no single chain is long,
// yet the tree's left edge is as long as all of them together.
std::string StackedChains(int levels, int links) {
    std::string s = "1";
    for (int i = 0; i < levels; ++i) s = "(" + s + Repeat("+1", links) + ")";
    return s + "=1";
}

std::string InList(int values) {
    std::string s = "Nr IN (";
    for (int v = 1; v <= values; ++v) s += (v > 1 ? "," : "") + std::to_string(v);
    return s + ")";
}

std::string CaseOf(const std::string& operand, int whens) {
    std::string s = "CASE " + operand;
    for (int w = 1; w <= whens; ++w) s += " WHEN " + std::to_string(w) + " THEN 'w" + std::to_string(w) + "'";
    return s + " ELSE 'z' END = 'w1'";
}

class FilterBoundsTest : public kxtest::CursorFixture {
protected:
    void SetUp() override {
        CursorFixture::SetUp();
        TKXDBTableDefinition def =
            kxtest::MakeTableDefinition({{"Nr", kxftInteger}, {"Name", kxftString, 20}}, {}, {"", {1}});
        def.IndexPageSize = kMinIndexPageSize;
        CreateTable("Schueler", def);
        cursor = TKXDBCursor::Create(*db);
        cursor->SetTableName("Schueler");
        cursor->OpenCursor();
        for (int nr = 1; nr <= kRows; ++nr) {
            std::vector<std::uint8_t> r(cursor->RecordSize());
            cursor->InitRecord(r.data());
            const TKXDBFieldDescriptor* nrField = cursor->CursorFieldDesc(1);
            const TKXDBFieldDescriptor* nameField = cursor->CursorFieldDesc(2);
            r[nrField->Offset] = 1;
            PutLEInt32(r.data() + nrField->Offset + 1, nr);
            const std::string name = "M\xFCller " + std::to_string(nr);
            r[nameField->Offset] = 1;
            std::memcpy(r.data() + nameField->Offset + 1, name.data(), name.size());
            cursor->AppendRecord(r.data(), true, true);
        }
    }

    // Adds the filter, activates it and counts the visible records; the
    // filter is dropped again.
    std::int32_t Through(const std::string& text) {
        const std::uint32_t h = cursor->AddFilter(text, nullptr, true, nullptr, {}, false, true, false, false);
        std::int32_t count = -1;
        try {
            cursor->ActivateFilter(h);
            count = cursor->GetRecordCount();
        } catch (...) {
            cursor->DropFilter(h);
            throw;
        }
        cursor->DropFilter(h);
        return count;
    }

    static constexpr int kRows = 5;
    TKXDBCursor* cursor = nullptr;
};

struct HostileCase {
    const char* what;
    std::string text;
    std::uint16_t code;       // engine error expected; 0: the filter is legal
    std::int32_t visible;     // records a legal filter shows
    std::int64_t peakLimit;   // bytes the whole attempt may hold at once
};

TEST_F(FilterBoundsTest, HostileFilterTextsAreRefusedOrEvaluatedWithBoundedMemory) {
    const std::vector<HostileCase> cases = {
        {"chains stacked in the leftmost operand (96 KB)", StackedChains(16, 3000), KXDB_INVALIDFILTER, 0,
         8 * kMiB},
        {"chains stacked twice, each within the chain limit",
         StackedChains(2, KXDB_MAX_EXPR_CHAIN_DEPTH - 10), KXDB_INVALIDFILTER, 0, 16 * kMiB},
        {"parentheses 100,000 deep", Repeat("(", 100000) + "1=1" + Repeat(")", 100000), KXDB_INVALIDFILTER, 0,
         16 * kMiB},
        {"functions 5,000 deep", Repeat("UPPER(", 5000) + "Name" + Repeat(")", 5000) + "='X'",
         KXDB_INVALIDFILTER, 0, 16 * kMiB},
        {"NOT 100,000 times", Repeat("NOT ", 100000) + "Nr=1", KXDB_INVALIDFILTER, 0, 16 * kMiB},
        {"REPEAT of a constant for 2^31-1", "REPEAT('b' FOR 2147483647) = 'b'", KXDB_SQLEXEC, 0, 4 * kMiB},
        {"REPEATs for 2^31-1 concatenated",
         "REPEAT('b' FOR 2147483647) || REPEAT('bb' FOR 2147483647) || REPEAT('bbb' FOR 2147483647) = 'b'",
         KXDB_SQLEXEC, 0, 4 * kMiB},
        {"REPEAT of a column for 2^31-1", "REPEAT(Name FOR 2147483647) = 'b'", KXDB_SQLEXEC, 0, 4 * kMiB},
        {"CONCAT of long REPEATs", "CONCAT(REPEAT(Name FOR 2000000000) WITH REPEAT(Name FOR 2000000000)) = 'x'",
         KXDB_SQLEXEC, 0, 4 * kMiB},
        {"CASE of 60,000 branches (1.7 MB)", CaseOf("Nr", 60000), KXDB_INVALIDFILTER, 0, 64 * kMiB},
        {"CASE whose long operand is copied per branch",
         CaseOf("(" + Repeat("1+", 2000) + "Nr)", 200), KXDB_INVALIDFILTER, 0, 64 * kMiB},
        {"IN list of 80,000 values", InList(80000), 0, kRows, 80 * kMiB},
        {"CASE of 500 branches", CaseOf("Nr", 500), 0, 1, 8 * kMiB},
        {"REPEAT within bounds", "REPEAT('b' FOR 3) = 'bbb' AND REPEAT(Name FOR 2) = Name || Name", 0, kRows,
         4 * kMiB},
        {"a long chain within the limit", Repeat("Nr+", KXDB_MAX_EXPR_CHAIN_DEPTH - 20) + "Nr > 0", 0, kRows,
         32 * kMiB},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        PeakMeter meter;
        std::int32_t visible = -1;
        const std::uint16_t code = kxtest::CodeOf([&] { visible = Through(c.text); });
        EXPECT_EQ(code, c.code);
        if (c.code == 0) {
            EXPECT_EQ(visible, c.visible);
        }
        EXPECT_LT(meter.Peak(), c.peakLimit) << "peak " << meter.Peak() / kMiB << " MiB";
    }
    // The cursor is still usable.
    EXPECT_EQ(Through("Nr = 2"), 1);
}

// An exhausted heap while a filter is built is an engine error, and the
// cursor takes the next filter as before.
TEST_F(FilterBoundsTest, OutOfMemoryWhileAddingAFilterIsAnEngineError) {
    const std::string text = InList(20000);
    const std::int64_t caps[] = {64 * 1024, 1 * kMiB, 4 * kMiB};
    for (std::int64_t cap : caps) {
        SCOPED_TRACE(cap);
        std::uint16_t code = 0;
        {
            CapGuard guard(cap);
            code = kxtest::CodeOf(
                [&] { cursor->AddFilter(text, nullptr, true, nullptr, {}, false, true, false, false); });
        }
        EXPECT_EQ(code, KXDB_OSENOMEM);
    }
    EXPECT_EQ(Through(text), kRows);
    EXPECT_EQ(Through("Nr > 3"), 2);
}

}  // namespace cursor_filter_bounds_test
}  // namespace
