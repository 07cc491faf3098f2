#pragma once
// One table password known to a session: the text, its MD5 digest and the
// cipher context made from the digest.
//
// An encrypted table keeps, in its data header, the digest of its password
// enciphered with that password's own key. A session finds the password of a
// table by deciphering the stored 16 bytes with each known key and comparing
// the result with the key's digest (MatchesDigest).
//
// Key sharing: the entry that made the cipher context owns it (KeyLength above
// 0). A copy made with Assign (the table's own entry) shares the same context
// but owns none of it (KeyLength 0). The context lives as long as any entry
// still refers to it; when the last one lets go it is wiped before it is
// freed. Password texts and digests are wiped when an entry is freed.
//
// Password texts are secrets: nothing here logs, prints or puts them into an
// error message.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/base/digest.h"
#include "engine/storage/core/hooks.h"

namespace kxdb {

class TKXDBEngineManager;
class TKXDBSessionManager;

class TKXDBPassword {
public:
    // owner may be null (an entry that only receives Assign). The cipher is
    // the owner's engine's; an entry without owner takes the engine of the
    // entry it is assigned from, else the process's engine manager. The owner
    // is not used after construction, so a copy may outlive its session.
    explicit TKXDBPassword(TKXDBSessionManager* owner = nullptr);
    ~TKXDBPassword();
    TKXDBPassword(const TKXDBPassword&) = delete;
    TKXDBPassword& operator=(const TKXDBPassword&) = delete;

    TKXDBSessionManager* Owner() const { return owner_; }

    // Stores the text, computes its MD5 digest and makes the cipher context
    // from the 16 digest bytes through the engine's crypto-init hook. When the
    // hook fails the error passes on and the entry keeps no key.
    void SetPassword(const std::string& text);

    // Copies the text, the digest and the shared cipher context of the other
    // entry, but not its key length: this entry never owns the context.
    void Assign(const TKXDBPassword& other);

    // Deciphers a copy of the 16 stored bytes with this entry's key (two
    // 8-byte CBC blocks) and compares the result with this entry's digest.
    // False for an entry without key.
    bool MatchesDigest(const std::uint8_t stored[KXDB_DIGEST_SIZE]) const;
    bool MatchesDigest(const TKXDBDigest& stored) const { return MatchesDigest(stored.data()); }

    // The 16 bytes a table header stores for this password: the digest
    // enciphered with this entry's key. The entry must have a key.
    TKXDBDigest EncipheredDigest() const;

    // Whether the entry's text is exactly the given one (case-sensitive,
    // byte for byte).
    bool HasText(const std::string& text) const;

    const std::string& Password() const { return password_; }
    const TKXDBDigest& Digest() const { return digest_; }
    // The cipher context (shared with entries assigned from this one); null
    // before SetPassword or Assign.
    TKXDBCryptoContext* KeyData() const { return keyData_.get(); }
    // Size of the cipher context when this entry owns it, else 0.
    std::size_t KeyLength() const { return keyLength_; }

private:
    TKXDBEngineManager& Engine() const;
    void Wipe();

    TKXDBSessionManager* owner_;
    TKXDBEngineManager* engine_;
    std::string password_;
    TKXDBDigest digest_{};
    std::shared_ptr<TKXDBCryptoContext> keyData_;
    std::size_t keyLength_ = 0;
};

}  // namespace kxdb
