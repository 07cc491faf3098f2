// Record-number order (active index 255): the position is the cursor's
// record number, a set bit of its visible records; Position stays 0.
// Deleted record slots never become a position once the cursor met them:
// the record test fails them and they leave the visible records.
#pragma once

#include "engine/cursor/navigation/navigator.h"

namespace kxdb {

class TKXDBRecordOrderNavigator final : public TKXDBNavigator {
public:
    explicit TKXDBRecordOrderNavigator(TKXDBCursor& cursor) : c_(cursor) {}
    TKXDBRecordOrderNavigator(const TKXDBRecordOrderNavigator&) = delete;
    TKXDBRecordOrderNavigator& operator=(const TKXDBRecordOrderNavigator&) = delete;

    void First() override;
    void Last() override;
    void Step(std::int32_t n) override;
    void GotoOrdinal(std::int32_t n) override;
    void Reposition(bool wasEmpty) override;
    void SetToRecordOf(const std::uint8_t* record) override;
    bool CurrentRecordPasses() override;
    void TakeOutCurrent(bool back) override;
    std::int32_t ReadAheadRun(std::int32_t count, bool forward) const override;
    // A forward walk over visible records that lie apart (a filter's): the
    // records ahead are read together (ReadKeyRunTogether).
    void FetchKeyRun(TKXDBReadDirection direction) override;

    // Onto physical record n (clamped to 1..slot count) or the nearest
    // visible one.
    void GotoRecordNumber(std::int32_t n);
    // The first visible record number not below the cursor's, else the
    // last one not above it, else no position.
    void RepositionRecordOrder();

private:
    TKXDBCursor& c_;
    // The last run read together (first and last record number). A walk
    // asked to read a record of it again lost the run before it got there
    // (its own writes change the table, as an UPDATE's walk does): reading
    // ahead only costs it, so the walk reads record by record until it
    // starts again.
    std::uint32_t runFirst_ = 0;
    std::uint32_t runLast_ = 0;
    bool runsLost_ = false;
};

}  // namespace kxdb
