/*
 * Holds the engine's number sets and its table of numbered objects. TKXDBBitmap is a flat bitmap
 * over growable words, with bits numbered from 1. TKXDBHandleObjects uses one to give out the
 * lowest free number, and keeps the objects and optional locks under that number.
 * TKXDBSparseBitmap is a tree of four levels whose nodes have 256 bits, where a bit in an inner
 * node says that the child under it has something set. Emptied nodes can go to a store per thread,
 * from which new nodes are taken first.
 */
#include "engine/base/containers.h"

#include <algorithm>
#include <bit>
#include <string>

namespace kxdb {

// ---------------------------------------------------------------------------
// Flat bitmap
// ---------------------------------------------------------------------------

namespace {
// Bitmaps grow by 8 words, that is 256 bits, at a time.
constexpr std::uint32_t kWordGrowStep = 8;
}

// The size is set to 0 before reserve, which then has no old words to carry into a new block.
// Existing room is kept when it is large enough.
TKXDBBitmapWords& TKXDBBitmapWords::operator=(const TKXDBBitmapWords& other) {
    if (&other == this) return *this;
    size_ = 0;
    reserve(other.size_);
    std::copy(other.begin(), other.end(), data_);
    size_ = other.size_;
    return *this;
}

// A heap block changes owner without copying its words. Afterwards the other object is empty and
// points at its own inline words again, so it can be used further.
TKXDBBitmapWords& TKXDBBitmapWords::operator=(TKXDBBitmapWords&& other) noexcept {
    if (&other == this) return *this;
    if (other.heap_) {
        heap_ = std::move(other.heap_);
        data_ = heap_.get();
        capacity_ = other.capacity_;
    } else {
        // Words kept in the other object are copied; this one's heap room,
        // if any, stays for them.
        std::copy(other.begin(), other.end(), data_);
    }
    size_ = other.size_;
    other.data_ = other.inline_;
    other.capacity_ = kInlineWords;
    other.size_ = 0;
    return *this;
}

// Never shrinks. The words are copied before heap_ is replaced, because that assignment frees the
// old block; the room past size_ stays uninitialized until resize fills it.
void TKXDBBitmapWords::reserve(std::size_t n) {
    if (n <= capacity_) return;
    auto room = std::make_unique_for_overwrite<std::uint32_t[]>(n);
    std::copy(begin(), end(), room.get());
    heap_ = std::move(room);
    data_ = heap_.get();
    capacity_ = n;
}

// Only the added words get the value. Shrinking keeps the room and the old contents, which a later
// growth overwrites.
void TKXDBBitmapWords::resize(std::size_t n, std::uint32_t value) {
    if (n > size_) {
        reserve(n);
        std::fill(data_ + size_, data_ + n, value);
    }
    size_ = n;
}

// For n = 300 this needs 10 words and reserves 16. Bits that stay in range keep their values, and
// new ones are clear.
void TKXDBBitmap::SetSize(std::uint32_t n) {
    std::size_t words = (static_cast<std::size_t>(n) + 31) / 32;
    if (words > words_.capacity()) words_.reserve((words + kWordGrowStep - 1) / kWordGrowStep * kWordGrowStep);
    words_.resize(words, 0u);
    size_ = n;
    MaskTail();
}

// Keeps the rule that bits above size_ in the last word are clear. Count, IsEmpty and FindNextSet
// work on whole words and would otherwise report bits that do not exist. With size 40 the last
// word keeps its low 8 bits.
void TKXDBBitmap::MaskTail() {
    std::uint32_t rest = size_ % 32;
    if (rest != 0 && !words_.empty()) words_.back() &= (1u << rest) - 1u;
}

std::uint32_t TKXDBBitmap::Count() const {
    std::uint32_t count = 0;
    for (std::uint32_t w : words_) count += static_cast<std::uint32_t>(std::popcount(w));
    return count;
}

bool TKXDBBitmap::IsEmpty() const {
    for (std::uint32_t w : words_)
        if (w) return false;
    return true;
}

// Looks for the first set bit above n, so 0 starts at the beginning; n is unchanged when nothing
// is found. Bit b is stored at position b - 1: for n = 33 the first candidate is bit 34, which is
// position 1 of word 1, and the mask hides position 0.
bool TKXDBBitmap::FindNextSet(std::uint32_t& n) const {
    std::uint64_t start = static_cast<std::uint64_t>(n) + 1;  // first candidate bit
    if (start > size_) return false;
    std::size_t w = static_cast<std::size_t>((start - 1) >> 5);
    std::uint32_t word = words_[w] & (~0u << ((start - 1) & 31));
    while (true) {
        if (word) {
            n = static_cast<std::uint32_t>(w * 32 + static_cast<std::size_t>(std::countr_zero(word)) + 1);
            return true;
        }
        if (++w >= words_.size()) return false;
        word = words_[w];
    }
}

// Works on the inverted words, in which the unused tail looks like free bits. A hit there ends the
// search, since nothing valid can follow it.
bool TKXDBBitmap::FindNextClear(std::uint32_t& n) const {
    std::uint64_t start = static_cast<std::uint64_t>(n) + 1;
    if (start > size_) return false;
    std::size_t w = static_cast<std::size_t>((start - 1) >> 5);
    std::uint32_t word = ~words_[w] & (~0u << ((start - 1) & 31));
    while (true) {
        if (word) {
            std::uint64_t bit = w * 32 + static_cast<std::size_t>(std::countr_zero(word)) + 1;
            if (bit > size_) return false;  // only the unused tail of the last word is clear
            n = static_cast<std::uint32_t>(bit);
            return true;
        }
        if (++w >= words_.size()) return false;
        word = ~words_[w];
    }
}

// Goes on from n and counter, so a count can run across several bitmaps. On failure n is left at
// the last bit counted. The test is for equality after the increment, so counter has to start
// below target.
bool TKXDBBitmap::FindNextNth(std::uint32_t& n, std::uint32_t& counter, std::uint32_t target) const {
    std::uint32_t bit = n;
    while (FindNextSet(bit)) {
        n = bit;
        if (++counter == target) return true;
    }
    return false;
}

// Looks for the last set bit below n. An n beyond the end is cut to the size, so size + 1 or more
// searches everything. For n = 34 the first candidate is bit 33, and the shift of 31 leaves only
// position 0 of word 1.
bool TKXDBBitmap::FindPrior(std::uint32_t& n) const {
    if (n <= 1 || size_ == 0) return false;
    std::uint32_t start = std::min<std::uint32_t>(n - 1, size_);  // first candidate bit
    std::size_t w = (start - 1) >> 5;
    std::uint32_t shift = 31 - ((start - 1) & 31);
    std::uint32_t word = words_[w] & (~0u >> shift);
    while (true) {
        if (word) {
            n = static_cast<std::uint32_t>(w * 32 + (31 - static_cast<std::size_t>(std::countl_zero(word))) + 1);
            return true;
        }
        if (w == 0) return false;
        word = words_[--w];
    }
}

bool TKXDBBitmap::FindPriorNth(std::uint32_t& n, std::uint32_t& counter, std::uint32_t target) const {
    std::uint32_t bit = n;
    while (FindPrior(bit)) {
        n = bit;
        if (++counter == target) return true;
    }
    return false;
}

// This bitmap keeps its own size. Where the other one is shorter, its missing words count as
// clear.
void TKXDBBitmap::And(const TKXDBBitmap& other) {
    for (std::size_t i = 0; i < words_.size(); ++i) words_[i] &= i < other.words_.size() ? other.words_[i] : 0u;
    MaskTail();
}

// Words of the other bitmap beyond this one are ignored, and MaskTail drops its bits that lie
// above this size in the last shared word.
void TKXDBBitmap::Or(const TKXDBBitmap& other) {
    std::size_t n = std::min(words_.size(), other.words_.size());
    for (std::size_t i = 0; i < n; ++i) words_[i] |= other.words_[i];
    MaskTail();
}

void TKXDBBitmap::Not() {
    for (std::uint32_t& w : words_) w = ~w;
    MaskTail();
}

void TKXDBBitmap::ClearAll() { std::fill(words_.begin(), words_.end(), 0u); }

void TKXDBBitmap::SetAll() {
    std::fill(words_.begin(), words_.end(), ~0u);
    MaskTail();
}

// Takes over the size as well as the bits, unlike And and Or.
void TKXDBBitmap::Assign(const TKXDBBitmap& other) {
    if (&other == this) return;
    words_ = other.words_;
    size_ = other.size_;
}

// ---------------------------------------------------------------------------
// Handle table
// ---------------------------------------------------------------------------

TKXDBHandleObjects::TKXDBHandleObjects(std::uint32_t capacity, bool withLocks)
    : capacity_(capacity),
      growth_(std::max<std::uint32_t>(1, capacity / 16)),
      withLocks_(withLocks),
      freeMap_(std::make_unique<TKXDBBitmap>(capacity)) {}

TKXDBHandleObjects::~TKXDBHandleObjects() { Clear(); }

// A set bit in freeMap_ marks a number in use, whatever the name suggests; a clear bit is a free
// number.
std::uint32_t TKXDBHandleObjects::Count() const { return freeMap_->Count(); }

std::uint32_t TKXDBHandleObjects::Add(TKXDBHandleObject* object, bool lock) {
    std::uint32_t n = 0;
    if (!freeMap_->FindNextClear(n))
        throw EKXDBHandleObjectsError("Handle objects container capacity (" + std::to_string(capacity_) +
                                      ") exceeded");
    // The lock is taken before the number is recorded, so a failure leaves
    // nothing registered (the caller still owns the object).
    if (lock && withLocks_ && !LockFor(n)->BeginWrite(1))
        throw EKXDBHandleObjectsError("Cannot lock new handle object (" + std::to_string(n) + ")");
    freeMap_->SetBit(n);
    if (objects_.size() < n) {
        // Rounded up to a multiple of growth_, but not beyond the capacity. With capacity 100 the
        // step is 6: number 7 makes 12 slots, and number 100 makes 100 instead of 102.
        std::size_t grown = (static_cast<std::size_t>(n) + growth_ - 1) / growth_ * growth_;
        objects_.resize(std::min<std::size_t>(grown, capacity_), nullptr);
    }
    objects_[n - 1] = object;
    object->SetHandle(n);
    return n;
}

void TKXDBHandleObjects::FreeNumber(std::uint32_t n) {
    freeMap_->ClearBit(n);
    if (n <= objects_.size()) objects_[n - 1] = nullptr;
}

// True only if the object was registered here under its number. The slot is compared with the
// object, so a stale number that now belongs to another object does not free that one. The handle
// is set to 0 last, because UnlockHandle still reads it.
bool TKXDBHandleObjects::Remove(TKXDBHandleObject* object, bool unlock) {
    std::uint32_t n = object->Handle();
    if (n == 0) return false;
    bool inUse = IsAllocated(n) && objects_[n - 1] == object;
    if (inUse) {
        FreeNumber(n);
        if (unlock && withLocks_ && !clearing_) UnlockHandle(object);
    }
    object->SetHandle(0);
    return inUse;
}

// Gives up the number alone: the object is not deleted, keeps its handle value, and a lock held on
// the number is not released.
void TKXDBHandleObjects::Release(TKXDBHandleObject* object) {
    std::uint32_t n = object->Handle();
    if (IsValidHandle(n)) FreeNumber(n);
}

bool TKXDBHandleObjects::IsAllocated(std::uint32_t n) const { return IsValidHandle(n) && freeMap_->GetBit(n); }

TKXDBHandleObject* TKXDBHandleObjects::GetObject(std::uint32_t n) const {
    if (!IsAllocated(n) || n > objects_.size()) return nullptr;
    return objects_[n - 1];
}

// Start with n = 0 and pass the returned n back in to visit the objects in ascending order. At the
// end n stays where it was and object is null.
bool TKXDBHandleObjects::GetNext(std::uint32_t& n, TKXDBHandleObject*& object) const {
    object = nullptr;
    std::uint32_t next = n;
    if (!freeMap_->FindNextSet(next)) return false;
    n = next;
    object = objects_[n - 1];
    return true;
}

// Creates the lock of a number on first use. The vector holds pointers, so a returned lock keeps
// its address when locks_ grows, and freeing a number leaves its lock in place for the next
// holder. guard_ covers only this lookup; callers wait on the lock after it is released, so a wait
// does not hold up other numbers.
TKXDBReadWriteLock* TKXDBHandleObjects::LockFor(std::uint32_t n) {
    TKXDBCriticalSectionGuard guard(guard_);
    if (locks_.size() < n) {
        std::size_t grown = (static_cast<std::size_t>(n) + growth_ - 1) / growth_ * growth_;
        locks_.resize(std::min<std::size_t>(grown, capacity_));
    }
    auto& lock = locks_[n - 1];
    if (!lock) lock = std::make_unique<TKXDBReadWriteLock>();
    return lock.get();
}

// False means that the wait timed out, but also that the table has no locks or the object no valid
// handle.
bool TKXDBHandleObjects::LockHandle(TKXDBHandleObject* object, std::uint32_t timeoutMs) {
    std::uint32_t n = object->Handle();
    if (!withLocks_ || !IsValidHandle(n)) return false;
    return LockFor(n)->BeginWrite(timeoutMs);
}

void TKXDBHandleObjects::UnlockHandle(TKXDBHandleObject* object) {
    std::uint32_t n = object->Handle();
    if (!withLocks_ || !IsValidHandle(n)) return;
    LockFor(n)->EndWrite();
}

// The number is freed before the delete, so a destructor that calls Remove finds its object no
// longer registered and does not free the number twice. While clearing_ is set, Remove leaves the
// locks alone. The search restarts at 0 each time because a destructor may change the table.
void TKXDBHandleObjects::Clear() {
    clearing_ = true;
    std::uint32_t n = 0;
    while (freeMap_->FindNextSet(n)) {
        TKXDBHandleObject* object = objects_[n - 1];
        FreeNumber(n);
        delete object;  // registered objects belong to the container
        n = 0;
    }
    clearing_ = false;
}

// ---------------------------------------------------------------------------
// Sparse bitmap nodes
// ---------------------------------------------------------------------------

namespace {
// One byte of a record number selects among the 256 bits of a node.
constexpr std::uint32_t kNodeBits = 256;
constexpr std::size_t kChildGrowStep = 32;

// Clears the bits of a 256-bit leaf above limit.
void ClipBits(TKXDBBitmap& bits, std::uint64_t limit) {
    for (std::uint64_t r = limit + 1; r <= kNodeBits; ++r) bits.ClearBit(static_cast<std::uint32_t>(r));
}

// The next child number above c set in either bitmap (b may be null); false
// when neither has one. The set operations pass only the children that are
// there: a node of a small set has a few of its 256.
bool NextSetInEither(const TKXDBBitmap& a, const TKXDBBitmap* b, std::uint32_t& c) {
    // Lets a walk visit the union of both sets in ascending order: with 3 and 9 in a and 5 in b, c
    // goes 0, 3, 5, 9. Callers may clear bit c during the walk, as the search goes on above it.
    std::uint32_t x = c;
    std::uint32_t y = c;
    const bool inA = a.FindNextSet(x);
    const bool inB = b != nullptr && b->FindNextSet(y);
    if (!inA && !inB) return false;
    c = !inA ? y : !inB ? x : std::min(x, y);
    return true;
}
}  // namespace

TKXDBSparseBitmapNode::TKXDBSparseBitmapNode(int level, bool freeEmptiedNodes)
    : level_(level), freeEmptied_(freeEmptiedNodes), bits_(kNodeBits) {}

namespace {

// The spare nodes of a thread, each with its bits clear and no child.
constexpr std::size_t kSpareNodeLimit = 256;

// Owns the nodes through plain pointers. The room for all spare nodes is reserved at the start, so
// that the push_back in Recycle, which is noexcept, does not allocate.
struct SpareNodes {
    std::vector<TKXDBSparseBitmapNode*> nodes;
    SpareNodes() { nodes.reserve(kSpareNodeLimit); }
    ~SpareNodes();
};

// Set once the thread's store is gone (a bitmap that outlives it frees its
// nodes).
thread_local bool spareNodesGone = false;

// The store is built on the thread's first use. Callers have to test spareNodesGone first, since
// the store must not be touched after its destructor has run.
SpareNodes& ThreadSpareNodes() {
    thread_local SpareNodes spare;
    return spare;
}

// The flag is a plain thread-local bool without a destructor, so bitmaps destroyed later on this
// thread can still read it.
SpareNodes::~SpareNodes() {
    spareNodesGone = true;
    for (TKXDBSparseBitmapNode* node : nodes) delete node;
    nodes.clear();
}

}  // namespace

// The deleter of NodePtr. Resetting a child runs it again one level down, so a whole subtree is
// given back, at most three levels deep below the root.
void TKXDBSparseBitmapNode::Recycle::operator()(TKXDBSparseBitmapNode* node) const noexcept {
    // Its children first, then the node itself, empty. A node that frees
    // its emptied children has one exactly where its bit is set: only those
    // are visited, not every slot.
    if (node->freeEmptied_ && node->level_ != 3) {
        std::uint32_t c = 0;
        while (node->bits_.FindNextSet(c))
            if (c <= node->children_.size()) node->children_[c - 1].reset();
    } else {
        for (NodePtr& child : node->children_) child.reset();
    }
    if (spareNodesGone) {
        delete node;
        return;
    }
    SpareNodes& spare = ThreadSpareNodes();
    // Nodes with more than 32 child slots are deleted, which bounds the memory that the spare ones
    // hold.
    if (spare.nodes.size() >= kSpareNodeLimit || node->children_.size() > kChildGrowStep) {
        delete node;
        return;
    }
    node->bits_.ClearAll();
    spare.nodes.push_back(node);  // within the reserved room
}

// A spare node may have served at another level, so the level and the flag are set anew. Its child
// slots can be left over from that use, but they are null, and a leaf ignores them.
TKXDBSparseBitmapNode::NodePtr TKXDBSparseBitmapNode::NewNode(int level, bool freeEmptiedNodes) {
    if (!spareNodesGone) {
        SpareNodes& spare = ThreadSpareNodes();
        if (!spare.nodes.empty()) {
            TKXDBSparseBitmapNode* node = spare.nodes.back();
            spare.nodes.pop_back();
            node->level_ = level;
            node->freeEmptied_ = freeEmptiedNodes;
            return NodePtr(node);
        }
    }
    return NodePtr(new TKXDBSparseBitmapNode(level, freeEmptiedNodes));
}

// Records covered by a node: 2^32 at the root (level 0), then 2^24, 65,536 and 256 in a leaf
// (level 3). The root's span needs a Local wider than 32 bits.
TKXDBSparseBitmapNode::Local TKXDBSparseBitmapNode::Span() const {
    return Local{1} << (8 * (4 - level_));
}

TKXDBSparseBitmapNode::Local TKXDBSparseBitmapNode::ChildSpan() const {
    return Local{1} << (8 * (3 - level_));
}

TKXDBSparseBitmapNode* TKXDBSparseBitmapNode::Child(std::uint32_t c) const {
    return c >= 1 && c <= children_.size() ? children_[c - 1].get() : nullptr;
}

std::uint32_t TKXDBSparseBitmapNode::NodeCount() const {
    std::uint32_t count = 1;
    for (const auto& child : children_)
        if (child) count += child->NodeCount();
    return count;
}

// Makes the child but does not set its bit, which is up to the caller. Slots grow in steps of 32,
// so child 33 makes 64 of them; growing moves the pointers and not the nodes.
TKXDBSparseBitmapNode* TKXDBSparseBitmapNode::EnsureChild(std::uint32_t c) {
    if (children_.size() < c) children_.resize((c + kChildGrowStep - 1) / kChildGrowStep * kChildGrowStep);
    auto& child = children_[c - 1];
    if (!child) child = NewNode(level_ + 1, freeEmptied_);
    return child.get();
}

// Clearing the bit first keeps the rule that a set bit has a child behind it. With freeEmptied_
// off the child remains as an empty node, so code that meets a clear bit can rely on the child
// being absent or empty.
void TKXDBSparseBitmapNode::ReleaseChild(std::uint32_t c) {
    bits_.ClearBit(c);
    if (c > children_.size() || !children_[c - 1]) return;
    if (freeEmptied_)
        children_[c - 1].reset();
    else
        children_[c - 1]->Clear();  // kept for reuse
}

// Positions count from 1 within each node. In a node of level 2, r = 257 gives child 2 and
// position 1 there. A set bit guarantees the child, so its slot is used without a check.
bool TKXDBSparseBitmapNode::GetBit(Local r) const {
    if (level_ == 3) return bits_.GetBit(static_cast<std::uint32_t>(r));
    Local s = ChildSpan();
    auto c = static_cast<std::uint32_t>((r - 1) / s + 1);
    if (!bits_.GetBit(c)) return false;
    return children_[c - 1]->GetBit(r - (c - 1) * s);
}

void TKXDBSparseBitmapNode::SetBit(Local r) {
    if (level_ == 3) {
        bits_.SetBit(static_cast<std::uint32_t>(r));
        return;
    }
    Local s = ChildSpan();
    auto c = static_cast<std::uint32_t>((r - 1) / s + 1);
    bits_.SetBit(c);
    EnsureChild(c)->SetBit(r - (c - 1) * s);
}

// Returns whether the node is now empty, and the caller one level up then releases it. In this way
// an emptied leaf can empty its parents up to the root.
bool TKXDBSparseBitmapNode::ClearBit(Local r) {
    if (level_ == 3) {
        bits_.ClearBit(static_cast<std::uint32_t>(r));
        return bits_.IsEmpty();
    }
    Local s = ChildSpan();
    auto c = static_cast<std::uint32_t>((r - 1) / s + 1);
    if (bits_.GetBit(c) && children_[c - 1]->ClearBit(r - (c - 1) * s)) ReleaseChild(c);
    return bits_.IsEmpty();
}

// Counts in 64 bits, since the root spans 2^32 records.
std::uint64_t TKXDBSparseBitmapNode::Count() const {
    if (level_ == 3) return bits_.Count();
    std::uint64_t count = 0;
    std::uint32_t c = 0;
    while (bits_.FindNextSet(c)) count += children_[c - 1]->Count();
    return count;
}

void TKXDBSparseBitmapNode::Clear() {
    if (level_ != 3) {
        std::uint32_t c = 0;
        while (bits_.FindNextSet(c)) ReleaseChild(c);
    }
    bits_.ClearAll();
}

// Forward searches: r is the position within the node after which to search
// (0 = from the start of the node).
bool TKXDBSparseBitmapNode::FindNext(Local& r) const {
    // A start at or past the end of the leaf has no successor here; the parent then moves on to
    // its next child.
    if (level_ == 3) {
        if (r >= kNodeBits) return false;
        auto n = static_cast<std::uint32_t>(r);
        if (!bits_.FindNextSet(n)) return false;
        r = n;
        return true;
    }
    Local s = ChildSpan();
    // Begins in the child that contains r itself, because later records of the same child may
    // still follow. In a node of level 2, r = 300 starts in child 2 after position 44.
    std::uint32_t c = r == 0 ? 1 : static_cast<std::uint32_t>((r - 1) / s + 1);
    Local rr = r == 0 ? 0 : r - (c - 1) * s;
    while (true) {
        if (bits_.GetBit(c)) {
            Local x = rr;
            if (children_[c - 1]->FindNext(x)) {
                r = (c - 1) * s + x;
                return true;
            }
        }
        if (!bits_.FindNextSet(c)) return false;
        // Children after the first are searched from their beginning. They are not empty while
        // their bit is set, so the next one gives a hit.
        rr = 0;
    }
}

// counter runs on from child to child, and r changes only on success. Should the set end too
// early, last tells the position of the last bit counted; it is written only if counter moved.
// With 3 bits in the first leaf and target 5, the second bit of the next leaf is the hit.
bool TKXDBSparseBitmapNode::FindNextNth(Local& r, std::uint32_t& counter, std::uint32_t target, Local& last) const {
    if (level_ == 3) {
        if (r >= kNodeBits) return false;
        auto n = static_cast<std::uint32_t>(r);
        std::uint32_t before = counter;
        bool found = bits_.FindNextNth(n, counter, target);
        if (counter != before) last = n;
        if (found) r = n;
        return found;
    }
    Local s = ChildSpan();
    std::uint32_t c = r == 0 ? 1 : static_cast<std::uint32_t>((r - 1) / s + 1);
    Local rr = r == 0 ? 0 : r - (c - 1) * s;
    while (true) {
        if (bits_.GetBit(c)) {
            Local x = rr;
            Local childLast = 0;
            std::uint32_t before = counter;
            bool found = children_[c - 1]->FindNextNth(x, counter, target, childLast);
            // The child's position is turned into one of this node before it goes up.
            if (counter != before) last = (c - 1) * s + childLast;
            if (found) {
                r = (c - 1) * s + x;
                return true;
            }
        }
        if (!bits_.FindNextSet(c)) return false;
        rr = 0;
    }
}

// Backward searches: r is the position within the node before which to search
// (span + 1 = from the end of the node).
bool TKXDBSparseBitmapNode::FindPrior(Local& r) const {
    if (r <= 1) return false;
    if (level_ == 3) {
        // Cut to 257 before the narrowing; that value means a search from the end of the leaf.
        auto n = static_cast<std::uint32_t>(std::min<Local>(r, kNodeBits + 1));
        if (!bits_.FindPrior(n)) return false;
        r = n;
        return true;
    }
    Local s = ChildSpan();
    // Starting from the last candidate and not from r picks the right child at a boundary. In a
    // node of level 2, r = 513 gives m = 512, child 2 and rr = 257, which searches all of that
    // child; r itself would lie in child 3.
    Local m = std::min(r - 1, Span());  // last candidate
    auto c = static_cast<std::uint32_t>((m - 1) / s + 1);
    Local rr = m - (c - 1) * s + 1;
    while (true) {
        if (bits_.GetBit(c)) {
            Local x = rr;
            if (children_[c - 1]->FindPrior(x)) {
                r = (c - 1) * s + x;
                return true;
            }
        }
        if (!bits_.FindPrior(c)) return false;
        rr = s + 1;
    }
}

// The mirror of FindNextNth, with the same roles for counter and last; here last is the lowest
// position counted.
bool TKXDBSparseBitmapNode::FindPriorNth(Local& r, std::uint32_t& counter, std::uint32_t target, Local& last) const {
    if (r <= 1) return false;
    if (level_ == 3) {
        auto n = static_cast<std::uint32_t>(std::min<Local>(r, kNodeBits + 1));
        std::uint32_t before = counter;
        bool found = bits_.FindPriorNth(n, counter, target);
        if (counter != before) last = n;
        if (found) r = n;
        return found;
    }
    Local s = ChildSpan();
    Local m = std::min(r - 1, Span());
    auto c = static_cast<std::uint32_t>((m - 1) / s + 1);
    Local rr = m - (c - 1) * s + 1;
    while (true) {
        if (bits_.GetBit(c)) {
            Local x = rr;
            Local childLast = 0;
            std::uint32_t before = counter;
            bool found = children_[c - 1]->FindPriorNth(x, counter, target, childLast);
            if (counter != before) last = (c - 1) * s + childLast;
            if (found) {
                r = (c - 1) * s + x;
                return true;
            }
        }
        if (!bits_.FindPrior(c)) return false;
        rr = s + 1;
    }
}

// Set operations: limit is the number of records of this node that take part
// (0..span); records above it end cleared.
bool TKXDBSparseBitmapNode::Intersect(const TKXDBSparseBitmapNode* other, Local limit) {
    // Returns whether anything is left, so that the caller can release an emptied child.
    if (level_ == 3) {
        if (other)
            bits_.And(other->bits_);
        else
            bits_.ClearAll();
        ClipBits(bits_, limit);
        return !bits_.IsEmpty();
    }
    Local s = ChildSpan();
    std::uint32_t c = 0;
    // Only this node's own children are visited, since an intersection adds nothing. One that the
    // other side lacks is released without going into it.
    while (bits_.FindNextSet(c)) {
        Local lo = (c - 1) * s;
        // The part of limit that falls into this child. With limit 300 in a node of level 2, child
        // 1 gets 256, child 2 gets 44 and the later ones get 0.
        Local childLimit = limit > lo ? std::min(s, limit - lo) : 0;
        const TKXDBSparseBitmapNode* otherChild = other && other->bits_.GetBit(c) ? other->Child(c) : nullptr;
        if (childLimit == 0 || !otherChild || !children_[c - 1]->Intersect(otherChild, childLimit)) ReleaseChild(c);
    }
    return !bits_.IsEmpty();
}

// The other side may be null, which only cuts this node down to limit. That is needed for a child
// that limit divides and that the other side does not have.
bool TKXDBSparseBitmapNode::Union(const TKXDBSparseBitmapNode* other, Local limit) {
    if (level_ == 3) {
        if (other) bits_.Or(other->bits_);
        ClipBits(bits_, limit);
        return !bits_.IsEmpty();
    }
    Local s = ChildSpan();
    // A child set on neither side stays as it is.
    std::uint32_t c = 0;
    while (NextSetInEither(bits_, other ? &other->bits_ : nullptr, c)) {
        Local lo = (c - 1) * s;
        Local childLimit = limit > lo ? std::min(s, limit - lo) : 0;
        bool mine = bits_.GetBit(c);
        bool theirs = other && other->bits_.GetBit(c);
        if (childLimit == 0) {
            if (mine) ReleaseChild(c);
            continue;
        }
        // A child present only here and wholly within limit is skipped, which saves walking its
        // subtree.
        if (!theirs && (!mine || childLimit == s)) continue;  // nothing changes
        // The result can be empty when the other side's records all lie above limit. The child is
        // then released again, and its bit stays clear.
        if (EnsureChild(c)->Union(theirs ? other->Child(c) : nullptr, childLimit))
            bits_.SetBit(c);
        else
            ReleaseChild(c);
    }
    return !bits_.IsEmpty();
}

// All 256 children are looked at, because an absent one stands for clear records that now become
// set. EnsureChild supplies an empty node for it, and a child that was full ends up empty and is
// released. The tree therefore grows with limit, not with the number of bits set before.
bool TKXDBSparseBitmapNode::Invert(Local limit) {
    if (level_ == 3) {
        bits_.Not();
        ClipBits(bits_, limit);
        return !bits_.IsEmpty();
    }
    Local s = ChildSpan();
    for (std::uint32_t c = 1; c <= kNodeBits; ++c) {
        Local lo = (c - 1) * s;
        Local childLimit = limit > lo ? std::min(s, limit - lo) : 0;
        if (childLimit == 0) {
            if (bits_.GetBit(c)) ReleaseChild(c);
            continue;
        }
        if (EnsureChild(c)->Invert(childLimit))
            bits_.SetBit(c);
        else
            ReleaseChild(c);
    }
    return !bits_.IsEmpty();
}

bool TKXDBSparseBitmapNode::SetAll(Local limit) {
    if (level_ == 3) {
        bits_.SetAll();
        ClipBits(bits_, limit);
        return !bits_.IsEmpty();
    }
    Local s = ChildSpan();
    for (std::uint32_t c = 1; c <= kNodeBits; ++c) {
        Local lo = (c - 1) * s;
        // A positive childLimit sets at least one record, so the bit below can be set without
        // asking the child.
        Local childLimit = limit > lo ? std::min(s, limit - lo) : 0;
        if (childLimit == 0) {
            if (bits_.GetBit(c)) ReleaseChild(c);
            continue;
        }
        EnsureChild(c)->SetAll(childLimit);
        bits_.SetBit(c);
    }
    return !bits_.IsEmpty();
}

// Copies the contents into this tree's own nodes and shares none. Both nodes have to be of the
// same level, which is not copied.
void TKXDBSparseBitmapNode::Assign(const TKXDBSparseBitmapNode& other) {
    if (&other == this) return;
    if (level_ != 3) {
        // A child clear on both sides is empty already (or absent).
        std::uint32_t c = 0;
        while (NextSetInEither(bits_, &other.bits_, c)) {
            if (other.bits_.GetBit(c))
                EnsureChild(c)->Assign(*other.children_[c - 1]);
            else
                ReleaseChild(c);
        }
    }
    // Copied last, because the walk above needs the old bits to find the children that must be
    // released.
    bits_.Assign(other.bits_);
}

// ---------------------------------------------------------------------------
// Sparse bitmap
// ---------------------------------------------------------------------------

TKXDBSparseBitmap::TKXDBSparseBitmap(bool freeEmptiedNodes) : root_(0, freeEmptiedNodes) {}

// Number 0 is ignored. For n = 70,000, i is 0x1116F and its bytes lead to children 1, 2 and 18,
// then to bit 112 of the leaf.
void TKXDBSparseBitmap::SetBit(std::uint32_t n) {
    if (n == 0) return;
    // The path by shifts, one byte of n - 1 per level, as GetBit takes it.
    const std::uint32_t i = n - 1;
    TKXDBSparseBitmapNode* node = &root_;
    for (int shift = 24; shift > 0; shift -= 8) {
        const std::uint32_t c = ((i >> shift) & 0xFFu) + 1;
        node->bits_.SetBit(c);
        node = node->EnsureChild(c);
    }
    node->bits_.SetBit((i & 0xFFu) + 1);
}

void TKXDBSparseBitmap::ClearBit(std::uint32_t n) {
    if (n == 0) return;
    // The leaf by shifts, as SetBit takes it: while it keeps other bits,
    // nothing above it changes.
    const std::uint32_t i = n - 1;
    TKXDBSparseBitmapNode* node = &root_;
    for (int shift = 24; shift > 0; shift -= 8) {
        const std::uint32_t c = ((i >> shift) & 0xFFu) + 1;
        // A clear bit on the path means that the record is not set, so nothing has to change.
        if (!node->bits_.GetBit(c)) return;
        node = node->children_[c - 1].get();
    }
    // If this was the leaf's last bit, the walk from the root finds the leaf empty and releases
    // it, along with parents that become empty.
    node->bits_.ClearBit((i & 0xFFu) + 1);
    // An emptied leaf is given up on the way down again.
    if (node->bits_.IsEmpty()) root_.ClearBit(n);
}

std::uint32_t TKXDBSparseBitmap::Count() const { return static_cast<std::uint32_t>(root_.Count()); }

// Pass 0 to begin. n moves to the next set record, or keeps its value when there is none.
bool TKXDBSparseBitmap::FindNext(std::uint32_t& n) const {
    if (n >= size_) return false;
    // A walk over a dense set mostly finds the next bit in the leaf of n:
    // that leaf first, by shifts, then the search across the nodes.
    if (n != 0) {
        const std::uint32_t i = n - 1;
        const TKXDBSparseBitmapNode* node = &root_;
        for (int shift = 24; shift > 0 && node != nullptr; shift -= 8) {
            const std::uint32_t c = ((i >> shift) & 0xFFu) + 1;
            // A null node means that the leaf of n has nothing set, and the search from the root
            // takes over.
            node = node->bits_.GetBit(c) ? node->children_[c - 1].get() : nullptr;
        }
        std::uint32_t at = (i & 0xFFu) + 1;
        if (node != nullptr && node->bits_.FindNextSet(at)) {
            // For n = 300 the leaf starts after record 256 and at is 44; a hit at 50 gives 306.
            n = (i & ~0xFFu) + at;
            return true;
        }
    }
    TKXDBSparseBitmapNode::Local r = n;
    if (!root_.FindNext(r)) return false;
    n = static_cast<std::uint32_t>(r);
    return true;
}

// On failure n still moves to the last record counted, if there was one, so n and counter agree on
// how far the search came.
bool TKXDBSparseBitmap::FindNextNth(std::uint32_t& n, std::uint32_t& counter, std::uint32_t target) const {
    if (n >= size_) return false;
    TKXDBSparseBitmapNode::Local r = n;
    TKXDBSparseBitmapNode::Local last = 0;
    std::uint32_t before = counter;
    bool found = root_.FindNextNth(r, counter, target, last);
    if (found)
        n = static_cast<std::uint32_t>(r);
    else if (counter != before)
        n = static_cast<std::uint32_t>(last);
    return found;
}

// Only records below n are candidates, so n itself is never returned, and 0 or 1 finds nothing.
bool TKXDBSparseBitmap::FindPrior(std::uint32_t& n) const {
    if (n == 0) return false;
    TKXDBSparseBitmapNode::Local r = n;
    if (!root_.FindPrior(r)) return false;
    n = static_cast<std::uint32_t>(r);
    return true;
}

bool TKXDBSparseBitmap::FindPriorNth(std::uint32_t& n, std::uint32_t& counter, std::uint32_t target) const {
    if (n == 0) return false;
    TKXDBSparseBitmapNode::Local r = n;
    TKXDBSparseBitmapNode::Local last = 0;
    std::uint32_t before = counter;
    bool found = root_.FindPriorNth(r, counter, target, last);
    if (found)
        n = static_cast<std::uint32_t>(r);
    else if (counter != before)
        n = static_cast<std::uint32_t>(last);
    return found;
}

// The set operations keep this bitmap's size_ and pass it as the limit, so records of the other
// one above it do not come in. The result tells whether any record is left.
bool TKXDBSparseBitmap::Intersect(const TKXDBSparseBitmap& other) { return root_.Intersect(&other.root_, size_); }

bool TKXDBSparseBitmap::Union(const TKXDBSparseBitmap& other) { return root_.Union(&other.root_, size_); }

bool TKXDBSparseBitmap::Invert() { return root_.Invert(size_); }

void TKXDBSparseBitmap::Clear() { root_.Clear(); }

void TKXDBSparseBitmap::SetAll() { root_.SetAll(size_); }

// Unlike the set operations, this takes over the other bitmap's size_. Whether emptied nodes are
// freed stays as this bitmap was created.
void TKXDBSparseBitmap::Assign(const TKXDBSparseBitmap& other) {
    if (&other == this) return;
    size_ = other.size_;
    root_.Assign(other.root_);
}

}  // namespace kxdb
