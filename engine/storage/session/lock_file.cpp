#include "engine/storage/session/lock_file.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>

#include "engine/base/os_services.h"
#include "engine/base/errors.h"
#include "engine/base/locales.h"

namespace kxdb {

namespace {

constexpr std::int64_t kRegionSize = TKXDBEngineManager::LockRegionSize;
constexpr std::int64_t kTransBytes = TKXDBEngineManager::LockSlotCount;
constexpr std::int64_t kAllTableRegions = TKXDBEngineManager::LockSlotCount * TKXDBEngineManager::LockRegionSize;
// Largest list length a valid file can carry: 4 + 4,096 names of 1 + 255 bytes.
// How long a claim waits for the shared holders inside the range before it
// gives way, and for how long it gives way, in milliseconds.
constexpr std::uint32_t kClaimLimitMs = 1000;
constexpr std::uint32_t kClaimPauseMs = 50;
// Tries of a fresh claim that only yield the processor before the next one.
constexpr std::uint32_t kClaimQuickTries = 200;
constexpr std::uint32_t kMaxListLength = 4 + KXDB_MAX_LOCK_SLOTS * (1 + KXDB_MAX_LOCK_NAME);

std::string SlotName(const std::string& name) {
    return name.size() > KXDB_MAX_LOCK_NAME ? name.substr(0, KXDB_MAX_LOCK_NAME) : name;
}

void PutU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
    out[at + 2] = static_cast<std::uint8_t>(v >> 16);
    out[at + 3] = static_cast<std::uint8_t>(v >> 24);
}

std::uint32_t GetU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// True when bytes hold a readable list: the counter, a length from 4 to the
// largest list, the names inside the length, at most 4,096 of them.
bool ListImageReadable(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 8) return false;
    const std::uint32_t length = GetU32(bytes.data() + 4);
    if (length < 4 || length > kMaxListLength || bytes.size() - 8 < length - 4) return false;
    std::size_t at = 8;
    const std::size_t end = 8 + (length - 4);
    std::size_t names = 0;
    while (at < end) {
        at += 1 + static_cast<std::size_t>(bytes[at]);
        ++names;
    }
    return at == end && names <= static_cast<std::size_t>(KXDB_MAX_LOCK_SLOTS);
}

// The byte of a shared lock: a random value below 65,535, raised to 1 when 0.
std::uint16_t DrawSharedByte() {
    const int r = std::rand() % static_cast<int>(kRegionSize);
    return static_cast<std::uint16_t>(r == 0 ? 1 : r);
}

}  // namespace

std::uint32_t NextLockListCounter(std::uint32_t n) {
    return n >= static_cast<std::uint32_t>(INT32_MAX) ? 1u : n + 1u;
}

namespace {

std::vector<TKXDBKeptRead*>& KeptReads() {
    thread_local std::vector<TKXDBKeptRead*> kept;
    return kept;
}

}  // namespace

void AddKeptRead(TKXDBKeptRead& kept) { KeptReads().push_back(&kept); }

void RemoveKeptRead(TKXDBKeptRead& kept) noexcept {
    std::vector<TKXDBKeptRead*>& list = KeptReads();
    list.erase(std::remove(list.begin(), list.end(), &kept), list.end());
}

std::size_t KeptReadCount() noexcept { return KeptReads().size(); }

void GiveBackKeptReads() noexcept {
    std::vector<TKXDBKeptRead*>& list = KeptReads();
    while (!list.empty()) {
        TKXDBKeptRead* kept = list.back();
        list.pop_back();
        kept->GiveBackKeptRead();
    }
}

bool WaitForLock(const std::function<bool()>& tryLock, std::int32_t timeoutSeconds) {
    // The clock is read only once the first try is refused: a lock granted
    // at once (nearly every read) asks nothing else of the system.
    if (tryLock()) return true;
    const std::uint32_t start = OSTickCount();
    // Refused: nothing this thread keeps may make the holder wait for us.
    GiveBackKeptReads();
    const std::uint64_t limit = timeoutSeconds > 0 ? static_cast<std::uint64_t>(timeoutSeconds) * 1000u : 0u;
    std::uint32_t pause = 1;
    for (;;) {
        const std::uint64_t elapsed = TickDifference(start, OSTickCount());
        if (elapsed >= limit) return false;
        // Sleeping (rather than only yielding) keeps a waiting GUI thread
        // from burning a processor for the whole timeout.
        OSSleep(static_cast<std::uint32_t>(std::min<std::uint64_t>(pause, limit - elapsed)));
        pause = std::min<std::uint32_t>(pause * 2, 16);
        if (tryLock()) return true;
    }
}

// ---------------------------------------------------------------------------
// TKXDBTableLockManager

TKXDBTableLockManager::TKXDBTableLockManager(TKXDBDatabaseLockManager& owner, std::int32_t slotNumber,
                                             const std::string& tableName)
    : owner_(&owner), slotNumber_(slotNumber), tableName_(SlotName(tableName)) {}

std::int64_t TKXDBTableLockManager::TableRegionStart() const {
    return owner_->EngineManager().LockTransRegionBase() - static_cast<std::int64_t>(slotNumber_) * kRegionSize;
}

std::int64_t TKXDBTableLockManager::TransByteOffset() const {
    return owner_->EngineManager().LockListRegionStart() - slotNumber_;
}

void TKXDBTableLockManager::RaiseSlotError(std::uint16_t code) { owner_->RaiseDatabaseError(code, tableName_); }

bool TKXDBTableLockManager::ReadLock() {
    if (held_ & (KXDB_SLOT_READ | KXDB_SLOT_WRITE | KXDB_SLOT_TRANS)) return false;
    std::uint16_t byte = 0;
    if (!owner_->SharedLock(byte, owner_->EngineManager().TableReadLockTimeout(), TableRegionStart()))
        RaiseSlotError(KXDB_READLOCK);
    readByte_ = byte;
    held_ |= KXDB_SLOT_READ;
    ++readLocksTaken_;
    return true;
}

void TKXDBTableLockManager::ReadUnlock() {
    if (!ReadLocked()) return;
    const bool released = owner_->SharedUnlock(readByte_, TableRegionStart());
    // Given up either way: a byte the system would not release is not held
    // as far as this slot knows, so the next read takes a lock of its own.
    held_ &= static_cast<std::uint8_t>(~KXDB_SLOT_READ);
    readByte_ = 0;
    if (!released) RaiseSlotError(KXDB_READUNLOCK);
}

bool TKXDBTableLockManager::WriteLock(bool withTransaction) {
    if (WriteLocked()) return false;
    // The exclusive region covers the byte of our own read lock, and the
    // operating system refuses a lock that overlaps one this handle holds:
    // give the read byte back first.
    ReadUnlock();
    const std::int32_t timeout = owner_->EngineManager().TableWriteLockTimeout();
    bool result = false;
    bool tookTrans = false;
    if (withTransaction && !TransLocked()) {
        if (!owner_->ExclusiveLock(timeout, 1, TransByteOffset())) RaiseSlotError(KXDB_WRITELOCK);
        held_ |= KXDB_SLOT_TRANS;
        tookTrans = true;
        result = true;
    }
    if (!owner_->ExclusiveLock(timeout, kRegionSize, TableRegionStart())) {
        if (tookTrans) {
            owner_->ExclusiveUnlock(1, TransByteOffset());
            held_ &= static_cast<std::uint8_t>(~KXDB_SLOT_TRANS);
        }
        RaiseSlotError(KXDB_WRITELOCK);
    }
    held_ |= KXDB_SLOT_WRITE;
    return result;
}

void TKXDBTableLockManager::WriteUnlock(bool withTransaction) {
    if (!WriteLocked()) return;
    // A region held through WriteLockAll stays until WriteUnlockAll: it
    // cannot be given back piecewise.
    if (!owner_->AllWriteLocked()) {
        if (!owner_->ExclusiveUnlock(kRegionSize, TableRegionStart())) RaiseSlotError(KXDB_WRITEUNLOCK);
        held_ &= static_cast<std::uint8_t>(~KXDB_SLOT_WRITE);
    }
    if (withTransaction && TransLocked() && !owner_->AllTransLocked()) {
        if (!owner_->ExclusiveUnlock(1, TransByteOffset())) RaiseSlotError(KXDB_WRITEUNLOCK);
        held_ &= static_cast<std::uint8_t>(~KXDB_SLOT_TRANS);
    }
}

bool TKXDBTableLockManager::TransLock() {
    if (TransLocked()) return false;
    if (!owner_->ExclusiveLock(owner_->EngineManager().TableTransLockTimeout(), 1, TransByteOffset()))
        RaiseSlotError(KXDB_TRANSLOCK);
    held_ |= KXDB_SLOT_TRANS;
    return true;
}

void TKXDBTableLockManager::TransUnlock() {
    if (!TransLocked() || owner_->AllTransLocked()) return;
    if (!owner_->ExclusiveUnlock(1, TransByteOffset())) RaiseSlotError(KXDB_TRANSUNLOCK);
    held_ &= static_cast<std::uint8_t>(~KXDB_SLOT_TRANS);
}

// ---------------------------------------------------------------------------
// TKXDBDatabaseLockManager

TKXDBDatabaseLockManager::TKXDBDatabaseLockManager(TKXDBEngineManager& engine, const std::string& databaseName,
                                                   const std::string& directory, bool inMemory)
    : engine_(&engine), databaseName_(databaseName), directory_(directory), inMemory_(inMemory) {}

TKXDBDatabaseLockManager::~TKXDBDatabaseLockManager() {
    try {
        CloseLockFile();
    } catch (...) {
        // Nothing may escape a destructor; the handle is closed all the same.
    }
}

std::string TKXDBDatabaseLockManager::LockFileName() const { return directory_ + engine_->LockFileName(); }

void TKXDBDatabaseLockManager::RaiseDatabaseError(std::uint16_t code, const std::string& table) const {
    TKXDBErrorItems items;
    items.Database = databaseName_;
    items.Table = table;
    RaiseError(code, items);
}

void TKXDBDatabaseLockManager::DefaultTableNames(std::vector<std::string>& names) const {
    engine_->ListFiles(inMemory_, directory_ + "*" + engine_->TableDataExtension(), names, false, false);
}

void TKXDBDatabaseLockManager::AddSlot(const std::string& name) {
    auto slot = std::make_unique<TKXDBTableLockManager>(*this, slots_.Count() + 1, name);
    // A slot that appears while the database holds all transaction bytes or
    // all table regions is covered by them like every other slot.
    if (allTransLocked_) slot->held_ |= KXDB_SLOT_TRANS;
    if (allWriteLocked_) slot->held_ |= KXDB_SLOT_WRITE;
    slots_.Add(std::move(slot));
}

void TKXDBDatabaseLockManager::InitList() {
    slots_.Clear();
    changeCounter_ = 0;
}

std::int32_t TKXDBDatabaseLockManager::IndexOfTable(const std::string& tableName) const {
    const std::string name = SlotName(tableName);
    for (int i = 0; i < slots_.Count(); ++i) {
        if (CompareTextNoCase(slots_.GetItem(i)->TableName(), name) == 0) return i;
    }
    return -1;
}

std::vector<std::uint8_t> TKXDBDatabaseLockManager::ListImage(std::uint32_t counter) const {
    std::size_t length = 4;
    for (int i = 0; i < slots_.Count(); ++i) length += 1 + slots_.GetItem(i)->TableName().size();
    std::vector<std::uint8_t> image(4 + length, 0);
    PutU32(image, 0, counter);
    PutU32(image, 4, static_cast<std::uint32_t>(length));
    std::size_t at = 8;
    for (int i = 0; i < slots_.Count(); ++i) {
        const std::string& name = slots_.GetItem(i)->TableName();
        image[at++] = static_cast<std::uint8_t>(name.size());
        std::copy(name.begin(), name.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
        at += name.size();
    }
    return image;
}

// ---- timed primitives -------------------------------------------------------

bool TKXDBDatabaseLockManager::TryLock(std::int64_t offset, std::int64_t length) {
    return lockFile_ && lockFile_->LockRange(true, offset, length);
}

bool TKXDBDatabaseLockManager::SharedLock(std::uint16_t& byte, std::int32_t timeoutSeconds,
                                          std::int64_t regionStart) {
    if (lockingOff_) {
        byte = 0;
        return true;
    }
    std::uint16_t drawn = 0;
    const bool locked = WaitForLock(
        [&] {
            // Every try draws again: a byte another shared holder took is
            // left to it.
            drawn = DrawSharedByte();
            return TryLock(regionStart + drawn - 1, 1);
        },
        timeoutSeconds);
    if (locked) byte = drawn;
    return locked;
}

bool TKXDBDatabaseLockManager::SharedUnlock(std::uint16_t byte, std::int64_t regionStart) {
    if (lockingOff_) return true;
    if (byte == 0 || !lockFile_) return false;
    return lockFile_->LockRange(false, regionStart + byte - 1, 1);
}

bool TKXDBDatabaseLockManager::ExclusiveLock(std::int32_t timeoutSeconds, std::int64_t length, std::int64_t start) {
    if (lockingOff_) return true;
    // The claim byte of a 65,535-byte region is its last one, which no
    // shared lock draws; the table regions as a whole have the byte below
    // them, which no lock of the file's layout uses.
    std::int64_t claimByte = -1;
    if (length == kRegionSize)
        claimByte = start + kRegionSize - 1;
    else if (length == kAllTableRegions && start == engine_->LockTableRegionsStart())
        claimByte = start - 1;
    if (claimByte < 0 || timeoutSeconds <= 0 || !lockFile_)
        return WaitForLock([&] { return TryLock(start, length); }, timeoutSeconds);
    return ClaimingLock(timeoutSeconds, length, start, claimByte);
}

bool TKXDBDatabaseLockManager::ClaimingLock(std::int32_t timeoutSeconds, std::int64_t length, std::int64_t start,
                                            std::int64_t claimByte) {
    if (TryLock(start, length)) return true;
    GiveBackKeptReads();
    const bool claimInside = claimByte >= start && claimByte < start + length;
    const std::uint32_t begin = OSTickCount();
    const std::uint64_t limit = static_cast<std::uint64_t>(timeoutSeconds) * 1000u;
    std::vector<std::pair<std::int64_t, std::int64_t>> parts;
    bool claimed = false;
    std::uint32_t claimedAt = 0;
    std::uint32_t pausedAt = 0;
    bool paused = false;
    bool unclaimable = false;
    std::uint32_t quickTries = 0;
    const auto release = [&] {
        for (const auto& [offset, partLength] : parts) lockFile_->LockRange(false, offset, partLength);
        parts.clear();
        lockFile_->LockRange(false, claimByte, 1);
        claimed = false;
    };
    // Steps 2 and 3: the claim byte, then every free byte of the range.
    const auto claim = [&] {
        if (!lockFile_->LockRange(true, claimByte, 1)) return;
        claimed = true;
        claimedAt = OSTickCount();
        quickTries = kClaimQuickTries;
        // The claim byte of a region lies at its end, outside the parts.
        if (!lockFile_->LockFreeParts(start, claimInside ? length - 1 : length, parts)) {
            // A file without system locks (the in-memory one) only retries.
            release();
            unclaimable = true;
        }
    };
    // Step 4: the whole range over the parts (and the claim byte inside it).
    const auto join = [&] {
        std::vector<std::int64_t> own;
        own.reserve(parts.size() + 1);
        for (const auto& part : parts) own.push_back(part.first);
        if (claimInside) own.push_back(claimByte);
        if (!lockFile_->LockRangeOver(start, length, own)) return false;
        parts.clear();
        if (!claimInside) lockFile_->LockRange(false, claimByte, 1);
        claimed = false;
        return true;
    };
    std::uint32_t pause = 1;
    for (;;) {
        if (!claimed && !unclaimable && !(paused && TickDifference(pausedAt, OSTickCount()) < kClaimPauseMs)) {
            paused = false;
            claim();
        }
        const std::uint64_t elapsed = TickDifference(begin, OSTickCount());
        if (elapsed >= limit) break;
        // A claim keeps new shared holders out: the ones inside are
        // mostly done within microseconds, so it asks again at once a few
        // times before it sleeps between tries.
        if (claimed && quickTries > 0) {
            --quickTries;
            OSYieldThread();
        } else {
            OSSleep(static_cast<std::uint32_t>(std::min<std::uint64_t>(claimed ? 1u : pause, limit - elapsed)));
            pause = std::min<std::uint32_t>(pause * 2, 16);
        }
        if (claimed) {
            if (join()) return true;
            if (TickDifference(claimedAt, OSTickCount()) >= kClaimLimitMs) {
                // Step 5: a claim that does not complete gives way for a
                // while, so that no shared holder waits on it for long.
                release();
                paused = true;
                pausedAt = OSTickCount();
            }
        } else if (TryLock(start, length)) {
            return true;
        }
    }
    if (claimed) release();
    return false;
}

bool TKXDBDatabaseLockManager::ExclusiveUnlock(std::int64_t length, std::int64_t start) {
    if (lockingOff_) return true;
    return lockFile_ && lockFile_->LockRange(false, start, length);
}

// ---- the list region ----------------------------------------------------------

void TKXDBDatabaseLockManager::ReadLockList() {
    if (!SharedLock(listByte_, KXDB_LOCK_LIST_TIMEOUT, engine_->LockListRegionStart()))
        RaiseDatabaseError(KXDB_LOCKREADLOCK);
}

void TKXDBDatabaseLockManager::ReadUnlockList() {
    if (!SharedUnlock(listByte_, engine_->LockListRegionStart())) RaiseDatabaseError(KXDB_LOCKREADUNLOCK);
    listByte_ = 0;
}

void TKXDBDatabaseLockManager::WriteLockList() {
    if (!ExclusiveLock(KXDB_LOCK_LIST_TIMEOUT, kRegionSize, engine_->LockListRegionStart()))
        RaiseDatabaseError(KXDB_LOCKWRITELOCK);
}

void TKXDBDatabaseLockManager::WriteUnlockList() {
    if (!ExclusiveUnlock(kRegionSize, engine_->LockListRegionStart())) RaiseDatabaseError(KXDB_LOCKWRITEUNLOCK);
}

// ---- the list -------------------------------------------------------------------

void TKXDBDatabaseLockManager::ReadList() {
    if (lockingOff_ || !lockFile_) return;
    TKXDBFileAccessGuard access(*lockFile_);
    std::uint8_t word[4];
    lockFile_->ReadAt(0, word, 4);
    const std::uint32_t counter = GetU32(word);
    if (counter == changeCounter_) return;
    lockFile_->ReadAt(4, word, 4);
    const std::uint32_t length = GetU32(word);
    if (length < 4 || length > kMaxListLength) RaiseDatabaseError(KXDB_FILECORRUPT, LockFileName());
    readBuffer_.assign(length - 4, 0);
    if (length > 4) lockFile_->ReadAt(8, readBuffer_.data(), static_cast<std::int32_t>(length - 4));
    // Check the whole list before any slot is made from it.
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < readBuffer_.size()) {
        const std::size_t nameLength = readBuffer_[at];
        if (at + 1 + nameLength > readBuffer_.size()) RaiseDatabaseError(KXDB_FILECORRUPT, LockFileName());
        names.emplace_back(reinterpret_cast<const char*>(readBuffer_.data() + at + 1), nameLength);
        at += 1 + nameLength;
    }
    if (names.size() > static_cast<std::size_t>(KXDB_MAX_LOCK_SLOTS))
        RaiseDatabaseError(KXDB_FILECORRUPT, LockFileName());
    for (std::size_t i = static_cast<std::size_t>(slots_.Count()); i < names.size(); ++i) AddSlot(names[i]);
    changeCounter_ = counter;
}

void TKXDBDatabaseLockManager::WriteList() {
    if (lockingOff_ || !lockFile_) return;
    const std::uint32_t counter = NextLockListCounter(changeCounter_);
    const std::vector<std::uint8_t> image = ListImage(counter);
    TKXDBFileAccessGuard access(*lockFile_);
    lockFile_->WriteAt(0, image.data(), static_cast<std::int32_t>(image.size()));
    lockFile_->FlushOSBuffers();
    changeCounter_ = counter;
}

TKXDBTableLockManager* TKXDBDatabaseLockManager::GetTableLock(const std::string& tableName) {
    WriteLockList();
    TKXDBTableLockManager* result = nullptr;
    try {
        ReadList();
        const std::int32_t index = IndexOfTable(tableName);
        if (index >= 0) {
            result = slots_.GetItem(index);
        } else {
            if (slots_.Count() >= KXDB_MAX_LOCK_SLOTS) RaiseDatabaseError(KXDB_DATABASEFULL);
            AddSlot(tableName);
            try {
                WriteList();
            } catch (...) {
                // The file does not list the name: neither may memory.
                slots_.SetCount(slots_.Count() - 1);
                throw;
            }
            result = slots_.GetItem(slots_.Count() - 1);
        }
    } catch (...) {
        try {
            WriteUnlockList();
        } catch (...) {
            // The first error is the one to report.
        }
        throw;
    }
    WriteUnlockList();
    return result;
}

// ---- database-wide locks --------------------------------------------------------

void TKXDBDatabaseLockManager::TransLockAll() {
    if (!ExclusiveLock(engine_->TableTransLockTimeout(), kTransBytes, engine_->LockTransRegionBase()))
        RaiseDatabaseError(KXDB_TRANSLOCK);
    allTransLocked_ = true;
    for (int i = 0; i < slots_.Count(); ++i) slots_.GetItem(i)->held_ |= KXDB_SLOT_TRANS;
}

void TKXDBDatabaseLockManager::TransUnlockAll() {
    if (!ExclusiveUnlock(kTransBytes, engine_->LockTransRegionBase())) RaiseDatabaseError(KXDB_TRANSUNLOCK);
    allTransLocked_ = false;
    for (int i = 0; i < slots_.Count(); ++i)
        slots_.GetItem(i)->held_ &= static_cast<std::uint8_t>(~KXDB_SLOT_TRANS);
}

void TKXDBDatabaseLockManager::WriteLockAll() {
    // The regions cover the read bytes this database holds itself (a read
    // lock the cache took for a fetch outside any read bracket stays until
    // somebody gives it back): a wait for them would be a wait for nobody
    // but us. They are given back first, as a slot's own write lock does.
    for (int i = 0; i < slots_.Count(); ++i) slots_.GetItem(i)->ReadUnlock();
    if (!ExclusiveLock(engine_->TableWriteLockTimeout(), kAllTableRegions, engine_->LockTableRegionsStart()))
        RaiseDatabaseError(KXDB_TRANSLOCK);
    allWriteLocked_ = true;
    for (int i = 0; i < slots_.Count(); ++i) slots_.GetItem(i)->held_ |= KXDB_SLOT_WRITE;
}

void TKXDBDatabaseLockManager::WriteUnlockAll() {
    if (!ExclusiveUnlock(kAllTableRegions, engine_->LockTableRegionsStart())) RaiseDatabaseError(KXDB_TRANSUNLOCK);
    allWriteLocked_ = false;
    for (int i = 0; i < slots_.Count(); ++i)
        slots_.GetItem(i)->held_ &= static_cast<std::uint8_t>(~KXDB_SLOT_WRITE);
}

// ---- opening and closing --------------------------------------------------------

bool TKXDBDatabaseLockManager::DirectoryReadOnly() const {
    if (inMemory_) return false;
    std::string dir = directory_;
    while (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    if (dir.empty()) dir = OSCurrentDirectory();
    // 1: flagged read-only or not writable for us; -1: it does not exist
    // (no lock file can ever be made there either).
    return OSFileIsReadOnly(dir) != 0;
}

bool TKXDBDatabaseLockManager::CreateLockFile() {
    std::vector<std::string> names;
    if (OnGetTableNames) {
        OnGetTableNames(names);
    } else {
        DefaultTableNames(names);
    }
    InitList();
    for (const std::string& name : names) {
        if (slots_.Count() >= KXDB_MAX_LOCK_SLOTS) break;
        AddSlot(name);
    }
    const std::uint32_t counter = NextLockListCounter(0);
    const std::vector<std::uint8_t> image = ListImage(counter);

    // The list is written completely under a name of our own and only then
    // put in place, so that no session ever sees a lock file without its
    // list, and a lock file created meanwhile by someone else is never
    // replaced (renames do not overwrite).
    static std::atomic<std::uint32_t> tempCounter{0};
    const std::string tempName = LockFileName() + "." + std::to_string(OSCurrentProcessID()) + "-" +
                                 std::to_string(OSCurrentThreadID()) + "-" + std::to_string(++tempCounter) + ".tmp";
    {
        TKXDBEngineFile temp(*engine_);
        temp.SetFileName(tempName);
        temp.SetInMemory(inMemory_);
        temp.SetLockFile(true);
        try {
            temp.CreateNew();
            temp.WriteAt(0, image.data(), static_cast<std::int32_t>(image.size()));
            temp.FlushOSBuffers();
            temp.Close();
        } catch (...) {
            InitList();
            temp.Close();
            engine_->DeleteFile(tempName, inMemory_);
            throw;
        }
    }
    const std::int32_t renamed = engine_->RenameFile(tempName, inMemory_, LockFileName());
    if (renamed == 0) {
        changeCounter_ = counter;
        return true;
    }
    engine_->DeleteFile(tempName, inMemory_);
    InitList();
    if (engine_->FileExists(LockFileName(), inMemory_)) return false;  // another session was first
    RaiseDatabaseError(static_cast<std::uint16_t>(-renamed), LockFileName());
}

bool TKXDBDatabaseLockManager::RebuildDamagedLockFile() {
    TKXDBEngineFile file(*engine_);
    file.SetFileName(LockFileName());
    file.SetInMemory(inMemory_);
    file.SetLockFile(true);
    file.SetExclusive(true);
    try {
        // Refused while any other handle, of this process or another one,
        // has the file open: its holder's slots stay valid.
        file.Open();
    } catch (...) {
        return false;
    }
    try {
        if (file.FileReadOnly() || file.ReadOnly()) {
            file.Close();
            return false;
        }
        const std::int64_t size = file.GetSize();
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::clamp<std::int64_t>(size, 0, 8 + kMaxListLength)));
        if (!bytes.empty()) file.ReadAt(0, bytes.data(), static_cast<std::int32_t>(bytes.size()), true);
        if (!ListImageReadable(bytes)) {
            std::vector<std::string> names;
            if (OnGetTableNames) {
                OnGetTableNames(names);
            } else {
                DefaultTableNames(names);
            }
            InitList();
            for (const std::string& name : names) {
                if (slots_.Count() >= KXDB_MAX_LOCK_SLOTS) break;
                AddSlot(name);
            }
            const std::vector<std::uint8_t> image = ListImage(NextLockListCounter(0));
            InitList();
            {
                TKXDBFileAccessGuard access(file);
                file.Seek(0, 0);
                file.WriteBuffer(image.data(), static_cast<std::int32_t>(image.size()));
                // Garbage behind the list goes.
                file.WriteBuffer(image.data(), 0);
            }
            file.FlushOSBuffers();
        }
        file.Close();
        return true;
    } catch (...) {
        InitList();
        try {
            file.Close();
        } catch (...) {
        }
        return false;
    }
}

void TKXDBDatabaseLockManager::OpenLockFile() {
    CloseLockFile();
    lockingOff_ = false;
    InitList();
    lockFile_ = std::make_unique<TKXDBEngineFile>(*engine_);
    lockFile_->SetFileName(LockFileName());
    lockFile_->SetInMemory(inMemory_);
    lockFile_->SetLockFile(true);

    // A folder where the lock file belongs never becomes one: the database
    // is refused at once, naming it, instead of trying for the whole
    // window and failing on the first write.
    if (!inMemory_ && OSDirectoryExists(LockFileName())) {
        lockFile_.reset();
        RaiseError(KXDB_OSEACCES, {.Database = databaseName_, .Table = LockFileName()});
    }
    const std::uint32_t start = OSTickCount();
    std::uint32_t pause = 1;
    bool damaged = false;
    int rebuilds = 0;
    for (;;) {
        try {
            if (!lockFile_->Exists()) {
                // A directory that cannot be written gets no lock file: the
                // database is used read-only, without locks.
                if (DirectoryReadOnly()) break;
                CreateLockFile();
                // Created (or another session was first): open it below.
            }
            lockFile_->SetReadOnly(false);
            lockFile_->Open();
            if (lockFile_->FileReadOnly() || lockFile_->ReadOnly()) {
                lockFile_->Close();
                break;
            }
            if (slots_.Count() == 0) {
                ReadLockList();
                try {
                    ReadList();
                } catch (const EKXDBEngineError& e) {
                    // The list region is held: nobody writes the list now,
                    // so a list that cannot be read is damaged, not torn.
                    damaged = e.ErrorCode() == KXDB_FILECORRUPT || e.ErrorCode() == KXDB_READERR;
                    try {
                        ReadUnlockList();
                    } catch (...) {
                    }
                    throw;
                } catch (...) {
                    try {
                        ReadUnlockList();
                    } catch (...) {
                    }
                    throw;
                }
                ReadUnlockList();
            }
            return;
        } catch (...) {
            // A failed try leaves nothing behind; it is tried again while
            // the window is open. A directory that turned out to be
            // read-only ends the tries at once.
            lockFile_->Close();
            if (!lockFile_->Exists() && DirectoryReadOnly()) break;
            InitList();
            if (damaged) {
                damaged = false;
                // Rebuilt (or found sound again): the next try opens it.
                if (rebuilds < 3 && RebuildDamagedLockFile()) {
                    ++rebuilds;
                    continue;
                }
            }
        }
        if (TickDifference(start, OSTickCount()) >= KXDB_LOCK_FILE_OPEN_WINDOW) break;
        OSSleep(pause);
        pause = std::min<std::uint32_t>(pause * 2, 32);
    }
    // No usable lock file: the database is read-only and locks nothing.
    InitList();
    lockingOff_ = true;
}

void TKXDBDatabaseLockManager::CloseLockFile() {
    if (!lockFile_) return;
    if (lockFile_->IsOpen() && !lockingOff_) {
        // The file object and its locks are shared by every session of the
        // process: a lock still held here must be given back explicitly, it
        // would otherwise outlive this database.
        if (allTransLocked_) lockFile_->LockRange(false, engine_->LockTransRegionBase(), kTransBytes);
        if (allWriteLocked_) lockFile_->LockRange(false, engine_->LockTableRegionsStart(), kAllTableRegions);
        for (int i = 0; i < slots_.Count(); ++i) {
            TKXDBTableLockManager* slot = slots_.GetItem(i);
            if (slot->ReadLocked() && slot->readByte_ > 0)
                lockFile_->LockRange(false, slot->TableRegionStart() + slot->readByte_ - 1, 1);
            if (slot->WriteLocked() && !allWriteLocked_)
                lockFile_->LockRange(false, slot->TableRegionStart(), kRegionSize);
            if (slot->TransLocked() && !allTransLocked_) lockFile_->LockRange(false, slot->TransByteOffset(), 1);
            slot->held_ = 0;
            slot->readByte_ = 0;
        }
    }
    allTransLocked_ = false;
    allWriteLocked_ = false;
    lockFile_->Close();
    lockFile_.reset();
}

}  // namespace kxdb
