#include "engine/storage/session/session_passwords.h"

#include <cstring>

#include "engine/storage/core/engine_manager.h"
#include "engine/storage/session/session_manager.h"

namespace kxdb {

namespace {

// Overwrites the bytes so that the secret does not linger in freed memory
// (volatile writes are not optimised away).
void WipeBytes(void* data, std::size_t size) {
    volatile std::uint8_t* p = static_cast<volatile std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

// Frees a cipher context after wiping its key schedule.
void FreeCryptoContext(TKXDBCryptoContext* context) {
    if (context == nullptr) return;
    context->Clear();
    delete context;
}

}  // namespace

TKXDBPassword::TKXDBPassword(TKXDBSessionManager* owner)
    : owner_(owner), engine_(owner != nullptr ? &owner->EngineManager() : nullptr) {}

TKXDBPassword::~TKXDBPassword() { Wipe(); }

TKXDBEngineManager& TKXDBPassword::Engine() const {
    return engine_ != nullptr ? *engine_ : GetEngineManager();
}

void TKXDBPassword::Wipe() {
    if (!password_.empty()) WipeBytes(password_.data(), password_.size());
    password_.clear();
    WipeBytes(digest_.data(), digest_.size());
    keyData_.reset();  // the last holder wipes and frees the context
    keyLength_ = 0;
}

void TKXDBPassword::SetPassword(const std::string& text) {
    Wipe();
    password_ = text;
    digest_ = TextDigest(password_);
    std::shared_ptr<TKXDBCryptoContext> context(new TKXDBCryptoContext(), &FreeCryptoContext);
    Engine().CryptoInit(digest_.data(), digest_.size(), *context);
    keyData_ = std::move(context);
    keyLength_ = keyData_->Size();
}

void TKXDBPassword::Assign(const TKXDBPassword& other) {
    if (&other == this) return;
    Wipe();
    password_ = other.password_;
    digest_ = other.digest_;
    keyData_ = other.keyData_;
    keyLength_ = 0;
    // The shared context belongs to the other entry's cipher.
    if (engine_ == nullptr) engine_ = other.engine_;
}

bool TKXDBPassword::MatchesDigest(const std::uint8_t stored[KXDB_DIGEST_SIZE]) const {
    if (!keyData_) return false;
    std::uint8_t copy[KXDB_DIGEST_SIZE];
    std::memcpy(copy, stored, sizeof copy);
    Engine().DecryptBuffer(*keyData_, copy, sizeof copy);
    const bool same = SameDigest(copy, digest_.data());
    WipeBytes(copy, sizeof copy);
    return same;
}

TKXDBDigest TKXDBPassword::EncipheredDigest() const {
    if (!keyData_) RaiseError(KXDB_INVALIDPASSWORD, {.Message = "password entry has no key"});
    TKXDBDigest result = digest_;
    Engine().EncryptBuffer(*keyData_, result.data(), result.size());
    return result;
}

bool TKXDBPassword::HasText(const std::string& text) const {
    // Case-sensitive, and the same only when every byte is: two texts with
    // different bytes have different digests and keys, so a collation that
    // let them compare equal would hand out the wrong key.
    return password_ == text;
}

}  // namespace kxdb
