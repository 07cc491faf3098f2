#include "engine/storage/files/table_journal.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/base/checksum.h"
#include "engine/base/errors.h"
#include "engine/base/os_services.h"
#include "engine/storage/files/record_format.h"

namespace kxdb {

namespace {

constexpr char kMagic[8] = {'K', 'X', 'D', 'B', 'J', 'N', 'L', '1'};
constexpr std::uint32_t kVersion = 1;
// A journal whose write-out belongs to a commit over several tables.
constexpr std::uint32_t kVersionSuper = 2;
constexpr char kSuperMagic[8] = {'K', 'X', 'D', 'B', 'S', 'J', 'N', '1'};
// Images of a cut are saved in pieces of at most this many bytes.
constexpr std::int64_t kMaxPiece = 1 << 20;

void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put64(std::uint8_t* p, std::int64_t v) {
    const auto u = static_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}
std::uint32_t Get32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
std::int64_t Get64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return static_cast<std::int64_t>(v);
}

std::uint32_t Crc(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length) {
    return Crc32(crc, bytes, length);
}

std::uint32_t NewNonce() {
    static std::atomic<std::uint32_t> counter{0};
    static const std::uint32_t base = [] {
        std::random_device device;
        return static_cast<std::uint32_t>(device()) ^
               static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }();
    std::uint32_t nonce = base + 0x9E3779B9u * ++counter;
    return nonce == 0 ? 1 : nonce;
}

// Bigger pieces of gathered images are written out at once (unflushed).
constexpr std::size_t kMaxPending = 8u << 20;
// A journal that grew beyond this is cut back to nothing when its write-out
// ends (instead of only zeroing its header), so that it does not keep the
// room it took.
constexpr std::int64_t kKeepLimit = 1 << 20;
// The gathering buffer keeps at most this much room between write-outs.
constexpr std::size_t kRetain = 256u << 10;

// Reads count bytes at offset (fewer at the end of the file) without moving
// the file's shared position: one system call for a disk file, none when
// the file knows them.
std::int32_t ReadImage(TKXDBEngineFile& file, std::int64_t offset, void* target, std::int32_t count) {
    // The table files know the bytes of their recent writes and reads.
    if (file.CopyKnownImage(offset, target, count)) return count;
    TKXDBFile* shared = file.SharedFile();
    if (shared == nullptr || shared->IsMemoryFile()) return file.ReadAt(offset, target, count, true);
    TKXDBFileAccessGuard access(file);
    const std::int64_t got =
        OSReadFileAt(static_cast<TKXDBPhysicalFile*>(shared)->OSHandle(), offset, target, count);
    if (got < 0) {
        RecordFileOSError();
        RaiseError(KXDB_READERR, {.Table = file.GetFileName()});
    }
    return static_cast<std::int32_t>(got);
}

// The file's size without moving its shared position.
std::int64_t SizeOf(TKXDBEngineFile& file) {
    TKXDBFile* shared = file.SharedFile();
    if (shared == nullptr || shared->IsMemoryFile()) return file.GetSize();
    TKXDBFileAccessGuard access(file);
    const std::int64_t size = OSFileSize(static_cast<TKXDBPhysicalFile*>(shared)->OSHandle());
    if (size < 0) {
        RecordFileOSError();
        RaiseError(KXDB_READERR, {.Table = file.GetFileName()});
    }
    return size;
}

// The journal's header as read; false when it is empty, torn or not ours.
struct JournalHeader {
    std::int64_t OldSizes[TKXDBTableJournal::FileCount] = {-1, -1, -1};
    std::uint32_t Nonce = 0;
    // Where the records begin.
    std::int64_t Size = KXDB_JOURNAL_HEADER_SIZE;
    // The super journal of a commit over several tables (its name in the
    // journal's folder); empty for a write-out of this table alone.
    std::string Super;
};

bool ReadJournalHeader(TKXDBEngineFile& journal, std::uint32_t identity, JournalHeader& header) {
    std::uint8_t h[KXDB_JOURNAL_HEADER_SIZE];
    if (ReadImage(journal, 0, h, KXDB_JOURNAL_HEADER_SIZE) != KXDB_JOURNAL_HEADER_SIZE) return false;
    if (std::memcmp(h, kMagic, sizeof kMagic) != 0) return false;
    const std::uint32_t version = Get32(h + 8);
    const std::uint32_t size = Get32(h + 12);
    std::uint32_t crc = Crc(0, h, 60);
    std::string super;
    if (version == kVersion) {
        if (size != static_cast<std::uint32_t>(KXDB_JOURNAL_HEADER_SIZE)) return false;
    } else if (version == kVersionSuper) {
        // The name of the super journal follows: its length (u32), then
        // the characters, covered by the header's checksum.
        if (size < static_cast<std::uint32_t>(KXDB_JOURNAL_HEADER_SIZE) + 5 ||
            size > static_cast<std::uint32_t>(KXDB_JOURNAL_HEADER_SIZE) + 4 + KXDB_SUPER_JOURNAL_NAME_MAX)
            return false;
        std::uint8_t extension[4 + KXDB_SUPER_JOURNAL_NAME_MAX];
        const std::int32_t length = static_cast<std::int32_t>(size) - KXDB_JOURNAL_HEADER_SIZE;
        if (ReadImage(journal, KXDB_JOURNAL_HEADER_SIZE, extension, length) != length) return false;
        if (Get32(extension) != static_cast<std::uint32_t>(length - 4)) return false;
        crc = Crc(crc, extension, static_cast<std::size_t>(length));
        super.assign(reinterpret_cast<const char*>(extension + 4), static_cast<std::size_t>(length - 4));
        if (super.find_first_of("\\/") != std::string::npos || super.find('\0') != std::string::npos) return false;
    } else {
        return false;
    }
    if (Get32(h + 60) != crc) return false;
    if (Get32(h + 52) != identity) return false;
    for (int i = 0; i < TKXDBTableJournal::FileCount; ++i) header.OldSizes[i] = Get64(h + 28 + 8 * i);
    header.Nonce = Get32(h + 56);
    header.Size = size;
    header.Super = std::move(super);
    return true;
}

// The folder part of a file name (with its separator).
std::string FolderOf(const std::string& fileName) {
    const std::size_t slash = fileName.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

// The file part of a file name.
std::string FilePartOf(const std::string& fileName) {
    const std::size_t slash = fileName.find_last_of("\\/");
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

// A write-out that belongs to a commit over several tables is undone only
// while that commit's super journal exists: its deletion committed all of
// them.
bool SuperJournalGone(TKXDBEngineManager& manager, const std::string& journalName, const JournalHeader& header) {
    return !header.Super.empty() && !manager.FileExists(FolderOf(journalName) + header.Super, false);
}

// Writes the images of the journal's sound records (up to limit) back and
// cuts the files to their old sizes; the files are flushed. A file given as
// null is left. The data file's change counter goes back last, after every
// other image and the cuts (invariant 8).
void ApplyJournal(TKXDBEngineFile& journal, const JournalHeader& header,
                  TKXDBEngineFile* const files[TKXDBTableJournal::FileCount], std::int64_t limit) {
    const std::int64_t size = std::min(limit, journal.GetSize());
    std::int64_t at = header.Size;
    std::vector<std::uint8_t> image;
    // The counter's old bytes, held back (each byte is saved at most once).
    constexpr std::int64_t kCounterEnd = KXDB_DATA_CHANGE_COUNT_OFFSET + KXDB_DATA_CHANGE_COUNT_SIZE;
    std::uint8_t counter[KXDB_DATA_CHANGE_COUNT_SIZE] = {};
    bool counterHeld[KXDB_DATA_CHANGE_COUNT_SIZE] = {};
    while (at + KXDB_JOURNAL_RECORD_HEADER_SIZE <= size) {
        std::uint8_t r[KXDB_JOURNAL_RECORD_HEADER_SIZE];
        if (journal.ReadAt(at, r, KXDB_JOURNAL_RECORD_HEADER_SIZE, true) != KXDB_JOURNAL_RECORD_HEADER_SIZE) break;
        const int which = r[0];
        const std::uint32_t length = Get32(r + 4);
        const std::int64_t offset = Get64(r + 8);
        if (which >= TKXDBTableJournal::FileCount || Get32(r + 16) != header.Nonce || offset < 0 ||
            length > static_cast<std::uint32_t>(kMaxPiece) ||
            at + KXDB_JOURNAL_RECORD_HEADER_SIZE + static_cast<std::int64_t>(length) > size)
            break;
        image.resize(length);
        if (length > 0 &&
            journal.ReadAt(at + KXDB_JOURNAL_RECORD_HEADER_SIZE, image.data(), static_cast<std::int32_t>(length),
                           true) != static_cast<std::int32_t>(length))
            break;
        if (Crc(Crc(0, r, 20), image.data(), image.size()) != Get32(r + 20)) break;
        std::int64_t skip = 0;
        if (which == 0 && offset < kCounterEnd && offset >= KXDB_DATA_CHANGE_COUNT_OFFSET) {
            skip = std::min<std::int64_t>(kCounterEnd - offset, static_cast<std::int64_t>(length));
            for (std::int64_t k = 0; k < skip; ++k) {
                counter[offset + k - KXDB_DATA_CHANGE_COUNT_OFFSET] = image[static_cast<std::size_t>(k)];
                counterHeld[offset + k - KXDB_DATA_CHANGE_COUNT_OFFSET] = true;
            }
        }
        if (files[which] != nullptr && static_cast<std::int64_t>(length) > skip)
            files[which]->WriteAt(offset + skip, image.data() + skip, static_cast<std::int32_t>(length - skip));
        at += KXDB_JOURNAL_RECORD_HEADER_SIZE + static_cast<std::int64_t>(length);
    }
    for (int i = 0; i < TKXDBTableJournal::FileCount; ++i) {
        if (files[i] == nullptr || header.OldSizes[i] < 0) continue;
        TKXDBFileAccessGuard access(*files[i]);
        files[i]->Seek(0, header.OldSizes[i]);
        const std::uint8_t none = 0;
        files[i]->WriteBuffer(&none, 0);
    }
    if (files[0] != nullptr) {
        for (std::int32_t k = 0; k < KXDB_DATA_CHANGE_COUNT_SIZE;) {
            if (!counterHeld[k]) {
                ++k;
                continue;
            }
            std::int32_t end = k + 1;
            while (end < KXDB_DATA_CHANGE_COUNT_SIZE && counterHeld[end]) ++end;
            files[0]->WriteAt(KXDB_DATA_CHANGE_COUNT_OFFSET + k, counter + k, end - k);
            k = end;
        }
    }
    for (int i = 0; i < TKXDBTableJournal::FileCount; ++i)
        if (files[i] != nullptr) files[i]->FlushOSBuffers();
}

// Makes the journal's header invalid (flushed to disk with flush): from here
// on it means nothing. A large journal is cut back to nothing.
void InvalidateJournal(TKXDBEngineFile& journal, bool flush, bool cut) {
    if (cut) {
        TKXDBFileAccessGuard access(journal);
        journal.Seek(0, 0);
        const std::uint8_t none = 0;
        journal.WriteBuffer(&none, 0);
    } else {
        const std::uint8_t zeros[KXDB_JOURNAL_HEADER_SIZE] = {};
        journal.WriteAt(0, zeros, KXDB_JOURNAL_HEADER_SIZE);
    }
    if (flush) journal.FlushOSBuffers();
}

// Opens a file of the table or the journal for reading, or for writing;
// null when it cannot be written (a read-only file, folder or file system).
std::unique_ptr<TKXDBEngineFile> OpenNamed(TKXDBEngineManager& manager, const std::string& name, bool forWriting) {
    auto file = std::make_unique<TKXDBEngineFile>(manager);
    file->SetFileName(name);
    file->SetReadOnly(!forWriting);
    try {
        file->Open();
    } catch (const EKXDBEngineError& e) {
        if (forWriting && e.ErrorCode() == KXDB_OSEACCES) return nullptr;
        throw;
    }
    if (forWriting && (file->ReadOnly() || file->FileReadOnly())) return nullptr;
    return file;
}

}  // namespace

std::string JournalFileName(const std::string& dataFileName) { return dataFileName + KXDB_JOURNAL_EXTENSION; }

std::uint32_t JournalTableIdentity(const std::string& dataFileName) {
    const std::size_t slash = dataFileName.find_last_of("\\/");
    std::string part = slash == std::string::npos ? dataFileName : dataFileName.substr(slash + 1);
    for (char& c : part)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return Crc(0, reinterpret_cast<const std::uint8_t*>(part.data()), part.size());
}

TKXDBTableJournal::TKXDBTableJournal(TKXDBEngineManager& manager) : manager_(manager) {}

TKXDBTableJournal::~TKXDBTableJournal() {
    // An active journal stays on disk: the next open rolls it back.
    CloseFile();
}

void TKXDBTableJournal::SetDataFileName(const std::string& dataFileName) {
    if (dataFileName == dataFileName_) return;
    CloseFile();
    dataFileName_ = dataFileName;
    journalName_ = JournalFileName(dataFileName);
}

void TKXDBTableJournal::OpenFile(bool sync) {
    auto file = std::make_unique<TKXDBEngineFile>(manager_);
    file->SetFileName(journalName_);
    if (!manager_.FileExists(journalName_, false)) {
        // Created (which holds it exclusively for a moment) and opened again
        // shared, so that the writers of other processes can use it too.
        file->CreateNew();
        file->Close();
        // With flushing on the new file must not vanish in a power cut
        // while the table files rely on it.
        if (sync) FlushDirectoryOf(journalName_);
    }
    file->Open();
    if (file->ReadOnly() || file->FileReadOnly()) {
        file->Close();
        RaiseError(KXDB_WRITEERR, {.Table = journalName_});
    }
    file_ = std::move(file);
}

bool TKXDBTableJournal::Begin(TKXDBEngineFile* const files[FileCount], const std::uint32_t unitSizes[FileCount],
                              bool sync, const std::string& superJournal) {
    foundSuper_.clear();
    if (!file_) OpenFile(sync);
    {
        // A valid header here is a write-out of a writer that died (ours
        // are made invalid before the write lock goes).
        JournalHeader found;
        if (ReadJournalHeader(*file_, JournalTableIdentity(dataFileName_), found)) {
            if (SuperJournalGone(manager_, journalName_, found)) {
                // Its commit was complete: the files hold it already.
                InvalidateJournal(*file_, true, false);
            } else {
                ApplyJournal(*file_, found, files, std::numeric_limits<std::int64_t>::max());
                InvalidateJournal(*file_, true, false);
                foundSuper_ = found.Super;
                return false;
            }
        }
    }
    const std::string super = FilePartOf(superJournal);
    const bool named = !super.empty() && super.size() <= KXDB_SUPER_JOURNAL_NAME_MAX;
    headerSize_ = KXDB_JOURNAL_HEADER_SIZE + (named ? 4 + static_cast<std::int64_t>(super.size()) : 0);
    pending_.assign(static_cast<std::size_t>(headerSize_), 0);
    std::uint8_t* h = pending_.data();
    std::memcpy(h, kMagic, sizeof kMagic);
    Put32(h + 8, named ? kVersionSuper : kVersion);
    Put32(h + 12, static_cast<std::uint32_t>(headerSize_));
    for (int i = 0; i < FileCount; ++i) {
        Put32(h + 16 + 4 * i, unitSizes[i]);
        oldSizes_[i] = files[i] != nullptr && files[i]->IsOpen() ? SizeOf(*files[i]) : -1;
        Put64(h + 28 + 8 * i, oldSizes_[i]);
        saved_[i].clear();
    }
    Put32(h + 52, JournalTableIdentity(dataFileName_));
    nonce_ = NewNonce();
    Put32(h + 56, nonce_);
    std::uint32_t crc = Crc(0, h, 60);
    if (named) {
        Put32(h + KXDB_JOURNAL_HEADER_SIZE, static_cast<std::uint32_t>(super.size()));
        std::memcpy(h + KXDB_JOURNAL_HEADER_SIZE + 4, super.data(), super.size());
        crc = Crc(crc, h + KXDB_JOURNAL_HEADER_SIZE, 4 + super.size());
    }
    Put32(h + 60, crc);
    end_ = 0;
    headerWritten_ = false;
    sync_ = sync;
    unsynced_ = false;
    active_ = true;
    return true;
}

void TKXDBTableJournal::SetSync(bool sync) {
    if (sync && !sync_ && active_ && unsynced_ && file_) {
        file_->FlushOSBuffers();
        unsynced_ = false;
    }
    sync_ = sync_ || sync;
}

std::uint8_t* TKXDBTableJournal::NewRecord(int which, std::int64_t offset, std::uint32_t length) {
    if (pending_.size() >= kMaxPending) {
        // Written now, flushed with the rest.
        const bool sync = sync_;
        sync_ = false;
        WritePending();
        sync_ = sync;
    }
    const std::size_t at = pending_.size();
    pending_.resize(at + KXDB_JOURNAL_RECORD_HEADER_SIZE + static_cast<std::size_t>(length));
    std::uint8_t* r = pending_.data() + at;
    r[0] = static_cast<std::uint8_t>(which);
    r[1] = r[2] = r[3] = 0;
    Put32(r + 4, length);
    Put64(r + 8, offset);
    Put32(r + 16, nonce_);
    return r;
}

void TKXDBTableJournal::SealRecord(std::uint8_t* r, std::uint32_t length) {
    Put32(r + 20, Crc(Crc(0, r, 20), r + KXDB_JOURNAL_RECORD_HEADER_SIZE, length));
}

void TKXDBTableJournal::AddRecord(int which, TKXDBEngineFile& file, std::int64_t offset, std::uint32_t length) {
    std::uint8_t* r = NewRecord(which, offset, length);
    std::uint8_t* image = r + KXDB_JOURNAL_RECORD_HEADER_SIZE;
    // Bytes the file no longer has (cut by an earlier step outside this
    // journal) stay zero.
    ReadOld(which, file, offset, image, static_cast<std::int32_t>(length));
    SealRecord(r, length);
}

namespace {
std::atomic<std::int32_t> readAheadBytes{TKXDBTableJournal::kDefaultReadAheadBytes};
std::atomic<std::int64_t> readAheadImages{0};
}  // namespace

std::int64_t TKXDBTableJournal::ReadAheadImages() { return readAheadImages; }

void TKXDBTableJournal::SetReadAheadBytes(std::int32_t bytes) { readAheadBytes = std::max(bytes, 0); }

std::int32_t TKXDBTableJournal::ReadAheadBytes() { return readAheadBytes; }

void TKXDBTableJournal::ReadOld(int which, TKXDBEngineFile& file, std::int64_t offset, std::uint8_t* target,
                                std::int32_t count) {
    if (count <= 0) return;
    TReadWindow& w = window_[which];
    const std::int64_t end = offset + count;
    const bool sameFile = w.File == &file;
    const auto copyFromWindow = [&] {
        const std::int64_t have = std::clamp<std::int64_t>(w.Got - (offset - w.Start), 0, count);
        std::memcpy(target, w.Bytes.data() + (offset - w.Start), static_cast<std::size_t>(have));
        std::memset(target + have, 0, static_cast<std::size_t>(count - have));
    };
    if (file.CopyKnownImage(offset, target, count)) {
        // (The known images come first: they cost no read.)
    } else if (sameFile && offset >= w.Start && end <= w.Start + w.Length) {
        copyFromWindow();
        readAheadImages.fetch_add(1, std::memory_order_relaxed);
    } else {
        const std::int64_t ahead = ReadAheadBytes();
        const bool near = sameFile && w.LastEnd >= 0 && offset >= w.LastEnd && offset - w.LastEnd <= ahead / 4;
        const std::int64_t length = near ? std::min<std::int64_t>(ahead, oldSizes_[which] - offset) : 0;
        if (length > count) {
            w.Bytes.resize(static_cast<std::size_t>(length));
            w.File = &file;
            w.Start = offset;
            w.Length = length;
            w.Got = std::max(ReadImage(file, offset, w.Bytes.data(), static_cast<std::int32_t>(length)), 0);
            copyFromWindow();
        } else {
            const std::int32_t got = std::max(ReadImage(file, offset, target, count), 0);
            std::memset(target + got, 0, static_cast<std::size_t>(count - got));
        }
    }
    w.File = &file;
    w.LastEnd = end;
}

void TKXDBTableJournal::AddRecordBytes(int which, std::int64_t offset, const std::uint8_t* image,
                                       std::uint32_t length) {
    std::uint8_t* r = NewRecord(which, offset, length);
    std::memcpy(r + KXDB_JOURNAL_RECORD_HEADER_SIZE, image, length);
    SealRecord(r, length);
}

void TKXDBTableJournal::WritePending() {
    if (!pending_.empty()) {
        file_->WriteAt(end_, pending_.data(), static_cast<std::int32_t>(pending_.size()));
        end_ += static_cast<std::int64_t>(pending_.size());
        headerWritten_ = true;
        pending_.clear();
        unsynced_ = true;
    }
    if (sync_ && unsynced_) {
        // (A flush raises nothing.)
        file_->FlushOSBuffers();
        unsynced_ = false;
    }
}

std::vector<std::pair<std::int64_t, std::int64_t>> TKXDBTableJournal::Unsaved(int which, std::int64_t offset,
                                                                              std::int64_t to) const {
    std::vector<std::pair<std::int64_t, std::int64_t>> gaps;
    if (offset < 0 || offset >= to) return gaps;
    const std::map<std::int64_t, std::int64_t>& saved = saved_[which];
    std::int64_t at = offset;
    auto it = saved.upper_bound(offset);
    if (it != saved.begin()) {
        auto before = std::prev(it);
        if (before->second > at) at = before->second;
    }
    for (; at < to; ++it) {
        if (it == saved.end() || it->first >= to) {
            gaps.emplace_back(at, to);
            break;
        }
        if (it->first > at) gaps.emplace_back(at, it->first);
        at = std::max(at, it->second);
    }
    return gaps;
}

namespace {

// Adds [from, until) to a set of ranges (start -> end), merged with its
// neighbours.
void AddRange(std::map<std::int64_t, std::int64_t>& ranges, std::int64_t from, std::int64_t until) {
    std::int64_t start = from;
    std::int64_t end = until;
    auto next = ranges.lower_bound(start);
    if (next != ranges.begin()) {
        auto prev = std::prev(next);
        if (prev->second >= start) {
            start = prev->first;
            end = std::max(end, prev->second);
            next = ranges.erase(prev);
        }
    }
    while (next != ranges.end() && next->first <= end) {
        end = std::max(end, next->second);
        next = ranges.erase(next);
    }
    ranges.emplace(start, end);
}

}  // namespace

void TKXDBTableJournal::MarkSaved(int which, std::int64_t from, std::int64_t until) {
    AddRange(saved_[which], from, until);
}

void TKXDBTableJournal::SaveBefore(int which, TKXDBEngineFile& file, std::int64_t offset, std::int32_t count,
                                   bool deferSync) {
    if (!active_ || which < 0 || which >= FileCount) return;
    const std::int64_t oldSize = oldSizes_[which];
    const std::int64_t to = count == 0 ? oldSize : std::min<std::int64_t>(offset + count, oldSize);
    for (const auto& [from, until] : Unsaved(which, offset, to)) {
        for (std::int64_t piece = from; piece < until; piece += kMaxPiece)
            AddRecord(which, file, piece, static_cast<std::uint32_t>(std::min(kMaxPiece, until - piece)));
        MarkSaved(which, from, until);
    }
    // Header and images are in the journal before the write they guard.
    if (!deferSync) WritePending();
}

namespace {

// Equal bytes shorter than this between two changed ones are saved with
// them: a record of its own would cost its header.
constexpr std::size_t kJoinGap = 32;

std::uint64_t Load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The first position from at on where a and b differ; length when none.
std::size_t FirstDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t at, std::size_t length) {
    // Long equal stretches (the unchanged bytes between the units a write
    // puts back as they were) are passed a block at a time.
    constexpr std::size_t kBlock = 256;
    while (at + kBlock <= length && std::memcmp(a + at, b + at, kBlock) == 0) at += kBlock;
    while (at + 8 <= length) {
        const std::uint64_t x = Load64(a + at) ^ Load64(b + at);
        if (x != 0) {
            // The lowest differing byte comes first in memory (little-endian);
            // elsewhere the bytes of the word are looked at one by one.
            if constexpr (std::endian::native == std::endian::little)
                return at + static_cast<std::size_t>(std::countr_zero(x)) / 8;
            break;
        }
        at += 8;
    }
    while (at < length && a[at] == b[at]) ++at;
    return at;
}

// The end of the changed piece that begins at start (a differs from b
// there): behind its last differing byte before kJoinGap equal ones (or
// the end). Up to a word of equal bytes may be taken along.
std::size_t ChangeEnd(const std::uint8_t* a, const std::uint8_t* b, std::size_t start, std::size_t length) {
    std::size_t end = start + 1;
    std::size_t equal = 0;
    std::size_t at = start + 1;
    while (at + 8 <= length) {
        if (Load64(a + at) == Load64(b + at)) {
            equal += 8;
            if (equal >= kJoinGap) return end;
        } else {
            equal = 0;
            end = at + 8;
        }
        at += 8;
    }
    for (; at < length; ++at) {
        if (a[at] != b[at]) {
            equal = 0;
            end = at + 1;
        } else if (++equal >= kJoinGap) {
            break;
        }
    }
    return end;
}

}  // namespace

void TKXDBTableJournal::SaveChange(int which, TKXDBEngineFile& file, std::int64_t offset, std::int32_t count,
                                   const std::uint8_t* newBytes, const std::uint8_t* currentBytes) {
    if (!active_ || which < 0 || which >= FileCount) return;
    if (count <= 0 || offset < 0 || newBytes == nullptr) {
        SaveBefore(which, file, offset, count, true);
        return;
    }
    const std::int64_t to = std::min<std::int64_t>(offset + count, oldSizes_[which]);
    for (const auto& [from, until] : Unsaved(which, offset, to)) {
        const auto length = static_cast<std::size_t>(until - from);
        // Bytes not saved yet still hold their old value: the caller's read
        // of them, or the file's cache, usually has them in place.
        const std::uint8_t* old = currentBytes != nullptr ? currentBytes + (from - offset)
                                                          : file.KnownImage(from, static_cast<std::int32_t>(length));
        if (old == nullptr) {
            oldImage_.resize(length);
            // Bytes the file no longer has read as zero (as AddRecord saves them).
            ReadOld(which, file, from, oldImage_.data(), static_cast<std::int32_t>(length));
            old = oldImage_.data();
        }
        const std::uint8_t* now = newBytes + (from - offset);
        for (std::size_t at = FirstDifference(old, now, 0, length); at < length;) {
            const std::size_t end = ChangeEnd(old, now, at, length);
            for (std::size_t piece = at; piece < end; piece += static_cast<std::size_t>(kMaxPiece)) {
                const std::size_t n = std::min(static_cast<std::size_t>(kMaxPiece), end - piece);
                AddRecordBytes(which, from + static_cast<std::int64_t>(piece), old + piece,
                               static_cast<std::uint32_t>(n));
            }
            MarkSaved(which, from + static_cast<std::int64_t>(at), from + static_cast<std::int64_t>(end));
            at = FirstDifference(old, now, end, length);
        }
    }
    // The bytes left unsaved keep their value until the announced write,
    // which puts the same value there.
    AddRange(announced_[which], offset, offset + count);
}

void TKXDBTableJournal::SaveBeforeAnnounced(int which, TKXDBEngineFile& file, std::int64_t offset,
                                            std::int32_t count) {
    if (!active_ || which < 0 || which >= FileCount) return;
    std::map<std::int64_t, std::int64_t>& announced = announced_[which];
    const std::int64_t end = offset + count;
    auto it = announced.upper_bound(offset);
    if (count <= 0 || it == announced.begin() || std::prev(it)->second < end) {
        SaveBefore(which, file, offset, count, false);
        return;
    }
    // Written once: what stays announced around it is cut out of the entry.
    --it;
    const std::int64_t first = it->first;
    const std::int64_t last = it->second;
    announced.erase(it);
    if (first < offset) announced.emplace(first, offset);
    if (end < last) announced.emplace(end, last);
    WritePending();
}

void TKXDBTableJournal::Complete() {
    if (!active_) return;
    // Nothing was written when no table file changed; otherwise the table
    // files are on disk already when the write-out was flushed.
    if (headerWritten_) InvalidateJournal(*file_, sync_, end_ > kKeepLimit);
    EndWriteOut();
}

bool TKXDBTableJournal::RollBack(TKXDBEngineFile* const files[FileCount]) {
    if (!active_) return true;
    try {
        if (headerWritten_) {
            JournalHeader header;
            for (int i = 0; i < FileCount; ++i) header.OldSizes[i] = oldSizes_[i];
            header.Nonce = nonce_;
            header.Size = headerSize_;
            ApplyJournal(*file_, header, files, end_);
            InvalidateJournal(*file_, true, end_ > kKeepLimit);
        }
    } catch (...) {
        // Left as it is: the next open (or write-out) rolls it back.
        CloseFile();
        return false;
    }
    // A failed write-out is rare: its journal goes at once (unless somebody
    // else has it open), so that nothing of it is left beside the table.
    CloseFile();
    if (manager_.FileExists(journalName_, false)) manager_.DeleteFile(journalName_, false);
    return true;
}

void TKXDBTableJournal::EndWriteOut() {
    active_ = false;
    unsynced_ = false;
    sync_ = false;
    headerWritten_ = false;
    end_ = 0;
    pending_.clear();
    if (pending_.capacity() > kRetain) TKXDBJournalBytes().swap(pending_);
    for (auto& s : saved_) s.clear();
    for (auto& a : announced_) a.clear();
    for (TReadWindow& w : window_) {
        w.File = nullptr;
        w.Length = w.Got = 0;
        w.LastEnd = -1;
    }
}

void TKXDBTableJournal::CloseFile() {
    EndWriteOut();
    if (!file_) return;
    try {
        file_->Close();
    } catch (...) {
    }
    file_.reset();
}

TKXDBTableJournal::TRecovery TKXDBTableJournal::Recover(TKXDBEngineManager& manager,
                                                        const std::string& dataFileName,
                                                        const std::string fileNames[FileCount], bool removeUnused,
                                                        std::string* superJournal) {
    if (superJournal != nullptr) superJournal->clear();
    const std::string journalName = JournalFileName(dataFileName);
    if (!manager.FileExists(journalName, false)) return TRecovery::Nothing;
    JournalHeader header;
    {
        std::unique_ptr<TKXDBEngineFile> reader = OpenNamed(manager, journalName, false);
        const bool valid = ReadJournalHeader(*reader, JournalTableIdentity(dataFileName), header);
        reader->Close();
        if (!valid) {
            // Fails while somebody else has it open: it is theirs to reuse.
            if (removeUnused) manager.DeleteFile(journalName, false);
            return TRecovery::Nothing;
        }
    }
    // A write-out to undo: the journal and every file it touches are opened
    // for writing before anything changes.
    std::unique_ptr<TKXDBEngineFile> journal = OpenNamed(manager, journalName, true);
    if (!journal) return TRecovery::NeedsWriteAccess;
    std::unique_ptr<TKXDBEngineFile> opened[FileCount];
    TKXDBEngineFile* files[FileCount] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < FileCount; ++i) {
        if (fileNames[i].empty() || header.OldSizes[i] < 0 || !manager.FileExists(fileNames[i], false)) continue;
        opened[i] = OpenNamed(manager, fileNames[i], true);
        if (!opened[i]) return TRecovery::NeedsWriteAccess;
        files[i] = opened[i].get();
    }
    // The header is read again through the handle that writes.
    if (!ReadJournalHeader(*journal, JournalTableIdentity(dataFileName), header)) return TRecovery::Nothing;
    if (SuperJournalGone(manager, journalName, header)) {
        // Its commit over several tables was complete: nothing to undo.
        InvalidateJournal(*journal, true, true);
        journal->Close();
        for (auto& file : opened)
            if (file) file->Close();
        manager.DeleteFile(journalName, false);
        return TRecovery::Discarded;
    }
    if (superJournal != nullptr) *superJournal = header.Super;
    ApplyJournal(*journal, header, files, std::numeric_limits<std::int64_t>::max());
    InvalidateJournal(*journal, true, true);
    journal->Close();
    for (auto& file : opened)
        if (file) file->Close();
    // Unused now; it stays when the folder cannot be written (or somebody
    // else has it open).
    manager.DeleteFile(journalName, false);
    return TRecovery::RolledBack;
}

bool TKXDBTableJournal::HoldsWriteOut(TKXDBEngineManager& manager, const std::string& dataFileName,
                                      std::string* superJournal) {
    if (superJournal != nullptr) superJournal->clear();
    const std::string journalName = JournalFileName(dataFileName);
    if (!manager.FileExists(journalName, false)) return false;
    std::unique_ptr<TKXDBEngineFile> reader = OpenNamed(manager, journalName, false);
    JournalHeader header;
    const bool valid = ReadJournalHeader(*reader, JournalTableIdentity(dataFileName), header);
    reader->Close();
    if (valid && superJournal != nullptr) *superJournal = header.Super;
    return valid;
}

bool TKXDBTableJournal::HoldsOthersWriteOut() {
    if (active_) return false;
    if (!file_) return HoldsWriteOut(manager_, dataFileName_);
    JournalHeader header;
    return ReadJournalHeader(*file_, JournalTableIdentity(dataFileName_), header);
}

// ---------------------------------------------------------------------------
// Super journal
// ---------------------------------------------------------------------------

std::string TKXDBSuperJournal::Create(TKXDBEngineManager& manager, const std::string& directory,
                                      const std::vector<std::string>& journalNames, bool sync) {
    std::vector<std::uint8_t> image(sizeof kSuperMagic + 4);
    std::memcpy(image.data(), kSuperMagic, sizeof kSuperMagic);
    Put32(image.data() + 8, static_cast<std::uint32_t>(journalNames.size()));
    for (const std::string& name : journalNames) {
        const std::string part = FilePartOf(name);
        if (part.empty() || part.size() > 255) RaiseError(KXDB_WRITEERR, {.Table = name});
        image.push_back(static_cast<std::uint8_t>(part.size()));
        image.insert(image.end(), part.begin(), part.end());
    }
    image.resize(image.size() + 4);
    Put32(image.data() + image.size() - 4, Crc(0, image.data(), image.size() - 4));

    std::string name;
    for (int attempt = 0;; ++attempt) {
        char part[32];
        std::snprintf(part, sizeof part, "kxdb%08x", NewNonce());
        name = directory + part + KXDB_SUPER_JOURNAL_EXTENSION;
        if (!manager.FileExists(name, false)) break;
        if (attempt > 100) RaiseError(KXDB_WRITEERR, {.Table = name});
    }
    auto file = std::make_unique<TKXDBEngineFile>(manager);
    file->SetFileName(name);
    file->CreateNew();
    try {
        file->WriteAt(0, image.data(), static_cast<std::int32_t>(image.size()));
        // Written and on disk before any table journal names it.
        if (sync) file->FlushOSBuffers();
        file->Close();
        if (sync) FlushDirectoryOf(name);
    } catch (...) {
        try {
            file->Close();
        } catch (...) {
        }
        manager.DeleteFile(name, false);
        throw;
    }
    return name;
}

bool TKXDBSuperJournal::Remove(TKXDBEngineManager& manager, const std::string& name, bool sync) {
    if (manager.DeleteFile(name, false) < 0 && manager.FileExists(name, false)) return false;
    if (sync) FlushDirectoryOf(name);
    return true;
}

bool TKXDBSuperJournal::ReadList(TKXDBEngineManager& manager, const std::string& name,
                                 std::vector<std::string>& journalNames) {
    journalNames.clear();
    if (!manager.FileExists(name, false)) return false;
    std::unique_ptr<TKXDBEngineFile> reader = OpenNamed(manager, name, false);
    const std::int64_t size = reader->GetSize();
    if (size < 16 || size > (1 << 20)) {
        reader->Close();
        return false;
    }
    std::vector<std::uint8_t> image(static_cast<std::size_t>(size));
    const std::int32_t got = reader->ReadAt(0, image.data(), static_cast<std::int32_t>(size), true);
    reader->Close();
    if (got != size || std::memcmp(image.data(), kSuperMagic, sizeof kSuperMagic) != 0) return false;
    if (Get32(image.data() + image.size() - 4) != Crc(0, image.data(), image.size() - 4)) return false;
    const std::uint32_t count = Get32(image.data() + 8);
    const std::string folder = FolderOf(name);
    std::size_t at = 12;
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at >= image.size() - 4) return false;
        const std::size_t length = image[at++];
        if (length == 0 || at + length > image.size() - 4) return false;
        std::string part(reinterpret_cast<const char*>(image.data() + at), length);
        at += length;
        if (part.find_first_of("\\/") != std::string::npos) return false;
        names.push_back(folder + part);
    }
    if (at != image.size() - 4) return false;
    journalNames = std::move(names);
    return true;
}

bool TKXDBSuperJournal::NamedBy(TKXDBEngineManager& manager, const std::string& journalName,
                                const std::string& superJournal) {
    if (!manager.FileExists(journalName, false)) return false;
    std::unique_ptr<TKXDBEngineFile> reader = OpenNamed(manager, journalName, false);
    JournalHeader header;
    const std::string suffix = KXDB_JOURNAL_EXTENSION;
    const std::string dataName = journalName.substr(0, journalName.size() - suffix.size());
    const bool valid = ReadJournalHeader(*reader, JournalTableIdentity(dataName), header);
    reader->Close();
    return valid && header.Super == FilePartOf(superJournal);
}

void TKXDBTableJournal::RemoveUnused(TKXDBEngineManager& manager, const std::string& dataFileName) {
    // Deleting fails while somebody else has it open: it is theirs to reuse.
    if (manager.FileExists(JournalFileName(dataFileName), false) && !HoldsWriteOut(manager, dataFileName))
        manager.DeleteFile(JournalFileName(dataFileName), false);
}

}  // namespace kxdb
