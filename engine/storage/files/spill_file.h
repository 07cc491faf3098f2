#pragma once
// A file that stays in memory while it is small and moves to the disk, under
// its own name, once it grows past the memory the process gives such files.
//
// The session's own result tables live in these files: a one-row result is
// made, read and dropped without a single file of the system, and a large
// one ends where it always lay, in the private folder. The object belongs to
// the disk registry from its creation until it is deleted, also while no
// handle is open on it, in memory or on disk.
//
// The move makes the disk file only under a name that is free there; when
// the disk refuses it (name taken, disk full), the data stay in memory past
// the limit rather than being lost.
//
// Handles keep their own positions as on the other files; the data are read
// and written through one handle of the inner file, in memory or on disk.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/files/file.h"

namespace kxdb {

// A vector's allocator whose growth leaves the new elements uninitialised
// (for byte areas whose every byte is written, or known as zero, before it
// is read).
template <typename T>
struct TKXDBUninitializedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = TKXDBUninitializedAllocator<U>;
    };
    TKXDBUninitializedAllocator() = default;
    template <typename U>
    TKXDBUninitializedAllocator(const TKXDBUninitializedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// The bytes all spill files of the process may keep in memory together
// (64 MB unless set); a file whose growth would pass it moves to the disk.
// Answers the limit before. For tests that force the move.
std::int64_t SetSpillFileMemoryLimit(std::int64_t bytes);
// The bytes the spill files keep in memory now.
std::int64_t SpillFileMemoryInUse();
// The spill files keep no more in memory than the limit allows.
bool SpillFilesWithinMemoryLimit();

class TKXDBSpillFile final : public TKXDBFile {
public:
    TKXDBSpillFile(TKXDBEngineManager& manager, const std::string& name);
    ~TKXDBSpillFile() override;

    std::int64_t GetFileSize() override;
    std::int32_t CreateFile() override;
    std::int32_t OpenFile() override;
    bool CloseFile(std::int32_t handle) override;
    std::int32_t RenameFile(const std::string& newName) override;
    std::int32_t DeleteFile() override;
    std::int32_t ReadFile(std::int32_t handle, void* buffer, std::int32_t count) override;
    bool ReadFileAtMany(std::int32_t handle, TOSReadRequest* requests, std::size_t count) override;
    std::int32_t WriteFile(std::int32_t handle, const void* buffer, std::int32_t count) override;
    bool FlushFile() override;
    std::int64_t SeekFile(std::int32_t handle, int origin, std::int64_t offset) override;
    bool LockRegion(std::int64_t length, std::int64_t offset) override;
    bool UnlockRegion(std::int64_t length, std::int64_t offset) override;
    // Callers treat it as a memory file: nothing reaches its system handle
    // from outside, wherever its data are.
    bool IsMemoryFile() const override { return true; }
    // The registry keeps the object from its creation until it is deleted,
    // wherever its data are: the names of these files are looked up there
    // alone, never on the disk.
    bool StaysRegistered() const override { return true; }
    // True while the data are in memory.
    bool KeepsDataInMemory() const override;

    // True once the data moved to the disk.
    bool OnDisk() const { return disk_ != nullptr; }

private:
    // Moves the data to a disk file of the same name; false (data still in
    // memory) when the disk refused them.
    bool MoveToDisk();
    // Adjusts the process's memory count to the bytes held.
    void AccountMemory();
    std::int64_t Size() { return disk_ ? disk_->GetFileSize() : static_cast<std::int64_t>(memory_.size()); }

    // Growth of the bytes in memory leaves the bytes it adds as they are:
    // a gap before a write is kept as a hole (see holes_) instead of being
    // zeroed, and written bytes are copied in once.
    using TBytes = std::vector<std::uint8_t, TKXDBUninitializedAllocator<std::uint8_t>>;
    // Holes from here up to there read as zeros, whatever memory_ holds there.
    void AddHole(std::int64_t from, std::int64_t to);
    void CutHoles(std::int64_t from, std::int64_t to);
    void ZeroHoles(std::uint8_t* bytes, std::int64_t from, std::int64_t to) const;
    void FreeMemory();
    // Large areas of files that gave them back (grown or emptied) wait for
    // the next file's growth in a process-wide store: a result of some
    // megabytes made statement after statement reuses memory the process
    // already touched, instead of the system handing out (and faulting in)
    // fresh pages every time. The store holds few areas and a bounded sum;
    // its bytes belong to no file, so they count for no file's limit.
    // An empty area of at least the bytes asked for, from the store where
    // it has one, else newly reserved (may throw std::bad_alloc).
    static TBytes TakeArea(std::size_t bytes);
    // The area's memory goes to the store or back to the system; area is
    // left empty without memory.
    static void GiveBackArea(TBytes& area);

    // The data while in memory: exactly the file's bytes (a small file
    // holds no more than it has), where no hole lies over them.
    TBytes memory_;
    // Ranges never written (a gap a write left behind it): few, apart.
    std::vector<std::pair<std::int64_t, std::int64_t>> holes_;
    std::unique_ptr<TKXDBPhysicalFile> disk_;
    std::int32_t diskHandle_ = 0;
    std::int64_t accounted_ = 0;
    bool diskRefused_ = false;
};

}  // namespace kxdb
