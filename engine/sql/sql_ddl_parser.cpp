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
const char* const kTableClauseWords[] = {"TEXT", "DESCRIPTION", "BLOB", "LOCALE", "ENCRYPTED", "USER", nullptr};
// Words that do not start the second (new-name) head of REDEFINE.
const char* const kRedefineNameStops[] = {
    "AT",    "DESCRIPTION", "NOT",    "NULLABLE", "DEFAULT", "MIN",   "MINIMUM",  "MAX",
    "MAXIMUM", "CHARCASE",  "COMPRESS", "TEXT",   "STOP",    "SPACE", "INCLUDE",  "INDEX",
    "BLOB",  "LOCALE",      "ENCRYPTED", "USER",  "LAST",    "NOBACKUP", nullptr};

std::uint16_t ClampU16(std::int32_t v) {
    return static_cast<std::uint16_t>(std::clamp<std::int32_t>(v, 0, 0xFFFF));
}

}  // namespace

// ---- shared pieces -------------------------------------------------------------------------------

bool TKXDBQueryManager::ReadIfExists(bool notExists) {
    TKXDBExprParser& p = Parser();
    if (!p.IsKeyword("IF")) return false;
    p.NextToken();
    if (notExists) {
        if (!p.IsKeyword("NOT")) p.RaiseExpected("NOT");
        p.NextToken();
    }
    if (!p.IsKeyword("EXISTS")) p.RaiseExpected("EXISTS");
    p.NextToken();
    return true;
}

void TKXDBQueryManager::ParseIfExists() {
    if (ReadIfExists(false)) IfExists = true;
}

void TKXDBQueryManager::ParseIfNotExists() {
    if (ReadIfExists(true)) IfNotExists = true;
}

void TKXDBQueryManager::ParseTableStatementHead() {
    ParseIfExists();
    ReadTableName(TargetTableName);
}

void TKXDBQueryManager::ParseColumnHead(TKXDBCreateField& item, bool typeRequired) {
    TKXDBExprParser& p = Parser();
    TKXDBExprVerifier& v = Verifier();
    // 1.-2. The name (the new name for the second head of REDEFINE).
    const bool second = item.NameToken != nullptr;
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
    type->Line = p.TokenLine();
    type->Column = p.TokenColumn();
    type->Text = p.RawTokenText();
    type->QueryManager = this;
    if (p.ParseDataType(*type, 0, !typeRequired)) {
        v.CheckTypeArguments(*type);
        item.DataType = type->DataType;
        item.DataSubtype = type->SubType;
        item.Size = 0;
        item.Scale = 0;
        if (type->DataType == et::String) {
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

std::string TKXDBQueryManager::ParseColumnValue(const char* what) {
    TKXDBExprParser& p = Parser();
    std::string sign;
    if (p.IsSymbol('-') || p.IsSymbol('+')) {
        sign = p.RawTokenText();
        p.NextToken();
        if (p.TokenType() == KXDB_TOKEN_END) p.RaiseExpected(what);
    } else {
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

void TKXDBQueryManager::ParseColumnOptions(TKXDBCreateField& item) {
    TKXDBExprParser& p = Parser();
    // 1.
    if (p.IsKeyword("DESCRIPTION")) {
        p.NextToken();
        item.Description = p.TokenText();
        item.DescriptionGiven = true;
        p.NextToken();
    }
    // 2.
    if (p.IsKeyword("NOT")) {
        p.NextToken();
        if (!p.IsKeyword("NULL")) p.RaiseExpected("NULL");
        p.NextToken();
        item.Required = true;
        item.RequiredGiven = true;
    } else if (p.IsKeyword("NULLABLE")) {
        p.NextToken();
        item.Required = false;
        item.RequiredGiven = true;
    }
    // 3. A key on this column alone.
    if (p.IsKeyword("PRIMARY") || p.IsKeyword("UNIQUE")) {
        const bool unique = p.IsKeyword("UNIQUE");
        auto index = std::make_unique<TKXDBCreateIndex>(this);
        index->Line = p.TokenLine();
        index->Column = p.TokenColumn();
        p.NextToken();
        if (!unique) {
            if (!p.IsKeyword("KEY")) p.RaiseExpected("KEY");
            p.NextToken();
        } else {
            index->Unique = true;
            index->IndexName = item.ColumnName;
        }
        auto field = std::make_unique<TKXDBCreateIndexField>(this);
        field->ColumnName = item.ColumnName;
        field->ClauseText = item.ColumnName;
        field->ColumnToken = ExprCopyTree(item.NameToken);
        index->Fields.Add(field.release());
        CreateIndexes.Add(index.release());
    }
    // 4.-6.
    if (p.IsKeyword("DEFAULT")) {
        p.NextToken();
        item.DefaultValue = ParseColumnValue("default expression");
        item.DefaultGiven = true;
    }
    if (p.IsKeyword("MIN") || p.IsKeyword("MINIMUM")) {
        p.NextToken();
        item.MinValue = ParseColumnValue("minimum expression");
        item.MinGiven = true;
    }
    if (p.IsKeyword("MAX") || p.IsKeyword("MAXIMUM")) {
        p.NextToken();
        item.MaxValue = ParseColumnValue("maximum expression");
        item.MaxGiven = true;
    }
    // 7.
    if (p.IsKeyword("CHARCASE")) {
        p.NextToken();
        if (p.IsKeyword("UPPER")) {
            item.CharCase = KXDB_CHARCASE_UPPER;
        } else if (p.IsKeyword("LOWER")) {
            item.CharCase = KXDB_CHARCASE_LOWER;
        } else if (p.IsKeyword("NOCHANGE")) {
            item.CharCase = KXDB_CHARCASE_NOCHANGE;
        } else {
            p.RaiseExpected("UPPER, LOWER, or NOCHANGE");
        }
        p.NextToken();
        item.CharCaseGiven = true;
    }
    // 8. Levels above 255 are kept as 255 for the definition check to refuse.
    if (p.IsKeyword("COMPRESS")) {
        p.NextToken();
        item.Compression = static_cast<std::uint8_t>(std::clamp<std::int32_t>(ReadInteger(), 0, 255));
        item.CompressionGiven = true;
    }
}

void TKXDBQueryManager::ParseIndexOptions(TKXDBCreateIndex& index) {
    TKXDBExprParser& p = Parser();
    if (p.IsKeyword("UNIQUE")) {
        index.Unique = true;
        p.NextToken();
    }
    if (p.IsKeyword("NOCASE")) {
        index.NoCase = true;
        p.NextToken();
    }
}

void TKXDBQueryManager::ParseIndexColumn(TKXDBCreateIndex& index) {
    TKXDBExprParser& p = Parser();
    auto field = std::make_unique<TKXDBCreateIndexField>(this);
    TKXDBCreateIndexField* raw = field.get();
    index.Fields.Add(field.release());
    p.MarkClauseStart();
    raw->ColumnToken = p.ParsePrimary(0).release();
    if (p.IsKeyword("ASC") || p.IsKeyword("ASCENDING")) {
        raw->Descending = false;
        p.NextToken();
    } else if (p.IsKeyword("DESC") || p.IsKeyword("DESCENDING")) {
        raw->Descending = true;
        p.NextToken();
    }
    raw->ClauseText = p.GetClauseText();
    Verifier().ExpectColumnName(*raw->ColumnToken);
    raw->ColumnName = raw->ColumnToken->ColumnName;
}

void TKXDBQueryManager::ParseIndexColumns(TKXDBCreateIndex& index, bool allowEmpty) {
    TKXDBExprParser& p = Parser();
    if (!p.IsSymbol('(')) p.RaiseExpected("(");
    p.NextToken();
    if (!(allowEmpty && p.IsSymbol(')'))) {
        do {
            ParseIndexColumn(index);
        } while (p.SkipSymbol(','));
    }
    if (!p.IsSymbol(')')) p.RaiseExpected(")");
    p.NextToken();
}

void TKXDBQueryManager::ParseIndexCompression(TKXDBCreateIndex& index) {
    TKXDBExprParser& p = Parser();
    if (!p.IsKeyword("COMPRESS")) return;
    p.NextToken();
    if (p.IsKeyword("FULL")) {
        index.Compression = KXDB_INDEXCOMPRESS_FULL;
    } else if (p.IsKeyword("DUPBYTE")) {
        index.Compression = KXDB_INDEXCOMPRESS_DUPBYTE;
    } else if (p.IsKeyword("TRAILBYTE")) {
        index.Compression = KXDB_INDEXCOMPRESS_TRAILBYTE;
    } else if (p.IsKeyword("NONE")) {
        index.Compression = KXDB_INDEXCOMPRESS_NONE;
    } else {
        p.RaiseExpected("FULL, DUPBYTE, TRAILBYTE, or NONE");
    }
    p.NextToken();
}

void TKXDBQueryManager::ParseNoKeyStats(TKXDBCreateIndex& index) {
    TKXDBExprParser& p = Parser();
    if (!p.IsKeyword("NOKEYSTATS")) return;
    index.NoKeyStats = true;
    p.NextToken();
}

void TKXDBQueryManager::ParsePrimaryKeyClause(TKXDBCreateIndex& index) {
    TKXDBExprParser& p = Parser();
    // A constraint name is skipped and not kept.
    if (p.IsKeyword("CONSTRAINT")) {
        p.NextToken();
        p.NextToken();
    }
    ParseIndexOptions(index);
    if (!p.IsKeyword("PRIMARY")) p.RaiseExpected("PRIMARY");
    p.NextToken();
    if (!p.IsKeyword("KEY")) p.RaiseExpected("KEY");
    p.NextToken();
    ParseIndexColumns(index, false);
    ParseIndexCompression(index);
    ParseNoKeyStats(index);
}

// ---- table clauses -----------------------------------------------------------------------------------

void TKXDBQueryManager::ParseTextIndex() {
    TKXDBExprParser& p = Parser();
    p.NextToken();  // TEXT
    if (!p.IsKeyword("INDEX")) p.RaiseExpected("INDEX");
    auto index = std::make_unique<TKXDBCreateIndex>(this);
    index->Line = p.TokenLine();
    index->Column = p.TokenColumn();
    p.NextToken();
    ParseIndexColumns(*index, true);
    TextIndex = std::move(index);

    auto constantText = [&]() {
        TKXDBExprTreePtr tree = p.ParseAdditive(0);
        return EvaluateConstantText(*tree);
    };
    if (p.IsKeyword("STOP")) {
        p.NextToken();
        if (!p.IsKeyword("WORDS")) p.RaiseExpected("WORDS");
        p.NextToken();
        const std::string text = constantText();
        StopWords.clear();
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t blank = text.find(' ', start);
            if (blank == std::string::npos) blank = text.size();
            if (blank > start) StopWords.push_back(text.substr(start, blank - start));
            start = blank + 1;
        }
        StopWordsGiven = true;
    }
    if (p.IsKeyword("SPACE")) {
        p.NextToken();
        if (!p.IsKeyword("CHARS")) p.RaiseExpected("CHARS");
        p.NextToken();
        SpaceChars = CharSetFromText(constantText());
        SpaceCharsGiven = true;
    }
    if (p.IsKeyword("INCLUDE")) {
        p.NextToken();
        if (!p.IsKeyword("CHARS")) p.RaiseExpected("CHARS");
        p.NextToken();
        IncludeChars = CharSetFromText(constantText());
        IncludeCharsGiven = true;
    }
}

void TKXDBQueryManager::ParseTableClauses(bool alter) {
    // Each clause at most once (USER twice: MAJOR and MINOR), in the order
    // TEXT INDEX, DESCRIPTION, INDEX PAGE SIZE, BLOB BLOCK SIZE, LOCALE,
    // ENCRYPTED WITH, USER ... VERSION, LAST AUTOINC, or in any other order.
    TKXDBExprParser& p = Parser();
    bool text = false, description = false, pageSize = false, blockSize = false, locale = false, encrypted = false,
         last = false;
    int users = 0;
    for (;;) {
        if (!text && p.IsKeyword("TEXT")) {
            ParseTextIndex();
            text = true;
        } else if (!description && p.IsKeyword("DESCRIPTION")) {
            p.NextToken();
            Description = p.TokenText();
            DescriptionGiven = true;
            p.NextToken();
            description = true;
        } else if (!pageSize && p.IsKeyword("INDEX")) {
            p.NextToken();
            if (!p.IsKeyword("PAGE")) p.RaiseExpected("PAGE");
            p.NextToken();
            if (!p.IsKeyword("SIZE")) p.RaiseExpected("SIZE");
            p.NextToken();
            IndexPageSize = ReadInteger();
            IndexPageSizeGiven = true;
            pageSize = true;
        } else if (!blockSize && p.IsKeyword("BLOB")) {
            p.NextToken();
            if (!p.IsKeyword("BLOCK")) p.RaiseExpected("BLOCK");
            p.NextToken();
            if (!p.IsKeyword("SIZE")) p.RaiseExpected("SIZE");
            p.NextToken();
            BlobBlockSize = ReadInteger();
            BlobBlockSizeGiven = true;
            blockSize = true;
        } else if (!locale && p.IsKeyword("LOCALE")) {
            ParseLocale();
            locale = true;
        } else if (!encrypted && p.IsKeyword("ENCRYPTED")) {
            ParseEncrypted();
            encrypted = true;
        } else if (users < 2 && p.IsKeyword("USER")) {
            p.NextToken();
            const bool major = p.IsKeyword("MAJOR");
            if (!major && !p.IsKeyword("MINOR")) p.RaiseExpected("MAJOR or MINOR");
            p.NextToken();
            if (!p.IsKeyword("VERSION")) p.RaiseExpected("VERSION");
            p.NextToken();
            const std::uint16_t version = ClampU16(ReadInteger());
            if (major) {
                UserMajorVersion = version;
                UserMajorGiven = true;
            } else {
                UserMinorVersion = version;
                UserMinorGiven = true;
            }
            ++users;
        } else if (!last && p.IsKeyword("LAST")) {
            p.NextToken();
            if (!p.IsKeyword("AUTOINC")) p.RaiseExpected("AUTOINC");
            p.NextToken();
            LastAutoInc = ReadInteger();
            AlterRequired = true;
            last = true;
        } else {
            break;
        }
    }
    if (alter && p.IsKeyword("NOBACKUP")) {
        NoBackup = true;
        p.NextToken();
    }
}

// ---- CREATE TABLE, ALTER TABLE, CREATE INDEX --------------------------------------------------------

void TKXDBQueryManager::ParseCreateTable() {
    TKXDBExprParser& p = Parser();
    // 1.
    ParseIfNotExists();
    ReadTableName(TargetTableName);
    if (!p.IsSymbol('(')) p.RaiseExpected("(");
    p.NextToken();
    // 2. Column definitions.
    for (;;) {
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
        auto index = std::make_unique<TKXDBCreateIndex>(this);
        index->Line = p.TokenLine();
        index->Column = p.TokenColumn();
        TKXDBCreateIndex* raw = index.get();
        CreateIndexes.Add(index.release());
        ParsePrimaryKeyClause(*raw);
    }
    // 4.
    ParseTableClauses(false);
    if (!p.IsSymbol(')')) p.RaiseExpected(")");
    p.NextToken();
    ExpectEndOfStatement();
}

void TKXDBQueryManager::ParseAlterTable() {
    TKXDBExprParser& p = Parser();
    // 1.
    ParseTableStatementHead();
    // 2. Clauses.
    for (;;) {
        if (p.IsKeyword("ADD") || p.IsKeyword("REDEFINE")) {
            const bool add = p.IsKeyword("ADD");
            p.NextToken();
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
                if (p.IsKeyword("COLUMN")) p.NextToken();
                auto field = std::make_unique<TKXDBCreateField>(this);
                TKXDBCreateField* raw = field.get();
                CreateFields.Add(field.release());
                raw->IsAdd = add;
                raw->IsRedefine = !add;
                if (add) {
                    raw->IfNotExists = ReadIfExists(true);
                    ParseColumnHead(*raw, true);
                } else {
                    raw->IfExists = ReadIfExists(false);
                    ParseColumnHead(*raw, false);
                    // A second name renames the column; a type read by either
                    // head applies.
                    if (p.IsNameToken() && !sqlparse::IsOneOf(p, kRedefineNameStops)) ParseColumnHead(*raw, false);
                }
                if (!p.IsSymbol(',')) {
                    if (p.IsKeyword("AT")) {
                        p.NextToken();
                        raw->AtPosition = ClampU16(ReadInteger());
                    }
                    ParseColumnOptions(*raw);
                }
            }
        } else if (p.IsKeyword("DROP")) {
            p.NextToken();
            if (p.IsKeyword("CONSTRAINT") || p.IsKeyword("PRIMARY")) {
                auto index = std::make_unique<TKXDBCreateIndex>(this);
                index->IsDrop = true;
                index->Line = p.TokenLine();
                index->Column = p.TokenColumn();
                CreateIndexes.Add(index.release());
                if (p.IsKeyword("CONSTRAINT")) {
                    p.NextToken();
                    p.NextToken();
                }
                if (!p.IsKeyword("PRIMARY")) p.RaiseExpected("PRIMARY");
                p.NextToken();
                if (!p.IsKeyword("KEY")) p.RaiseExpected("KEY");
                p.NextToken();
            } else {
                if (p.IsKeyword("COLUMN")) p.NextToken();
                auto field = std::make_unique<TKXDBCreateField>(this);
                TKXDBCreateField* raw = field.get();
                CreateFields.Add(field.release());
                raw->IsDrop = true;
                raw->IfExists = ReadIfExists(false);
                ParseColumnHead(*raw, false);
            }
        } else {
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
    index->Unique = CreateIndexUnique;
    index->NoCase = CreateIndexNoCase;
    index->Line = p.TokenLine();
    index->Column = p.TokenColumn();
    TKXDBCreateIndex* raw = index.get();
    CreateIndexes.Add(index.release());
    // CREATE INDEX has read INDEX already; after UNIQUE or NOCASE it follows.
    const bool optionsRead = p.IsKeyword("UNIQUE") || p.IsKeyword("NOCASE");
    ParseIndexOptions(*raw);
    if (CreateIndexUnique || CreateIndexNoCase || optionsRead) {
        if (!p.IsKeyword("INDEX")) p.RaiseExpected("INDEX");
        p.NextToken();
    }
    // 2.
    ParseIfNotExists();
    if (!p.IsNameToken()) p.RaiseExpected("index name");
    raw->IndexName = p.TokenText();
    p.NextToken();
    if (!p.IsKeyword("ON")) p.RaiseExpected("ON");
    p.NextToken();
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

void TKXDBQueryManager::ParseRenameTable() {
    TKXDBExprParser& p = Parser();
    ParseTableStatementHead();
    if (!p.IsKeyword("TO")) p.RaiseExpected("TO");
    p.NextToken();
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
    TargetIndexName.clear();
    if (p.IsKeyword("ON")) {
        p.NextToken();
        if (!p.IsNameToken()) p.RaiseExpected("index name");
        TargetIndexName = p.TokenText();
        p.NextToken();
    }
    if (p.IsKeyword("NOBACKUP")) {
        NoBackup = true;
        p.NextToken();
    }
    ExpectEndOfStatement();
}

char TKXDBQueryManager::ReadConstantChar() {
    TKXDBExprParser& p = Parser();
    TKXDBExprTreePtr value = p.ParsePrimary(0);
    Verifier().ExpectConstant(*value);
    if (value->DataType != et::String) Verifier().RaiseExpected(*value, "String expression");
    const std::string text = value->IsNull ? std::string() : value->StringValue();
    return text.empty() ? '\0' : text[0];
}

void TKXDBQueryManager::ParseExportImportOptions() {
    TKXDBExprParser& p = Parser();
    Delimiter = ',';
    if (p.IsKeyword("DELIMITER")) {
        p.NextToken();
        Delimiter = ReadConstantChar();
    }
    if (p.IsKeyword("WITH")) {
        p.NextToken();
        if (!p.IsKeyword("HEADERS")) p.RaiseExpected("HEADERS");
        p.NextToken();
        WithHeaders = true;
    }
    if (p.IsKeyword("COLUMNS")) {
        p.NextToken();
        if (!p.IsSymbol('(')) p.RaiseExpected("(");
        p.NextToken();
        if (!ColumnNames) ColumnNames = std::make_unique<std::vector<std::string>>();
        do {
            if (!p.IsNameToken()) p.RaiseExpected("column name");
            ColumnNames->push_back(p.TokenText());
            p.NextToken();
        } while (p.SkipSymbol(','));
        if (!p.IsSymbol(')')) p.RaiseExpected(")");
        p.NextToken();
    }
    if (p.IsKeyword("DATE")) {
        p.NextToken();
        if (!p.IsStringToken()) p.RaiseExpected("date format string");
        DateFormat = p.TokenText();
        p.NextToken();
    }
    if (p.IsKeyword("TIME")) {
        p.NextToken();
        if (!p.IsStringToken()) p.RaiseExpected("time format string");
        TimeFormat = p.TokenText();
        p.NextToken();
    }
    if (p.IsKeyword("DECIMAL")) {
        p.NextToken();
        DecimalChar = ReadConstantChar();
    }
}

void TKXDBQueryManager::ParseExportTable() {
    TKXDBExprParser& p = Parser();
    ParseTableStatementHead();
    if (p.IsKeyword("EXCLUSIVE")) {
        ExportImportExclusive = 1;
        p.NextToken();
    }
    if (!p.IsKeyword("TO")) p.RaiseExpected("TO");
    p.NextToken();
    if (!p.IsNameToken()) p.RaiseExpected("file name");
    FileName = p.TokenText();
    p.NextToken();
    ParseExportImportOptions();
    ExpectEndOfStatement();
}

void TKXDBQueryManager::ParseImportTable() {
    TKXDBExprParser& p = Parser();
    ParseTableStatementHead();
    if (p.IsKeyword("EXCLUSIVE")) {
        ExportImportExclusive = 1;
        p.NextToken();
    }
    if (!p.IsKeyword("FROM")) p.RaiseExpected("FROM");
    p.NextToken();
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
    if (p.IsKeyword("FORCEINDEXREBUILD")) {
        ForceIndexRebuild = true;
        p.NextToken();
    }
    ExpectEndOfStatement();
}

void TKXDBQueryManager::ParseUpgradeTable() {
    ParseTableStatementHead();
    ExpectEndOfStatement();
}

void TKXDBQueryManager::ParseStartTransaction() {
    TKXDBExprParser& p = Parser();
    if (p.IsKeyword("WITH")) {
        p.NextToken();
        TransactionTables = std::make_unique<std::vector<std::string>>();
        do {
            std::string name;
            ReadTableName(name);
            TransactionTables->push_back(name);
        } while (p.SkipSymbol(','));
    }
    ExpectEndOfStatement();
}

void TKXDBQueryManager::ParseRollback() {
    TKXDBExprParser& p = Parser();
    if (p.IsKeyword("WORK")) p.NextToken();
    ExpectEndOfStatement();
}

void TKXDBQueryManager::ParseCommit() {
    TKXDBExprParser& p = Parser();
    if (p.IsKeyword("WORK")) p.NextToken();
    if (p.IsKeyword("FLUSH")) {
        CommitFlush = true;
        p.NextToken();
    }
    ExpectEndOfStatement();
}

}  // namespace kxdb
