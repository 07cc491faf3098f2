/*
 * Runs the engine's life cycle and gives the process its one point of access to it. Startup loads
 * the locales, computes the lock offsets and loads the custom functions; Shutdown takes things
 * down with the sessions first, and the destructor calls it too. The session manager list is
 * shared between threads and is reached here only under sessionLock_. GetEngineManager hands out
 * the registered manager, or a built-in one that it creates on demand but does not start.
 */
#include "engine/storage/core/engine_manager.h"

#include <atomic>
#include <chrono>
#include <cstdlib>

namespace kxdb {

// ---------------------------------------------------------------------------
// Creation and destruction
// ---------------------------------------------------------------------------

TKXDBEngineManager::TKXDBEngineManager() {
    // Sets signature and digest together, so the digest is usable before Startup.
    SetEngineSignature(KXDB_DEFAULT_ENGINE_SIGNATURE);
}

TKXDBEngineManager::~TKXDBEngineManager() {
    // Destruction must not throw: a failing hook during the final shutdown
    // is dropped here.
    try {
        // Runs even when Startup was never called or Shutdown has already run, so each step there
        // must cope with having nothing to free.
        Shutdown();
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------
// Start-up and shutdown
// ---------------------------------------------------------------------------

void TKXDBEngineManager::Startup(const std::string& lockFileName) {
    // 1. Locales.
    LoadLocales();

    // 2. Seed the generator that chooses shared lock bytes.
    std::srand(static_cast<unsigned>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^
        std::chrono::system_clock::now().time_since_epoch().count()));

    // 3. Lock file name.
    lockFileName_ = lockFileName;

    // 4. Lock regions and table-file limits.
    const std::int64_t M = KXDB_MAX_LOCK_OFFSET;
    // Must be set before the offsets below, two of which are computed from it.
    maxRecordCount_ = 1000000000;
    maxFileSize_ = 128000000000LL;
    // The regions are stacked downward from M. With M = 1000, a region size of 10 and 4 slots, the
    // list region starts at 990, the 4 single transaction bytes at 986 and the 4 table regions of
    // 10 bytes each at 946.
    lockListRegionStart_ = M - LockRegionSize;
    lockTransRegionBase_ = M - LockRegionSize - LockSlotCount;
    lockTableRegionsStart_ = lockTransRegionBase_ - static_cast<std::int64_t>(LockSlotCount) * LockRegionSize;
    recordLockBase_ = M;
    // Leaves a span of maxRecordCount_ bytes, one for each possible record, between this offset
    // and recordLockBase_.
    tableLockStart_ = M - maxRecordCount_;
    semaphoreLockBase_ = M - maxRecordCount_;

    // 5. Custom function table.
    LoadFunctions();

    // 6. A server engine would create its server manager here.

    // 7.
    active_ = true;
}

// Sessions go first because they still hold tables and files that the later steps close or
// discard. active_ is cleared last, so it stays set when a step throws.
void TKXDBEngineManager::Shutdown() {
    // 1. A server engine would free its server manager here.

    // 2. Sessions, with their databases, tables and files.
    FreeAllSessionManagers();

    // 3. Custom function definitions.
    FreeFunctions();

    // 4./5. Disk-file and memory-file registries (each under its write lock):
    // every remaining disk file is closed, every in-memory table discarded.
    ClearDiskFiles();
    ClearMemoryFiles();

    // 6. Locale list.
    ClearLocales();

    // 7.
    active_ = false;
}

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

void TKXDBEngineManager::SetEngineSignature(const std::string& signature) {
    // The text and its digest must change together, since IsValidSignatureDigest compares only the
    // digest.
    engineSignature_ = signature;
    signatureDigest_ = TextDigest(signature);
}

const TKXDBDigest& TKXDBEngineManager::DefaultSignatureDigest() {
    static const TKXDBDigest digest = TextDigest(KXDB_DEFAULT_ENGINE_SIGNATURE);
    return digest;
}

// Accepts two digests, the current signature's and the default one's, so data marked with the
// default signature still passes after SetEngineSignature has chosen another.
bool TKXDBEngineManager::IsValidSignatureDigest(const std::uint8_t digest[16]) const {
    return SameDigest(digest, signatureDigest_.data()) || SameDigest(digest, DefaultSignatureDigest().data());
}

bool TKXDBEngineManager::IsValidSignatureDigest(const TKXDBDigest& digest) const {
    return IsValidSignatureDigest(digest.data());
}

// ---------------------------------------------------------------------------
// Table-format versions
// ---------------------------------------------------------------------------

std::string TKXDBEngineManager::TableVersionText(std::uint8_t version) {
    // The version number is the index, so the order is fixed and a new version goes at the end.
    // Version 4 gives "2.00"; 7 and above give an empty text.
    static const char* const texts[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
    if (version < sizeof(texts) / sizeof(texts[0])) return texts[version];
    return {};
}

// ---------------------------------------------------------------------------
// Session managers
// ---------------------------------------------------------------------------

bool TKXDBEngineManager::FreeSessionManager(TKXDBSessionManager* sessionManager) {
    TKXDBCriticalSectionGuard guard(sessionLock_);
    return sessionManagers_.Remove(sessionManager);
}

void TKXDBEngineManager::FreeAllSessionManagers() {
    TKXDBCriticalSectionGuard guard(sessionLock_);
    sessionManagers_.Clear();
}

int TKXDBEngineManager::SessionManagerCount() {
    TKXDBCriticalSectionGuard guard(sessionLock_);
    return sessionManagers_.Count();
}

TKXDBSessionManager* TKXDBEngineManager::GetSessionManager(int index) {
    TKXDBCriticalSectionGuard guard(sessionLock_);
    // Count and access happen under one lock, so the index cannot go stale between them. The lock
    // ends with the call, and the pointer is good only until that session manager is freed.
    if (index < 0 || index >= sessionManagers_.Count()) return nullptr;
    return sessionManagers_.GetItem(index);
}

// ---------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------

void TKXDBEngineManager::RaiseError(std::uint16_t code, const TKXDBErrorItems& items) const {
    ::kxdb::RaiseError(code, items);
}

std::string TKXDBEngineManager::ErrorMessage(std::uint16_t code, const TKXDBErrorContext& context) const {
    return ErrorMessageText(code, context);
}

std::string TKXDBEngineManager::ErrorCodeName(std::uint16_t code) const { return ErrorCodeNameText(code); }

// The :: qualifier is needed: inside the class the plain name would find the member functions and
// not the free function.
std::uint16_t TKXDBEngineManager::GetErrorCode(const std::exception& e) const { return ::kxdb::GetErrorCode(e); }

std::uint16_t TKXDBEngineManager::GetErrorCode(std::exception_ptr e) const {
    return ::kxdb::GetErrorCode(std::move(e));
}

void TKXDBEngineManager::SetRemoteErrorCode(std::int32_t code) const { ::kxdb::SetRemoteErrorCode(code); }

// ---------------------------------------------------------------------------
// The process's manager
// ---------------------------------------------------------------------------

namespace {
std::atomic<TKXDBEngineManager*> g_registeredManager{nullptr};
}  // namespace

// A registered manager takes precedence. The built-in one is constructed on the first call that
// finds none registered, and C++ makes that construction happen once even with several threads.
TKXDBEngineManager& GetEngineManager() {
    if (TKXDBEngineManager* registered = g_registeredManager.load(std::memory_order_acquire)) return *registered;
    static TKXDBEngineManager manager;
    return manager;
}

// Stores the pointer without taking ownership, so the caller must register null before destroying
// the manager. The release store pairs with the acquire loads, so a thread that sees the pointer
// also sees the object as it was built.
void RegisterEngineManager(TKXDBEngineManager* manager) {
    g_registeredManager.store(manager, std::memory_order_release);
}

// Gives null when none is registered and, unlike GetEngineManager, never creates the built-in
// manager.
TKXDBEngineManager* RegisteredEngineManager() { return g_registeredManager.load(std::memory_order_acquire); }

}  // namespace kxdb
