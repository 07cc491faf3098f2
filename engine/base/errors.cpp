/*
 * Turns engine error codes into message texts and throws them as exceptions that carry the code
 * and its details. A sorted table gives each listed code a symbolic name, a text with placeholders
 * and the list of context items that fill them. An exception builds its text while it is being
 * constructed, by looking up the code and replacing the placeholders with items of its context.
 * Operating system and remote error codes travel separately: they are noted per thread beforehand,
 * and the next RaiseError on that thread moves them into its context and clears them. The
 * GetErrorCode functions go the other way, from a caught exception back to a code.
 */
#include "engine/base/errors.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace kxdb {
namespace {

// Tags for the context fields a message can show. ItemText maps a tag to its text, so a new tag
// needs a case there; without one its placeholder would come out empty.
enum class EI { RemoteAddress, User, Database, Table, Field, Index, Message, Procedure, Event,
                Line, Column, SessionNumber, OSErrorCode };

// One row of the error table. The row links a code to its wording, and the tags in items tell
// which context fields go into that wording.
struct ErrorEntry {
    std::uint16_t code;
    // May be empty but must not be null, because ErrorCodeNameText makes a std::string directly
    // from it.
    const char* name;
    const char* text;  // nullptr: the default text
    // Should hold one tag for each %s or %u of the text. A placeholder without a tag is replaced
    // by nothing, and a surplus tag is ignored.
    std::vector<EI> items;  // filled into the placeholders in this order
};

// Stands in for codes that have no row and for rows with a null text, such as 0, 11284 and 11316.
const char* const kDefaultText = "An unknown error occurred";
// Limit in bytes for the text made by ErrorMessageText; the prefix that BuildMessage puts before
// it is not counted.
constexpr std::size_t kMaxMessageLength = 254;

// The table is built on the first call, which the language makes safe when several threads arrive
// together, and it is not changed afterwards. Pointers to its rows therefore stay valid until
// static objects are destroyed at program exit.
const std::vector<ErrorEntry>& ErrorTable() {
    // Rows must stay in ascending order of code, with no code twice, because FindEntry does a
    // binary search. A row put in the wrong place could make itself or other codes impossible to
    // find, and nothing checks the order.
    static const std::vector<ErrorEntry> table = {
    {0, "KXDB_NONE", nullptr, {}},
    {8705, "KXDB_BOF", "Beginning of table '%s' unexpectedly encountered", {EI::Table}},
    {8706, "KXDB_EOF", "End of table '%s' unexpectedly encountered", {EI::Table}},
    {8708, "KXDB_KEYORRECDELETED", "Record has been changed or deleted by another user, session, or table cursor in the table '%s'", {EI::Table}},
    {8709, "KXDB_NOCURRREC", "No current record in the table '%s'", {EI::Table}},
    {8710, "KXDB_RECNOTFOUND", "Record not found in the table '%s'", {EI::Table}},
    {8711, "KXDB_ENDOFBLOB", "End of BLOB field in the table '%s' reached prematurely", {EI::Table}},
    {8961, "KXDB_HEADERCORRUPT", "Header information corrupt in the table '%s'", {EI::Table}},
    {8962, "KXDB_FILECORRUPT", "Data record buffers corrupt in the table '%s'", {EI::Table}},
    {8963, "KXDB_MEMOCORRUPT", "BLOB block buffers corrupt in the table '%s'", {EI::Table}},
    {8965, "KXDB_INDEXCORRUPT", "Index page buffers corrupt in the table '%s'", {EI::Table}},
    {8967, "KXDB_TABLEDAMAGED", "The table '%s' was not closed properly and is damaged, please repair the table", {EI::Table}},
    {8968, "KXDB_TABLEUNFINISHED", "The table '%s' was left in the middle of a change and must be opened once with write access to undo it", {EI::Table}},
    {9217, "KXDB_READERR", "Error reading from the table or backup file '%s'", {EI::Table}},
    {9218, "KXDB_WRITEERR", "Error writing to the table or backup file '%s'", {EI::Table}},
    {9477, "KXDB_RECTOOBIG", "Maximum record size exceeded in the table '%s'", {EI::Table}},
    {9479, "KXDB_TABLEFULL", "The table '%s' is full and cannot contain any more data", {EI::Table}},
    {9480, "KXDB_DATABASEFULL", "The database '%s' is full and cannot contain any more tables", {EI::Database}},
    {9482, "KXDB_INTERNALLIMIT", "Too many filters defined for the table '%s'", {EI::Table}},
    {9487, "KXDB_INDEXLIMIT", "Maximum or minimum limits on the index page size, the number of indexes, or the number of fields in an index exceeded in the table '%s'", {EI::Table}},
    {9492, "KXDB_FLDLIMIT", "Maximum or minimum limits on number of fields exceeded in the table '%s'", {EI::Table}},
    {9494, "KXDB_OPENBLOBLIMIT", "Too many BLOBs opened in the table '%s'", {EI::Table}},
    {9498, "KXDB_BLOBLIMIT", "Too many BLOB fields or invalid BLOB block size specified for the table '%s'", {EI::Table}},
    {9729, "KXDB_KEYVIOL", "Duplicate key found in the index '%s' of the table '%s'", {EI::Index, EI::Table}},
    {9730, "KXDB_MINVALERR", "The value for the field '%s' in the table '%s' is below the minimum allowable value", {EI::Field, EI::Table}},
    {9731, "KXDB_MAXVALERR", "The value for the field '%s' in the table '%s' is above the maximum allowable value", {EI::Field, EI::Table}},
    {9732, "KXDB_REQDERR", "A value must be provided for the field '%s' in the table '%s'", {EI::Field, EI::Table}},
    {9985, "KXDB_OUTOFRANGE", "Invalid field number or name '%s' specified for the table '%s'", {EI::Field, EI::Table}},
    {9993, "KXDB_PRIMARYKEYREDEFINE", "A primary index is already defined for the table '%s' and cannot be added again", {EI::Table}},
    {9998, "KXDB_INVALIDBLOBOFFSET", "Invalid BLOB offset into the table '%s' specified", {EI::Table}},
    {10000, "KXDB_INVALIDFLDTYPE", "Invalid field definition specified for the field '%s' in the table '%s'", {EI::Field, EI::Table}},
    {10006, "KXDB_INVALIDVCHKSTRUCT", "Invalid default expression or min/max constraint specified for the field '%s' in the table '%s'", {EI::Field, EI::Table}},
    {10010, "KXDB_INDEXNAMEREQUIRED", "The secondary index name is missing or not specified for the table '%s'", {EI::Table}},
    {10015, "KXDB_INVALIDPASSWORD", "Password provided for the table '%s' is invalid", {EI::Table}},
    {10022, "KXDB_INVALIDINDEXNAME", "Invalid secondary index name '%s' specified for the table '%s'", {EI::Index, EI::Table}},
    {10023, "KXDB_INVALIDIDXDESC", "Invalid field number '%s' specified in the index '%s' for the table '%s'", {EI::Field, EI::Index, EI::Table}},
    {10026, "KXDB_INVALIDKEY", "Invalid key size specified in the index '%s' for the table '%s'", {EI::Index, EI::Table}},
    {10027, "KXDB_INDEXEXISTS", "The secondary index '%s' already exists for the table '%s'", {EI::Index, EI::Table}},
    {10029, "KXDB_INVALIDBLOBLEN", "Invalid BLOB length in the table '%s'", {EI::Table}},
    {10030, "KXDB_INVALIDBLOBHANDLE", "Invalid BLOB handle for the table '%s' specified", {EI::Table}},
    {10031, "KXDB_TABLEOPEN", "The table '%s' is already in use", {EI::Table}},
    {10038, "KXDB_INVALIDFIELDNAME", "Invalid or duplicate field name '%s' specified for the table '%s'", {EI::Field, EI::Table}},
    {10050, "KXDB_NOSUCHFILTER", "Invalid filter handle specified for the table '%s'", {EI::Table}},
    {10051, "KXDB_INVALIDFILTER", "Filter error for the table '%s' - %s at line %u, column %u", {EI::Table, EI::Message, EI::Line, EI::Column}},
    {10221, "KXDB_LOCKREADLOCK", "Cannot read lock the lock file for the database '%s'", {EI::Database}},
    {10222, "KXDB_LOCKREADUNLOCK", "Cannot read unlock the lock file for the database '%s'", {EI::Database}},
    {10223, "KXDB_LOCKWRITELOCK", "Cannot write lock the lock file for the database '%s'", {EI::Database}},
    {10224, "KXDB_LOCKWRITEUNLOCK", "Cannot write unlock the lock file for the database '%s'", {EI::Database}},
    {10225, "KXDB_READLOCK", "Cannot read lock the table '%s'", {EI::Table}},
    {10226, "KXDB_READUNLOCK", "Cannot read unlock the table '%s'", {EI::Table}},
    {10227, "KXDB_WRITELOCK", "Cannot write lock the table '%s'", {EI::Table}},
    {10228, "KXDB_WRITEUNLOCK", "Cannot write unlock the table '%s'", {EI::Table}},
    {10229, "KXDB_TRANSLOCK", "Transaction cannot lock the database '%s'", {EI::Database}},
    {10230, "KXDB_TRANSUNLOCK", "Transaction cannot unlock the database '%s'", {EI::Database}},
    {10241, "KXDB_LOCKED", "Cannot lock the table '%s'", {EI::Table}},
    {10242, "KXDB_UNLOCKFAILED", "Cannot unlock the table or record in the table '%s'", {EI::Table}},
    {10243, "", "Cannot lock the session (ID: %u)", {EI::SessionNumber}},
    {10253, "KXDB_NEEDEXCLACCESS", "The table '%s' must be opened exclusively", {EI::Table}},
    {10258, "KXDB_RECLOCKFAILED", "Cannot lock record in the table '%s'", {EI::Table}},
    {10498, "KXDB_NOTSUFFTABLERIGHTS", "Insufficient rights to the table '%s', a password is required", {EI::Table}},
    {10753, "KXDB_NOTABLOB", "Invalid BLOB field '%s' specified for the table '%s'", {EI::Field, EI::Table}},
    {11010, "KXDB_OSENOENT", "Table or backup file '%s' does not exist", {EI::Table}},
    {11012, "KXDB_OSEMFILE", "Too many operating system files open while attempting to open the table '%s'", {EI::Table}},
    {11013, "KXDB_OSEACCES", "Access denied to table or backup file '%s'", {EI::Table}},
    {11014, "KXDB_OSEBADF", "Invalid operating system file handle for the table '%s'", {EI::Table}},
    {11016, "KXDB_OSENOMEM", "There is insufficient operating system memory available for the current operation", {}},
    {11023, "KXDB_OSENODEV", "Access denied to logical operating system device for the table '%s'", {EI::Table}},
    {11025, "KXDB_OSENOTSAM", "The table or backup file '%s' has been moved", {EI::Table}},
    {11047, "KXDB_OSUNKNOWN", "An unknown operating system error %u occurred with the table or backup file '%s'", {EI::OSErrorCode, EI::Table}},
    {11276, "KXDB_REMOTECOMMLOST", "The connection to the database server at '%s' has been lost", {EI::RemoteAddress}},
    {11277, "KXDB_REMOTEENCRYPTREQ", "The database server at '%s' requires an encrypted connection", {EI::RemoteAddress}},
    {11279, "KXDB_REMOTEUNKNOWN", "An unknown error ('%s') occurred with the connection to the database server at '%s', please check the server log", {EI::Message, EI::RemoteAddress}},
    {11280, "KXDB_REMOTECONNECT", "A connection to the database server at '%s' cannot be established", {EI::RemoteAddress}},
    {11281, "KXDB_REMOTENOLOGIN", "A connection to the database server at '%s' cannot be established, the server is not accepting new logins", {EI::RemoteAddress}},
    {11282, "KXDB_REMOTEMAXCONNECT", "A connection to the database server at '%s' cannot be established, the maximum number of server or user connections has been reached", {EI::RemoteAddress}},
    {11283, "KXDB_REMOTEADDRESSBLOCK", "A connection to the database server at '%s' cannot be established, the client address is blocked", {EI::RemoteAddress}},
    {11284, "KXDB_REMOTECALLBACK", nullptr, {}},
    {11285, "KXDB_REMOTECALLBACKERR", "A server callback error occurred for the database server at '%s'", {EI::RemoteAddress}},
    {11286, "KXDB_REMOTEVERSION", "A call to the database server at '%s' failed, the client engine version does not match the server", {EI::RemoteAddress}},
    {11287, "KXDB_REMOTEINVLOGIN", "A connection to the database server at '%s' cannot be established, the login information provided is invalid", {EI::RemoteAddress}},
    {11288, "KXDB_REMOTENOTAUTH", "The user '%s' is not authorized to perform this operation with the database '%s' on the database server at '%s'", {EI::User, EI::Database, EI::RemoteAddress}},
    {11289, "KXDB_REMOTENOTADMIN", "The user '%s' is not authorized to perform administration functions on the database server at '%s'", {EI::User, EI::RemoteAddress}},
    {11290, "KXDB_REMOTEINVUSER", "The user name is either invalid or blank", {}},
    {11291, "KXDB_REMOTENOUSER", "The user '%s' does not exist on the database server at '%s'", {EI::User, EI::RemoteAddress}},
    {11292, "KXDB_REMOTEDUPUSER", "The user '%s' already exists on the database server at '%s'", {EI::User, EI::RemoteAddress}},
    {11293, "KXDB_REMOTEINVDB", "The database name or directory is either invalid or blank", {}},
    {11294, "KXDB_REMOTENODB", "The database '%s' does not exist on the database server at '%s'", {EI::Database, EI::RemoteAddress}},
    {11295, "KXDB_REMOTEDUPDB", "The database '%s' already exists on the database server at '%s'", {EI::Database, EI::RemoteAddress}},
    {11296, "KXDB_REMOTEINVDBUSER", "The database user name is either invalid or blank", {}},
    {11297, "KXDB_REMOTENODBUSER", "The database user '%s' does not exist for the database '%s' on the database server at '%s'", {EI::User, EI::Database, EI::RemoteAddress}},
    {11298, "KXDB_REMOTEDUPDBUSER", "The database user '%s' already exists for the database '%s' on the database server at '%s'", {EI::User, EI::Database, EI::RemoteAddress}},
    {11299, "", "The procedure name is either invalid or blank", {}},
    {11300, "", "The procedure '%s' does not exist on the database server at '%s'", {EI::Procedure, EI::RemoteAddress}},
    {11301, "", "The procedure '%s' already exists on the database server at '%s'", {EI::Procedure, EI::RemoteAddress}},
    {11302, "", "The procedure user name is either invalid or blank", {}},
    {11303, "", "The procedure user '%s' does not exist for the database '%s' on the database server at '%s'", {EI::User, EI::Procedure, EI::RemoteAddress}},
    {11304, "", "The procedure user '%s' already exists for the database '%s' on the database server at '%s'", {EI::User, EI::Procedure, EI::RemoteAddress}},
    {11305, "", "The event name is either invalid or blank", {}},
    {11306, "", "The event '%s' does not exist on the database server at '%s'", {EI::Event, EI::RemoteAddress}},
    {11307, "", "The event '%s' already exists on the database server at '%s'", {EI::Event, EI::RemoteAddress}},
    {11308, "KXDB_REMOTEINVREQUEST", "An invalid or unknown request was made to the database server at '%s'", {EI::RemoteAddress}},
    {11309, "KXDB_IMPORTERROR", "An error occurred during the import into the table '%s' - %s", {EI::Table, EI::Message}},
    {11310, "KXDB_EXPORTERROR", "An error occurred during the export from the table '%s' - %s", {EI::Table, EI::Message}},
    {11312, "KXDB_LOADSTREAMERROR", "An error occurred during the loading of a stream into the table '%s' - %s", {EI::Table, EI::Message}},
    {11313, "KXDB_SAVESTREAMERROR", "An error occurred during the saving of the table '%s' to a stream - %s", {EI::Table, EI::Message}},
    {11314, "KXDB_TRIGGERERROR", "An error occurred during a trigger on the table '%s' - %s", {EI::Table, EI::Message}},
    {11315, "", "An error occurred during a transaction trigger on the database '%s' - %s", {EI::Database, EI::Message}},
    {11316, "", nullptr, {}},
    {11949, "KXDB_SQLPARSE", "SQL parsing error - %s at line %u, column %u", {EI::Message, EI::Line, EI::Column}},
    {11950, "KXDB_SQLEXEC", "SQL execution error - %s", {EI::Message}},
    {12035, "KXDB_OLDVERSION", "The table '%s' is not the correct version", {EI::Table}},
    {12036, "KXDB_BADSIGNATURE", "The table or backup file '%s' is not valid", {EI::Table}},
    {12292, "KXDB_SEARCHCOLREQD", "Invalid field '%s' specified for the index '%s' in the table '%s'", {EI::Field, EI::Index, EI::Table}},
    {13060, "KXDB_TABLEEXISTS", "The table '%s' already exists", {EI::Table}},
    {15001, "KXDB_COMPRESS", "Error compressing data", {}},
    {15002, "KXDB_UNCOMPRESS", "Error uncompressing data", {}},
    {15878, "KXDB_CANNOTLOADLDDRV", "The locale support for the table '%s' is not available or installed", {EI::Table}},
    };
    return table;
}

// Returns the row of a code, or null when the table has none. The result points into the shared
// table and must not be freed.
const ErrorEntry* FindEntry(std::uint16_t code) {
    const auto& t = ErrorTable();
    // Finds the first row whose code is not below the wanted one, which is not yet a match: for
    // 8707 it stops at 8708.
    auto it = std::lower_bound(t.begin(), t.end(), code,
                               [](const ErrorEntry& e, std::uint16_t c) { return e.code < c; });
    // The end test must come first, since a code above the last row leaves nothing to dereference.
    // The comparison then rejects a neighbour such as 8708 found for 8707.
    return (it != t.end() && it->code == code) ? &*it : nullptr;
}

// Gives the text for one placeholder. The tag alone decides how the value is written, so %s and %u
// in a message text are treated the same.
std::string ItemText(EI item, const TKXDBErrorContext& c) {
    switch (item) {
        case EI::RemoteAddress: return c.RemoteAddress;
        case EI::User: return c.User;
        // Database and table names may be paths, so they are shown with the separators of the
        // platform; the other names are passed on as they are.
        case EI::Database: return ShownPath(c.Database);
        case EI::Table: return ShownPath(c.Table);
        case EI::Field: return c.Field;
        case EI::Index: return c.Index;
        case EI::Message: return c.Message;
        case EI::Procedure: return c.Procedure;
        case EI::Event: return c.Event;
        // Numbers are shown unsigned, as the %u in the texts suggests. A value of -1 would appear
        // as 4294967295.
        case EI::Line: return std::to_string(static_cast<std::uint32_t>(c.Line));
        case EI::Column: return std::to_string(static_cast<std::uint32_t>(c.Column));
        case EI::SessionNumber: return std::to_string(static_cast<std::uint32_t>(c.SessionNumber));
        case EI::OSErrorCode: return std::to_string(static_cast<std::uint32_t>(c.OSErrorCode));
    }
    // Reached only for a value that is none of the enumerators. With no default case in the
    // switch, a compiler can warn about a tag that was forgotten.
    return {};
}

// Keeping the mutex inside the function has it constructed on first use, so an error raised during
// static initialization of another source file still finds it ready.
std::mutex& ErrorContextLock() {
    static std::mutex m;
    return m;
}

// Each thread has its own pair of pending codes, so a failure on one thread cannot end up in an
// error raised on another. Zero means that nothing is pending.
thread_local std::int32_t t_pendingOSError = 0;
thread_local std::int32_t t_pendingRemoteError = 0;

}  // namespace

// Works on its own copy, so the caller's string is unchanged. Outside Windows "data\orders"
// becomes "data/orders". The result is meant for display: a file name that really contains a
// backslash there would no longer match its file.
std::string ShownPath(std::string name) {
#ifndef _WIN32
    std::replace(name.begin(), name.end(), '\\', '/');
#endif
    return name;
}

// Walks once through the text of the code and copies it, putting in the next item at each
// placeholder. For 9729 with index ByName and table orders the result is "Duplicate key found in
// the index 'ByName' of the table 'orders'".
std::string ErrorMessageText(std::uint16_t code, const TKXDBErrorContext& context) {
    const ErrorEntry* e = FindEntry(code);
    // An unknown code and a known one without wording end the same way, so raising a code that is
    // not in the table still gives a readable message.
    if (!e || !e->text) return kDefaultText;
    const std::vector<EI>& items = e->items;
    std::string out;
    // Number of placeholders met so far, which is also the position of the next tag. The tags
    // follow the order of the sentence: 11047 takes the system error code first and the table
    // second.
    std::size_t next = 0;
    for (const char* p = e->text; *p; ++p) {
        // Reading p[1] is within bounds even when the percent sign is the last character, because
        // the terminator follows it. A percent sign before any other letter is copied as ordinary
        // text.
        if (p[0] == '%' && (p[1] == 's' || p[1] == 'u')) {
            // The item goes straight to the output and is not scanned again, so a table name or
            // message containing "%s" cannot use up a later item.
            if (next < items.size()) out += ItemText(items[next], context);
            // Counts the placeholder even when no tag was left for it.
            ++next;
            // Skips the letter after the percent sign; the loop's own increment then moves past
            // the percent sign's pair.
            ++p;
        } else {
            out += *p;
        }
    }
    // Only longer texts are resized, since resizing a shorter one to the limit would pad it with
    // zero characters. A long item near the start can therefore push the rest of the sentence out
    // of the message.
    if (out.size() > kMaxMessageLength) out.resize(kMaxMessageLength);
    return out;
}

// An empty result has two meanings: the code has no row, as with 8707, or its row has no symbolic
// name, as with 10243.
std::string ErrorCodeNameText(std::uint16_t code) {
    const ErrorEntry* e = FindEntry(code);
    return e ? e->name : "";
}

namespace {
// Makes the full text of the exception. Code 8710 with table orders gives "KXDB Engine Error #
// 8710 Record not found in the table 'orders'".
std::string BuildMessage(const TKXDBErrorContext& c) {
    return "KXDB Engine Error # " + std::to_string(c.Code) + " " + ErrorMessageText(c.Code, c);
}
}  // namespace

// The base class is initialized before the members, so the message is built from the parameter and
// not from context_. The text is fixed at this point; what() does no lookup later.
EKXDBEngineError::EKXDBEngineError(const TKXDBErrorContext& context)
    : std::runtime_error(BuildMessage(context)), context_(context) {}

namespace {
// Combines a code and its items into one context, so that the constructor below can pass it on in
// a single expression. The pending codes of the thread are neither read nor cleared here.
TKXDBErrorContext ContextOf(std::uint16_t code, const TKXDBErrorItems& items) {
    TKXDBErrorContext context;
    // Assigns only the base part of the context, which is where the items live; the code is not
    // part of that assignment and is set separately.
    static_cast<TKXDBErrorItems&>(context) = items;
    context.Code = code;
    return context;
}
}  // namespace

// Delegates to the constructor above, so the message and the stored context come from the same
// data.
EKXDBEngineError::EKXDBEngineError(std::uint16_t code, const TKXDBErrorItems& items)
    : EKXDBEngineError(ContextOf(code, items)) {}

// Throws the context exactly as given. Pending codes of the thread stay untouched, so a caller
// using this route must have put any system or remote code into the context itself.
void RaiseEngineError(const TKXDBErrorContext& context) { throw EKXDBEngineError(context); }

// Does not return normally. This is the route that picks up the pending codes, so a system or
// remote code has to be noted on the same thread before the call.
void RaiseError(std::uint16_t code, const TKXDBErrorItems& items) {
    TKXDBErrorContext context;
    {
        // The context is stored and copied into the exception under the lock,
        // so concurrent raisers never mix their items.
        std::lock_guard<std::mutex> guard(ErrorContextLock());
        static_cast<TKXDBErrorItems&>(context) = items;
        context.Code = code;
        // Must be filled in before the exception is made, because the text of 11047 shows this
        // number.
        context.OSErrorCode = t_pendingOSError;
        context.RemoteErrorCode = t_pendingRemoteError;
        // Pending codes count for one error only. Without the reset, a later and unrelated error
        // on this thread would report the old system or remote code again.
        t_pendingOSError = 0;
        t_pendingRemoteError = 0;
    }
    // The block above has ended by now, so the message is built and the exception thrown without
    // holding the lock.
    RaiseEngineError(context);
}

// Recovers the code from a caught exception. Anything that is not an engine error, such as
// std::bad_alloc, is reported as KXDB_OSUNKNOWN.
std::uint16_t GetErrorCode(const std::exception& e) {
    // The pointer form of the cast yields null for another type instead of throwing, and it also
    // accepts classes derived from EKXDBEngineError.
    if (auto* ee = dynamic_cast<const EKXDBEngineError*>(&e)) return ee->ErrorCode();
    return KXDB_OSUNKNOWN;
}

// Does the same for a stored exception, which can be examined only by throwing it again. Whatever
// is thrown is caught here, including objects that are not derived from std::exception, so nothing
// leaves the function.
std::uint16_t GetErrorCode(std::exception_ptr e) {
    try {
        // Rethrowing a null pointer is not allowed, so an empty one skips the throw and gets the
        // fallback code at the end.
        if (e) std::rethrow_exception(e);
    } catch (const EKXDBEngineError& ee) {
        // Copies the code out while the exception is still being handled; the reference may not
        // outlive this block.
        return ee.ErrorCode();
    } catch (...) {
    }
    return KXDB_OSUNKNOWN;
}

// Overwrites what was pending, so the last code set before RaiseError is the one reported. Setting
// 0 withdraws it.
void SetPendingOSErrorCode(std::int32_t code) { t_pendingOSError = code; }
// Reads the value without clearing it; only RaiseError resets it, or another call of the setter
// replaces it.
std::int32_t PendingOSErrorCode() { return t_pendingOSError; }
// Follows the same rules as the system code but is kept apart from it, so one error can carry
// both.
void SetRemoteErrorCode(std::int32_t code) { t_pendingRemoteError = code; }
std::int32_t PendingRemoteErrorCode() { return t_pendingRemoteError; }

}  // namespace kxdb
