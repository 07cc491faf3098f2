// The engine manager's hook points: cipher, compression, custom functions,
// triggers and the text-index word splitting, each with its default.
#include "engine/storage/core/hooks.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "engine/base/blowfish.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/base/locales.h"

namespace kxdb {

// ---------------------------------------------------------------------------
// Cipher context
// ---------------------------------------------------------------------------

void TKXDBCryptoContext::Allocate(std::size_t size) {
    // make_unique value-initialises the array, so a new context starts as zero bytes. Size 0
    // leaves a null pointer, which DefaultCipher refuses. If the allocation throws, neither the
    // old buffer nor size_ has changed, because size_ is set last.
    data_ = size > 0 ? std::make_unique<std::uint8_t[]>(size) : nullptr;
    size_ = size;
}

void TKXDBCryptoContext::Clear() {
    if (data_) std::memset(data_.get(), 0, size_);  // key material does not linger
    data_.reset();
    // The size goes to 0 together with the buffer, so a cleared context fails both tests in
    // DefaultCipher and must pass through CryptoInit again before the default cipher accepts it.
    size_ = 0;
}

namespace {

// The default cipher's state inside a context that the default init made.
// A context of another size came from a cipher hook; using it with the
// default block operations would run past its end, so it is refused.
TKXDBBlowfishContext& DefaultCipher(TKXDBCryptoContext& context) {
    if (context.Size() != KXDB_BLOWFISH_CONTEXT_SIZE || context.Data() == nullptr)
        throw std::logic_error("cipher context was not made by the default cipher");
    // The cipher object was created by placement new inside a byte array. std::launder turns the
    // address of the bytes into a valid pointer to that object; the cast alone does not guarantee
    // this.
    return *std::launder(reinterpret_cast<TKXDBBlowfishContext*>(context.Data()));
}

// Prefers the detailed text zlib left in the stream and falls back to the general text for the
// code. The result is a copy, so it stays usable after the stream has been ended.
std::string ZlibMessage(const z_stream& stream, int code) {
    if (stream.msg != nullptr) return stream.msg;
    const char* text = zError(code);
    return text != nullptr ? text : "unknown error";
}

}  // namespace

// ---------------------------------------------------------------------------
// Cipher
// ---------------------------------------------------------------------------

void TKXDBEngineManager::CryptoInit(const std::uint8_t* key, std::size_t keyLength,
                                    TKXDBCryptoContext& context) const {
    // A hook replaces the default set-up completely and decides the size and layout of the
    // context. A hook with a layout of its own therefore needs the block and reset hooks as well:
    // the default operations throw std::logic_error for a context whose size is not
    // KXDB_BLOWFISH_CONTEXT_SIZE.
    if (OnCryptoInit) {
        OnCryptoInit(key, keyLength, context);
        return;
    }
    context.Allocate(KXDB_BLOWFISH_CONTEXT_SIZE);
    // Starts the lifetime of the cipher state in the context's own bytes, so the context keeps
    // ownership and nothing is deleted separately. Memory from new[] for bytes is aligned well
    // enough for types without extended alignment. The constructor call alone sets no key;
    // BlowfishInit does that next.
    auto* cipher = new (context.Data()) TKXDBBlowfishContext;
    BlowfishInit(*cipher, key, keyLength);
}

// Works on one block in place and moves the chaining value on, so the result depends on the blocks
// processed since the last reset. Callers that use it directly must call CryptoReset between
// messages; EncryptBuffer does so itself.
void TKXDBEngineManager::EncryptBlock(TKXDBCryptoContext& context, std::uint8_t block[8]) const {
    if (OnEncryptBlock)
        OnEncryptBlock(context, block);
    else
        BlowfishEncryptCBC(DefaultCipher(context), block);
}

void TKXDBEngineManager::DecryptBlock(TKXDBCryptoContext& context, std::uint8_t block[8]) const {
    if (OnDecryptBlock)
        OnDecryptBlock(context, block);
    else
        BlowfishDecryptCBC(DefaultCipher(context), block);
}

// Returns the chaining value to its start but keeps the key, so one CryptoInit serves many
// buffers.
void TKXDBEngineManager::CryptoReset(TKXDBCryptoContext& context) const {
    if (OnCryptoReset)
        OnCryptoReset(context);
    else
        BlowfishReset(DefaultCipher(context));
}

void TKXDBEngineManager::EncryptBuffer(TKXDBCryptoContext& context, void* buffer,
                                       std::size_t length) const {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    try {
        // The test adds to i instead of subtracting from length, which would wrap around for
        // buffers shorter than a block. With 20 bytes and 8-byte blocks, the blocks at 0 and 8 are
        // encrypted and bytes 16 to 19 stay as they were.
        for (std::size_t i = 0; i + KXDB_CIPHER_BLOCK_SIZE <= length; i += KXDB_CIPHER_BLOCK_SIZE)
            EncryptBlock(context, bytes + i);
    } catch (...) {
        // Blocks finished before the exception stay encrypted in the buffer, so after a failure
        // the caller holds a mix of old and new data and must not use it.
        CryptoReset(context);
        throw;
    }
    CryptoReset(context);
}

// Mirrors EncryptBuffer and must keep the same block boundaries and the same reset. A buffer has
// to be decrypted with the length it was encrypted with: split at another place, the first block
// of the second part would be combined with the wrong chaining value.
void TKXDBEngineManager::DecryptBuffer(TKXDBCryptoContext& context, void* buffer,
                                       std::size_t length) const {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    try {
        for (std::size_t i = 0; i + KXDB_CIPHER_BLOCK_SIZE <= length; i += KXDB_CIPHER_BLOCK_SIZE)
            DecryptBlock(context, bytes + i);
    } catch (...) {
        CryptoReset(context);
        throw;
    }
    CryptoReset(context);
}

// ---------------------------------------------------------------------------
// Compression
// ---------------------------------------------------------------------------

std::vector<std::uint8_t> ZlibCompress(const std::uint8_t* source, std::size_t length, int level) {
    // zlib counts the input in a uInt, and the whole source is handed over in one piece. A longer
    // length would be cut by the cast below and only part of the data compressed.
    if (length > std::numeric_limits<uInt>::max())
        throw std::runtime_error("Compression error: buffer too large");
    z_stream stream{};
    int rc = deflateInit(&stream, level);
    if (rc < 0) throw std::runtime_error("Compression error: " + ZlibMessage(stream, rc));

    // First guess: a little over the source size, rounded down to 256; then
    // 256 more bytes at a time until the stream is finished.
    std::vector<std::uint8_t> result(std::max<std::size_t>((length + length / 10 + 267) / 256 * 256, 256));
    stream.next_in = const_cast<Bytef*>(source);
    stream.avail_in = static_cast<uInt>(length);
    stream.next_out = result.data();
    stream.avail_out = static_cast<uInt>(result.size());
    for (;;) {
        // All input is already present, so Z_FINISH is passed from the first call on. Z_STREAM_END
        // means the stream is complete; Z_OK or Z_BUF_ERROR here means the output space ran out
        // and the loop has to provide more.
        rc = deflate(&stream, Z_FINISH);
        if (rc == Z_STREAM_END) break;
        if (rc < 0 && rc != Z_BUF_ERROR) {
            // The text is fetched before deflateEnd, while the stream is still valid.
            const std::string message = ZlibMessage(stream, rc);
            deflateEnd(&stream);
            throw std::runtime_error("Compression error: " + message);
        }
        // A source of 1000 bytes starts with (1000 + 100 + 267) / 256 = 5 blocks, or 1280 bytes.
        // If these fill up, the vector grows to 1536. The resize may move the data, so next_out is
        // computed again from the new start plus the 1280 bytes already written.
        if (stream.avail_out == 0) {
            const std::size_t produced = result.size();
            result.resize(produced + 256);
            stream.next_out = result.data() + produced;
            stream.avail_out = 256;
        }
    }
    result.resize(stream.total_out);
    deflateEnd(&stream);
    return result;
}

// Inflates one zlib stream and stops at its end; input bytes after that end are ignored. Failures
// inside the loop are collected in a string instead of thrown, so inflateEnd runs at one place
// before the exception leaves.
std::vector<std::uint8_t> ZlibDecompress(const std::uint8_t* source, std::size_t length,
                                         std::size_t maxLength) {
    constexpr std::size_t kStep = 65536;
    if (length > std::numeric_limits<uInt>::max())
        throw std::runtime_error("Decompression error: buffer too large");
    z_stream stream{};
    int rc = inflateInit(&stream);
    if (rc < 0) throw std::runtime_error("Decompression error: " + ZlibMessage(stream, rc));

    // The buffer grows in steps of 64 KiB, but never beyond one byte past the
    // bound, so a stream that would inflate further is noticed and refused.
    const std::size_t limit = maxLength == std::numeric_limits<std::size_t>::max() ? maxLength : maxLength + 1;
    std::vector<std::uint8_t> result;
    stream.next_in = const_cast<Bytef*>(source);
    stream.avail_in = static_cast<uInt>(length);
    std::string failure;
    for (;;) {
        // avail_out is 0 from the zero initialisation, so the first pass allocates the first piece
        // here. With maxLength 100 the limit is 101: the buffer gets 101 bytes, and if these fill
        // up before the stream ends, the next pass finds produced equal to limit and refuses the
        // stream.
        if (stream.avail_out == 0) {
            const std::size_t produced = result.size();
            if (produced >= limit) {
                failure = "result exceeds the expected size";
                break;
            }
            const std::size_t grow = std::min(kStep, limit - produced);
            result.resize(produced + grow);
            stream.next_out = result.data() + produced;
            stream.avail_out = static_cast<uInt>(grow);
        }
        rc = inflate(&stream, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) break;
        if (rc == Z_NEED_DICT) {
            failure = "stream needs a preset dictionary";
            break;
        }
        // Z_BUF_ERROR with a full output buffer is not a failure: the next pass adds space and
        // inflate carries on where it stopped.
        if (rc < 0 && !(rc == Z_BUF_ERROR && stream.avail_out == 0)) {
            // Z_BUF_ERROR with room left: the input ended inside the stream.
            failure = rc == Z_BUF_ERROR ? std::string("unexpected end of stream") : ZlibMessage(stream, rc);
            break;
        }
    }
    const std::size_t produced = stream.total_out;
    inflateEnd(&stream);
    if (!failure.empty()) throw std::runtime_error("Decompression error: " + failure);
    // Catches the stream that ends exactly on the extra byte. With maxLength 100 and 101 bytes of
    // output, inflate reports Z_STREAM_END and the loop ends before its own limit test can run.
    if (produced > maxLength) throw std::runtime_error("Decompression error: result exceeds the expected size");
    result.resize(produced);
    return result;
}

std::vector<std::uint8_t> TKXDBEngineManager::Compress(const void* source, std::size_t length,
                                                       int level) const {
    try {
        const auto* bytes = static_cast<const std::uint8_t*>(source);
        if (OnCompress) {
            std::vector<std::uint8_t> result;
            OnCompress(bytes, length, result, level);
            return result;
        }
        return ZlibCompress(bytes, length, level);
    } catch (...) {
        // Every exception, whether from zlib, a hook or a failed allocation, becomes the one
        // engine error, and its own text is lost. The kxdb:: prefix is needed because the member
        // function RaiseError would otherwise hide the namespace function.
        kxdb::RaiseError(KXDB_COMPRESS);
    }
}

std::vector<std::uint8_t> TKXDBEngineManager::Decompress(const void* source, std::size_t length,
                                                         std::size_t maxLength) const {
    std::vector<std::uint8_t> result;
    try {
        const auto* bytes = static_cast<const std::uint8_t*>(source);
        // The hook is not told maxLength, so its result can only be measured once it is complete,
        // in the test after the try block.
        if (OnDecompress)
            OnDecompress(bytes, length, result);
        else
            result = ZlibDecompress(bytes, length, maxLength);
    } catch (...) {
        kxdb::RaiseError(KXDB_UNCOMPRESS);
    }
    // A replacement decompressor gets the same bound as the default one.
    if (result.size() > maxLength) kxdb::RaiseError(KXDB_UNCOMPRESS);
    return result;
}

// ---------------------------------------------------------------------------
// Custom functions
// ---------------------------------------------------------------------------

void TKXDBEngineManager::LoadFunctions() {
    // The old table is dropped first, so when the hook or a check below throws, the engine has no
    // custom functions rather than outdated ones.
    functions_.clear();
    if (!OnLoadFunctionTable) return;
    std::vector<TKXDBFunctionDefinition> loaded;
    OnLoadFunctionTable(loaded);
    // Surplus definitions are cut off without an error and before the checks, so a faulty entry
    // beyond the limit goes unnoticed.
    if (loaded.size() > KXDB_MAX_FUNCTION_COUNT) loaded.resize(KXDB_MAX_FUNCTION_COUNT);
    for (const auto& definition : loaded) {
        // The definition must fit its fixed layout: a short text of at most
        // 128 characters and at most 64 parameter pairs.
        if (definition.Name.empty() || definition.Name.size() > KXDB_MAX_FUNCTION_NAME ||
            definition.Params.size() > KXDB_MAX_FUNCTION_PARAMS) {
            TKXDBErrorItems items;
            items.Message = definition.Name;
            kxdb::RaiseError(KXDB_INTERNALLIMIT, items);
        }
        if (definition.ResultType == kxftNone)
            throw std::runtime_error("No function result type for function '" + definition.Name + "'");
        for (const auto& param : definition.Params)
            if (param.DataType == kxftNone)
                throw std::runtime_error("Function parameter data type missing for function '" +
                                         definition.Name + "'");
    }
    // Reached only when each definition has passed, so functions_ never holds a partly checked
    // table.
    functions_ = std::move(loaded);
}

void TKXDBEngineManager::FreeFunctions() { functions_.clear(); }

// Searches in load order, so of two names that differ only in case the first one wins. The pointer
// leads into functions_ and becomes invalid with the next LoadFunctions or FreeFunctions.
const TKXDBFunctionDefinition* TKXDBEngineManager::FindFunction(std::string_view name) const {
    const std::string wanted(name);
    for (const auto& definition : functions_)
        if (CompareTextNoCase(definition.Name, wanted) == 0) return &definition;
    return nullptr;
}

std::optional<std::vector<std::uint8_t>> TKXDBEngineManager::DoCustomFunction(
    const std::string& name, int argCount, EngineFieldSubtype resultSubType, EngineFieldType resultType,
    const std::uint8_t* argRecord, std::size_t descCapacity, const std::uint8_t* const* argDescs) const {
    std::optional<std::vector<std::uint8_t>> result;
    if (!OnCustomFunction) return result;
    TKXDBFunctionCall call;
    call.Name = name;
    call.ArgCount = argCount;
    call.ResultType = resultType;
    call.ResultSubType = resultSubType;
    call.ArgRecord = argRecord;
    call.DescCapacity = descCapacity;
    call.ArgDescs = argDescs;
    // The call structure carries the caller's argument pointers on without copying the data behind
    // them. If the hook leaves result untouched, it stays empty, which callers see as no value.
    OnCustomFunction(call, result);
    return result;
}

// ---------------------------------------------------------------------------
// Triggers
// ---------------------------------------------------------------------------

namespace {

// Local mode is on while the hook runs and is switched back off afterwards
// unless it was already on, whatever way the hook ends.
class LocalModeBracket {
public:
    // Remembers the earlier mode so that brackets can nest. When a hook causes another trigger on
    // the same session, the inner bracket finds local mode on and leaves it on; the outer one,
    // which found it off, switches it off. A null session makes the bracket do nothing.
    explicit LocalModeBracket(TKXDBTriggerSession* session) : session_(session) {
        if (session_ == nullptr) return;
        wasOn_ = session_->LocalMode();
        session_->SetLocalMode(true);
    }
    ~LocalModeBracket() {
        if (session_ != nullptr && !wasOn_) session_->SetLocalMode(false);
    }
    LocalModeBracket(const LocalModeBracket&) = delete;
    LocalModeBracket& operator=(const LocalModeBracket&) = delete;

private:
    TKXDBTriggerSession* session_;
    bool wasOn_ = false;
};

}  // namespace

void TKXDBEngineManager::DoRecordTrigger(const TKXDBRecordTriggerCall& call) const {
    // The test comes before the bracket, so without a hook the session is not touched at all. The
    // other triggers keep the same order.
    if (!OnRecordTrigger) return;
    LocalModeBracket bracket(call.Session);
    OnRecordTrigger(call);
}

TKXDBRecordErrorAction TKXDBEngineManager::DoRecordError(const TKXDBRecordErrorCall& call) const {
    // The hook receives this variable to change, so a hook that makes no decision also ends in
    // raFail.
    TKXDBRecordErrorAction action = raFail;
    if (!OnRecordError) return action;
    LocalModeBracket bracket(call.Session);
    OnRecordError(call, action);
    return action;
}

void TKXDBEngineManager::DoRecordLockTrigger(const TKXDBRecordLockCall& call) const {
    if (!OnRecordLockTrigger) return;
    LocalModeBracket bracket(call.Session);
    OnRecordLockTrigger(call);
}

void TKXDBEngineManager::DoTransactionTrigger(const TKXDBTransactionCall& call) const {
    if (!OnTransactionTrigger) return;
    LocalModeBracket bracket(call.Session);
    OnTransactionTrigger(call);
}

void TKXDBEngineManager::DoSQLTrigger(const TKXDBSQLTriggerCall& call) const {
    if (!OnSQLTrigger) return;
    LocalModeBracket bracket(call.Session);
    OnSQLTrigger(call);
}

// ---------------------------------------------------------------------------
// Text index
// ---------------------------------------------------------------------------

std::string TKXDBEngineManager::DoTextIndexFilter(const std::string& table, const std::string& field,
                                                  std::string_view text) const {
    // The hook edits this copy in place. If it throws halfway, the copy may be half changed, which
    // is why the handler builds a new string from text.
    std::string result(text);
    if (!OnTextIndexFilter) return result;
    try {
        OnTextIndexFilter(table, field, result);
    } catch (...) {
        // A failing filter must not stop the record write: index the text
        // as it was given.
        return std::string(text);
    }
    return result;
}

bool TKXDBEngineManager::DoTextIndexTokenFilter(const std::string& table, const std::string& field,
                                                const std::string& word) const {
    if (!OnTextIndexTokenFilter) return true;
    bool include = true;
    try {
        OnTextIndexTokenFilter(table, field, word, include);
    } catch (...) {
        // Returns true rather than include, because the hook may already have set include to false
        // before it failed.
        return true;
    }
    return include;
}

void TKXDBEngineManager::ExtractTextIndexWords(const std::string& table, const std::string& field,
                                               const char* text, std::size_t length, TKXDBWordList& words,
                                               const TKXDBCharSet& spaceChars,
                                               const TKXDBCharSet& includeChars, bool countMode,
                                               bool wildcard) const {
    words.Clear();
    std::string word;
    std::int64_t start = -1;

    // Finishes the current word and prepares for the next. It does nothing for an empty word, so
    // runs of separators add no entries. The token filter is asked for each occurrence, not once
    // per distinct word.
    auto endWord = [&] {
        if (!word.empty() && DoTextIndexTokenFilter(table, field, word)) {
            if (countMode) {
                // Relies on AddWord keeping the value of a word that is already listed: a new word
                // starts at 0 and becomes 1, its next occurrence makes it 2, up to
                // KXDB_MAX_WORD_COUNT.
                const std::size_t index = words.AddWord(word, 0);
                words.SetWordValue(index, std::min(words.WordValue(index) + 1, KXDB_MAX_WORD_COUNT));
            } else {
                words.AddWord(word, start);
            }
        }
        word.clear();
        start = -1;
    };

    for (std::size_t i = 0; i < length; ++i) {
        // Plain char may be signed; without the cast, bytes from 128 up would turn negative and
        // miss their place in the character sets.
        const auto c = static_cast<std::uint8_t>(text[i]);
        // With the default sets '*' is a separator, so "ab*cd" gives "ab" and "cd", the latter
        // starting at 3. In wildcard mode it stays one word, "ab*cd".
        const bool star = c == '*' && wildcard;
        if (spaceChars.Contains(c) && !star) {
            endWord();
        } else if (includeChars.Contains(c) || star) {
            // Characters beyond the limit are dropped up to the next separator, so long words that
            // share their first KXDB_MAX_TEXT_WORD characters count as the same word.
            if (word.size() < KXDB_MAX_TEXT_WORD) {
                // The start is the first character kept, not the first one seen: by default "(cat"
                // starts at 1, because '(' is in neither set.
                if (word.empty()) start = static_cast<std::int64_t>(i);
                word.push_back(static_cast<char>(c));
            }
        }
        // Any other character is dropped without ending the word.
    }
    // The text may end without a separator, and the last word would be lost without this call.
    endWord();
}

const std::vector<std::string>& DefaultStopWords() {
    static const std::vector<std::string> words = {"A",    "AN",   "AND",   "BE",  "FOR",  "HOW",
                                                   "IN",   "IS",   "IT",    "OF",  "ON",   "OR",
                                                   "THAT", "THE",  "THIS",  "TO",  "WAS",  "WHAT",
                                                   "WHEN", "WHICH", "WHY", "WILL"};
    return words;
}

TKXDBCharSet DefaultSpaceChars() {
    // Characters in neither default set vanish inside a word: "don't" becomes "dont" and
    // "user@host" becomes "userhost", while "and-or" is split in two. Byte 0 is also in neither
    // set.
    TKXDBCharSet set;
    set.IncludeRange(1, 32);
    set.IncludeRange('*', '/');  // * + , - . /
    set.IncludeRange(':', '>');  // : ; < = >
    set.Include('\\');
    set.Include('`');
    return set;
}

TKXDBCharSet DefaultIncludeChars() {
    TKXDBCharSet set;
    set.IncludeRange('A', 'Z');
    set.IncludeRange('a', 'z');
    set.IncludeRange('0', '9');
    set.Include('_');
    set.IncludeRange(128, 254);
    return set;
}

void TKXDBEngineManager::GetDefaultTextIndexParams(std::vector<std::string>& stopWords,
                                                   TKXDBCharSet& spaceChars,
                                                   TKXDBCharSet& includeChars) const {
    const auto& defaults = DefaultStopWords();
    // Stop words are appended while both sets are replaced, so a second call with the same vector
    // lists each default word twice.
    stopWords.reserve(stopWords.size() + defaults.size());
    stopWords.insert(stopWords.end(), defaults.begin(), defaults.end());
    spaceChars = DefaultSpaceChars();
    includeChars = DefaultIncludeChars();
}

}  // namespace kxdb
