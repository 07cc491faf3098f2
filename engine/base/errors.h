#pragma once
// Engine error codes, the engine exception and the error context.
//
// Every failure the engine reports is an EKXDBEngineError carrying a 16-bit
// code and the context items (table, field, index, ...) its message is built
// from. Callers decide by the code, never by the text.
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

namespace kxdb {

// Error codes with their names.
constexpr std::uint16_t KXDB_NONE = 0;
constexpr std::uint16_t KXDB_BOF = 8705;
constexpr std::uint16_t KXDB_EOF = 8706;
constexpr std::uint16_t KXDB_KEYORRECDELETED = 8708;
constexpr std::uint16_t KXDB_NOCURRREC = 8709;
constexpr std::uint16_t KXDB_RECNOTFOUND = 8710;
constexpr std::uint16_t KXDB_ENDOFBLOB = 8711;
constexpr std::uint16_t KXDB_HEADERCORRUPT = 8961;
constexpr std::uint16_t KXDB_FILECORRUPT = 8962;
constexpr std::uint16_t KXDB_MEMOCORRUPT = 8963;
constexpr std::uint16_t KXDB_INDEXCORRUPT = 8965;
// A table whose writer died during a write-out was verified at its next open
// and found damaged: it needs a repair.
constexpr std::uint16_t KXDB_TABLEDAMAGED = 8967;
// A writer died during a write-out of the table and its journal cannot be
// rolled back by this open (no write access to the files or the folder, or
// no locks to tell that the writer is gone): the table is refused rather
// than read half-written.
constexpr std::uint16_t KXDB_TABLEUNFINISHED = 8968;
constexpr std::uint16_t KXDB_READERR = 9217;
constexpr std::uint16_t KXDB_WRITEERR = 9218;
constexpr std::uint16_t KXDB_RECTOOBIG = 9477;
constexpr std::uint16_t KXDB_TABLEFULL = 9479;
constexpr std::uint16_t KXDB_DATABASEFULL = 9480;
constexpr std::uint16_t KXDB_INTERNALLIMIT = 9482;
constexpr std::uint16_t KXDB_INDEXLIMIT = 9487;
constexpr std::uint16_t KXDB_FLDLIMIT = 9492;
constexpr std::uint16_t KXDB_OPENBLOBLIMIT = 9494;
constexpr std::uint16_t KXDB_BLOBLIMIT = 9498;
constexpr std::uint16_t KXDB_KEYVIOL = 9729;
constexpr std::uint16_t KXDB_MINVALERR = 9730;
constexpr std::uint16_t KXDB_MAXVALERR = 9731;
constexpr std::uint16_t KXDB_REQDERR = 9732;
constexpr std::uint16_t KXDB_OUTOFRANGE = 9985;
constexpr std::uint16_t KXDB_PRIMARYKEYREDEFINE = 9993;
constexpr std::uint16_t KXDB_INVALIDBLOBOFFSET = 9998;
constexpr std::uint16_t KXDB_INVALIDFLDTYPE = 10000;
constexpr std::uint16_t KXDB_INVALIDVCHKSTRUCT = 10006;
constexpr std::uint16_t KXDB_INDEXNAMEREQUIRED = 10010;
constexpr std::uint16_t KXDB_INVALIDPASSWORD = 10015;
constexpr std::uint16_t KXDB_INVALIDINDEXNAME = 10022;
constexpr std::uint16_t KXDB_INVALIDIDXDESC = 10023;
constexpr std::uint16_t KXDB_INVALIDKEY = 10026;
constexpr std::uint16_t KXDB_INDEXEXISTS = 10027;
constexpr std::uint16_t KXDB_INVALIDBLOBLEN = 10029;
constexpr std::uint16_t KXDB_INVALIDBLOBHANDLE = 10030;
constexpr std::uint16_t KXDB_TABLEOPEN = 10031;
constexpr std::uint16_t KXDB_INVALIDFIELDNAME = 10038;
constexpr std::uint16_t KXDB_NOSUCHFILTER = 10050;
constexpr std::uint16_t KXDB_INVALIDFILTER = 10051;
constexpr std::uint16_t KXDB_LOCKREADLOCK = 10221;
constexpr std::uint16_t KXDB_LOCKREADUNLOCK = 10222;
constexpr std::uint16_t KXDB_LOCKWRITELOCK = 10223;
constexpr std::uint16_t KXDB_LOCKWRITEUNLOCK = 10224;
constexpr std::uint16_t KXDB_READLOCK = 10225;
constexpr std::uint16_t KXDB_READUNLOCK = 10226;
constexpr std::uint16_t KXDB_WRITELOCK = 10227;
constexpr std::uint16_t KXDB_WRITEUNLOCK = 10228;
constexpr std::uint16_t KXDB_TRANSLOCK = 10229;
constexpr std::uint16_t KXDB_TRANSUNLOCK = 10230;
constexpr std::uint16_t KXDB_LOCKED = 10241;
constexpr std::uint16_t KXDB_UNLOCKFAILED = 10242;
constexpr std::uint16_t KXDB_NEEDEXCLACCESS = 10253;
constexpr std::uint16_t KXDB_RECLOCKFAILED = 10258;
constexpr std::uint16_t KXDB_NOTSUFFTABLERIGHTS = 10498;
constexpr std::uint16_t KXDB_NOTABLOB = 10753;
constexpr std::uint16_t KXDB_OSENOENT = 11010;
constexpr std::uint16_t KXDB_OSEMFILE = 11012;
constexpr std::uint16_t KXDB_OSEACCES = 11013;
constexpr std::uint16_t KXDB_OSEBADF = 11014;
constexpr std::uint16_t KXDB_OSENOMEM = 11016;
constexpr std::uint16_t KXDB_OSENODEV = 11023;
constexpr std::uint16_t KXDB_OSENOTSAM = 11025;
constexpr std::uint16_t KXDB_OSUNKNOWN = 11047;
constexpr std::uint16_t KXDB_REMOTECOMMLOST = 11276;
constexpr std::uint16_t KXDB_REMOTEENCRYPTREQ = 11277;
constexpr std::uint16_t KXDB_REMOTEUNKNOWN = 11279;
constexpr std::uint16_t KXDB_REMOTECONNECT = 11280;
constexpr std::uint16_t KXDB_REMOTENOLOGIN = 11281;
constexpr std::uint16_t KXDB_REMOTEMAXCONNECT = 11282;
constexpr std::uint16_t KXDB_REMOTEADDRESSBLOCK = 11283;
constexpr std::uint16_t KXDB_REMOTECALLBACK = 11284;
constexpr std::uint16_t KXDB_REMOTECALLBACKERR = 11285;
constexpr std::uint16_t KXDB_REMOTEVERSION = 11286;
constexpr std::uint16_t KXDB_REMOTEINVLOGIN = 11287;
constexpr std::uint16_t KXDB_REMOTENOTAUTH = 11288;
constexpr std::uint16_t KXDB_REMOTENOTADMIN = 11289;
constexpr std::uint16_t KXDB_REMOTEINVUSER = 11290;
constexpr std::uint16_t KXDB_REMOTENOUSER = 11291;
constexpr std::uint16_t KXDB_REMOTEDUPUSER = 11292;
constexpr std::uint16_t KXDB_REMOTEINVDB = 11293;
constexpr std::uint16_t KXDB_REMOTENODB = 11294;
constexpr std::uint16_t KXDB_REMOTEDUPDB = 11295;
constexpr std::uint16_t KXDB_REMOTEINVDBUSER = 11296;
constexpr std::uint16_t KXDB_REMOTENODBUSER = 11297;
constexpr std::uint16_t KXDB_REMOTEDUPDBUSER = 11298;
constexpr std::uint16_t KXDB_REMOTEINVREQUEST = 11308;
constexpr std::uint16_t KXDB_IMPORTERROR = 11309;
constexpr std::uint16_t KXDB_EXPORTERROR = 11310;
constexpr std::uint16_t KXDB_LOADSTREAMERROR = 11312;
constexpr std::uint16_t KXDB_SAVESTREAMERROR = 11313;
constexpr std::uint16_t KXDB_TRIGGERERROR = 11314;
constexpr std::uint16_t KXDB_TRANSTRIGGERERROR = 11315;  // transaction trigger
constexpr std::uint16_t KXDB_SQLTRIGGERERROR = 11316;    // SQL trigger (no text of its own)
constexpr std::uint16_t KXDB_SQLPARSE = 11949;
constexpr std::uint16_t KXDB_SQLEXEC = 11950;
constexpr std::uint16_t KXDB_OLDVERSION = 12035;
constexpr std::uint16_t KXDB_BADSIGNATURE = 12036;
constexpr std::uint16_t KXDB_SEARCHCOLREQD = 12292;
constexpr std::uint16_t KXDB_TABLEEXISTS = 13060;
constexpr std::uint16_t KXDB_COMPRESS = 15001;
constexpr std::uint16_t KXDB_UNCOMPRESS = 15002;
constexpr std::uint16_t KXDB_CANNOTLOADLDDRV = 15878;

// Context items of an error (the order of the fields is the order of the
// items of RaiseError, so designated initialisers can be used:
// RaiseError(KXDB_KEYVIOL, {.Table = "schueler", .Index = "Name"})). Every
// member has a default initialiser, so items left out raise no warning.
struct TKXDBErrorItems {
    std::string RemoteAddress{};
    std::string User{};
    std::string Database{};
    std::string Table{};
    std::string Field{};
    std::string Index{};
    std::string Message{};
    std::string Procedure{};
    std::string Event{};
    std::int32_t Line = 0;
    std::int32_t Column = 0;
    std::int32_t SessionNumber = 0;
};

// The error context as the engine manager keeps it while an error is raised.
struct TKXDBErrorContext : TKXDBErrorItems {
    std::uint16_t Code = 0;
    std::int32_t OSErrorCode = 0;
    std::int32_t RemoteErrorCode = 0;
};

class EKXDBEngineError : public std::runtime_error {
public:
    explicit EKXDBEngineError(const TKXDBErrorContext& context);
    // The error of a code with its context items (OS and remote codes 0),
    // built without raising it. The message is "KXDB Engine Error # %u %s"
    // with the code and the code's text filled from the items.
    explicit EKXDBEngineError(std::uint16_t code, const TKXDBErrorItems& items = {});

    std::uint16_t ErrorCode() const { return context_.Code; }
    std::int32_t OSErrorCode() const { return context_.OSErrorCode; }
    std::int32_t RemoteErrorCode() const { return context_.RemoteErrorCode; }
    const std::string& RemoteAddress() const { return context_.RemoteAddress; }
    const std::string& User() const { return context_.User; }
    const std::string& Database() const { return context_.Database; }
    const std::string& Table() const { return context_.Table; }
    const std::string& Field() const { return context_.Field; }
    const std::string& Index() const { return context_.Index; }
    const std::string& Message() const { return context_.Message; }
    const std::string& Procedure() const { return context_.Procedure; }
    const std::string& Event() const { return context_.Event; }
    std::int32_t Line() const { return context_.Line; }
    std::int32_t Column() const { return context_.Column; }
    const TKXDBErrorContext& Context() const { return context_; }

    // The names the dataset layer reads.
    const std::string& ErrorDatabaseName() const { return context_.Database; }
    const std::string& ErrorTableName() const { return context_.Table; }
    const std::string& ErrorFieldName() const { return context_.Field; }
    const std::string& ErrorIndexName() const { return context_.Index; }
    const std::string& ErrorMessage() const { return context_.Message; }
    std::int32_t ErrorLine() const { return context_.Line; }
    std::int32_t ErrorColumn() const { return context_.Column; }

private:
    TKXDBErrorContext context_;
};

// The code's text with its placeholders filled from the context, cut to 254
// characters. Unknown codes give "An unknown error occurred".
std::string ErrorMessageText(std::uint16_t code, const TKXDBErrorContext& context);
// A database folder or table file named with the engine's own separator, as
// the system writes paths (what the message items of folders and tables
// show; for paths that a message text names itself).
std::string ShownPath(std::string name);
// The code's KXDB_ name; empty for a code without a name.
std::string ErrorCodeNameText(std::uint16_t code);

// Raises the error: stores the context with the calling thread's pending OS and
// remote error codes (and resets them), then throws EKXDBEngineError.
[[noreturn]] void RaiseError(std::uint16_t code, const TKXDBErrorItems& items = {});
// Throws the exception for a context that is already complete.
[[noreturn]] void RaiseEngineError(const TKXDBErrorContext& context);

// The code of an engine error; KXDB_OSUNKNOWN (11047) for any other exception.
std::uint16_t GetErrorCode(const std::exception& e);
std::uint16_t GetErrorCode(std::exception_ptr e);

// Pending codes of the calling thread, taken (and reset) by the next raised error.
void SetPendingOSErrorCode(std::int32_t code);
std::int32_t PendingOSErrorCode();
void SetRemoteErrorCode(std::int32_t code);
std::int32_t PendingRemoteErrorCode();

}  // namespace kxdb
