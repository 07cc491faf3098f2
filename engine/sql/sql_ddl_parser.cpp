// The statements that define, maintain and bracket tables: CREATE and ALTER
// TABLE with their column, key and table clauses, CREATE and DROP INDEX, the
// table maintenance statements, EXPORT and IMPORT with their options, and the
// transaction statements.
#include <algorithm>
#include <cstring>

#include "engine/base/number_text.h"
#include "engine/base/text_utils.h"
#include "engine/cursor/expr/expr_parser.h"
#include "engine/cursor/expr/expr_types.h"
#include "engine/cursor/expr/expr_verifier.h"
#include "engine/sql/query_manager.h"
#include "engine/sql/sql_parser_internal.h"
#include "engine/sql/statement_manager.h"

namespace kxdb {

namespace et = exprtype;

namespace {

// Words after which the column loop of CREATE TABLE ends.
const char* const kTableKeyWords[] = {"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE", nullptr};
// Words that begin a table clause. The column loop of CREATE TABLE stops at them too, so in "(a
// INTEGER, DESCRIPTION 'x')" the word after the comma is read as a clause, not as a second column.
const char* const kTableClauseWords[] = {"TEXT", "DESCRIPTION", "BLOB", "LOCALE", "ENCRYPTED", "USER", nullptr};
// Words that do not start the second (new-name) head of REDEFINE.
const char* const kRedefineNameStops[] = {
    "AT",    "DESCRIPTION", "NOT",    "NULLABLE", "DEFAULT", "MIN",   "MINIMUM",  "MAX",
    "MAXIMUM", "CHARCASE",  "COMPRESS", "TEXT",   "STOP",    "SPACE", "INCLUDE",  "INDEX",
    "BLOB",  "LOCALE",      "ENCRYPTED", "USER",  "LAST",    "NOBACKUP", nullptr};

// Narrows by clamping, because a plain cast would wrap: -5 becomes 0 and 70000 becomes 65535,
// where the cast would give 4464.
std::uint16_t ClampU16(std::int32_t v) {
    return static_cast<std::uint16_t>(std::clamp<std::int32_t>(v, 0, 0xFFFF));
}

}  // namespace

// ---- shared pieces -------------------------------------------------------------------------------

bool TKXDBQueryManager::ReadIfExists(bool notExists) {
    // Without IF nothing is consumed and the result is false. Once IF has been read, the rest of
    // the phrase is required, so true means the whole phrase was there.
    TKXDBExprParser& p = Parser();
    if (!sqlparse::AcceptKeyword(p, "IF")) return false;
    if (notExists) sqlparse::ExpectKeyword(p, "NOT");
    sqlparse::ExpectKeyword(p, "EXISTS");
    return true;
}

// Sets the statement-wide flag and never clears it. Column clauses of ALTER TABLE call
// ReadIfExists directly and keep the answer on the column, so the two do not mix.
void TKXDBQueryManager::ParseIfExists() {
    if (ReadIfExists(false)) IfExists = true;
}

void TKXDBQueryManager::ParseIfNotExists() {
    if (ReadIfExists(true)) IfNotExists = true;
}

// Common start of the statements that work on an existing table: optional IF EXISTS, then the
// table name into TargetTableName.
void TKXDBQueryManager::ParseTableStatementHead() {
    ParseIfExists();
    ReadTableName(TargetTableName);
}

// Reads a column name and its data type. REDEFINE may call this twice for one item: a NameToken
// that is already set marks the second call, whose name goes to NewNameToken while ColumnName and
// ClauseText stay those of the first.
void TKXDBQueryManager::ParseColumnHead(TKXDBCreateField& item, bool typeRequired) {
    TKXDBExprParser& p = Parser();
    TKXDBExprVerifier& v = Verifier();
    // 1.-2. The name (the new name for the second head of REDEFINE).
    const bool second = item.NameToken != nullptr;
    // The mark has to come before the name is parsed, since GetClauseText below is measured from
    // it.
    p.MarkClauseStart();
    TKXDBExprTreePtr name = p.ParsePrimary(0);
    if (second) {
        item.NewNameToken = name.release();
    } else {
        item.NameToken = name.release();
        item.ClauseText = p.GetClauseText();
    }
    v.ExpectColumnName(*item.NameToken);
    if (item.NewNameToken) v.ExpectColumnName(*item.NewNameToken);
    item.ColumnName = item.NameToken->ColumnName;
    // 3. The data type.
    TKXDBExprTreePtr type = NewExprToken();
    // Position and text are taken now, while the type word is still the current token;
    // ParseDataType moves past it.
    type->Line = p.TokenLine();
    type->Column = p.TokenColumn();
    type->Text = p.RawTokenText();
    type->QueryManager = this;
    // When the type is optional and none is written, the block is skipped and the item keeps its
    // earlier type. So in a REDEFINE with two names, a type given after the first name survives a
    // second name without one.
    if (p.ParseDataType(*type, 0, !typeRequired)) {
        v.CheckTypeArguments(*type);
        item.DataType = type->DataType;
        item.DataSubtype = type->SubType;
        // Cleared first so that a second type does not inherit from the first: a string type of
        // size 20 followed by an integer type ends with size 0.
        item.Size = 0;
        item.Scale = 0;
        if (type->DataType == et::String) {
            // DataSize of a string type counts one more than the column size, so 21 is stored as
            // 20. A DataSize of 0 would give -1, which the clamp turns into 0.
            item.Size = ClampU16(type->DataSize - 1);
        } else if (type->DataType == et::Bytes || type->DataType == et::VarBytes) {
            item.Size = ClampU16(type->DataSize);
        } else if (type->DataType == et::BCD) {
            item.Scale = type->Scale;
        }
    }
    // 4.
    if (second) item.NewColumnName = item.NewNameToken->ColumnName;
}

// Returns a DEFAULT, MIN or MAX value as text without evaluating it, so "-" followed by 5 gives
// "-5", and CURRENT_DATE is kept as that word. The caller sets the matching Given flag.
std::string TKXDBQueryManager::ParseColumnValue(const char* what) {
    TKXDBExprParser& p = Parser();
    std::string sign;
    if (p.IsSymbol('-') || p.IsSymbol('+')) {
        sign = p.RawTokenText();
        p.NextToken();
        // A sign with nothing after it is refused here, before an empty value could be added to
        // it.
        if (p.TokenType() == KXDB_TOKEN_END) p.RaiseExpected(what);
    } else {
        // Without a sign the value must be one of these named constants, a string or a number.
        // Other expressions are refused.
        const bool ok = p.IsKeyword("CURRENT_DATE") || p.IsKeyword("CURRENT_TIME") ||
                        p.IsKeyword("CURRENT_TIMESTAMP") || p.IsKeyword("CURRENT_GUID") || p.IsKeyword("TRUE") ||
                        p.IsKeyword("FALSE") || p.IsStringToken() || p.TokenType() == KXDB_TOKEN_INTEGER ||
                        p.TokenType() == KXDB_TOKEN_DECIMAL;
        if (!ok) p.RaiseExpected(what);
    }
    std::string value = sign + p.TokenText();
    p.NextToken();
    return value;
}

// Reads the options that follow a column's type. Each one may be left out, but they are tried once
// in this order, so an option written too early or twice stays unread and is left to the caller.
// The Given flags record that an option was written, which the value alone cannot show: Required =
// false may mean NULLABLE or nothing at all.
void TKXDBQueryManager::ParseColumnOptions(TKXDBCreateField& item) {
    TKXDBExprParser& p = Parser();
    // 1.
    if (sqlparse::AcceptKeyword(p, "DESCRIPTION")) {
        item.Description = p.TokenText();
        item.DescriptionGiven = true;
        p.NextToken();
    }
    // 2.
    if (sqlparse::AcceptKeyword(p, "NOT")) {
        sqlparse::ExpectKeyword(p, "NULL");
        item.Required = true;
        item.RequiredGiven = true;
    } else if (sqlparse::AcceptKeyword(p, "NULLABLE")) {
        item.Required = false;
        item.RequiredGiven = true;
    }
    // 3. A key on this column alone.
    if (p.IsKeyword("PRIMARY") || p.IsKeyword("UNIQUE")) {
        // Remembered before the word is consumed, because the choice between KEY and a named
        // unique index is made after NextToken.
        const bool unique = p.IsKeyword("UNIQUE");
        auto index = std::make_unique<TKXDBCreateIndex>(this);
        index->Line = p.TokenLine();
        index->Column = p.TokenColumn();
        p.NextToken();
        if (!unique) {
            sqlparse::ExpectKeyword(p, "KEY");
        } else {
            index->Unique = true;
            // A unique index made this way takes the column's name. The primary key branch sets
            // neither a name nor the Unique flag.
            index->IndexName = item.ColumnName;
        }
        auto field = std::make_unique<TKXDBCreateIndexField>(this);
        field->ColumnName = item.ColumnName;
        field->ClauseText = item.ColumnName;
        // The index field gets its own copy of the name tree, since the column item goes on
        // holding the original.
        field->ColumnToken = ExprCopyTree(item.NameToken);
        index->Fields.Add(field.release());
        CreateIndexes.Add(index.release());
    }
    // 4.-6.
    if (sqlparse::AcceptKeyword(p, "DEFAULT")) {
        item.DefaultValue = ParseColumnValue("default expression");
        item.DefaultGiven = true;
    }
    if (sqlparse::AcceptKeyword(p, "MIN") || sqlparse::AcceptKeyword(p, "MINIMUM")) {
        item.MinValue = ParseColumnValue("minimum expression");
        item.MinGiven = true;
    }
    if (sqlparse::AcceptKeyword(p, "MAX") || sqlparse::AcceptKeyword(p, "MAXIMUM")) {
        item.MaxValue = ParseColumnValue("maximum expression");
        item.MaxGiven = true;
    }
    // 7.
    if (sqlparse::AcceptKeyword(p, "CHARCASE")) {
        // The two arrays run in parallel: the position ExpectOneOf returns in kWords picks the
        // entry of kCases, so LOWER at 1 gives KXDB_CHARCASE_LOWER. A new word needs its case at
        // the same position.
        static const char* const kWords[] = {"UPPER", "LOWER", "NOCHANGE", nullptr};
        static const std::uint8_t kCases[] = {KXDB_CHARCASE_UPPER, KXDB_CHARCASE_LOWER, KXDB_CHARCASE_NOCHANGE};
        item.CharCase = kCases[sqlparse::ExpectOneOf(p, kWords, "UPPER, LOWER, or NOCHANGE")];
        item.CharCaseGiven = true;
    }
    // 8. Levels above 255 are kept as 255 for the definition check to refuse.
    if (sqlparse::AcceptKeyword(p, "COMPRESS")) {
        item.Compression = static_cast<std::uint8_t>(std::clamp<std::int32_t>(ReadInteger(), 0, 255));
        item.CompressionGiven = true;
    }
}

// The flags are set but never cleared, so values that ParseCreateIndex has stored beforehand
// survive. UNIQUE has to come before NOCASE.
void TKXDBQueryManager::ParseIndexOptions(TKXDBCreateIndex& index) {
    TKXDBExprParser& p = Parser();
    if (sqlparse::AcceptKeyword(p, "UNIQUE")) index.Unique = true;
    if (sqlparse::AcceptKeyword(p, "NOCASE")) index.NoCase = true;
}

void TKXDBQueryManager::ParseIndexColumn(TKXDBCreateIndex& index) {
    TKXDBExprParser& p = Parser();
    auto field = std::make_unique<TKXDBCreateIndexField>(this);
    TKXDBCreateIndexField* raw = field.get();
    // The index takes the field before it is parsed, so a parse error part way leaves it with an
    // owner. The work goes on through the raw pointer, a pattern used for most items in these
    // parsers.
    index.Fields.Add(field.release());
    p.MarkClauseStart();
    raw->ColumnToken = p.ParsePrimary(0).release();
    // The sort direction is read before GetClauseText, so the stored clause text covers it as well
    // as the column name.
    sqlparse::ReadSortDirection(p, raw->Descending);
    raw->ClauseText = p.GetClauseText();
    Verifier().ExpectColumnName(*raw->ColumnToken);
    raw->ColumnName = raw->ColumnToken->ColumnName;
}

// Reads a parenthesized column list. allowEmpty lets "()" through, which TEXT INDEX uses; the
// other callers need at least one column. A comma must be followed by another column in either
// case.
void TKXDBQueryManager::ParseIndexColumns(TKXDBCreateIndex& index, bool allowEmpty) {
    TKXDBExprParser& p = Parser();
    sqlparse::ExpectSymbol(p, '(');
    if (!(allowEmpty && p.IsSymbol(')'))) {
        do {
            ParseIndexColumn(index);
        } while (p.SkipSymbol(','));
    }
    sqlparse::ExpectSymbol(p, ')');
}

// Without COMPRESS the index keeps the Compression it was created with.
void TKXDBQueryManager::ParseIndexCompression(TKXDBCreateIndex& index) {
    TKXDBExprParser& p = Parser();
    if (!sqlparse::AcceptKeyword(p, "COMPRESS")) return;
    static const char* const kWords[] = {"FULL", "DUPBYTE", "TRAILBYTE", "NONE", nullptr};
    // Must stay in the same order as kWords, because the position of the matched word selects the
    // level: TRAILBYTE is at 2 and gives the third entry.
    static const std::uint8_t kLevels[] = {KXDB_INDEXCOMPRESS_FULL, KXDB_INDEXCOMPRESS_DUPBYTE,
                                           KXDB_INDEXCOMPRESS_TRAILBYTE, KXDB_INDEXCOMPRESS_NONE};
    index.Compression = kLevels[sqlparse::ExpectOneOf(p, kWords, "FULL, DUPBYTE, TRAILBYTE, or NONE")];
}

void TKXDBQueryManager::ParseNoKeyStats(TKXDBCreateIndex& index) {
    if (sqlparse::AcceptKeyword(Parser(), "NOKEYSTATS")) index.NoKeyStats = true;
}

// Reads a table-level primary key for CREATE TABLE and for ADD or REDEFINE in ALTER TABLE. The
// caller has already put the index into CreateIndexes and set its position and action flags.
// UNIQUE and NOCASE stand before PRIMARY KEY, compression and NOKEYSTATS after the columns.
void TKXDBQueryManager::ParsePrimaryKeyClause(TKXDBCreateIndex& index) {
    TKXDBExprParser& p = Parser();
    // A constraint name is skipped and not kept.
    if (sqlparse::AcceptKeyword(p, "CONSTRAINT")) p.NextToken();
    ParseIndexOptions(index);
    sqlparse::ExpectKeyword(p, "PRIMARY");
    sqlparse::ExpectKeyword(p, "KEY");
    ParseIndexColumns(index, false);
    ParseIndexCompression(index);
    ParseNoKeyStats(index);
}

// ---- table clauses -----------------------------------------------------------------------------------

// After TEXT: INDEX, its columns and the optional word and character lists.
void TKXDBQueryManager::ParseTextIndex() {
    TKXDBExprParser& p = Parser();
    auto index = std::make_unique<TKXDBCreateIndex>(this);
    index->Line = p.TokenLine();
    index->Column = p.TokenColumn();
    sqlparse::ExpectKeyword(p, "INDEX");
    ParseIndexColumns(*index, true);
    // Stored only after its columns have been read, and kept apart from CreateIndexes, which holds
    // the other indexes.
    TextIndex = std::move(index);

    // Parses an additive expression and evaluates it at once, so the word and character lists must
    // be constant but need not be a single literal.
    auto constantText = [&]() {
        TKXDBExprTreePtr tree = p.ParseAdditive(0);
        return EvaluateConstantText(*tree);
    };
    if (sqlparse::AcceptKeyword(p, "STOP")) {
        sqlparse::ExpectKeyword(p, "WORDS");
        const std::string text = constantText();
        StopWords.clear();
        std::size_t start = 0;
        // Splits at blanks and drops empty pieces. For "the  a" with two blanks, start 0 finds the
        // blank at 3 and stores "the", start 4 finds one at 4 and stores nothing, start 5 runs to
        // the end at 6 and stores "a", and start 7 ends the loop.
        while (start <= text.size()) {
            std::size_t blank = text.find(' ', start);
            if (blank == std::string::npos) blank = text.size();
            if (blank > start) StopWords.push_back(text.substr(start, blank - start));
            start = blank + 1;
        }
        // Set even when the text held no words. An empty StopWords with this flag means an empty
        // list was asked for, not that the clause was left out.
        StopWordsGiven = true;
    }
    if (sqlparse::AcceptKeyword(p, "SPACE")) {
        sqlparse::ExpectKeyword(p, "CHARS");
        SpaceChars = CharSetFromText(constantText());
        SpaceCharsGiven = true;
    }
    if (sqlparse::AcceptKeyword(p, "INCLUDE")) {
        sqlparse::ExpectKeyword(p, "CHARS");
        IncludeChars = CharSetFromText(constantText());
        IncludeCharsGiven = true;
    }
}

void TKXDBQueryManager::ParseTableClauses(bool alter) {
    // Each clause at most once (USER twice: MAJOR and MINOR), in the order
    // TEXT INDEX, DESCRIPTION, INDEX PAGE SIZE, BLOB BLOCK SIZE, LOCALE,
    // ENCRYPTED WITH, USER ... VERSION, LAST AUTOINC, or in any other order.
    TKXDBExprParser& p = Parser();
    // Each flag closes its branch once the clause has been read. A repeated clause then matches
    // nothing, ends the loop, and is met by the caller where it expects a closing parenthesis or
    // the end of the statement.
    bool text = false, description = false, pageSize = false, blockSize = false, locale = false, encrypted = false,
         last = false;
    int users = 0;
    for (;;) {
        if (!text && sqlparse::AcceptKeyword(p, "TEXT")) {
            ParseTextIndex();
            text = true;
        } else if (!description && sqlparse::AcceptKeyword(p, "DESCRIPTION")) {
            Description = p.TokenText();
            DescriptionGiven = true;
            p.NextToken();
            description = true;
        } else if (!pageSize && sqlparse::AcceptKeyword(p, "INDEX")) {
            // INDEX on its own can only start INDEX PAGE SIZE here, because the INDEX of a text
            // index is consumed by ParseTextIndex right after TEXT.
            sqlparse::ExpectKeyword(p, "PAGE");
            sqlparse::ExpectKeyword(p, "SIZE");
            IndexPageSize = ReadInteger();
            IndexPageSizeGiven = true;
            pageSize = true;
        } else if (!blockSize && sqlparse::AcceptKeyword(p, "BLOB")) {
            sqlparse::ExpectKeyword(p, "BLOCK");
            sqlparse::ExpectKeyword(p, "SIZE");
            BlobBlockSize = ReadInteger();
            BlobBlockSizeGiven = true;
            blockSize = true;
        } else if (!locale && p.IsKeyword("LOCALE")) {
            // LOCALE is tested but not consumed, so ParseLocale starts on the keyword itself.
            // ParseEncrypted below is called the same way.
            ParseLocale();
            locale = true;
        } else if (!encrypted && p.IsKeyword("ENCRYPTED")) {
            ParseEncrypted();
            encrypted = true;
        } else if (users < 2 && sqlparse::AcceptKeyword(p, "USER")) {
            const bool major = sqlparse::AcceptKeyword(p, "MAJOR");
            if (!major && !sqlparse::AcceptKeyword(p, "MINOR")) p.RaiseExpected("MAJOR or MINOR");
            sqlparse::ExpectKeyword(p, "VERSION");
            // Versions outside 0 to 65535 are brought to the nearer limit, so 70000 is stored as
            // 65535.
            const std::uint16_t version = ClampU16(ReadInteger());
            if (major) {
                UserMajorVersion = version;
                UserMajorGiven = true;
            } else {
                UserMinorVersion = version;
                UserMinorGiven = true;
            }
            ++users;
        } else if (!last && sqlparse::AcceptKeyword(p, "LAST")) {
            sqlparse::ExpectKeyword(p, "AUTOINC");
            LastAutoInc = ReadInteger();
            // LAST AUTOINC is the one clause in this loop that raises AlterRequired in addition to
            // storing its value.
            AlterRequired = true;
            last = true;
        } else {
            break;
        }
    }
    // Read after the loop, so NOBACKUP must follow the other clauses, and only for ALTER TABLE. In
    // CREATE TABLE the word is left unread.
    if (alter && sqlparse::AcceptKeyword(p, "NOBACKUP")) NoBackup = true;
}

// ---- CREATE TABLE, ALTER TABLE, CREATE INDEX --------------------------------------------------------

void TKXDBQueryManager::ParseCreateTable() {
    TKXDBExprParser& p = Parser();
    // 1.
    ParseIfNotExists();
    ReadTableName(TargetTableName);
    sqlparse::ExpectSymbol(p, '(');
    // 2. Column definitions.
    for (;;) {
        // Tested at the top of each pass, so the list may be empty and a comma may stand before
        // the key or the first table clause. It also means that none of these words can start a
        // column definition here.
        if (sqlparse::IsOneOf(p, kTableKeyWords) || sqlparse::IsOneOf(p, kTableClauseWords) || p.IsSymbol(')')) break;
        auto field = std::make_unique<TKXDBCreateField>(this);
        TKXDBCreateField* raw = field.get();
        CreateFields.Add(field.release());
        ParseColumnHead(*raw, true);
        if (!p.IsSymbol(',')) ParseColumnOptions(*raw);
        if (!p.SkipSymbol(',')) break;
    }
    // 3. Table-level primary key.
    if (sqlparse::IsOneOf(p, kTableKeyWords)) {
        // At most one table-level key is read, as this is a single test and not a loop. It joins
        // any indexes that ParseColumnOptions has already added for single columns.
        auto index = std::make_unique<TKXDBCreateIndex>(this);
        index->Line = p.TokenLine();
        index->Column = p.TokenColumn();
        TKXDBCreateIndex* raw = index.get();
        CreateIndexes.Add(index.release());
        ParsePrimaryKeyClause(*raw);
    }
    // 4.
    ParseTableClauses(false);
    // The table clauses stand inside the parentheses, so the closing one is expected only after
    // them.
    sqlparse::ExpectSymbol(p, ')');
    ExpectEndOfStatement();
}

// Reads comma-separated ADD, REDEFINE and DROP clauses, then the table clauses. Each change
// becomes an item in CreateFields or CreateIndexes, in written order within its list, and its
// IsAdd, IsRedefine or IsDrop flag tells what to do with it.
void TKXDBQueryManager::ParseAlterTable() {
    TKXDBExprParser& p = Parser();
    // 1.
    ParseTableStatementHead();
    // 2. Clauses.
    for (;;) {
        const bool add = sqlparse::AcceptKeyword(p, "ADD");
        if (add || sqlparse::AcceptKeyword(p, "REDEFINE")) {
            // CONSTRAINT, PRIMARY, UNIQUE or NOCASE after ADD or REDEFINE means the primary key.
            // Any other word is taken as a column, with or without COLUMN before it.
            if (sqlparse::IsOneOf(p, kTableKeyWords)) {
                auto index = std::make_unique<TKXDBCreateIndex>(this);
                index->IsAdd = add;
                index->IsRedefine = !add;
                index->Line = p.TokenLine();
                index->Column = p.TokenColumn();
                TKXDBCreateIndex* raw = index.get();
                CreateIndexes.Add(index.release());
                ParsePrimaryKeyClause(*raw);
            } else {
                sqlparse::AcceptKeyword(p, "COLUMN");
                auto field = std::make_unique<TKXDBCreateField>(this);
                TKXDBCreateField* raw = field.get();
                CreateFields.Add(field.release());
                raw->IsAdd = add;
                raw->IsRedefine = !add;
                if (add) {
                    // Kept on the column and not in the statement's IfNotExists, because one ALTER
                    // TABLE can change several columns, each with its own condition.
                    raw->IfNotExists = ReadIfExists(true);
                    ParseColumnHead(*raw, true);
                } else {
                    raw->IfExists = ReadIfExists(false);
                    // The type is optional for REDEFINE, so a statement can change just the name
                    // or the options. ADD above requires one.
                    ParseColumnHead(*raw, false);
                    // A second name renames the column; a type read by either
                    // head applies.
                    if (p.IsNameToken() && !sqlparse::IsOneOf(p, kRedefineNameStops)) ParseColumnHead(*raw, false);
                }
                if (!p.IsSymbol(',')) {
                    // AT comes before the column options and is read only here, so CREATE TABLE
                    // has no position clause.
                    if (sqlparse::AcceptKeyword(p, "AT")) {
                        raw->AtPosition = ClampU16(ReadInteger());
                    }
                    ParseColumnOptions(*raw);
                }
            }
        } else if (sqlparse::AcceptKeyword(p, "DROP")) {
            if (p.IsKeyword("CONSTRAINT") || p.IsKeyword("PRIMARY")) {
                // Dropping the key needs no columns: the item carries just the drop flag and its
                // position in the text. A constraint name is skipped, as when a key is added.
                auto index = std::make_unique<TKXDBCreateIndex>(this);
                index->IsDrop = true;
                index->Line = p.TokenLine();
                index->Column = p.TokenColumn();
                CreateIndexes.Add(index.release());
                if (sqlparse::AcceptKeyword(p, "CONSTRAINT")) p.NextToken();
                sqlparse::ExpectKeyword(p, "PRIMARY");
                sqlparse::ExpectKeyword(p, "KEY");
            } else {
                sqlparse::AcceptKeyword(p, "COLUMN");
                auto field = std::make_unique<TKXDBCreateField>(this);
                TKXDBCreateField* raw = field.get();
                CreateFields.Add(field.release());
                raw->IsDrop = true;
                raw->IfExists = ReadIfExists(false);
                ParseColumnHead(*raw, false);
            }
        } else {
            // Another word ends the changes, even as the very first one, so ALTER TABLE may
            // consist of table clauses alone. As this is also reached after a comma, the table
            // clauses may follow the last change with or without one.
            break;
        }
        if (!p.SkipSymbol(',')) break;
    }
    // 3.
    ParseTableClauses(true);
    ExpectEndOfStatement();
}

void TKXDBQueryManager::ParseCreateIndex() {
    TKXDBExprParser& p = Parser();
    // 1.
    auto index = std::make_unique<TKXDBCreateIndex>(this);
    // UNIQUE or NOCASE may have been read before this method runs; these members carry that over.
    // ParseIndexOptions then adds what is still unread, such as NOCASE after a UNIQUE that was
    // already consumed.
    index->Unique = CreateIndexUnique;
    index->NoCase = CreateIndexNoCase;
    index->Line = p.TokenLine();
    index->Column = p.TokenColumn();
    TKXDBCreateIndex* raw = index.get();
    CreateIndexes.Add(index.release());
    // CREATE INDEX has read INDEX already; after UNIQUE or NOCASE it follows.
    const bool optionsRead = p.IsKeyword("UNIQUE") || p.IsKeyword("NOCASE");
    ParseIndexOptions(*raw);
    if (CreateIndexUnique || CreateIndexNoCase || optionsRead) sqlparse::ExpectKeyword(p, "INDEX");
    // 2.
    ParseIfNotExists();
    if (!p.IsNameToken()) p.RaiseExpected("index name");
    raw->IndexName = p.TokenText();
    p.NextToken();
    sqlparse::ExpectKeyword(p, "ON");
    ReadTableName(TargetTableName);
    // 3.
    ParseIndexColumns(*raw, false);
    ParseIndexCompression(*raw);
    ParseNoKeyStats(*raw);
    ExpectEndOfStatement();
}

// ---- the other statements ------------------------------------------------------------------------------

void TKXDBQueryManager::ParseDropIndex() {
    TKXDBExprParser& p = Parser();
    ParseTableStatementHead();
    // The index is written after its table, as in "t.i". Without the dot, TargetIndexName is left
    // as it was and the statement names just the table.
    if (p.SkipSymbol('.')) {
        if (!p.IsNameToken()) p.RaiseExpected("index name");
        TargetIndexName = p.TokenText();
        p.NextToken();
    }
    ExpectEndOfStatement();
}

void TKXDBQueryManager::ParseDropTable() {
    ParseTableStatementHead();
    ExpectEndOfStatement();
}

// The old name goes to TargetTableName through the shared head and the new one to NewTableName.
void TKXDBQueryManager::ParseRenameTable() {
    TKXDBExprParser& p = Parser();
    ParseTableStatementHead();
    sqlparse::ExpectKeyword(p, "TO");
    ReadTableName(NewTableName);
    ExpectEndOfStatement();
}

void TKXDBQueryManager::ParseEmptyTable() {
    ParseTableStatementHead();
    ExpectEndOfStatement();
}

void TKXDBQueryManager::ParseOptimizeTable() {
    TKXDBExprParser& p = Parser();
    ParseTableStatementHead();
    // Cleared first, so an empty name after parsing means that no index was given with ON.
    TargetIndexName.clear();
    if (sqlparse::AcceptKeyword(p, "ON")) {
        if (!p.IsNameToken()) p.RaiseExpected("index name");
        TargetIndexName = p.TokenText();
        p.NextToken();
    }
    if (sqlparse::AcceptKeyword(p, "NOBACKUP")) NoBackup = true;
    ExpectEndOfStatement();
}

// Reads a constant string and returns its first character, so ';x' gives ';'. NULL and the empty
// string both give the zero character. A constant of another type is refused.
char TKXDBQueryManager::ReadConstantChar() {
    TKXDBExprParser& p = Parser();
    TKXDBExprTreePtr value = p.ParsePrimary(0);
    Verifier().ExpectConstant(*value);
    if (value->DataType != et::String) Verifier().RaiseExpected(*value, "String expression");
    const std::string text = value->IsNull ? std::string() : value->StringValue();
    return text.empty() ? '\0' : text[0];
}

// Reads the options shared by EXPORT and IMPORT, each optional but in this fixed order: DELIMITER,
// WITH HEADERS, COLUMNS, DATE, TIME, DECIMAL. Delimiter is reset to a comma here; the other
// members keep their value when their option is missing.
void TKXDBQueryManager::ParseExportImportOptions() {
    TKXDBExprParser& p = Parser();
    Delimiter = ',';
    if (sqlparse::AcceptKeyword(p, "DELIMITER")) Delimiter = ReadConstantChar();
    if (sqlparse::AcceptKeyword(p, "WITH")) {
        sqlparse::ExpectKeyword(p, "HEADERS");
        WithHeaders = true;
    }
    if (sqlparse::AcceptKeyword(p, "COLUMNS")) {
        sqlparse::ExpectSymbol(p, '(');
        // The list is created only when COLUMNS is written, so a null ColumnNames can be told from
        // a list. Names are appended in written order.
        if (!ColumnNames) ColumnNames = std::make_unique<std::vector<std::string>>();
        do {
            if (!p.IsNameToken()) p.RaiseExpected("column name");
            ColumnNames->push_back(p.TokenText());
            p.NextToken();
        } while (p.SkipSymbol(','));
        sqlparse::ExpectSymbol(p, ')');
    }
    if (sqlparse::AcceptKeyword(p, "DATE")) {
        if (!p.IsStringToken()) p.RaiseExpected("date format string");
        DateFormat = p.TokenText();
        p.NextToken();
    }
    if (sqlparse::AcceptKeyword(p, "TIME")) {
        if (!p.IsStringToken()) p.RaiseExpected("time format string");
        TimeFormat = p.TokenText();
        p.NextToken();
    }
    if (sqlparse::AcceptKeyword(p, "DECIMAL")) DecimalChar = ReadConstantChar();
}

void TKXDBQueryManager::ParseExportTable() {
    ParseTransferTable("TO");
}

void TKXDBQueryManager::ParseImportTable() {
    ParseTransferTable("FROM");
}

// Does the whole work for EXPORT and IMPORT, which differ only in the word before the file name,
// TO or FROM.
void TKXDBQueryManager::ParseTransferTable(const char* fileWord) {
    TKXDBExprParser& p = Parser();
    // The default must be set before the options are read, since a TIME option overwrites it.
    TimeFormat = "hh:mm:ss.zzz ampm";
    ParseTableStatementHead();
    if (sqlparse::AcceptKeyword(p, "EXCLUSIVE")) ExportImportExclusive = 1;
    sqlparse::ExpectKeyword(p, fileWord);
    if (!p.IsNameToken()) p.RaiseExpected("file name");
    FileName = p.TokenText();
    p.NextToken();
    ParseExportImportOptions();
    ExpectEndOfStatement();
}

void TKXDBQueryManager::ParseVerifyTable() {
    ParseTableStatementHead();
    ExpectEndOfStatement();
}

void TKXDBQueryManager::ParseRepairTable() {
    TKXDBExprParser& p = Parser();
    ParseTableStatementHead();
    // Sets the flag only when the word is present, and it must be the last word of the statement.
    if (sqlparse::AcceptKeyword(p, "FORCEINDEXREBUILD")) ForceIndexRebuild = true;
    ExpectEndOfStatement();
}

void TKXDBQueryManager::ParseUpgradeTable() {
    ParseTableStatementHead();
    ExpectEndOfStatement();
}

void TKXDBQueryManager::ParseStartTransaction() {
    TKXDBExprParser& p = Parser();
    if (sqlparse::AcceptKeyword(p, "WITH")) {
        // A new list replaces any earlier one. Without WITH the member is not touched, so the
        // method itself makes no list for a plain START TRANSACTION.
        TransactionTables = std::make_unique<std::vector<std::string>>();
        do {
            // The names go through a local string into the list; TargetTableName is not used by
            // this statement.
            std::string name;
            ReadTableName(name);
            TransactionTables->push_back(name);
        } while (p.SkipSymbol(','));
    }
    ExpectEndOfStatement();
}

void TKXDBQueryManager::ParseRollback() {
    // WORK is optional and has no effect, so the result of the test is ignored.
    sqlparse::AcceptKeyword(Parser(), "WORK");
    ExpectEndOfStatement();
}

void TKXDBQueryManager::ParseCommit() {
    TKXDBExprParser& p = Parser();
    sqlparse::AcceptKeyword(p, "WORK");
    // Sets the same member as the FLUSH of the commit clause in INSERT, UPDATE and DELETE.
    if (sqlparse::AcceptKeyword(p, "FLUSH")) CommitFlush = true;
    ExpectEndOfStatement();
}

}  // namespace kxdb
