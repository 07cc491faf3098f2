// The statement tree as text: one line per item, for tests and diagnostics.
#include <cstdio>
#include <cstring>

#include "engine/cursor/expr/expr_tree.h"
#include "engine/cursor/expr/expr_types.h"
#include "engine/sql/query_manager.h"
#include "engine/sql/statement_manager.h"

namespace kxdb {

namespace ec = exprcode;
namespace et = exprtype;

namespace {

// Gives nullptr for a code outside the table, and ExprDump then prints "?" in its place. The
// strings are literals, so callers may keep the pointer.
const char* OperatorName(std::uint8_t code) {
    switch (code) {
        case ec::Equal: return "=";
        case ec::NotEqual: return "<>";
        case ec::Greater: return ">";
        case ec::Less: return "<";
        case ec::GreaterEqual: return ">=";
        case ec::LessEqual: return "<=";
        case ec::Not: return "NOT";
        case ec::And: return "AND";
        case ec::Or: return "OR";
        // Negation gets a word instead of a sign, so that it stands apart from ec::Subtract:
        // NEG(a) against -(a,b).
        case ec::Negate: return "NEG";
        case ec::Plus: return "POS";
        case ec::Add: return "+";
        case ec::Subtract: return "-";
        case ec::Multiply: return "*";
        case ec::Divide: return "/";
        case ec::Mod: return "MOD";
        case ec::Like: return "LIKE";
        case ec::NotLike: return "NOT LIKE";
        case ec::Between: return "BETWEEN";
        case ec::NotBetween: return "NOT BETWEEN";
        case ec::InList: return "IN";
        case ec::NotInList: return "NOT IN";
        // The codes InList and InSelect share the word IN, and their negated forms share NOT IN,
        // so the word alone does not tell which code a token holds; the operands have to show it.
        case ec::InSelect: return "IN";
        case ec::NotInSelect: return "NOT IN";
        default: return nullptr;
    }
}

// Names for tokens of kind KXDB_EXPR_FUNCTION. A code without an entry gives nullptr, which
// ExprDump takes as the sign to fall back on the token's own text, so a new function shows up in a
// dump even before it is listed here.
const char* FunctionName(std::uint8_t code) {
    switch (code) {
        case ec::Sum: return "SUM";
        case ec::RunSum: return "RUNSUM";
        case ec::Count: return "COUNT";
        case ec::Min: return "MIN";
        case ec::Max: return "MAX";
        case ec::Avg: return "AVG";
        case ec::StdDev: return "STDDEV";
        case ec::List: return "LIST";
        case ec::Upper: return "UPPER";
        case ec::Lower: return "LOWER";
        case ec::Substring: return "SUBSTRING";
        case ec::Replace: return "REPLACE";
        case ec::Pos: return "POS";
        case ec::Occurs: return "OCCURS";
        case ec::LTrim: return "LTRIM";
        case ec::RTrim: return "RTRIM";
        case ec::AllTrim: return "TRIM";
        case ec::Length: return "LENGTH";
        case ec::Left: return "LEFT";
        case ec::Right: return "RIGHT";
        case ec::Repeat: return "REPEAT";
        case ec::Concat: return "CONCAT";
        case ec::Cast: return "CAST";
        case ec::ExtractYear: return "EXTRACT YEAR";
        case ec::ExtractMonth: return "EXTRACT MONTH";
        case ec::ExtractWeek: return "EXTRACT WEEK";
        case ec::ExtractDay: return "EXTRACT DAY";
        case ec::ExtractDayOfWeek: return "EXTRACT DAYOFWEEK";
        case ec::ExtractDayOfYear: return "EXTRACT DAYOFYEAR";
        case ec::ExtractHour: return "EXTRACT HOUR";
        case ec::ExtractMinute: return "EXTRACT MINUTE";
        case ec::ExtractSecond: return "EXTRACT SECOND";
        case ec::ExtractMSecond: return "EXTRACT MSECOND";
        case ec::If: return "IF";
        case ec::Coalesce: return "COALESCE";
        case ec::IfNull: return "IFNULL";
        case ec::NullIf: return "NULLIF";
        case ec::Case: return "CASE";
        // WHEN and THEN are named like functions because ExprDump writes them through the same
        // path, each as a word with its own argument list in parentheses.
        case ec::WhenList: return "WHEN";
        case ec::ThenList: return "THEN";
        case ec::Round: return "ROUND";
        case ec::Truncate: return "TRUNCATE";
        case ec::Abs: return "ABS";
        // This code is also listed in OperatorName: the token's kind, not its code, decides which
        // of the two tables is asked, and both give the same word.
        case ec::Mod: return "MOD";
        case ec::CurrentDate: return "CURRENT_DATE";
        case ec::CurrentTime: return "CURRENT_TIME";
        case ec::CurrentTimestamp: return "CURRENT_TIMESTAMP";
        case ec::CurrentGuid: return "CURRENT_GUID";
        case ec::LastAutoInc: return "LASTAUTOINC";
        case ec::IdentCurrent: return "IDENT_CURRENT";
        case ec::TextSearch: return "TEXTSEARCH";
        case ec::TextOccurs: return "TEXTOCCURS";
        default: return nullptr;
    }
}

// Puts text in single quotes and doubles each quote inside it, as an SQL literal does: O'Neil
// becomes 'O''Neil'. Empty text gives '', which keeps a given but empty value visible in the dump.
std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// Writes a constant so that its type can be told from the text: strings are quoted, 64-bit
// integers end in L and floats in F, while 32-bit integers stay plain. The number 5 is thus 5, 5L
// or 5F.
std::string ConstantText(const TKXDBExprToken& t, const TKXDBStatementManager* statement) {
    // Parameters are handled before anything looks at the value, so a dump shows the marker
    // whether or not a value has been bound. Markers count from 1: index 0 in Params gives "?1".
    // Without a statement, or for a token not in Params, the index is -1 and the text is "?0".
    if (t.IsParam) {
        const int index = statement ? statement->ParamIndex(&t) : -1;
        return "?" + std::to_string(index + 1);
    }
    // Has to come before the switch, whose numeric cases read the value bytes straight away.
    if (t.IsNull) return "NULL";
    const std::uint8_t* d = t.Data.get();
    switch (t.DataType) {
        case et::String:
            return Quote(t.StringValue());
        case et::Boolean:
            return d[0] ? "TRUE" : "FALSE";
        case et::Integer: {
            std::int32_t v = 0;
            // The value is copied out of a plain byte buffer, so the read does not depend on how
            // that buffer is aligned.
            std::memcpy(&v, d, 4);
            return std::to_string(v);
        }
        case et::LargeInt: {
            std::int64_t v = 0;
            std::memcpy(&v, d, 8);
            return std::to_string(v) + "L";
        }
        case et::Float: {
            double v = 0;
            std::memcpy(&v, d, 8);
            char buf[40];
            // Fifteen significant digits keep a value such as 0.1 readable as 0.1 instead of
            // showing its binary rounding. The longest result, with sign, point and a three-digit
            // exponent, is 22 characters and fits the buffer easily.
            std::snprintf(buf, sizeof buf, "%.15g", v);
            return std::string(buf) + "F";
        }
        default:
            // Types without a case of their own show the text kept in the token.
            return t.Text;
    }
}

// Writes an expression tree in prefix form by calling itself for each operand, so the nesting is
// explicit and no precedence rules are needed to read it: a sum of a and the product of b and 2
// becomes +(a,*(b,2)). A null pointer gives "-", so callers may pass a missing operand or
// condition without a check.
std::string ExprDump(const TKXDBExprToken* t, const TKXDBStatementManager* statement) {
    if (!t) return "-";
    // Joins the dumps of the arguments from the given index on with commas and no spaces. An empty
    // list gives an empty string, so a function without arguments ends up as NAME().
    auto args = [&](std::size_t from) {
        std::string s;
        for (std::size_t i = from; i < t->Args.size(); ++i) s += (i > from ? "," : "") + ExprDump(t->Args[i], statement);
        return s;
    };
    switch (t->Kind) {
        case KXDB_EXPR_UNARY:
            return std::string(OperatorName(t->Code) ? OperatorName(t->Code) : "?") + "(" + ExprDump(t->Left, statement) +
                   ")";
        case KXDB_EXPR_BINARY:
        case KXDB_EXPR_COMPARE:
            return std::string(OperatorName(t->Code) ? OperatorName(t->Code) : "?") + "(" + ExprDump(t->Left, statement) +
                   "," + ExprDump(t->Right, statement) + ")";
        // This kind keeps its operands in Args, not in Left and Right, so any number of them can
        // follow the operator word.
        case KXDB_EXPR_EXTBINARY:
            return std::string(OperatorName(t->Code) ? OperatorName(t->Code) : "?") + "(" + args(0) + ")";
        case KXDB_EXPR_FUNCTION: {
            std::string name;
            if (const char* n = FunctionName(t->Code)) {
                name = n;
            } else {
                // The token's text is brought to upper case so that the spelling used in the
                // statement does not change the dump. Only the letters a to z are touched;
                // subtracting 32 turns 'a' (97) into 'A' (65), and bytes outside that range stay
                // as they are.
                name = t->Text;
                for (char& c : name)
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            }
            std::string s = name + "(" + args(0);
            // The target type of a cast is held in the token itself and not among its arguments,
            // so it is added by hand; otherwise two casts of one value to different types would
            // look alike. Type and subtype appear as their numeric codes.
            if (t->Code == ec::Cast)
                s += ",type " + std::to_string(t->DataType) + "/" + std::to_string(t->SubType) + " size " +
                     std::to_string(t->DataSize);
            return s + ")";
        }
        case KXDB_EXPR_COLUMN: {
            // A column token with no name that points to a query with a parent stands for a
            // sub-query. It is written as its place in the parent's list, counted from 1, which is
            // the number DumpTo puts in the "subquery N:" line above that query's own dump.
            if (t->ColumnName.empty() && t->QueryManager && t->QueryManager->Parent) {
                const int n = t->QueryManager->Parent->SubQueries.IndexOf(t->QueryManager);
                return "subquery " + std::to_string(n + 1);
            }
            return (t->TableName.empty() ? std::string() : t->TableName + ".") + t->ColumnName;
        }
        case KXDB_EXPR_CONSTANT:
            return ConstantText(*t, statement);
        // An unlisted kind is shown by its number, so the dump still comes out whole for a tree
        // holding a new kind of token.
        default:
            return "kind" + std::to_string(t->Kind);
    }
}

// Takes the aggkind value of a result field, a separate set of codes from the expression codes in
// FunctionName. An unlisted kind gives an empty string, never nullptr, because the caller builds a
// std::string from it directly.
const char* AggregateName(std::uint8_t kind) {
    switch (kind) {
        case aggkind::Sum: return "SUM";
        case aggkind::RunSum: return "RUNSUM";
        case aggkind::Min: return "MIN";
        case aggkind::Max: return "MAX";
        case aggkind::Avg: return "AVG";
        case aggkind::StdDev: return "STDDEV";
        case aggkind::Count: return "COUNT";
        case aggkind::List: return "LIST";
        default: return "";
    }
}

// DumpTo asks for this word only when the operation is not KXDB_SET_NONE. An unlisted value gives
// an empty string, so the result can go straight into a std::string.
const char* SetOperationName(std::uint8_t op) {
    switch (op) {
        case KXDB_SET_UNION: return "UNION";
        case KXDB_SET_UNION_ALL: return "UNION ALL";
        case KXDB_SET_INTERSECT: return "INTERSECT";
        case KXDB_SET_INTERSECT_ALL: return "INTERSECT ALL";
        case KXDB_SET_EXCEPT: return "EXCEPT";
        case KXDB_SET_EXCEPT_ALL: return "EXCEPT ALL";
        default: return "";
    }
}

// An empty qualifier leaves out the point too: "o" and "Qty" give o.Qty, "" and "Qty" give Qty.
std::string Qualified(const std::string& qualifier, const std::string& name) {
    return qualifier.empty() ? name : qualifier + "." + name;
}

// Describes one column of the result, and serves both ResultFields and AggregateFields. A sum over
// column Qty of table o with the alias Total begins: SUM of column o.Qty alias=Total. The clause
// text follows in double quotes.
std::string ResultFieldText(const TKXDBResultField& f, const TKXDBStatementManager* statement) {
    std::string s;
    if (f.AggregateKind != aggkind::None) {
        s = std::string(AggregateName(f.AggregateKind)) + " of ";
        if (!f.IsExpression) {
            s += "column " + Qualified(f.TableQualifier, f.ColumnName);
        } else {
            // The aggregate's name is already written, so only its first argument is dumped, not
            // the whole call. A missing expression is passed on as nullptr and appears as "-".
            s += "expr " + ExprDump(f.Expression ? f.Expression->GetArg(0) : nullptr, statement);
        }
        if (f.AggregateKind == aggkind::List) s += " separator " + Quote(f.ListSeparator);
    } else if (!f.IsExpression) {
        s = "column " + Qualified(f.TableQualifier, f.ColumnName);
    } else {
        s = "expr " + ExprDump(f.Expression, statement);
        // Marks an expression that is not itself an aggregate but contains one, a case the
        // AggregateKind test above does not catch.
        if (f.HasAggregateInside) s += " with aggregates";
    }
    // The label tells where the name came from: "name=" for one that was derived, "alias=" for any
    // other.
    s += f.ResultNameDerived ? " name=" : " alias=";
    s += f.ResultName;
    s += " \"" + f.ClauseText + "\"";
    return s;
}

std::string IndexText(const TKXDBCreateIndex& index) {
    std::string s = index.IndexName.empty() ? std::string("(no name)") : index.IndexName;
    if (index.IsAdd) s += " add";
    if (index.IsRedefine) s += " redefine";
    if (index.IsDrop) s += " drop";
    if (index.Unique) s += " unique";
    if (index.NoCase) s += " nocase";
    s += " keys(";
    for (int i = 0; i < index.Fields.Count(); ++i) {
        const TKXDBCreateIndexField* f = index.Fields[i];
        s += (i ? ", " : "") + f->ColumnName + (f->Descending ? " desc" : "");
    }
    s += ")";
    static const char* const kCompress[] = {"none", "dupbyte", "trailbyte", "full"};
    // An index without compression prints nothing here. The upper bound keeps the lookup inside
    // the four words of the table; a value above 3 is left out.
    if (index.Compression != KXDB_INDEXCOMPRESS_NONE && index.Compression <= 3)
        s += std::string(" compress ") + kCompress[index.Compression];
    if (index.NoKeyStats) s += " nokeystats";
    s += " at " + std::to_string(index.Line) + ":" + std::to_string(index.Column);
    return s;
}

// Describes one column of a table definition. Parts that were not given are left out, so the text
// tells "not given" from "given with an empty or zero value": a default given as empty text prints
// as default ''.
std::string CreateFieldText(const TKXDBCreateField& f) {
    std::string s = f.ColumnName;
    if (!f.NewColumnName.empty()) s += " -> " + f.NewColumnName;
    if (f.IsAdd) s += " add";
    if (f.IsRedefine) s += " redefine";
    if (f.IsDrop) s += " drop";
    if (f.IfExists) s += " if-exists";
    if (f.IfNotExists) s += " if-not-exists";
    // Type code 0 means that no type was stated, for instance when a column is only dropped; size
    // and scale are then skipped as well. With a type, a size or scale of 0 is still left out.
    if (f.DataType != 0) {
        s += " type " + std::to_string(f.DataType) + "/" + std::to_string(f.DataSubtype);
        if (f.Size) s += " size " + std::to_string(f.Size);
        if (f.Scale) s += " scale " + std::to_string(f.Scale);
    }
    if (f.AtPosition) s += " at " + std::to_string(f.AtPosition);
    if (f.DescriptionGiven) s += " description " + Quote(f.Description);
    // There are three outcomes: nothing when the statement does not say, otherwise "not-null" or
    // "nullable".
    if (f.RequiredGiven) s += f.Required ? " not-null" : " nullable";
    if (f.DefaultGiven) s += " default " + Quote(f.DefaultValue);
    if (f.MinGiven) s += " min " + Quote(f.MinValue);
    if (f.MaxGiven) s += " max " + Quote(f.MaxValue);
    if (f.CharCaseGiven) {
        static const char* const kCase[] = {"nochange", "lower", "upper"};
        // The test guards the three-word table; a value above 2 prints "?" and not a word from
        // beyond its end.
        s += std::string(" charcase ") + (f.CharCase <= 2 ? kCase[f.CharCase] : "?");
    }
    if (f.CompressionGiven) s += " compress " + std::to_string(f.Compression);
    return s;
}

std::string CharSetText(const TKXDBCharSet& set) {
    return Quote(CharSetToText(set));
}

}  // namespace

// Starts the recursion with an empty indent, so the lines of the outermost query begin at the
// margin.
std::string TKXDBQueryManager::Dump() const {
    std::string out;
    DumpTo(out, "");
    return out;
}

// Appends this query to out and then calls itself for the nested queries with a deeper indent; all
// levels write to the same string. Most items appear only when they are set, and in a fixed order,
// so equal trees give equal text. Adding, moving or rewording a line changes what tests comparing
// dumps will see.
void TKXDBQueryManager::DumpTo(std::string& out, const std::string& indent) const {
    const TKXDBStatementManager* statement = StatementManager;
    auto line = [&](const std::string& text) { out += indent + text + "\n"; };
    auto expr = [&](const TKXDBExprToken* t) { return ExprDump(t, statement); };

    std::string head = StatementKindName(StatementKind);
    // The set operation goes in front of the kind of the query that carries it, so a member of a
    // union shows how it is combined with the others.
    if (SetOperation != KXDB_SET_NONE) head = std::string(SetOperationName(SetOperation)) + " " + head;
    if (QueryRole == KXDB_ROLE_INSERT_SOURCE) head += " (insert source)";
    if (QueryRole == KXDB_ROLE_IN_SUBQUERY) head += " (in sub-query)";
    line(head);
    // Line breaks of the text are shown as "\n" so that every item keeps one line.
    std::string text;
    // Carriage returns are dropped, so a statement gives the same line whether its breaks are CR
    // LF or LF alone.
    for (char c : StatementText) {
        if (c == '\n') {
            text += "\\n";
        } else if (c != '\r') {
            text += c;
        }
    }
    line("text: " + text);

    std::string flags;
    // Collects the words of the flags that are on, with one space between them and none in front.
    // The order is that of the calls below, and with no flag on the whole line is left out.
    auto flag = [&](bool on, const char* word) {
        if (on) flags += std::string(flags.empty() ? "" : " ") + word;
    };
    flag(RequestLive, "live");
    flag(Parenthesized, "parenthesized");
    flag(SelectIdentity, "identity");
    flag(Distinct, "distinct");
    flag(SelectStar, "select-star");
    flag(HasJoins, "joins");
    flag(HasWhere, "where");
    flag(HasGroupBy, "group-by");
    flag(HasHaving, "having");
    flag(HasOrderBy, "order-by");
    flag(ImplicitOrderBy, "implicit-order");
    flag(OrderByNoCase, "order-nocase");
    flag(HasAggregates, "aggregates");
    flag(HasRunSum, "runsum");
    flag(HasAvg, "avg");
    flag(HasStdDev, "stddev");
    flag(HasExpressionItems, "expressions");
    flag(NoJoinOptimize, "nojoinoptimize");
    flag(JoinOptimizeCosts, "joinoptimizecosts");
    flag(NoWhereJoins, "nowherejoins");
    flag(CreateIndexUnique, "create-unique");
    flag(CreateIndexNoCase, "create-nocase");
    flag(IfExists, "if-exists");
    flag(IfNotExists, "if-not-exists");
    flag(ExportImportExclusive != 0, "exclusive");
    flag(WithHeaders, "headers");
    flag(ForceIndexRebuild, "forceindexrebuild");
    flag(NoBackup, "nobackup");
    flag(CommitFlush, "flush");
    flag(AlterRequired, "alter-required");
    if (!flags.empty()) line("flags: " + flags);

    if (!TargetTableName.empty()) line("target: " + TargetTableName);
    if (!NewTableName.empty()) line("new name: " + NewTableName);
    if (!TargetIndexName.empty()) line("index name: " + TargetIndexName);
    if (!FileName.empty()) line("file: " + FileName);

    // Items are numbered from 1 in the dump, while the lists themselves count from 0.
    for (int i = 0; i < ResultFields.Count(); ++i)
        line("field " + std::to_string(i + 1) + ": " + ResultFieldText(*ResultFields[i], statement));
    for (int i = 0; i < AggregateFields.Count(); ++i)
        line("aggregate " + std::to_string(i + 1) + ": " + ResultFieldText(*AggregateFields[i], statement));
    // The number is the Position stored in the table entry, not a count made by this loop. The
    // correlation name is added only where it differs from the table name; the comparison is
    // exact, so a difference in case counts too.
    for (const TKXDBSourceTable* t : SourceTables) {
        std::string s = "table " + std::to_string(t->Position) + ": " + t->TableName + " in " + t->DatabaseName;
        if (t->CorrelationName != t->TableName) s += " as " + t->CorrelationName;
        if (t->Exclusive) s += " exclusive";
        s += " at " + std::to_string(t->Line) + ":" + std::to_string(t->Column);
        line(s);
    }
    for (const TKXDBJoinExpression* j : JoinExpressions) {
        static const char* const kKinds[] = {"?", "inner", "left", "right"};
        // A join kind above 3 falls back to "?", as does kind 0 through the first entry of the
        // table. A join without a source table shows "-" in place of its name.
        line(std::string("join ") + (j->JoinKind <= 3 ? kKinds[j->JoinKind] : "?") + " " +
             (j->SourceTable ? j->SourceTable->CorrelationName : std::string("-")) + " on " + expr(j->Condition));
    }
    for (int i = 0; i < UpdateFields.Count(); ++i) {
        const TKXDBUpdateField* f = UpdateFields[i];
        line("column " + std::to_string(i + 1) + ": " + Qualified(f->TableQualifier, f->ColumnName));
    }
    // Values are numbered apart from the columns above and walked in a loop of their own, so
    // nothing here relies on the two lists being equally long.
    for (int i = 0; i < UpdateValues.Count(); ++i) {
        const TKXDBUpdateValue* v = UpdateValues[i];
        line("value " + std::to_string(i + 1) + ": " + expr(v->Expression) + " \"" + v->ClauseText + "\"");
    }
    if (WhereCondition) line("where: " + expr(WhereCondition));
    // A ColumnPosition other than 0 means that the item refers to a result column by number:
    // position 2 in the first item gives "group 1: position 2". With 0 the item is named by its
    // column.
    for (int i = 0; i < GroupByFields.Count(); ++i) {
        const TKXDBGroupByField* g = GroupByFields[i];
        line("group " + std::to_string(i + 1) + ": " +
             (g->ColumnPosition ? "position " + std::to_string(g->ColumnPosition)
                                : "column " + Qualified(g->TableQualifier, g->ColumnName)) +
             " \"" + g->ClauseText + "\"");
    }
    if (HavingCondition) line("having: " + expr(HavingCondition));
    // Follows the same rule as the grouping items, with "desc" added for a descending item; an
    // ascending one carries no word.
    for (int i = 0; i < OrderByFields.Count(); ++i) {
        const TKXDBOrderByField* o = OrderByFields[i];
        line("order " + std::to_string(i + 1) + ": " +
             (o->ColumnPosition ? "position " + std::to_string(o->ColumnPosition)
                                : "column " + Qualified(o->TableQualifier, o->ColumnName)) +
             (o->Descending ? " desc" : "") + " \"" + o->ClauseText + "\"");
    }
    // Here -1 stands for "not given", so a count of 0 is still printed.
    if (TopCount != -1) line("top: " + std::to_string(TopCount));
    if (LocaleGiven) line("locale: " + std::to_string(LocaleID));
    // The password itself is never written out.
    if (EncryptedGiven) line(std::string("encrypted: ") + (Encrypted ? "with password" : "no"));
    if (CommitIntervalGiven) line("commit interval: " + std::to_string(CommitInterval));

    // These lines share the label "column" with the UpdateFields above; the statement kind in the
    // head line tells which list is meant.
    for (int i = 0; i < CreateFields.Count(); ++i)
        line("column " + std::to_string(i + 1) + ": " + CreateFieldText(*CreateFields[i]));
    for (int i = 0; i < CreateIndexes.Count(); ++i)
        line("index " + std::to_string(i + 1) + ": " + IndexText(*CreateIndexes[i]));
    if (TextIndex) line("text index: " + IndexText(*TextIndex));
    // Tested by its flag and not by the list's content, so a list given without words still prints
    // a line. The words are joined with "|", as in a|an|the.
    if (StopWordsGiven) {
        std::string words;
        for (const std::string& w : StopWords) words += (words.empty() ? "" : "|") + w;
        line("stop words: " + words);
    }
    if (SpaceCharsGiven) line("space chars: " + CharSetText(SpaceChars));
    if (IncludeCharsGiven) line("include chars: " + CharSetText(IncludeChars));
    if (DescriptionGiven) line("description: " + Quote(Description));
    if (IndexPageSizeGiven) line("index page size: " + std::to_string(IndexPageSize));
    if (BlobBlockSizeGiven) line("blob block size: " + std::to_string(BlobBlockSize));
    if (UserMajorGiven) line("user major version: " + std::to_string(UserMajorVersion));
    if (UserMinorGiven) line("user minor version: " + std::to_string(UserMinorVersion));
    // As with the top count, -1 means "not given" and 0 is a value to show.
    if (LastAutoInc != -1) line("last autoinc: " + std::to_string(LastAutoInc));
    // These settings are printed for every export and import, whether or not the statement named
    // them, so the values in force can be seen. A zero character is written as #0, since a NUL
    // byte in the output would end the text early for anything reading it as a C string.
    if (StatementKind == sqlkind::ExportTable || StatementKind == sqlkind::ImportTable) {
        line("delimiter: " + (Delimiter ? Quote(std::string(1, Delimiter)) : std::string("#0")));
        // The list may be absent, which prints nothing; a list that exists but is empty still gets
        // its line.
        if (ColumnNames) {
            std::string names;
            for (const std::string& n : *ColumnNames) names += (names.empty() ? "" : ", ") + n;
            line("columns: " + names);
        }
        line("formats: date " + Quote(DateFormat) + " time " + Quote(TimeFormat) + " decimal " +
             (DecimalChar ? Quote(std::string(1, DecimalChar)) : std::string("#0")));
    }
    if (TransactionTables) {
        std::string names;
        for (const std::string& n : *TransactionTables) names += (names.empty() ? "" : ", ") + n;
        line("with tables: " + names);
    }

    // The order of this list is what ExprDump counts by, so "subquery 2" inside a condition refers
    // to the second block printed here. Each nested query is indented by two more spaces than its
    // parent.
    for (int i = 0; i < SubQueries.Count(); ++i) {
        line("subquery " + std::to_string(i + 1) + ":");
        SubQueries[i]->DumpTo(out, indent + "  ");
    }
    // The queries combined with this one come last. Each starts with its own head line, which
    // carries its set operation.
    for (int i = 0; i < SetQueries.Count(); ++i) {
        line("set " + std::to_string(i + 1) + ":");
        SetQueries[i]->DumpTo(out, indent + "  ");
    }
}

}  // namespace kxdb
