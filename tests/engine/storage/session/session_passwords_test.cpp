// Table passwords: entries with digest and cipher context, and the session's
// active and removed lists.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/blowfish.h"
#include "engine/base/digest.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/session/session_manager.h"

using namespace kxdb;

namespace {

// Checks how a password entry turns its text into a digest and a cipher key, and how a session
// looks after such entries. The first group drives single entries: SetPassword builds the key,
// MatchesDigest recognises the stored form of the digest, and Assign lends the key to another
// entry. The second group goes through the session, where removal moves an entry from one list to
// the other and a search by digest tries the active ones. Expected digests come from
// StoredDigestFor, so an entry is not checked against itself, and Texts makes the order of either
// list comparable.
std::vector<std::string> Texts(const TKXDBSessionManager& s, bool active) {
    std::vector<std::string> out;
    const int n = active ? s.ActivePasswordCount() : s.RemovedPasswordCount();
    for (int i = 0; i < n; ++i) out.push_back((active ? s.ActivePassword(i) : s.RemovedPassword(i))->Password());
    return out;
}

// The bytes a table header stores for a password, made independently of the
// entry: MD5 of the text, enciphered in CBC with a key schedule from that digest.
TKXDBDigest StoredDigestFor(const std::string& text) {
    TKXDBDigest digest = TextDigest(text);
    TKXDBBlowfishContext context;
    // The key schedule has to be made first, because the two calls below overwrite the digest that
    // serves as its key.
    BlowfishInit(context, digest.data(), digest.size());
    // An MD5 digest is 16 bytes, so two blocks of 8 cover it. The second is chained to the first
    // through the context, which fixes the order of the calls.
    BlowfishEncryptCBC(context, digest.data());
    BlowfishEncryptCBC(context, digest.data() + 8);
    return digest;
}

// ---- One password entry ------------------------------------------------------------

TEST(PasswordEntry, SetPasswordMakesDigestAndOwnedKey) {
    TKXDBEngineManager engine;
    TKXDBSessionManager session(engine);
    TKXDBPassword entry(&session);
    // An entry without a text has no key yet, and matching must then answer false instead of using
    // the missing key.
    EXPECT_EQ(entry.KeyData(), nullptr);
    EXPECT_FALSE(entry.MatchesDigest(StoredDigestFor("geheim")));

    entry.SetPassword("geheim");
    EXPECT_EQ(entry.Password(), "geheim");
    EXPECT_EQ(entry.Digest(), TextDigest("geheim"));
    ASSERT_NE(entry.KeyData(), nullptr);
    EXPECT_EQ(entry.KeyLength(), KXDB_BLOWFISH_CONTEXT_SIZE);
    EXPECT_EQ(entry.KeyData()->Size(), KXDB_BLOWFISH_CONTEXT_SIZE);
}

TEST(PasswordEntry, MatchesOnlyTheDigestStoredForItsOwnText) {
    TKXDBEngineManager engine;
    TKXDBSessionManager session(engine);
    TKXDBPassword entry(&session);
    entry.SetPassword("Schule2024");

    EXPECT_EQ(entry.EncipheredDigest(), StoredDigestFor("Schule2024"));
    EXPECT_TRUE(entry.MatchesDigest(StoredDigestFor("Schule2024")));
    // Matching twice in a row: the chaining state is reset between buffers.
    EXPECT_TRUE(entry.MatchesDigest(entry.EncipheredDigest()));
    // Near misses in letter case, in the last digit and by a trailing space: the text is neither
    // folded nor trimmed before it is digested.
    for (const char* other : {"schule2024", "Schule2025", "", "Schule2024 "})
        EXPECT_FALSE(entry.MatchesDigest(StoredDigestFor(other))) << other;
    // The plain digest is not the stored form.
    EXPECT_FALSE(entry.MatchesDigest(TextDigest("Schule2024")));
}

TEST(PasswordEntry, AssignSharesTheKeyWithoutOwningIt) {
    TKXDBEngineManager engine;
    TKXDBSessionManager session(engine);
    TKXDBPassword original(&session);
    original.SetPassword("geheim");

    // Made without a session, so what it needs for deciphering has to come from the entry it is
    // assigned from.
    TKXDBPassword tableCopy;
    tableCopy.Assign(original);
    EXPECT_EQ(tableCopy.Password(), "geheim");
    EXPECT_EQ(tableCopy.Digest(), original.Digest());
    EXPECT_EQ(tableCopy.KeyData(), original.KeyData());
    // The pointer is the same as the original's, and a length of 0 marks the key as borrowed.
    EXPECT_EQ(tableCopy.KeyLength(), 0u);
    EXPECT_TRUE(tableCopy.MatchesDigest(StoredDigestFor("geheim")));
}

TEST(PasswordEntry, ACopyStaysUsableAfterTheSessionIsFreed) {
    // A table's copy shares the session entry's key; freeing the session
    // must not leave the copy with freed key data.
    TKXDBEngineManager engine;
    // Declared outside the inner block so that it outlives the session, while the engine outlives
    // both.
    TKXDBPassword tableCopy;
    {
        TKXDBSessionManager session(engine);
        session.AddPassword("geheim");
        tableCopy.Assign(*session.FindPassword("geheim"));
        // The entry sits in the removed list when the session ends, so this covers a key that is
        // no longer in active use.
        session.RemovePassword("geheim");
    }
    ASSERT_NE(tableCopy.KeyData(), nullptr);
    EXPECT_TRUE(tableCopy.MatchesDigest(StoredDigestFor("geheim")));
}

TEST(PasswordEntry, CipherHooksAreUsedForKeyAndMatching) {
    // A cipher of the layer above: XOR with the first key byte.
    TKXDBEngineManager engine;
    // The hooks are set before any password is added, because AddPassword already builds the key
    // through OnCryptoInit.
    engine.OnCryptoInit = [](const std::uint8_t* key, std::size_t, TKXDBCryptoContext& context) {
        context.Allocate(1);
        context.Data()[0] = key[0];
    };
    // XOR with the same byte undoes itself, so one function serves for both directions.
    auto xorBlock = [](TKXDBCryptoContext& context, std::uint8_t block[8]) {
        for (int i = 0; i < 8; ++i) block[i] ^= context.Data()[0];
    };
    engine.OnEncryptBlock = xorBlock;
    engine.OnDecryptBlock = xorBlock;
    // This cipher carries nothing over from block to block, so there is no state to reset.
    engine.OnCryptoReset = [](TKXDBCryptoContext&) {};

    TKXDBSessionManager session(engine);
    session.AddPassword("abc");
    TKXDBPassword* entry = session.FindPassword("abc");
    ASSERT_NE(entry, nullptr);
    // The length follows what the hook allocated, not the size of the built-in context.
    EXPECT_EQ(entry->KeyLength(), 1u);
    TKXDBDigest stored = TextDigest("abc");
    // Copied before the loop, because the first pass turns stored[0] into 0 (a byte XOR itself).
    // Using stored[0] directly would leave the other 15 bytes unchanged.
    const std::uint8_t keyByte = stored[0];
    for (auto& b : stored) b ^= keyByte;
    EXPECT_EQ(entry->EncipheredDigest(), stored);
    EXPECT_EQ(session.FindPasswordForDigest(stored), entry);

    // A table's copy deciphers with the same engine's cipher, not the
    // process's default one.
    TKXDBPassword tableCopy;
    tableCopy.Assign(*entry);
    EXPECT_TRUE(tableCopy.MatchesDigest(stored));
}

// ---- The session's lists -------------------------------------------------------------

TEST(SessionPasswords, EmptyOrRepeatedTextLeavesOneActiveEntry) {
    TKXDBEngineManager engine;
    TKXDBSessionManager session(engine);
    // An empty text is passed over without an error and makes no entry.
    session.AddPassword("");
    EXPECT_EQ(session.ActivePasswordCount(), 0);
    session.AddPassword("geheim");
    session.AddPassword("geheim");
    EXPECT_EQ(Texts(session, true), std::vector<std::string>{"geheim"});
    EXPECT_TRUE(session.PasswordExists("geheim"));
    EXPECT_FALSE(session.PasswordExists(""));
}

TEST(SessionPasswords, TextsCompareByEveryByte) {
    // Case matters, and so does a letter that sorts like another ("ß"/"ss",
    // "ä"/"a"): each is a different key.
    TKXDBEngineManager engine;
    TKXDBSessionManager session(engine);
    // The literal is split after \xDF because a hex escape takes in every hex digit that follows,
    // and "e" is one. "\xE4r" needs no split, as "r" is not a hex digit.
    const std::vector<std::string> texts = {"Geheim", "geheim", "stra\xDF" "e", "strasse", "M\xE4rz", "Marz"};
    for (const auto& t : texts) session.AddPassword(t);
    EXPECT_EQ(Texts(session, true), texts);
    for (const auto& t : texts) {
        TKXDBPassword* entry = session.FindPassword(t);
        ASSERT_NE(entry, nullptr) << t;
        EXPECT_EQ(entry->Password(), t);
    }
    EXPECT_EQ(session.FindPassword("GEHEIM"), nullptr);
}

TEST(SessionPasswords, RemoveMovesToTheRemovedListAndAddTakesTheSameEntryBack) {
    TKXDBEngineManager engine;
    TKXDBSessionManager session(engine);
    session.AddPassword("eins");
    session.AddPassword("zwei");
    TKXDBPassword* entry = session.FindPassword("eins");
    // Noted before the removal, to show later that the key was neither rebuilt nor replaced.
    TKXDBCryptoContext* key = entry->KeyData();

    // Removing a text that is not held changes neither list.
    session.RemovePassword("unbekannt");
    EXPECT_EQ(Texts(session, true), (std::vector<std::string>{"eins", "zwei"}));
    EXPECT_EQ(session.RemovedPasswordCount(), 0);

    session.RemovePassword("eins");
    EXPECT_EQ(Texts(session, true), std::vector<std::string>{"zwei"});
    EXPECT_EQ(Texts(session, false), std::vector<std::string>{"eins"});
    EXPECT_EQ(session.FindPassword("eins"), nullptr);
    EXPECT_EQ(session.FindPasswordForDigest(StoredDigestFor("eins")), nullptr);
    // Kept whole while removed: tables opened with it still use its key.
    EXPECT_EQ(session.RemovedPassword(0), entry);
    EXPECT_EQ(entry->KeyData(), key);

    session.AddPassword("eins");
    EXPECT_EQ(session.RemovedPasswordCount(), 0);
    // The entry returns at the end, not to its old place: eins, zwei becomes zwei, and then zwei,
    // eins.
    EXPECT_EQ(Texts(session, true), (std::vector<std::string>{"zwei", "eins"}));
    EXPECT_EQ(session.FindPassword("eins"), entry);
    EXPECT_EQ(entry->KeyData(), key);
}

TEST(SessionPasswords, RemoveAllMovesLastFirst) {
    TKXDBEngineManager engine;
    TKXDBSessionManager session(engine);
    for (const char* t : {"a", "b", "c"}) session.AddPassword(t);
    session.RemovePassword("b");
    session.RemoveAllPasswords();
    EXPECT_EQ(session.ActivePasswordCount(), 0);
    // After "b" is removed the active list is a, c. Taking from its end appends c and then a
    // behind the b already there.
    EXPECT_EQ(Texts(session, false), (std::vector<std::string>{"b", "c", "a"}));
}

TEST(SessionPasswords, ExtractRemovedTakesTheFirstWithTheText) {
    TKXDBEngineManager engine;
    TKXDBSessionManager session(engine);
    session.AddPassword("x");
    session.AddPassword("y");
    session.RemoveAllPasswords();
    EXPECT_EQ(session.ExtractRemovedPassword("z"), nullptr);
    // Ownership passes to the caller, so the entry is gone from the session's list afterwards.
    std::unique_ptr<TKXDBPassword> taken = session.ExtractRemovedPassword("x");
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->Password(), "x");
    EXPECT_EQ(Texts(session, false), std::vector<std::string>{"y"});
}

TEST(SessionPasswords, FindForDigestPicksTheMatchingKey) {
    TKXDBEngineManager engine;
    TKXDBSessionManager session(engine);
    for (const char* t : {"sekretariat", "schulleitung", "archiv"}) session.AddPassword(t);
    // The three texts stand first, in the middle and last, so the search has to go on past keys
    // that do not fit.
    for (const char* t : {"sekretariat", "schulleitung", "archiv"}) {
        TKXDBPassword* found = session.FindPasswordForDigest(StoredDigestFor(t));
        ASSERT_NE(found, nullptr) << t;
        EXPECT_EQ(found->Password(), t);
    }
    EXPECT_EQ(session.FindPasswordForDigest(StoredDigestFor("hausmeister")), nullptr);
    TKXDBDigest zero{};
    EXPECT_EQ(session.FindPasswordForDigest(zero), nullptr);
}

TEST(SessionPasswords, CallbackLoopFindsAPasswordAddedOnDemand) {
    // The table layer's search: try the active keys, ask, try again.
    TKXDBEngineManager engine;
    TKXDBSessionManager session(engine);
    session.AddPassword("falsch");
    int asked = 0;
    session.SetPasswordEvent([&] {
        ++asked;
        session.AddPassword("richtig");
        return true;
    });
    const TKXDBDigest stored = StoredDigestFor("richtig");
    TKXDBPassword* found = nullptr;
    // The first search knows only "falsch" and fails, the callback adds "richtig", and the second
    // search finds it, so the callback runs once. The assertion leaves the test if the callback
    // declines, which keeps the loop from running forever.
    while ((found = session.FindPasswordForDigest(stored)) == nullptr)
        ASSERT_TRUE(session.AskPassword());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(found->Password(), "richtig");
}

TEST(SessionPasswords, FailingKeySetupAddsNothingAndPassesTheErrorOn) {
    TKXDBEngineManager engine;
    engine.OnCryptoInit = [](const std::uint8_t*, std::size_t, TKXDBCryptoContext&) {
        throw std::runtime_error("no cipher");
    };
    TKXDBSessionManager session(engine);
    // The error leaves AddPassword unchanged, and no half-made entry may stay behind in either
    // list.
    EXPECT_THROW(session.AddPassword("geheim"), std::runtime_error);
    EXPECT_EQ(session.ActivePasswordCount(), 0);
    EXPECT_EQ(session.RemovedPasswordCount(), 0);
    // The hook is looked up again for the next password, so the same session works once it is
    // cleared.
    engine.OnCryptoInit = nullptr;
    session.AddPassword("geheim");
    EXPECT_EQ(session.ActivePasswordCount(), 1);
}

}  // namespace
