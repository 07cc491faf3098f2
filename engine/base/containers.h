#pragma once
// The engine's bookkeeping containers: the object list, the handle table, the
// flat bitmap and the sparse bitmap over record numbers.
//
// None of them locks itself (except the creation of per-number locks of a
// handle table); their owners serialise access. Indexes and bit numbers are
// not range-checked: callers keep them within count and 1..size.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/base/block_shelf.h"
#include "engine/base/sync.h"

namespace kxdb {

// ---------------------------------------------------------------------------
// Object list
// ---------------------------------------------------------------------------

// The item arrays of object lists. Their capacity grows in steps of 256
// items and nearly every list keeps to the first step: the blocks of that
// size are kept per thread (engine/base/block_shelf.h), as lists come and
// go with every statement (two for each partner of a UNION of a thousand
// SELECTs; at most 4 MB are kept).
template <class P>
class TKXDBObjectListAllocator {
public:
    using value_type = P;
    TKXDBObjectListAllocator() = default;
    template <class U>
    TKXDBObjectListAllocator(const TKXDBObjectListAllocator<U>&) noexcept {}
    P* allocate(std::size_t n) { return static_cast<P*>(Shelf::Take(n * sizeof(P))); }
    void deallocate(P* p, std::size_t n) noexcept { Shelf::Give(p, n * sizeof(P)); }
    friend bool operator==(const TKXDBObjectListAllocator&, const TKXDBObjectListAllocator&) { return true; }
    friend bool operator!=(const TKXDBObjectListAllocator&, const TKXDBObjectListAllocator&) { return false; }

private:
    using Shelf = TKXDBBlockShelf<256 * sizeof(P), 2048>;
};

// Growable array of object pointers that may own its objects (fixed at
// creation). Items may be null. An owning list frees an object when it is
// deleted, dropped by SetCount or cleared; Extract hands it back unfreed.
// The item type may be incomplete where the list is declared and destroyed:
// the deleter is taken where objects are put into the list.
template <class T>
class TKXDBObjectList {
public:
    static constexpr int GrowStep = 256;

    explicit TKXDBObjectList(bool ownsObjects = true) : owns_(ownsObjects) {}
    ~TKXDBObjectList() { Clear(); }
    TKXDBObjectList(const TKXDBObjectList&) = delete;
    TKXDBObjectList& operator=(const TKXDBObjectList&) = delete;

    bool OwnsObjects() const { return owns_; }
    int Count() const { return static_cast<int>(items_.size()); }
    int Capacity() const { return static_cast<int>(items_.capacity()); }

    // Appends; returns the new item's index.
    int Add(T* item) {
        NoteDeleter();
        Grow(Count() + 1);
        items_.push_back(item);
        return Count() - 1;
    }
    int Add(std::unique_ptr<T> item) { return Add(item.release()); }
    // Shifts the items from index on up by one.
    void Insert(int index, T* item) {
        NoteDeleter();
        Grow(Count() + 1);
        items_.insert(items_.begin() + index, item);
    }

    T* GetItem(int index) const { return items_[static_cast<std::size_t>(index)]; }
    T* operator[](int index) const { return GetItem(index); }
    // Replaces without freeing the replaced item.
    void SetItem(int index, T* item) {
        NoteDeleter();
        items_[static_cast<std::size_t>(index)] = item;
    }

    // Shrinking frees the dropped items (last first) when owning; growing
    // appends nulls.
    void SetCount(int n) {
        if (n < 0) n = 0;
        while (Count() > n) {
            T* item = items_.back();
            items_.pop_back();
            FreeItem(item);
        }
        if (n > Count()) {
            Grow(n);
            items_.resize(static_cast<std::size_t>(n), nullptr);
        }
    }

    T* First() const { return items_.empty() ? nullptr : items_.front(); }
    T* Last() const { return items_.empty() ? nullptr : items_.back(); }

    // First index holding that very object; -1 when absent.
    int IndexOf(const T* item) const {
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i] == item) return static_cast<int>(i);
        return -1;
    }

    // Removes and returns the item without freeing it.
    T* Extract(int index) {
        T* item = items_[static_cast<std::size_t>(index)];
        items_.erase(items_.begin() + index);
        return item;
    }
    std::unique_ptr<T> ExtractOwned(int index) { return std::unique_ptr<T>(Extract(index)); }

    // Removes the item, freeing it when the list owns it.
    void Delete(int index) { FreeItem(Extract(index)); }
    // IndexOf, then Delete; false when the object is not in the list.
    bool Remove(const T* item) {
        int index = IndexOf(item);
        if (index < 0) return false;
        Delete(index);
        return true;
    }

    // Takes the item out at from and inserts it at to.
    void Move(int from, int to) {
        if (from == to) return;
        T* item = Extract(from);
        items_.insert(items_.begin() + to, item);
    }

    // Frees all items (last first) when owning; the capacity is kept.
    // Most lists of a statement stay empty: those cost no call.
    void Clear() {
        if (!items_.empty()) SetCount(0);
    }

    // Clears, then appends all of the other list's items (shared, not copied).
    // Meant for non-owning lists: an owning list would co-own the objects.
    void Assign(const TKXDBObjectList& other) {
        if (&other == this) return;
        Clear();
        if (other.deleter_ && !deleter_) deleter_ = other.deleter_;
        Grow(other.Count());
        items_.insert(items_.end(), other.items_.begin(), other.items_.end());
    }

    // Quicksort (not stable); compare(a, b) returns exactly -1, 0 or 1.
    template <class Compare>
    void Sort(Compare compare) {
        if (Count() > 1) QuickSort(0, Count() - 1, compare);
    }

    using Items = std::vector<T*, TKXDBObjectListAllocator<T*>>;
    typename Items::const_iterator begin() const { return items_.begin(); }
    typename Items::const_iterator end() const { return items_.end(); }

private:
    static void DeleteObject(T* item) { delete item; }
    void NoteDeleter() {
        if (!deleter_) deleter_ = &DeleteObject;
    }
    void FreeItem(T* item) {
        if (owns_ && item && deleter_) deleter_(item);
    }
    void Grow(int needed) {
        if (needed > Capacity()) {
            int rounded = (needed + GrowStep - 1) / GrowStep * GrowStep;
            items_.reserve(static_cast<std::size_t>(rounded));
        }
    }
    template <class Compare>
    void QuickSort(int l, int r, Compare& compare) {
        while (l < r) {
            T* pivot = items_[static_cast<std::size_t>((l + r) / 2)];
            int i = l;
            int j = r;
            while (i <= j) {
                while (compare(items_[static_cast<std::size_t>(i)], pivot) < 0) ++i;
                while (compare(items_[static_cast<std::size_t>(j)], pivot) > 0) --j;
                if (i <= j) {
                    if (i != j) std::swap(items_[static_cast<std::size_t>(i)], items_[static_cast<std::size_t>(j)]);
                    ++i;
                    --j;
                }
            }
            if (l < j) QuickSort(l, j, compare);
            l = i;
        }
    }

    bool owns_;
    void (*deleter_)(T*) = nullptr;
    Items items_;
};

// ---------------------------------------------------------------------------
// Handle table
// ---------------------------------------------------------------------------

// Base of the objects a TKXDBHandleObjects container numbers.
class TKXDBHandleObject : public TKXDBBaseObject {
public:
    // 0 while not registered.
    std::uint32_t Handle() const { return handle_; }
    void SetHandle(std::uint32_t handle) { handle_ = handle; }

private:
    std::uint32_t handle_ = 0;
};

class TKXDBBitmap;

// Raised by TKXDBHandleObjects.Add (a plain exception, not an engine error).
class EKXDBHandleObjectsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------
// Flat bitmap
// ---------------------------------------------------------------------------

// The words of a flat bitmap: up to eight (256 bits, the size of a node of
// the sparse bitmap) in the object itself, more on the heap. Only what the
// bitmap uses of a vector's interface.
class TKXDBBitmapWords {
public:
    TKXDBBitmapWords() = default;
    TKXDBBitmapWords(const TKXDBBitmapWords& other) { *this = other; }
    TKXDBBitmapWords(TKXDBBitmapWords&& other) noexcept { *this = std::move(other); }
    ~TKXDBBitmapWords() = default;
    TKXDBBitmapWords& operator=(const TKXDBBitmapWords& other);
    TKXDBBitmapWords& operator=(TKXDBBitmapWords&& other) noexcept;

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    std::uint32_t* data() { return data_; }
    const std::uint32_t* data() const { return data_; }
    std::uint32_t* begin() { return data_; }
    std::uint32_t* end() { return data_ + size_; }
    const std::uint32_t* begin() const { return data_; }
    const std::uint32_t* end() const { return data_ + size_; }
    std::uint32_t& operator[](std::size_t i) { return data_[i]; }
    const std::uint32_t& operator[](std::size_t i) const { return data_[i]; }
    std::uint32_t& back() { return data_[size_ - 1]; }

    void reserve(std::size_t n);
    // New words take the value; words past n are dropped.
    void resize(std::size_t n, std::uint32_t value);

private:
    static constexpr std::size_t kInlineWords = 8;

    std::uint32_t* data_ = inline_;
    std::size_t size_ = 0;
    std::size_t capacity_ = kInlineWords;
    std::unique_ptr<std::uint32_t[]> heap_;
    std::uint32_t inline_[kInlineWords];
};

// Bits 1..size. Bit n is bit (n - 1) mod 32 of word (n - 1) div 32; bits above
// the size are always 0.
class TKXDBBitmap {
public:
    TKXDBBitmap() = default;
    explicit TKXDBBitmap(std::uint32_t size) { SetSize(size); }

    std::uint32_t Size() const { return size_; }
    std::uint32_t WordCount() const { return static_cast<std::uint32_t>(words_.size()); }
    const std::uint32_t* Words() const { return words_.data(); }

    // New bits are 0; bits above the new size are cleared.
    void SetSize(std::uint32_t n);

    bool GetBit(std::uint32_t n) const { return (words_[(n - 1) >> 5] >> ((n - 1) & 31)) & 1u; }
    void SetBit(std::uint32_t n) { words_[(n - 1) >> 5] |= 1u << ((n - 1) & 31); }
    void ClearBit(std::uint32_t n) { words_[(n - 1) >> 5] &= ~(1u << ((n - 1) & 31)); }

    std::uint32_t Count() const;
    bool IsEmpty() const;

    // Smallest set bit above n; false when there is none.
    bool FindNextSet(std::uint32_t& n) const;
    // Smallest clear bit above n and not above the size; false when none.
    bool FindNextClear(std::uint32_t& n) const;
    // Walks the set bits above n: n := each bit found, counter += 1; true as
    // soon as counter equals target. False when the bits run out (n is then
    // the last set bit passed, counter counts what was passed).
    bool FindNextNth(std::uint32_t& n, std::uint32_t& counter, std::uint32_t target) const;
    // Largest set bit below n (n may be size + 1); false when none.
    bool FindPrior(std::uint32_t& n) const;
    // Backward counterpart of FindNextNth.
    bool FindPriorNth(std::uint32_t& n, std::uint32_t& counter, std::uint32_t target) const;

    // Word-by-word combinations up to this bitmap's size (missing words of the
    // other bitmap count as 0).
    void And(const TKXDBBitmap& other);
    void Or(const TKXDBBitmap& other);
    void Not();
    void ClearAll();
    void SetAll();
    void Assign(const TKXDBBitmap& other);

private:
    void MaskTail();

    TKXDBBitmapWords words_;
    std::uint32_t size_ = 0;
};

// Numbered container: hands out the lowest free number 1..capacity to each
// registered object, optionally with a reader/writer lock per number.
// Registered objects belong to the container until removed: Clear (and the
// destructor) frees them; Remove and Release hand them back unfreed.
class TKXDBHandleObjects : public TKXDBBaseObject {
public:
    TKXDBHandleObjects(std::uint32_t capacity, bool withLocks);
    ~TKXDBHandleObjects() override;

    std::uint32_t Capacity() const { return capacity_; }
    bool WithLocks() const { return withLocks_; }
    // Number of registered objects.
    std::uint32_t Count() const;

    // Registers the object under the lowest free number and returns it.
    // Throws EKXDBHandleObjectsError "Handle objects container capacity (%s)
    // exceeded" when no number is free, and "Cannot lock new handle object
    // (%s)" when lock is set (container with locks) and the number's write lock
    // cannot be taken within 1 ms (the object is then not registered).
    std::uint32_t Add(TKXDBHandleObject* object, bool lock = false);
    // Frees the object's number (the object is not freed); with unlock, a
    // container with locks that is not clearing releases the number's write
    // lock. The object's number becomes 0. True when the number was in use.
    bool Remove(TKXDBHandleObject* object, bool unlock = false);
    // Frees a valid number and clears its slot without touching the object.
    void Release(TKXDBHandleObject* object);

    bool IsValidHandle(std::uint32_t n) const { return n >= 1 && n <= capacity_; }
    bool IsAllocated(std::uint32_t n) const;
    TKXDBHandleObject* GetObject(std::uint32_t n) const;
    // Advances n to the next used number after n; false (object null) at the
    // end. Start with n = 0.
    bool GetNext(std::uint32_t& n, TKXDBHandleObject*& object) const;

    // Takes the number's write lock (created on first use); only for
    // containers with locks and valid numbers.
    bool LockHandle(TKXDBHandleObject* object, std::uint32_t timeoutMs);
    void UnlockHandle(TKXDBHandleObject* object);

    // Frees every registered object (lowest number first).
    void Clear();

private:
    TKXDBReadWriteLock* LockFor(std::uint32_t n);
    void FreeNumber(std::uint32_t n);

    std::uint32_t capacity_;
    std::uint32_t growth_;
    bool withLocks_;
    bool clearing_ = false;
    std::unique_ptr<TKXDBBitmap> freeMap_;
    std::vector<TKXDBHandleObject*> objects_;  // index n - 1
    std::vector<std::unique_ptr<TKXDBReadWriteLock>> locks_;  // index n - 1
    TKXDBCriticalSection guard_;
};

// ---------------------------------------------------------------------------
// Sparse bitmap
// ---------------------------------------------------------------------------

// A node of the sparse bitmap: level 0 (root) to 3 (leaf), 256 bits each. At
// levels 0..2 bit c says that child c holds a set record; at level 3 bit r is
// record r of the leaf. A child of level 0 spans 16,777,216 records, of level
// 1 65,536, of level 2 256.
class TKXDBSparseBitmapNode {
public:
    TKXDBSparseBitmapNode(int level, bool freeEmptiedNodes);

    int Level() const { return level_; }
    const TKXDBBitmap& Bits() const { return bits_; }
    // Child c (1..256) or null.
    TKXDBSparseBitmapNode* Child(std::uint32_t c) const;
    // Number of nodes of this subtree, this one included (allocated nodes).
    std::uint32_t NodeCount() const;

private:
    friend class TKXDBSparseBitmap;
    using Local = std::uint64_t;  // record number within a node, 1..span

    Local Span() const;
    Local ChildSpan() const;
    TKXDBSparseBitmapNode* EnsureChild(std::uint32_t c);
    void ReleaseChild(std::uint32_t c);

    bool GetBit(Local r) const;
    void SetBit(Local r);
    bool ClearBit(Local r);  // true when the node is empty afterwards
    std::uint64_t Count() const;
    void Clear();
    bool FindNext(Local& r) const;
    bool FindPrior(Local& r) const;
    bool FindNextNth(Local& r, std::uint32_t& counter, std::uint32_t target, Local& last) const;
    bool FindPriorNth(Local& r, std::uint32_t& counter, std::uint32_t target, Local& last) const;
    bool Intersect(const TKXDBSparseBitmapNode* other, Local limit);
    bool Union(const TKXDBSparseBitmapNode* other, Local limit);
    bool Invert(Local limit);
    bool SetAll(Local limit);
    void Assign(const TKXDBSparseBitmapNode& other);

    // A child given up goes emptied to its thread's store of spare nodes
    // (up to a few hundred), from which the next child is taken: the small
    // sets of a filter are made and dropped for every statement, and their
    // nodes keep their bit words and child slots.
    struct Recycle {
        void operator()(TKXDBSparseBitmapNode* node) const noexcept;
    };
    using NodePtr = std::unique_ptr<TKXDBSparseBitmapNode, Recycle>;
    static NodePtr NewNode(int level, bool freeEmptiedNodes);

    int level_;
    bool freeEmptied_;
    TKXDBBitmap bits_;
    std::vector<NodePtr> children_;  // index c - 1
};

// Bitmap over record numbers 1..2^32 - 1 that allocates nodes only where bits
// are set. The size limits the searches and the set operations. With the
// free-emptied-nodes flag off, emptied nodes are kept for reuse.
class TKXDBSparseBitmap {
public:
    explicit TKXDBSparseBitmap(bool freeEmptiedNodes = true);

    std::uint32_t Size() const { return size_; }
    void SetSize(std::uint32_t size) { size_ = size; }

    bool GetBit(std::uint32_t n) const;
    // The 256 bits of records (n - 1) / 256 * 256 + 1 .. + 256 (bit 1 is the
    // first of them); null when none of them is set. For walks that test
    // many neighbouring records. Valid until the bitmap changes.
    const TKXDBBitmap* LeafBits(std::uint32_t n) const;
    void SetBit(std::uint32_t n);
    void ClearBit(std::uint32_t n);
    std::uint32_t Count() const;

    // The next set record number after n; false when none or n >= size.
    bool FindNext(std::uint32_t& n) const;
    // Walks the set bits after n, counting them, until counter equals target;
    // false when the bits run out (n is then the last set bit passed).
    bool FindNextNth(std::uint32_t& n, std::uint32_t& counter, std::uint32_t target) const;
    // The previous set record number before n; false when none or n <= 0.
    bool FindPrior(std::uint32_t& n) const;
    bool FindPriorNth(std::uint32_t& n, std::uint32_t& counter, std::uint32_t target) const;

    // Set operations over records 1..size; no bit above the size stays set.
    // Each returns whether any bit is set afterwards.
    bool Intersect(const TKXDBSparseBitmap& other);
    bool Union(const TKXDBSparseBitmap& other);
    bool Invert();
    void Clear();
    void SetAll();
    // Copies the other bitmap's size and bits.
    void Assign(const TKXDBSparseBitmap& other);

    const TKXDBSparseBitmapNode& Root() const { return root_; }

private:
    TKXDBSparseBitmapNode root_;
    std::uint32_t size_ = 0;
};

// The walks of a filtered index test one bit per entry they pass: the path
// is taken by shifts, one byte of n - 1 per level, without recursion (a set
// bit at levels 0..2 always has its child).
inline bool TKXDBSparseBitmap::GetBit(std::uint32_t n) const {
    if (n == 0) return false;
    const std::uint32_t i = n - 1;
    const TKXDBSparseBitmapNode* node = &root_;
    for (int shift = 24; shift > 0; shift -= 8) {
        const std::uint32_t c = ((i >> shift) & 0xFFu) + 1;
        if (!node->bits_.GetBit(c)) return false;
        node = node->children_[c - 1].get();
    }
    return node->bits_.GetBit((i & 0xFFu) + 1);
}

inline const TKXDBBitmap* TKXDBSparseBitmap::LeafBits(std::uint32_t n) const {
    if (n == 0) return nullptr;
    const std::uint32_t i = n - 1;
    const TKXDBSparseBitmapNode* node = &root_;
    for (int shift = 24; shift > 0; shift -= 8) {
        const std::uint32_t c = ((i >> shift) & 0xFFu) + 1;
        if (!node->bits_.GetBit(c)) return nullptr;
        node = node->children_[c - 1].get();
    }
    return &node->bits_;
}

}  // namespace kxdb
