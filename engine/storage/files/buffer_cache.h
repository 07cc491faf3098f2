#pragma once
// The buffer cache of the table files.
//
// A TKXDBBufferedFile caches fixed-size units of its file, the buffers
// (TKXDBBuffer): records of a data file, pages of an index file, blocks of a
// BLOB file. Buffer n lies at GetFirstBufferOffset() + (n - 1) x
// GetBufferSize(). The cache
// - reads several consecutive buffers in one physical read (read-ahead),
// - reuses the least recently used buffer that is neither pinned nor
//   modified, or grows its limit by GetGrowCount() when none can be reused,
// - keeps modified buffers until WriteDirtyBuffers writes them in runs of
//   consecutive numbers (write-behind),
// - asks the table's owner on every miss whether another session changed the
//   table, in which case the owner has emptied the cache and GetBuffer answers
//   false.
//
// The table files derive from TKXDBBufferedFile and supply the header, the
// cache parameters and the buffer class (TKXDBRecord, TKXDBPage, TKXDBBlock
// derive from TKXDBBuffer and add the unit's header and the encryption in
// LoadImage and SaveImage).
//
// A cache belongs to one table of one session, which is used by one thread at
// a time: it takes no lock of its own.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/containers.h"
#include "engine/base/sync.h"
#include "engine/storage/files/engine_file.h"

namespace kxdb {

class TKXDBBufferedFile;

// Direction of a read-ahead.
enum TKXDBReadDirection : std::uint8_t {
    rdNone = 0,
    rdForward = 1,   // toward higher buffer numbers
    rdBackward = 2,  // toward lower buffer numbers
};

// The reader a buffer is fetched for (the cursor implements it): how many
// units it will want next in a direction, and where the log lines of a
// verify or repair it runs go. Fetches without a reader pass null.
class TKXDBFileReader {
public:
    // base units or more; base when the reader has no better idea.
    virtual std::int32_t GetReadAheadCount(std::int32_t base, TKXDBReadDirection direction) = 0;
    virtual void LogMessage(const std::string& message) = 0;

protected:
    ~TKXDBFileReader() = default;
};

// What a buffered file needs to know of the table it belongs to. The table
// manager implements it.
class TKXDBBufferedFileOwner {
public:
    virtual ~TKXDBBufferedFileOwner() = default;

    // The table's name as errors show it, and its database's name.
    virtual std::string GetTableName() = 0;
    virtual std::string GetDatabaseName() = 0;
    // The table's session is remote (its files hold no buffers).
    virtual bool IsRemote() = 0;

    // The table is encrypted; the cipher is keyed by the table's password.
    virtual bool IsEncrypted() = 0;
    virtual void EncryptBuffer(void* buffer, std::size_t length) = 0;
    virtual void DecryptBuffer(void* buffer, std::size_t length) = 0;

    // State of the table.
    virtual bool IsExclusive() = 0;
    virtual bool IsReadOnly() = 0;
    virtual bool InTransaction() = 0;
    // A buffer or header of the table has been written since it was opened.
    virtual bool Written() = 0;
    virtual void SetWritten() = 0;

    // Settings of the session.
    virtual bool StrictChangeDetection() = 0;
    virtual bool ForceBufferFlush() = 0;

    // Takes the table's read lock for the cursor (nothing for a table open
    // exclusively). True when another session changed the table since this
    // session last looked: the headers have then been re-read and the caches
    // of the table's files cleared.
    virtual bool ReadLock(TKXDBFileReader* cursor) = 0;

    // Called before bytes [offset, offset + count) of the file are written
    // (count 0: the file is cut at offset), inside the file's access
    // section; the file's position is restored afterwards. The table keeps
    // its rollback journal here.
    virtual void BeforeFileWrite(TKXDBBufferedFile& /*file*/, std::int64_t /*offset*/, std::int32_t /*count*/) {}
    // Whether copies of what the file holds are worth keeping for the
    // table's rollback journal (RememberImage): a table that never keeps a
    // journal has no use for them.
    virtual bool KeepsKnownImages() { return true; }
    // The same for several writes announced at once (WriteDirtyBuffers
    // announces all its runs before the first): what they replace may be
    // saved together, with one flush of the journal.
    virtual void PrepareFileWrite(TKXDBBufferedFile& /*file*/, std::int64_t /*offset*/, std::int32_t /*count*/) {}
    // The same with the count bytes the write will put there: only what
    // they change needs saving. The write follows through
    // BeforeAnnouncedFileWrite with exactly these bytes.
    virtual void PrepareFileChange(TKXDBBufferedFile& file, std::int64_t offset, std::int32_t count,
                                   const std::uint8_t* /*newBytes*/) {
        PrepareFileWrite(file, offset, count);
    }
    // The file's changed units may go out together with the unchanged
    // bytes between them (TKXDBBufferedFile::kSpanBytes): nobody else
    // writes the file while this owner writes its units.
    virtual bool MayWriteSpans() { return false; }
    // PrepareFileChange for a write that puts units and the unchanged
    // bytes between them in one piece: currentBytes are the count bytes the
    // file holds there now (read just before, under the write lock), so
    // that nothing needs reading again to tell what changes.
    virtual void PrepareFileRewrite(TKXDBBufferedFile& file, std::int64_t offset, std::int32_t count,
                                    const std::uint8_t* newBytes, const std::uint8_t* /*currentBytes*/) {
        PrepareFileChange(file, offset, count, newBytes);
    }
    // Before the write of bytes announced by PrepareFileChange (the same
    // range, the same bytes).
    virtual void BeforeAnnouncedFileWrite(TKXDBBufferedFile& file, std::int64_t offset, std::int32_t count) {
        BeforeFileWrite(file, offset, count);
    }
};

// One cached unit of a buffered file.
class TKXDBBuffer : public TKXDBBaseObject {
public:
    // Binds the file and sizes the data area to the file's buffer data size.
    explicit TKXDBBuffer(TKXDBBufferedFile& file);
    // Binds the file with an empty data area and room for the file's buffer
    // data size: nothing is zeroed, as every growth of the area zeroes what
    // it adds.
    struct TEmptyData {};
    TKXDBBuffer(TKXDBBufferedFile& file, TEmptyData);
    ~TKXDBBuffer() override;

    // Copies the modified flag, the buffer number and as many data bytes as
    // both areas hold.
    virtual void Assign(const TKXDBBuffer& other);
    // Copies DataSize() bytes in and sets modified.
    virtual void SetData(const void* source);
    // Copies DataSize() bytes out.
    virtual void GetData(void* target) const;
    // Zeroes the data, clears modified, queued and skip-next-load. The
    // argument is used by index pages only.
    virtual void Initialize(std::int32_t argument);
    // Takes the unit's file image. A pinned or modified buffer, or one flagged
    // skip-next-load, keeps its data (the flag is cleared); otherwise
    // GetBufferDataSize() bytes are copied and modified is cleared. Encrypting
    // overrides may decipher the source in place.
    virtual void LoadImage(std::uint8_t* source);
    // Puts the unit's file image (GetBufferDataSize() bytes) into target;
    // clears queued and modified. Through BuildImage: the units override
    // that one.
    virtual void SaveImage(std::uint8_t* target);
    // Puts the unit's file image into target, flags untouched. Encrypting
    // overrides encipher in target.
    virtual void BuildImage(std::uint8_t* target);
    // Data areas equal (DataSize() bytes, compared bytewise).
    virtual bool IsSameAs(const TKXDBBuffer& other) const;
    virtual bool IsSameData(const void* bytes) const;

    void SetBufferNo(std::uint32_t number) {
        bufferNo_ = number;
        copyOf_ = 0;
    }
    // A copy of a cached unit (Assign) may be marked with its file's
    // ContentChanges() at the copy: while the count stands there, the copy
    // holds what the unit of that number holds in the cache, and a walk
    // that comes back to the unit need not copy it again. Every change of
    // the copy's data or flags forgets the mark.
    void MarkCopyAt(std::uint64_t changes) { copyOf_ = changes + 1; }
    bool IsCopyOf(std::uint32_t number, std::uint64_t changes) const {
        return copyOf_ == changes + 1 && bufferNo_ == number;
    }
    // Listed in its file's cache (neither new, nor dropped while pinned).
    bool InCache() const { return linked_; }
    // Resizes the data area when the size changes; the allocation only grows
    // and bytes beyond the old size read as zero.
    void SetDataSize(std::uint32_t size);
    void Pin() { ++pinCount_; }
    // Not below 0.
    void Unpin() {
        if (pinCount_ > 0) --pinCount_;
    }

    TKXDBBufferedFile& File() const { return file_; }
    bool Modified() const { return modified_; }
    // Setting modified on a cached buffer counts as a change of the file's
    // content (TKXDBBufferedFile::ContentChanges).
    inline void SetModified(bool value);
    bool Queued() const { return queued_; }
    bool SkipNextLoad() const { return skipNextLoad_; }
    std::uint16_t PinCount() const { return pinCount_; }
    bool Pinned() const { return pinCount_ > 0; }
    std::uint32_t BufferNo() const { return bufferNo_; }
    std::uint8_t* Data() { return data_.get(); }
    const std::uint8_t* Data() const { return data_.get(); }
    std::uint32_t DataCapacity() const { return capacity_; }
    std::uint32_t DataSize() const { return dataSize_; }

protected:
    void SetQueued(bool value) {
        if (queued_ == value) return;
        queued_ = value;
        NoteStateChanged();
    }
    void SetSkipNextLoad(bool value) { skipNextLoad_ = value; }
    // Grows the allocation to at least size bytes (new bytes zero).
    void EnsureCapacity(std::uint32_t size);
    // SetDataSize for a caller that writes all size bytes right after: the
    // bytes the area gains are not zeroed first.
    void SetDataSizeForOverwrite(std::uint32_t size);
    // Initialize without zeroing the data: clears modified, queued and
    // skip-next-load.
    void ResetState();

private:
    friend class TKXDBBufferedFile;

    // Tells the file that modified or queued changed (see the file's clean
    // index).
    void NoteStateChanged();

    TKXDBBufferedFile& file_;
    bool modified_ = false;
    bool queued_ = false;
    bool skipNextLoad_ = false;
    std::uint16_t pinCount_ = 0;
    std::uint32_t bufferNo_ = 0;
    std::unique_ptr<std::uint8_t[]> data_;
    std::uint32_t capacity_ = 0;
    std::uint32_t dataSize_ = 0;
    // MarkCopyAt's count + 1; 0: not a marked copy.
    std::uint64_t copyOf_ = 0;
    // Recency list: next points toward the least recently used end.
    TKXDBBuffer* next_ = nullptr;
    TKXDBBuffer* prev_ = nullptr;
    // In the file's cache (linked into the recency list), the time of the
    // last link (larger: more recently used), and whether the buffer is
    // listed in the file's clean index.
    bool linked_ = false;
    bool inClean_ = false;
    // The file's clean list (see there): next toward the least recently used
    // end.
    TKXDBBuffer* cleanNext_ = nullptr;
    TKXDBBuffer* cleanPrev_ = nullptr;
    // Standing in the file's write list (possibly no longer queued, when
    // Initialize cleared the flag).
    bool listed_ = false;
    // Dropped from the cache while a user still held it pinned: it lives on
    // until released, but is never found, listed or written again.
    bool detached_ = false;
    std::uint64_t stamp_ = 0;
};

// An engine file with a cache of fixed-size buffers.
//
// A derived file whose buffers or Close need the derived part should call
// Close() in its own destructor: this destructor only runs the cache's close.
class TKXDBBufferedFile : public TKXDBEngineFile {
public:
    // A run of consecutive units is written in pieces of at most this many
    // bytes (at least one unit each), through one area of that size.
    static constexpr std::size_t kWriteAreaBytes = 512 * 1024;
    // A read area up to this size is kept for the next read.
    static constexpr std::size_t kKeptAreaBytes = 256 * 1024;
    // Runs of changed units in rising order that lie at most kSpanGapBytes
    // apart are written together with the unchanged bytes between them, up
    // to kSpanBytes in one write: the system's cost of a write hardly
    // depends on its length, and a commit of scattered rows would otherwise
    // write each row on its own. The bytes between are read just before
    // and put back as they are (the table's write lock keeps everybody
    // else from changing them meanwhile).
    static constexpr std::size_t kSpanBytes = 256 * 1024;
    static constexpr std::size_t kSpanGapBytes = 32 * 1024;
    // Only where the owner allows it (MayWriteSpans); on unless switched
    // off (tests compare it with the write of each run on its own).
    static void SetSpanWrites(bool on);
    static bool SpanWrites();

    // owner may be null (then: not encrypted, not in a transaction, default
    // session settings, no read lock to take).
    explicit TKXDBBufferedFile(TKXDBBufferedFileOwner* owner, TKXDBEngineManager& manager = GetEngineManager());
    // Closes the file (dropping the cache).
    ~TKXDBBufferedFile() override;

    // The table's name when there is an owner, else the file name.
    std::string GetFileName() override;
    // Opens only when not yet open.
    void Open() override;
    // When open: ClearBuffers, then the engine file's close.
    void Close() override;
    void CreateNew() override;
    // Tells the owner first (BeforeFileWrite), then writes.
    void WriteBuffer(const void* source, std::int32_t count) override;
    // The same at offset: the position is known without asking the file.
    void WriteAt(std::int64_t offset, const void* source, std::int32_t count) override;
    // From the images kept of this handle's recent small writes and
    // single-unit reads (see RememberImage).
    bool CopyKnownImage(std::int64_t offset, void* target, std::int32_t count) override;
    const std::uint8_t* KnownImage(std::int64_t offset, std::int32_t count) override;
    // Tells the owner of every run WriteDirtyBuffers would write now, and of
    // the header (HeaderImageSize() bytes at 0) when header is set, before
    // any of them is written (PrepareFileWrite): a write-out of several files
    // can have all it replaces saved at once. The runs' images are made here
    // (up to kStagedAreaBytes) and announced with them (PrepareFileChange);
    // the next WriteDirtyBuffers writes exactly those images when the cache
    // has not changed in between (no buffer fetched, released, dropped or
    // written), else it makes them again and announces each write plainly.
    void AnnounceWriteOut(bool header);
    // Writes the bytes at offset unless the file holds these bytes there
    // already (a file emptied in place whose descriptors stay the same).
    void WriteAtUnlessHeld(std::int64_t offset, const void* source, std::int32_t count);
    static constexpr std::size_t kStagedAreaBytes = 1024 * 1024;
    // Bytes of the header that WriteHeader writes at offset 0 (0: none).
    virtual std::int32_t HeaderImageSize() { return 0; }

    // --- virtual slots supplied by the table files ---

    // A new buffer of the file's kind.
    virtual std::unique_ptr<TKXDBBuffer> CreateBuffer();
    // Raises the file's corruption error.
    [[noreturn]] virtual void RaiseCorrupt();
    // Raises 9479 before a buffer is appended to a file that is full.
    virtual void CheckCanGrow() = 0;
    // The header counts one more unit and is flagged changed.
    virtual void IncBufferCount() = 0;
    virtual std::int32_t GetMaxBufferCount() = 0;
    virtual std::int32_t GetReserveCount() = 0;
    // The units' BuildImage puts every byte of a unit's image (GetBufferSize
    // bytes), also when the data area is smaller: the area they are built
    // into needs no zeroing first.
    virtual bool BuildsWholeImages() { return false; }
    // Bytes of one unit in the file, and bytes of its data area.
    virtual std::uint32_t GetBufferSize() = 0;
    virtual std::uint32_t GetBufferDataSize() = 0;
    virtual std::int64_t GetFirstBufferOffset() = 0;
    // Units in the file as its header counts them.
    virtual std::uint32_t GetBufferCount() = 0;
    virtual std::uint32_t GetChangeCount() = 0;
    // Buffers at the head of the recency list checked before the binary search.
    virtual std::int32_t GetRecentCheckCount() = 0;
    // Buffers the cache's limit grows by when no buffer can be reused.
    virtual std::int32_t GetGrowCount() = 0;
    // Buffers read at once for the cursor in the direction (1 here).
    virtual std::int32_t GetReadAheadCount(TKXDBFileReader* cursor, TKXDBReadDirection direction);
    // Sets the cache's limit to GetMaxBufferCount(), then the reserve count to
    // GetReserveCount(). The table files call it after opening and creating.
    virtual void ResetCache();
    virtual void ReadHeader() = 0;
    virtual bool WriteHeader(bool force) = 0;
    virtual void FlagHeaderChanged() = 0;
    // Ends the file behind its header area (flushed when ForceBufferFlush is
    // on) and records that the table was written.
    virtual void Truncate();
    virtual void VerifyHeader() = 0;
    virtual bool RepairHeader(TKXDBFileReader* cursor, bool verifyOnly) = 0;
    virtual bool HeaderChanged() = 0;

    // --- the cache ---

    // Delivers buffer n pinned. n = GetBufferCount() + 1 appends a zeroed
    // buffer without reading. False (and no buffer) when another session
    // changed the table: the caller starts its step again.
    bool GetBuffer(TKXDBFileReader* cursor, std::int32_t initArgument, std::uint32_t n, bool readAhead,
                   TKXDBReadDirection direction, TKXDBBuffer*& buffer);
    // For a walk that knows the units it needs next: those of units that
    // are neither cached nor behind the file's end are read in one batch and
    // cached (clean, most recently used), as far as the cache has room or
    // clean buffers to reuse; it never grows for them, and an exclusive file
    // reads nothing ahead (its cache writes to make room). Units that cannot
    // be read are left to the fetch that needs them. Returns how many were
    // cached, or -1 (nothing read) when the check before the read found the
    // table changed by another session: the caller starts its step again,
    // as after a GetBuffer that answers false.
    int PrefetchUnits(TKXDBFileReader* cursor, std::int32_t initArgument, const std::vector<std::uint32_t>& units);
    // Unpins; a modified buffer that is not yet queued joins the write list.
    void ReleaseBuffer(TKXDBBuffer* buffer);
    // Writes the queued buffers in runs of consecutive numbers; true when
    // anything was written.
    bool WriteDirtyBuffers();
    // Frees every cached buffer; changes not yet written are dropped.
    void ClearBuffers();
    // Frees reusable buffers down to GetMaxBufferCount(), then sets the limit
    // to the larger of the buffers cached and GetMaxBufferCount().
    void TrimBuffers();
    std::int64_t GetDataEndOffset();

    TKXDBBufferedFileOwner* Owner() const { return owner_; }
    bool NoReuseWhenExclusive() const { return noReuseWhenExclusive_; }
    void SetNoReuseWhenExclusive(bool value) { noReuseWhenExclusive_ = value; }

    // Inspection of the cache state.
    int CachedBufferCount() const { return static_cast<int>(cached_.size()); }
    // Units cached by PrefetchUnits since the file was opened.
    std::int64_t PrefetchedUnitCount() const { return prefetchedUnits_; }
    // Reads from the file the cache made for its misses and prefetches
    // since the file was opened (a batch of PrefetchUnits counts a read per
    // unit): what cached work cost in file reads.
    std::int64_t PhysicalReadCount() const { return physicalReads_; }
    // The cache's current limit in buffers.
    int CacheLimit() const { return sortedCapacity_; }
    int WriteListCount() const { return static_cast<int>(writeList_.size()); }
    std::int32_t ReserveCount() const { return reserveCount_; }
    // The cached buffer with that number; none when it is not cached. Does
    // not change the recency order.
    TKXDBBuffer* FindCachedBuffer(std::uint32_t n) const;
    // Grows at every change of what the file's units hold as this handle
    // sees them: a cached unit set modified, a write through the handle
    // (also a write-out of the cache, a cut, a rollback), the cache dropped
    // (another session changed the table). A copy of a unit taken from the
    // cache or the file stays current while the count stays the same.
    std::uint64_t ContentChanges() const { return contentChanges_; }
    // Buffer numbers from the most to the least recently used.
    std::vector<std::uint32_t> RecencyOrder() const;

protected:
    // The owner's state, with the defaults of an ownerless file.
    bool OwnerInTransaction() const { return owner_ && owner_->InTransaction(); }
    bool OwnerWritten() const { return owner_ && owner_->Written(); }
    bool OwnerForceBufferFlush() const { return owner_ && owner_->ForceBufferFlush(); }
    void MarkWritten() {
        if (owner_) owner_->SetWritten();
    }

    // Offset of buffer n in the file.
    std::int64_t BufferOffset(std::uint32_t n) {
        return GetFirstBufferOffset() + static_cast<std::int64_t>(n - 1) * GetBufferSize();
    }
    // The usual cache limit: bufferBytes / dataSize buffers, at most
    // bufferCount, at least 1; bufferCount alone when dataSize is 0.
    static std::int32_t ComputeMaxBufferCount(std::int32_t bufferBytes, std::int32_t bufferCount,
                                              std::uint32_t dataSize);

    // Keeps a copy of count bytes that the file holds at offset right now
    // (read or written through this handle just before), so that the
    // table's rollback journal takes the old image of a unit or header
    // without reading it again. The copies are valid exactly as long as the
    // clean cached buffers are: every write through this handle replaces
    // what it overlaps, and ClearBuffers (another session changed the table,
    // the caches are dropped, the file is cut or closed) forgets them all.
    // At most kKnownImageBytes are kept, the oldest go first.
    void RememberImage(std::int64_t offset, const void* bytes, std::int32_t count);
    static constexpr std::size_t kKnownImageBytes = 128 * 1024;

    // Writes count bytes at offset without telling the owner: the owner
    // saved what they replace already (a write it makes while it is told of
    // another write). The position and the kept images stay in step.
    void WriteSaved(std::int64_t offset, const void* source, std::int32_t count);

    // Writes count file images of new units (count x GetBufferSize()
    // bytes) as units first, first + 1, ... straight to the file, without a
    // cache slot (the owner is told as for any write); the header's count
    // is the caller's. Raises when one of them, or a unit after them, is
    // cached: the cache would hide what was written.
    // REQUIRES: first == GetBufferCount() + 1; not in a transaction.
    void WriteNewUnits(std::uint32_t first, const std::uint8_t* images, std::uint32_t count);

private:
    // Adds a buffer under its number (a number cached already is corrupt)
    // and links it at the head of the recency list.
    void InsertCached(std::unique_ptr<TKXDBBuffer> buffer);
    // Takes a cached buffer out of the cache (absent: corrupt) and out of the
    // recency list and the write list.
    std::unique_ptr<TKXDBBuffer> ExtractCached(TKXDBBuffer* buffer);

    void LinkAtHead(TKXDBBuffer* buffer);
    void Unlink(TKXDBBuffer* buffer);
    void MoveToHead(TKXDBBuffer* buffer);
    // Lists or unlists the buffer in the clean index after a change of its
    // flags or of its place in the cache.
    void UpdateClean(TKXDBBuffer* buffer);
    friend class TKXDBBuffer;

    // A buffer for number m: a new one while the cache is below its limit,
    // else a reused or a new one (ReuseOrGrow). Not yet in the sorted list.
    std::unique_ptr<TKXDBBuffer> AllocateBuffer(std::int32_t initArgument, std::uint32_t m);
    std::unique_ptr<TKXDBBuffer> NewBuffer(std::int32_t initArgument, std::uint32_t m);
    std::unique_ptr<TKXDBBuffer> ReuseOrGrow(std::int32_t initArgument, std::uint32_t m);
    TKXDBBuffer* FindReusableBuffer() const;
    // A shared file reuses a clean buffer only while the reserve of clean
    // buffers beside the write list stays.
    bool SharedMayReuse() const;
    // The candidate taken out of the cache, made ready for unit m.
    std::unique_ptr<TKXDBBuffer> Reuse(TKXDBBuffer* candidate, std::int32_t initArgument, std::uint32_t m);
    bool FreeLRUBuffer();
    // True when the cache may write its modified buffers to make room.
    bool MayWriteToMakeRoom() const;

    void ReadBuffers(std::int32_t initArgument, std::uint32_t n, TKXDBReadDirection direction, std::uint32_t count,
                     TKXDBBuffer*& result);
    // Writes the buffers [first, last) of a run of consecutive numbers with
    // one physical write, their images put together in area.
    // With staged the images are in area already (announced with them).
    void WritePiece(TKXDBBuffer* const* first, TKXDBBuffer* const* last, std::uint8_t* area, bool staged = false);
    // Writes the runs of buffers [first, last) (rising numbers, not all
    // consecutive) with the file's bytes between them in one physical
    // write; staged: their images, one unit each, made by AnnounceWriteOut.
    // False (nothing changed, nothing written) when the bytes between could
    // not all be read: the runs are then written one by one.
    bool WriteSpan(TKXDBBuffer* const* first, TKXDBBuffer* const* last, const std::uint8_t* staged);
    // The buffers WriteDirtyBuffers would write now, in its order.
    std::vector<TKXDBBuffer*> PlannedWrites() const;
    void DropStaged() { stagedValid_ = false; }
    // WriteBuffer's work at position, inside the caller's access section.
    void WriteOwnedAt(std::int64_t position, const void* source, std::int32_t count);
    void ClearWriteList();
    // Drops the kept images overlapping [from, to).
    void ForgetImages(std::int64_t from, std::int64_t to);
    // When an image of exactly [offset, offset + count) is kept (a unit
    // written or read again), its bytes are replaced in place and it counts
    // as the most recent one; false (nothing changed) otherwise.
    bool ReplaceImage(std::int64_t offset, const void* bytes, std::int32_t count);
    void PruneImageQueue();

    TKXDBBufferedFileOwner* owner_;
    std::uint64_t contentChanges_ = 0;
    // Images of the file's bytes as kept by RememberImage, by offset; they
    // do not overlap. Order: the larger, the more recently kept.
    struct TKnownImage {
        std::vector<std::uint8_t> Bytes;
        std::uint64_t Order = 0;
    };
    std::map<std::int64_t, TKnownImage> knownImages_;
    std::size_t knownImageBytes_ = 0;
    std::uint64_t knownImageOrder_ = 0;
    // (order, offset) of every image kept, oldest first; an entry whose
    // image has gone or was replaced since is skipped.
    std::deque<std::pair<std::uint64_t, std::int64_t>> knownImageQueue_;
    // Areas of images forgotten, for the next ones kept (a unit's image is
    // forgotten and kept again on every write of it).
    std::vector<std::vector<std::uint8_t>> spareImages_;
    static constexpr std::size_t kSpareImages = 16;
    void KeepSpareImage(std::vector<std::uint8_t>& bytes);
    // Read window of the physical read in progress (length 0 when none).
    // The area itself is kept between reads while it is small
    // (kKeptAreaBytes), so that a miss does not allocate.
    std::unique_ptr<std::uint8_t[]> readArea_;
    std::size_t readAreaCapacity_ = 0;
    std::int64_t prefetchedUnits_ = 0;
    std::int64_t physicalReads_ = 0;
    std::uint32_t readAheadLength_ = 0;
    std::int64_t readAheadStart_ = 0;
    TKXDBBuffer* head_ = nullptr;  // most recently used
    TKXDBBuffer* tail_ = nullptr;  // least recently used
    // The clean list: the cached buffers that are neither modified nor
    // queued, linked in the recency list's order. Looking for a buffer to
    // reuse walks it from its least recently used end instead of the whole
    // recency list: inside a transaction every changed unit stays cached, and
    // walking past all of them on every miss made a transaction's cost grow
    // with the square of its changes. The buffer chosen is the same one.
    // A use moves a buffer to both heads at once; a buffer that becomes clean
    // in its place goes behind the nearest clean buffer before it in the
    // recency list. A write-out makes many buffers clean at once: it places
    // them after it is done, the most recent first (by stamp), so that no
    // search passes the others.
    TKXDBBuffer* cleanHead_ = nullptr;
    TKXDBBuffer* cleanTail_ = nullptr;
    std::uint64_t nextStamp_ = 0;
    int deferClean_ = 0;
    std::vector<TKXDBBuffer*> pendingClean_;
    void PlaceClean(TKXDBBuffer* buffer);
    void RemoveClean(TKXDBBuffer* buffer);
    void PlacePendingClean();
    // The node of the last buffer that left the cache, for the next one that
    // enters it (no allocation per reuse).
    std::unordered_map<std::uint32_t, std::unique_ptr<TKXDBBuffer>>::node_type spareNode_;
    // Every cached buffer by number; sortedCapacity_ is the limit. The set of
    // cached numbers answers the ordered questions (the nearest cached
    // number above or below a unit) that the forward read-ahead asks.
    std::unordered_map<std::uint32_t, std::unique_ptr<TKXDBBuffer>> cached_;
    // In front of the map: each unit found lately in the slot of its number
    // (cleared when the unit leaves the cache), so that the pages a descent
    // passes through again and again are found without hashing.
    mutable std::array<TKXDBBuffer*, 64> recentlyFound_{};
    // Buffers dropped by ClearBuffers while pinned; freed once released.
    std::vector<std::unique_ptr<TKXDBBuffer>> detached_;
    void FreeReleasedDetached();
    // A few small buffers ClearBuffers let go of (unpinned), taken again by
    // NewBuffer while the units keep the sizes they were made for: a file
    // emptied and filled again for every statement (a result table made
    // anew in place) makes and frees none. A closed file keeps none.
    std::vector<std::unique_ptr<TKXDBBuffer>> spareBuffers_;
    std::uint32_t spareUnitSize_ = 0;
    std::uint32_t spareDataSize_ = 0;
    static constexpr std::size_t kSpareBufferCount = 4;
    static constexpr std::uint32_t kSpareBufferBytes = 16 * 1024;
    // Off while the file closes or goes: its buffers are freed then.
    bool keepSpareBuffers_ = true;
    // Keeps the unpinned buffer, out of every list, as a spare.
    void KeepSpareBuffer(std::unique_ptr<TKXDBBuffer> buffer);
    // Its emptied nodes stay for the numbers cached next: a file whose cache
    // is emptied again and again (a result table made anew for every
    // statement) sets and clears the same few bits. Once numbers beyond
    // kKeptNumberSpan were cached, emptying the cache frees the nodes.
    TKXDBSparseBitmap cachedNumbers_{false};
    static constexpr std::uint32_t kKeptNumberSpan = 65536;
    std::uint32_t highestCachedNumber_ = 0;
    int sortedCapacity_ = 0;
    // Modified buffers released by their users, in order of release.
    std::vector<TKXDBBuffer*> writeList_;
    int writeCapacity_ = 0;
    std::int32_t reserveCount_ = 0;
    bool noReuseWhenExclusive_ = false;
    // Images made by AnnounceWriteOut for the buffers staged_ (in write
    // order, one unit each); valid while stagedValid_.
    std::unique_ptr<std::uint8_t[]> stagedArea_;
    std::size_t stagedCapacity_ = 0;
    std::vector<TKXDBBuffer*> staged_;
    bool stagedValid_ = false;
    // The write in progress is one announced with its bytes.
    bool announcedWrite_ = false;
    // A span's new bytes and, behind them, the bytes the file held there.
    std::unique_ptr<std::uint8_t[]> spanArea_;
};

inline void TKXDBBuffer::SetModified(bool value) {
    copyOf_ = 0;
    if (value && linked_) ++file_.contentChanges_;
    if (modified_ == value) return;
    modified_ = value;
    NoteStateChanged();
}

}  // namespace kxdb
