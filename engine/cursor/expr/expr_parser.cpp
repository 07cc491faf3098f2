/*
 * Turns the text of a filter or an SQL expression into a tree of tokens by recursive descent. Each
 * precedence level has its own method, from ParseExpression (OR) down to ParsePrimary, which reads
 * constants, columns, functions and parentheses. The scanner underneath holds the current token; a
 * parse method starts on the first token of its construct and leaves the token after it current.
 * The flags say which constructs the caller allows at that place. Subtrees travel in owning
 * pointers until they are linked into a parent, and linking also keeps the limits on size and
 * height.
 */
#include "engine/cursor/expr/expr_parser.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/cursor/expr/expr_types.h"
#include "engine/base/locales.h"
#include "engine/base/number_text.h"
#include "engine/base/sql_literals.h"
#include "engine/base/stack_room.h"
#include "engine/base/text_utils.h"
#include "engine/storage/core/engine_manager.h"

namespace kxdb {

namespace et = exprtype;
namespace ec = exprcode;

// Default lookup of custom functions, used by ParseIdentifier when the parser has no FindFunction
// hook. A null result lets the name go on to be read as a column.
const TKXDBFunctionDefinition* FindEngineFunction(const std::string& name) {
    return GetEngineManager().FindFunction(name);
}

namespace {

// Adds `child`'s shape to its parent's; saturates instead of overflowing.
void AddShape(TKXDBExprToken& node, const TKXDBExprToken* child) {
    // A null child adds nothing, which lets LinkShape check a node's limits without counting a
    // child again.
    if (!child) return;
    // The child's height is capped before 1 is added, so the sum cannot overflow. A node of height
    // 1 that takes a child of height 3 gets height 4; a lower child added later changes nothing.
    node.TreeHeight = std::max(node.TreeHeight, std::min(child->TreeHeight, INT32_MAX - 1) + 1);
    // The sum is formed in 64 bits and then cut to the 32-bit maximum. Each child must be added
    // once, when its own subtree is complete, or the count of the parent falls short.
    node.TreeNodes = static_cast<std::int32_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(node.TreeNodes) + child->TreeNodes, INT32_MAX));
}

}  // namespace

// Appends an argument and updates the shape, but checks no limit; the parser's own AddArg does
// both.
void AddExprArg(TKXDBExprToken& token, TKXDBExprTreePtr arg) {
    // push_back grows the list geometrically: long IN lists stay linear.
    token.Args.push_back(arg.get());
    // The list holds the pointer by now, so ownership can be given up. Released any earlier, the
    // subtree would leak if push_back threw.
    AddShape(token, arg.release());
}

namespace {

// Stores an argument at slot i, handing its ownership to the tree; a subtree
// already in the slot is freed.
void SetExprArg(TKXDBExprToken& token, std::size_t i, TKXDBExprTreePtr arg) {
    // A slot past the end widens the list and leaves null pointers in the gap, so slot 1 can be
    // set while slot 0 is still empty. This runs while arg still owns the subtree, in case the
    // resize throws.
    if (token.Args.size() < i + 1) token.Args.resize(i + 1, nullptr);
    ExprFreeTree(token.Args[i]);
    token.Args[i] = arg.release();
    AddShape(token, token.Args[i]);
}

// Clears the star bit and keeps the other flags. It is applied wherever parsing goes down to an
// operand or an argument, so that a star is accepted at the top level of an expression only. The
// cast drops the high bits that ~ produces after promotion to int.
constexpr std::uint8_t kNoStar = static_cast<std::uint8_t>(~KXDB_PARSE_STAR);

// The links of an operator chain (a + b + c, x AND y AND z): each one puts
// the operands before it a level deeper into the tree, so the links of the
// chains open at once are counted until each chain is parsed. Every walk
// over the tree recurses along that left edge.
class ChainLinks {
public:
    // Works on the parser's own counter by reference, so chains inside parentheses or arguments
    // add to those around them.
    explicit ChainLinks(int& depth) : depth_(depth) {}
    // Gives back exactly the links this chain added, also when an exception leaves the level, so
    // the counter fits the chains still open.
    ~ChainLinks() { depth_ -= added_; }
    // A copy would take the same links off the counter twice.
    ChainLinks(const ChainLinks&) = delete;
    ChainLinks& operator=(const ChainLinks&) = delete;
    // One more link; false when the chains would pass their limit.
    bool Add() {
        // The test comes before the increments: a refused link is not counted and the destructor
        // has nothing extra to give back.
        if (depth_ >= KXDB_MAX_EXPR_CHAIN_DEPTH) return false;
        ++depth_;
        ++added_;
        return true;
    }

private:
    int& depth_;
    int added_ = 0;
};

// How the arguments of a built-in function are written.
enum Syntax {
    // In the notes below, add, prim and expr name the level that reads the part (ParseAdditive,
    // ParsePrimary, ParseExpression). FROM|, means the word or a comma, and square brackets mark
    // what may be left out.
    SynOne,        // (add)
    SynSubstring,  // (add FROM|, add [FOR|, add])
    SynReplace,    // (add WITH|, add IN|, add)
    SynIn,         // (add IN|, add)
    SynTrimShort,  // LTRIM(add) with an implicit " "
    SynTrim,       // TRIM(LEADING|TRAILING|BOTH prim FROM|, add)
    SynFor,        // (add FOR|, add)
    SynWith,       // (add WITH|, add)
    SynCast,       // (expr AS|, data type)
    SynExtract,    // (part FROM|, add)
    SynIf,         // (expr THEN|, expr ELSE|, expr)
    SynCoalesce,   // (expr {, expr})
    SynRound,      // (add [TO|, prim])
    SynTwo,        // (add , add)
    SynPower,      // (add TO|, add)
    SynNoArgs,     // [()]
    SynRand,       // [( [RANGE add | add] )]
    SynTextSearch, // (add IN|, prim)
    SynPrim,       // (prim)
    SynNullIf,     // (expr , expr)
    // CASE has no parentheses; ParseBuiltIn hands it to ParseCase before it asks for one.
    SynCase,
    SynAggregate,  // (add)
    SynList,       // (add [, add])
};

// One spelling of a built-in function. Synonyms such as UPPER and UCASE have a row each with the
// same code, so the tree does not tell them apart by code.
struct BuiltIn {
    const char* name;
    std::uint8_t code;
    Syntax syntax;
    std::uint8_t type;  // provisional type, 0 = set by the verifier
    // Bytes of the provisional value; 0 leaves the size unset in ParseIdentifier.
    std::int32_t size;
};

// A new name must start with an ASCII letter and have fewer than 32 characters, because
// FindBuiltIn indexes by the letter and shifts a 32-bit word by the length. The codes of TRIM and
// EXTRACT are only placeholders: ParseBuiltIn replaces them once it has read LEADING, TRAILING or
// BOTH, or the part to extract.
const BuiltIn kBuiltIns[] = {
    {"UPPER", ec::Upper, SynOne, et::String, 0},
    {"UCASE", ec::Upper, SynOne, et::String, 0},
    {"LOWER", ec::Lower, SynOne, et::String, 0},
    {"LCASE", ec::Lower, SynOne, et::String, 0},
    {"SUBSTRING", ec::Substring, SynSubstring, et::String, 0},
    {"REPLACE", ec::Replace, SynReplace, et::String, 0},
    {"POS", ec::Pos, SynIn, et::Integer, 4},
    {"POSITION", ec::Pos, SynIn, et::Integer, 4},
    {"OCCURS", ec::Occurs, SynIn, et::Integer, 4},
    {"LTRIM", ec::LTrim, SynTrimShort, et::String, 0},
    {"RTRIM", ec::RTrim, SynTrimShort, et::String, 0},
    {"ALLTRIM", ec::AllTrim, SynTrimShort, et::String, 0},
    {"TRIM", ec::AllTrim, SynTrim, et::String, 0},
    {"LENGTH", ec::Length, SynOne, et::Integer, 4},
    {"LEFT", ec::Left, SynFor, et::String, 0},
    {"RIGHT", ec::Right, SynFor, et::String, 0},
    {"REPEAT", ec::Repeat, SynFor, et::String, 0},
    {"CONCAT", ec::Concat, SynWith, et::String, 0},
    {"CAST", ec::Cast, SynCast, 0, 0},
    {"EXTRACT", ec::ExtractYear, SynExtract, et::Integer, 4},
    {"YEARSFROMMSECS", ec::YearsFromMSecs, SynOne, et::Integer, 4},
    {"DAYSFROMMSECS", ec::DaysFromMSecs, SynOne, et::Integer, 4},
    {"HOURSFROMMSECS", ec::HoursFromMSecs, SynOne, et::Integer, 4},
    {"MINSFROMMSECS", ec::MinsFromMSecs, SynOne, et::Integer, 4},
    {"SECSFROMMSECS", ec::SecsFromMSecs, SynOne, et::Integer, 4},
    {"MSECSFROMMSECS", ec::MSecsFromMSecs, SynOne, et::Integer, 4},
    {"IF", ec::If, SynIf, 0, 0},
    {"COALESCE", ec::Coalesce, SynCoalesce, 0, 0},
    {"IFNULL", ec::IfNull, SynIf, 0, 0},
    {"ABS", ec::Abs, SynOne, 0, 0},
    {"ROUND", ec::Round, SynRound, 0, 0},
    {"MOD", ec::Mod, SynTwo, 0, 0},
    {"ACOS", ec::ACos, SynOne, et::Float, 8},
    {"ASIN", ec::ASin, SynOne, et::Float, 8},
    {"ATAN", ec::ATan, SynOne, et::Float, 8},
    {"ATAN2", ec::ATan2, SynTwo, et::Float, 8},
    {"CEILING", ec::Ceiling, SynOne, et::LargeInt, 8},
    {"CEIL", ec::Ceiling, SynOne, et::LargeInt, 8},
    {"COS", ec::Cos, SynOne, et::Float, 8},
    {"COT", ec::Cot, SynOne, et::Float, 8},
    {"DEGREES", ec::Degrees, SynOne, et::Float, 8},
    {"EXP", ec::Exp, SynOne, et::Float, 8},
    {"FLOOR", ec::Floor, SynOne, et::LargeInt, 8},
    {"LOG", ec::Log, SynOne, et::Float, 8},
    {"LOG10", ec::Log10, SynOne, et::Float, 8},
    {"PI", ec::Pi, SynNoArgs, et::Float, 8},
    {"POWER", ec::Power, SynPower, et::Float, 8},
    {"RADIANS", ec::Radians, SynOne, et::Float, 8},
    {"RAND", ec::Rand, SynRand, et::Float, 8},
    {"SIGN", ec::Sign, SynOne, et::Integer, 4},
    {"SIN", ec::Sin, SynOne, et::Float, 8},
    {"SQRT", ec::Sqrt, SynOne, et::Float, 8},
    {"TAN", ec::Tan, SynOne, et::Float, 8},
    {"TRUNCATE", ec::Truncate, SynRound, 0, 0},
    {"TRUNC", ec::Truncate, SynRound, 0, 0},
    {"TEXTSEARCH", ec::TextSearch, SynTextSearch, et::Boolean, 2},
    {"TEXTOCCURS", ec::TextOccurs, SynTextSearch, et::Word, 2},
    {"LASTAUTOINC", ec::LastAutoInc, SynPrim, et::Integer, 4},
    {"IDENT_CURRENT", ec::IdentCurrent, SynPrim, et::Integer, 4},
    {"CURRENT_DATE", ec::CurrentDate, SynNoArgs, et::Date, 4},
    {"CURRENT_TIME", ec::CurrentTime, SynNoArgs, et::Time, 4},
    {"CURRENT_TIMESTAMP", ec::CurrentTimestamp, SynNoArgs, et::Timestamp, 8},
    {"CURRENT_GUID", ec::CurrentGuid, SynNoArgs, et::String, 39},
    {"NULLIF", ec::NullIf, SynNullIf, 0, 0},
    {"CASE", ec::Case, SynCase, 0, 0},
    {"SUM", ec::Sum, SynAggregate, 0, 0},
    {"RUNSUM", ec::RunSum, SynAggregate, 0, 0},
    {"COUNT", ec::Count, SynAggregate, et::Integer, 4},
    {"MIN", ec::Min, SynAggregate, 0, 0},
    {"MAX", ec::Max, SynAggregate, 0, 0},
    {"AVG", ec::Avg, SynAggregate, 0, 0},
    {"STDDEV", ec::StdDev, SynAggregate, et::Float, 8},
    {"LIST", ec::List, SynList, et::Blob, 8},
};

// Returns the row of a built-in, or null when the name is none. The tests run from cheap to
// costly: length, first letter, hash lookup, and last the comparison of the texts.
const BuiltIn* FindBuiltIn(const std::string& name) {
    // The names by their lower-case bytes (SameText holds only for names
    // whose lower-case bytes are equal), the first of equal names kept: a
    // name is looked up once, not compared with every built-in in turn. The
    // name is lowered into a buffer of the longest built-in's length: a
    // longer one is none.
    // Most names asked for are columns: the lengths of the built-ins' names
    // by their first letter turn nearly all of them away before any hashing.
    struct Table {
        std::vector<std::string> names;  // the keys' storage
        std::unordered_map<std::string_view, std::size_t> byName;
        std::size_t longest = 0;
        std::uint32_t lengthsByLetter[26] = {};  // bit n: a name of n characters
    };
    // Built at the first call and only read afterwards; the language makes sure that this happens
    // once, even with several threads.
    static const Table table = [] {
        Table t;
        t.names.reserve(std::size(kBuiltIns));
        for (const BuiltIn& b : kBuiltIns) {
            std::string lowered = b.name;
            for (char& c : lowered) c = LowerCaseChar(c);
            t.longest = std::max(t.longest, lowered.size());
            t.lengthsByLetter[lowered[0] - 'a'] |= 1u << lowered.size();
            t.names.push_back(std::move(lowered));
        }
        // The views are taken only when the vector has stopped growing, since short strings keep
        // their characters inside the string object and would move with it. Moving the finished
        // table hands over the vector's block of memory, so the views stay valid. The positions
        // equal those in kBuiltIns because the names were pushed in that order.
        for (std::size_t i = 0; i < t.names.size(); ++i) t.byName.emplace(t.names[i], i);
        return t;
    }();
    char lowered[64];
    // The test against the buffer's own size keeps the copy loop below within bounds, however long
    // the names in the table become.
    if (name.empty() || name.size() > table.longest || name.size() > sizeof lowered) return nullptr;
    // Every built-in's name starts with an ASCII letter and is shorter than 32.
    const char first = name[0];
    const int letter = first >= 'a' && first <= 'z' ? first - 'a' : first >= 'A' && first <= 'Z' ? first - 'A' : -1;
    // Under the letter p stand PI, POS, POWER and POSITION, which set bits 2, 3, 5 and 8. A column
    // named path (4 characters) is turned away here, while price (5) goes on to the hash lookup
    // and fails there.
    if (letter < 0 || !(table.lengthsByLetter[letter] >> name.size() & 1u)) return nullptr;
    for (std::size_t i = 0; i < name.size(); ++i) lowered[i] = LowerCaseChar(name[i]);
    const auto found = table.byName.find(std::string_view(lowered, name.size()));
    if (found == table.byName.end()) return nullptr;
    const BuiltIn& b = kBuiltIns[found->second];
    // Equal lower-case bytes only make a candidate; SameText has the last word on whether the
    // names match.
    return SameText(name, b.name) ? &b : nullptr;
}

// Ties the word after EXTRACT( to the function code that the node gets in ParseBuiltIn.
struct ExtractPart {
    const char* name;
    std::uint8_t code;
};
const ExtractPart kExtractParts[] = {
    {"YEAR", ec::ExtractYear},       {"MONTH", ec::ExtractMonth},         {"WEEK", ec::ExtractWeek},
    {"DAY", ec::ExtractDay},         {"DAYOFWEEK", ec::ExtractDayOfWeek}, {"DAYOFYEAR", ec::ExtractDayOfYear},
    {"HOUR", ec::ExtractHour},       {"MINUTE", ec::ExtractMinute},       {"SECOND", ec::ExtractSecond},
    {"MSECOND", ec::ExtractMSecond},
};

// An SQL type name with the type and subtype it stands for. Several names may give the same pair,
// such as DECIMAL and NUMERIC.
struct DataTypeName {
    const char* name;
    std::uint8_t type;
    std::uint8_t subType;
    // What may follow the name in parentheses: nothing, up to two values that may be missing
    // altogether, or one length that is required.
    enum { None, Optional2, Length } args;
};
// ParseDataType takes the first row whose name matches. CHAR and VARCHAR are both String and
// differ only in the Fixed subtype.
const DataTypeName kDataTypes[] = {
    {"SMALLINT", et::SmallInt, 0, DataTypeName::None},
    {"WORD", et::Word, 0, DataTypeName::None},
    {"INTEGER", et::Integer, 0, DataTypeName::None},
    {"INT", et::Integer, 0, DataTypeName::None},
    {"LARGEINT", et::LargeInt, 0, DataTypeName::None},
    {"AUTOINC", et::Integer, et::AutoInc, DataTypeName::None},
    {"DECIMAL", et::BCD, 0, DataTypeName::Optional2},
    {"NUMERIC", et::BCD, 0, DataTypeName::Optional2},
    {"FLOAT", et::Float, 0, DataTypeName::Optional2},
    {"MONEY", et::Float, et::Money, DataTypeName::None},
    {"CHARACTER", et::String, et::Fixed, DataTypeName::Length},
    {"CHAR", et::String, et::Fixed, DataTypeName::Length},
    {"VARCHAR", et::String, 0, DataTypeName::Length},
    {"WIDECHAR", et::String, et::Wide, DataTypeName::Length},
    {"GUID", et::String, et::Guid, DataTypeName::None},
    {"BYTES", et::Bytes, 0, DataTypeName::Length},
    {"BINARY", et::Bytes, 0, DataTypeName::Length},
    {"VARBYTES", et::VarBytes, 0, DataTypeName::Length},
    {"VARBINARY", et::VarBytes, 0, DataTypeName::Length},
    {"DATE", et::Date, 0, DataTypeName::None},
    {"TIME", et::Time, 0, DataTypeName::None},
    {"TIMESTAMP", et::Timestamp, 0, DataTypeName::None},
    {"BOOLEAN", et::Boolean, 0, DataTypeName::None},
    {"BOOL", et::Boolean, 0, DataTypeName::None},
    {"BIT", et::Boolean, 0, DataTypeName::None},
    {"BLOB", et::Blob, 0, DataTypeName::None},
    {"LONGVARBINARY", et::Blob, 0, DataTypeName::None},
    {"LONGVARCHAR", et::Blob, et::Memo, DataTypeName::None},
    {"MEMO", et::Blob, et::Memo, DataTypeName::None},
    {"GRAPHIC", et::Blob, et::Graphic, DataTypeName::None},
};

// Gives a token the Boolean type, whose value takes two bytes.
void SetBoolean(TKXDBExprToken& t) {
    t.DataType = et::Boolean;
    t.SubType = et::Plain;
    t.SetDataSize(2);
}

// Writes both bytes, so that the whole value is defined: TRUE is 1, 0 and FALSE is 0, 0.
void SetBooleanValue(TKXDBExprToken& t, bool value) {
    SetBoolean(t);
    t.Data[0] = value ? 1 : 0;
    t.Data[1] = 0;
}

// Takes over the declared type and size, not the value. This is how an arithmetic node gets its
// provisional type from an operand.
void TakeTypeOf(TKXDBExprToken& t, const TKXDBExprToken& from) {
    t.DataType = from.DataType;
    t.SubType = from.SubType;
    t.Scale = from.Scale;
    t.DeclareDataSize(from.DataSize);
}

// Converts the text of a number token into the constant's value: a 32-bit
// integer, else a 64-bit integer, else an SQL float. False when none fits.
bool ConvertNumberLiteral(const std::string& text, bool decimal, TKXDBExprToken& t) {
    // Text with a decimal form skips both integer attempts. Of the others, 42 becomes an Integer,
    // 3000000000 is too large for 32 bits and becomes a LargeInt, and 99999999999999999999 passes
    // 64 bits as well and falls through to Float.
    if (!decimal) {
        std::int32_t i = 0;
        if (TryTextToInteger(text, i)) {
            t.DataType = et::Integer;
            t.SetDataSize(4);
            // The size is set before the value is copied. The value goes in as bytes, so the
            // buffer needs no particular alignment.
            std::memcpy(t.Data.get(), &i, 4);
            return true;
        }
        std::int64_t l = 0;
        if (TryTextToLargeInt(text, l)) {
            t.DataType = et::LargeInt;
            t.SetDataSize(8);
            std::memcpy(t.Data.get(), &l, 8);
            return true;
        }
    }
    // Checked first, because the conversion below returns a plain double with no sign of failure.
    if (!IsValidSQLFloatText(text)) return false;
    double d = SQLTextToFloat(text);
    t.DataType = et::Float;
    t.SetDataSize(8);
    std::memcpy(t.Data.get(), &d, 8);
    return true;
}

// Restores the parser's query manager when a sub-query parse ends or fails.
class QueryManagerSwitch {
public:
    // saved_ takes the old manager in the initializer list, before the body overwrites the slot.
    QueryManagerSwitch(TKXDBQueryManager*& slot, TKXDBQueryManager* value) : slot_(slot), saved_(slot) {
        slot_ = value;
    }
    // Runs on an exception too. Without it the tokens read after the sub-query would be tied to
    // the sub-query's manager.
    ~QueryManagerSwitch() { slot_ = saved_; }
    QueryManagerSwitch(const QueryManagerSwitch&) = delete;
    QueryManagerSwitch& operator=(const QueryManagerSwitch&) = delete;

private:
    TKXDBQueryManager*& slot_;
    TKXDBQueryManager* saved_;
};

}  // namespace

// The owner decides the mode: with one the parser reads SQL and reports errors as KXDB_SQLPARSE,
// without one it reads a filter and keeps the scanner's error code.
TKXDBExprParser::TKXDBExprParser(TKXDBExprStatementHooks* owner)
    : TKXDBExprScanner(owner ? KXDB_SQL_CONTEXT : KXDB_FILTER_CONTEXT), owner_(owner) {
    if (owner_) ErrorCode = KXDB_SQLPARSE;
}

// The parse methods stop quietly at the first token they cannot use. In "a = 1 b" the b is left
// over, and this check turns it into an error.
void TKXDBExprParser::ExpectEndOfText() {
    if (TokenType() != KXDB_TOKEN_END) RaiseInvalidExpression();
}

// Parses a whole filter text, which must be a single expression. The caller gets the only owning
// pointer to the tree.
TKXDBExprTreePtr TKXDBExprParser::ParseFilterExpression(const std::string& text) {
    SetSource(text, 1, 1);
    // Loads the first token; ParseExpression expects it to be current.
    NextToken();
    TKXDBExprTreePtr tree = ParseExpression(KXDB_PARSE_FILTER);
    ExpectEndOfText();
    return tree;
}

// Raises when a star, bare or qualified, turns out to be the left operand of an operator, as in "*
// + 1". ParsePrimary cannot tell, since it accepts the star before the operator is seen. Right
// operands need no such check: their flags do not allow a star.
void TKXDBExprParser::RejectStarColumn(const TKXDBExprToken& operand) const {
    if (operand.Kind == KXDB_EXPR_COLUMN && operand.ColumnName == "*") RaiseInvalidExpression(true);
}

// Completes an operator node that the caller created while the operator was still the current
// token, so that it has the operator's text and position. Comparisons and logical operators are
// Boolean; arithmetic takes the left operand's type provisionally.
TKXDBExprTreePtr TKXDBExprParser::MakeBinary(TKXDBExprTreePtr node, std::uint8_t code, TKXDBExprTreePtr left,
                                             TKXDBExprTreePtr right, bool boolean) {
    node->Kind = KXDB_EXPR_BINARY;
    node->Code = code;
    if (boolean) {
        SetBoolean(*node);
    } else {
        TakeTypeOf(*node, *left);
    }
    node->Left = left.release();
    node->Right = right.release();
    // The node owns both operands by now, so they are freed with it if one of the two checks
    // raises.
    LinkShape(*node, node->Left);
    LinkShape(*node, node->Right);
    return node;
}

// Adds the child to the node's shape and raises when the subtree has grown past a limit. The
// counts cover everything below the node, so the check needs no walk over the tree.
void TKXDBExprParser::LinkShape(TKXDBExprToken& node, const TKXDBExprToken* child) {
    AddShape(node, child);
    // Checked at each link: a long IN list fails at the value that passes the limit, not after the
    // whole list has been read.
    if (node.TreeNodes > KXDB_MAX_EXPR_NODES)
        RaiseLimit("Expression of more than " + std::to_string(KXDB_MAX_EXPR_NODES) +
                   " parts (values of an IN list, operands)");
    if (node.TreeHeight > KXDB_MAX_EXPR_DEPTH)
        RaiseLimit("Expression nested more than " + std::to_string(KXDB_MAX_EXPR_DEPTH) + " levels deep");
}

void TKXDBExprParser::RaiseChainLimit() const {
    RaiseLimit("Expression of more than " + std::to_string(KXDB_MAX_EXPR_CHAIN_DEPTH) +
               " operators in a row (AND, OR, +, -, *, /, ||)");
}

// Appends an argument under the limits. AddExprArg has already counted the child, so LinkShape
// gets null and only checks; passing the child would count it twice.
void TKXDBExprParser::AddArg(TKXDBExprToken& node, TKXDBExprTreePtr arg) {
    AddExprArg(node, std::move(arg));
    LinkShape(node, nullptr);
}

// Takes either the SQL word or a comma between two arguments, so SUBSTRING(s FROM 2) and
// SUBSTRING(s, 2) give the same arguments.
void TKXDBExprParser::ExpectSeparator(const char* word) {
    if (IsKeyword(word) || IsSymbol(',')) {
        NextToken();
        return;
    }
    RaiseExpected(std::string(word) + " or ,");
}

// ---- operator levels ---------------------------------------------------------

namespace {
// One switch for all parsers of the process. It is read at each ParseExpression and ParseAdditive
// call, so a change takes effect from the next of them.
bool shortOperandParse = true;
}  // namespace

void TKXDBExprParser::SetShortOperandParseByDefault(bool on) {
    shortOperandParse = on;
}

bool TKXDBExprParser::ShortOperandParseByDefault() {
    return shortOperandParse;
}

// Tells whether the token after a primary can continue the expression. Every token that the
// operator levels accept after an operand must be listed here: with one missing, the short path
// would return too early and leave the operator unread. A true answer only sends the parser down
// the full path, so a token too many costs time but changes no tree.
bool TKXDBExprParser::OperatorFollows(bool additiveOnly) const {
    switch (TokenType()) {
        case '+':
        case '-':
        case '|':
        case '*':
        case '/':
            return true;
        case '=':
        case '<':
        case '>':
            // ParseAdditive does not handle comparisons, so for it these tokens end the operand.
            return !additiveOnly;
        case KXDB_TOKEN_IDENT:
            // MOD is an arithmetic operator as well as a function, so it counts in both modes. NOT
            // counts for the full expression because of NOT LIKE, NOT BETWEEN and NOT IN.
            if (IsKeyword("MOD")) return true;
            return !additiveOnly && (IsKeyword("AND") || IsKeyword("OR") || IsKeyword("IS") || IsKeyword("NOT") ||
                                     IsKeyword("LIKE") || IsKeyword("BETWEEN") || IsKeyword("IN"));
        default:
            return false;
    }
}

// Tells whether the descent would reach ParsePrimary with the current token untouched. A sign
// belongs to ParseUnary and a leading NOT to ParseNot; the additive levels do not look for NOT, so
// it matters only for a full expression.
bool TKXDBExprParser::PrimaryStartsOperand(bool additiveOnly) const {
    if (IsSymbol('+') || IsSymbol('-')) return false;
    return additiveOnly || !IsKeyword("NOT");
}

// Reads a full expression, OR being the loosest operator. Each operand comes from the next tighter
// level, so x OR y AND z groups as x OR (y AND z).
TKXDBExprTreePtr TKXDBExprParser::ParseExpression(std::uint8_t flags) {
    TKXDBExprTreePtr first;
    // A lone column or constant is the common case and returns here without a pass through all
    // levels. If an operator follows, the primary already read travels down as first, so that it
    // is not parsed twice.
    if (shortOperandParse && PrimaryStartsOperand(false)) {
        // The descent would come down to this primary with the same flags.
        first = ParsePrimary(flags);
        if (!OperatorFollows(false)) return first;
    }
    TKXDBExprTreePtr left = ParseAnd(flags, std::move(first));
    // chainDepth_ counts the links of all chains open at the moment: in a OR (b + c + d) it stands
    // at 1 + 2 = 3 while d is parsed, and goes back to 1 when the sum is complete.
    ChainLinks links(chainDepth_);
    while (IsKeyword("OR")) {
        if (!links.Add()) RaiseChainLimit();
        RejectStarColumn(*left);
        MarkToken();
        TKXDBExprTreePtr node = NewToken();
        NextToken();
        // The right operand comes from the tighter level and not from ParseExpression, so equal
        // operators group to the left: a OR b OR c is (a OR b) OR c.
        TKXDBExprTreePtr right = ParseAnd(flags & kNoStar, nullptr);
        left = MakeBinary(std::move(node), ec::Or, std::move(left), std::move(right), true);
    }
    return left;
}

TKXDBExprTreePtr TKXDBExprParser::ParseAnd(std::uint8_t flags, TKXDBExprTreePtr first) {
    TKXDBExprTreePtr left = ParseNot(flags, std::move(first));
    ChainLinks links(chainDepth_);
    while (IsKeyword("AND")) {
        if (!links.Add()) RaiseChainLimit();
        RejectStarColumn(*left);
        MarkToken();
        TKXDBExprTreePtr node = NewToken();
        NextToken();
        TKXDBExprTreePtr right = ParseNot(flags & kNoStar, nullptr);
        left = MakeBinary(std::move(node), ec::And, std::move(left), std::move(right), true);
    }
    return left;
}

// NOT is looser than a comparison, so NOT a = 1 negates the whole of a = 1.
TKXDBExprTreePtr TKXDBExprParser::ParseNot(std::uint8_t flags, TKXDBExprTreePtr first) {
    // With first given, a primary has already been read. A NOT that is current then follows an
    // operand and belongs to NOT LIKE, NOT BETWEEN or NOT IN in ParseComparison.
    if (first || !IsKeyword("NOT")) return ParseComparison(flags, std::move(first));
    MarkToken();
    TKXDBExprTreePtr node = NewToken();
    NextToken();
    TKXDBExprTreePtr operand = ParseComparison(flags & kNoStar, nullptr);
    node->Kind = KXDB_EXPR_UNARY;
    node->Code = ec::Not;
    SetBoolean(*node);
    node->Left = operand.release();
    LinkShape(*node, node->Left);
    return node;
}

// Reads one additive operand and at most one comparison or predicate after it. There is no loop:
// in a = b = c the second = is left for the caller, where it raises an error.
TKXDBExprTreePtr TKXDBExprParser::ParseComparison(std::uint8_t flags, TKXDBExprTreePtr first) {
    // The overload without first reads a primary of its own, so it may be called only when none
    // has been read yet.
    TKXDBExprTreePtr left = first ? ParseAdditive(flags, std::move(first)) : ParseAdditive(flags);
    const std::uint8_t sub = flags & kNoStar;
    // IS NULL, LIKE, BETWEEN and IN need this flag; the plain comparisons are allowed without it.
    const bool predicates = (flags & KXDB_PARSE_PREDICATES) != 0;

    // Plain comparisons; "<>", "<=", ">=" and "><" are two symbol tokens.
    if (IsSymbol('=') || IsSymbol('<') || IsSymbol('>')) {
        RejectStarColumn(*left);
        MarkToken();
        TKXDBExprTreePtr node = NewToken();
        std::uint8_t code = ec::Equal;
        if (IsSymbol('<')) {
            NextToken();
            if (IsSymbol('>')) {
                code = ec::NotEqual;
            } else if (IsSymbol('=')) {
                code = ec::LessEqual;
            } else {
                code = ec::Less;
            }
        } else if (IsSymbol('>')) {
            NextToken();
            if (IsSymbol('<')) {
                code = ec::NotEqual;
            } else if (IsSymbol('=')) {
                code = ec::GreaterEqual;
            } else {
                code = ec::Greater;
            }
        } else {
            NextToken();
        }
        // Only a two-symbol operator still has its second symbol current; for the others the first
        // token of the right operand is current already. The node's text was taken at the first
        // symbol and is replaced by both.
        if (code != ec::Less && code != ec::Greater && code != ec::Equal) {
            node->Text = MarkedText();
            NextToken();
        }
        TKXDBExprTreePtr right = ParseAdditive(sub);
        return MakeBinary(std::move(node), code, std::move(left), std::move(right), true);
    }

    if (IsKeyword("IS")) {
        RejectStarColumn(*left);
        MarkToken();
        NextToken();
        // IS NULL has no code of its own: it becomes Equal with a NULL constant on the right, and
        // IS NOT NULL becomes NotEqual.
        std::uint8_t code = ec::Equal;
        if (IsKeyword("NOT")) {
            NextToken();
            if (!IsKeyword("NULL")) RaiseExpected("NULL");
            code = ec::NotEqual;
        } else if (!IsKeyword("NULL")) {
            RaiseExpected("NULL or NOT");
        }
        // Comes after the syntax checks, so a wrong word after IS is reported as such before the
        // ban on predicates.
        if (!predicates) RaiseInvalidExpression(true);
        TKXDBExprTreePtr node = NewToken();
        TKXDBExprTreePtr nullConst = NewExprToken();
        nullConst->Kind = KXDB_EXPR_CONSTANT;
        nullConst->Text = RawTokenText();
        nullConst->Line = TokenLine();
        nullConst->Column = TokenColumn();
        nullConst->IsNull = true;
        NextToken();
        return MakeBinary(std::move(node), code, std::move(left), std::move(nullConst), true);
    }

    bool negated = false;
    if (IsKeyword("NOT")) {
        MarkToken();
        NextToken();
        // After an operand NOT can only negate one of these three keywords.
        if (!IsKeyword("LIKE") && !IsKeyword("BETWEEN") && !IsKeyword("IN")) RaiseExpected("expression");
        negated = true;
        if (!predicates) RaiseInvalidExpression(true);
    } else if (IsKeyword("LIKE") || IsKeyword("BETWEEN") || IsKeyword("IN")) {
        if (!predicates) RaiseInvalidExpression();
        MarkToken();
    } else {
        // No operator follows. The operand goes back unchecked, as a star may still be valid here
        // for the caller.
        return left;
    }

    RejectStarColumn(*left);
    TKXDBExprTreePtr node = NewToken();  // the keyword group as written
    node->Kind = KXDB_EXPR_EXTBINARY;
    SetBoolean(*node);
    if (IsKeyword("LIKE")) {
        // The negation is part of the code, not a NOT node above. The arguments are the value, the
        // pattern and, only if it is written, the escape character.
        node->Code = negated ? ec::NotLike : ec::Like;
        NextToken();
        AddArg(*node, std::move(left));
        AddArg(*node, ParseAdditive(sub));
        if (IsKeyword("ESCAPE")) {
            NextToken();
            AddArg(*node, ParsePrimary(sub));
        }
        return node;
    }
    if (IsKeyword("BETWEEN")) {
        node->Code = negated ? ec::NotBetween : ec::Between;
        NextToken();
        AddArg(*node, std::move(left));
        AddArg(*node, ParseAdditive(sub));
        // The bounds are read at the additive level, which does not take AND. In x BETWEEN 1 AND 5
        // AND y = 2 the first AND is therefore consumed here, and the second is left to ParseAnd.
        if (!IsKeyword("AND")) RaiseExpected("AND");
        NextToken();
        AddArg(*node, ParseAdditive(sub));
        return node;
    }
    // IN
    NextToken();
    // The tested value is argument 0; the list values or the sub-query follow from argument 1.
    AddArg(*node, std::move(left));
    return ParseInList(std::move(node), sub, negated);
}

// Completes an IN node whose tested value is already in place. IN (1, 2, 3) ends with four
// arguments.
TKXDBExprTreePtr TKXDBExprParser::ParseInList(TKXDBExprTreePtr node, std::uint8_t flags, bool negated) {
    ExpectSymbol('(');
    if (IsKeyword("SELECT")) {
        // A sub-query needs both the flag and an owner to parse it. A filter parser has no owner,
        // so it always raises here.
        if (!(flags & KXDB_PARSE_SUBQUERIES) || !owner_) RaiseInvalidExpression();
        node->Code = negated ? ec::NotInSelect : ec::InSelect;
        MarkToken();
        // The sub-query is represented by a column token that carries its query manager and the
        // text returned by the owner.
        TKXDBExprTreePtr holder = NewToken();
        holder->Kind = KXDB_EXPR_COLUMN;
        TKXDBQueryManager* parent = QueryManager;
        TKXDBQueryManager* subQuery = owner_->CreateSubQuery(parent);
        holder->QueryManager = subQuery;
        {
            // The switch lasts for this block only, so the closing parenthesis and all later
            // tokens belong to the outer query again.
            QueryManagerSwitch sw(QueryManager, subQuery);
            // The owner reads on from this same parser and its token stream. It must stop with the
            // closing parenthesis current, which is expected below.
            holder->Text = owner_->ParseSubQuery(subQuery, parent, *this);
        }
        AddArg(*node, std::move(holder));
        ExpectSymbol(')');
        return node;
    }
    node->Code = negated ? ec::NotInList : ec::InList;
    // At least one value is required: for IN () the closing parenthesis reaches ParsePrimary,
    // which raises.
    AddArg(*node, ParseAdditive(flags));
    while (SkipSymbol(',')) AddArg(*node, ParseAdditive(flags));
    ExpectSymbol(')');
    return node;
}

// Reads an additive expression from its first token, with the same short path as ParseExpression.
// Most function arguments come through here.
TKXDBExprTreePtr TKXDBExprParser::ParseAdditive(std::uint8_t flags) {
    TKXDBExprTreePtr first;
    if (shortOperandParse && PrimaryStartsOperand(true)) {
        first = ParsePrimary(flags);
        if (!OperatorFollows(true)) return first;
    }
    return ParseAdditive(flags, std::move(first));
}

// Handles +, - and ||, grouping to the left: 7 - 2 - 1 is (7 - 2) - 1 = 4. A non-null first is the
// leading primary, already read.
TKXDBExprTreePtr TKXDBExprParser::ParseAdditive(std::uint8_t flags, TKXDBExprTreePtr first) {
    TKXDBExprTreePtr left = ParseMultiplicative(flags, std::move(first));
    ChainLinks links(chainDepth_);
    for (;;) {
        std::uint8_t code;
        if (IsSymbol('+')) {
            code = ec::Add;
        } else if (IsSymbol('-')) {
            code = ec::Subtract;
        } else if (IsSymbol('|')) {
            code = ec::Add;  // concatenation is addition
        } else {
            return left;
        }
        if (!links.Add()) RaiseChainLimit();
        RejectStarColumn(*left);
        MarkToken();
        TKXDBExprTreePtr node = NewToken();
        // The scanner delivers || as two tokens. A single | raises, and the node's text is set to
        // cover both symbols.
        if (IsSymbol('|')) {
            NextToken();
            if (!IsSymbol('|')) RaiseExpectedSymbol('|');
            node->Text = MarkedText();
        }
        NextToken();
        TKXDBExprTreePtr right = ParseMultiplicative(flags & kNoStar, nullptr);
        left = MakeBinary(std::move(node), code, std::move(left), std::move(right), false);
    }
}

// Products are complete before the additive level sees them: 2 + 3 * 4 adds 2 and 12 and gives 14.
TKXDBExprTreePtr TKXDBExprParser::ParseMultiplicative(std::uint8_t flags, TKXDBExprTreePtr first) {
    TKXDBExprTreePtr left = ParseUnary(flags, std::move(first));
    ChainLinks links(chainDepth_);
    for (;;) {
        std::uint8_t code;
        if (IsSymbol('*')) {
            code = ec::Multiply;
        } else if (IsSymbol('/')) {
            // After an operand MOD is an infix operator. At the start of an operand the same word
            // reaches ParseIdentifier and is the function MOD(a, b).
            code = ec::Divide;
        } else if (IsKeyword("MOD")) {
            code = ec::Mod;
        } else {
            return left;
        }
        if (!links.Add()) RaiseChainLimit();
        RejectStarColumn(*left);
        MarkToken();
        TKXDBExprTreePtr node = NewToken();
        NextToken();
        TKXDBExprTreePtr right = ParseUnary(flags & kNoStar, nullptr);
        left = MakeBinary(std::move(node), code, std::move(left), std::move(right), false);
    }
}

// Takes at most one sign, which binds tighter than any binary operator: -a * b is (-a) * b. The
// operand is a primary, so a second sign needs parentheses, as in -(-a).
TKXDBExprTreePtr TKXDBExprParser::ParseUnary(std::uint8_t flags, TKXDBExprTreePtr first) {
    // A primary handed down did not start with a sign, so there is nothing to add.
    if (first) return first;
    if (!IsSymbol('+') && !IsSymbol('-')) return ParsePrimary(flags);
    const bool minus = IsSymbol('-');
    MarkToken();
    TKXDBExprTreePtr node = NewToken();
    NextToken();
    TKXDBExprTreePtr operand = ParsePrimary(flags & kNoStar);
    node->Kind = KXDB_EXPR_UNARY;
    node->Code = minus ? ec::Negate : ec::Plus;
    // The text joins sign and operand, so minus 5 reads -5; the value itself stays in the operand,
    // unnegated.
    node->Text = std::string(minus ? "-" : "+") + operand->Text;
    TakeTypeOf(*node, *operand);
    node->Left = operand.release();
    LinkShape(*node, node->Left);
    return node;
}

// ---- primaries ---------------------------------------------------------------

TKXDBExprTreePtr TKXDBExprParser::ParsePrimary(std::uint8_t flags) {
    // Every nested expression passes through here: bound the recursion (by
    // the stack left as well, for a thread with a small one).
    if (nesting_ >= KXDB_MAX_EXPR_NESTING)
        RaiseLimit("Expression nested more than " + std::to_string(KXDB_MAX_EXPR_NESTING) +
                   " levels deep (parentheses, functions, operators)");
    // The fixed nesting limit above assumes nothing about the thread, so the stack that is really
    // left is checked as well.
    if (StackRoomLeft() < KXDB_STACK_RESERVE) RaiseLimit("Expression nested too deeply for the room left to parse it");
    // Counts this primary as open until it returns or raises. It is created after both checks, so
    // a refused call is not counted.
    struct Level {
        int& depth;
        explicit Level(int& d) : depth(d) { ++depth; }
        ~Level() { --depth; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;
    } level(nesting_);
    const std::uint8_t sub = flags & kNoStar;
    switch (TokenType()) {
        case KXDB_TOKEN_IDENT:
            return ParseIdentifier(flags);
        case KXDB_TOKEN_BRACKETNAME:
        // Quoted and bracketed names go straight to ParseColumn and are not looked up as functions
        // or constants. That is how a column named LEFT or NULL can be written.
        case KXDB_TOKEN_QUOTEDNAME:
            return ParseColumn(flags);
        case KXDB_TOKEN_STRING: {
            MarkToken();
            TKXDBExprTreePtr t = NewToken();
            t->Kind = KXDB_EXPR_CONSTANT;
            t->DataType = et::String;
            std::string value = TokenText();
            t->SetStringValue(value);
            // An empty literal is a NULL of type String.
            t->IsNull = value.empty();
            NextToken();
            return t;
        }
        case KXDB_TOKEN_CHARCODE:
            return ParseCharCode();
        case KXDB_TOKEN_INTEGER:
        case KXDB_TOKEN_DECIMAL:
            return ParseNumber();
        // Parentheses leave no node in the tree; they only start again at the loosest level. The
        // other flags stay in force inside, the star does not.
        case '(': {
            NextToken();
            TKXDBExprTreePtr t = ParseExpression(sub);
            ExpectSymbol(')');
            return t;
        }
        case '*': {
            if (!(flags & KXDB_PARSE_STAR)) RaiseInvalidExpression();
            MarkToken();
            TKXDBExprTreePtr t = NewToken();
            t->Kind = KXDB_EXPR_COLUMN;
            // Built, not copied in place: GCC 12 takes the in-place copy of a literal for an overlap (-Wrestrict).
            t->ColumnName = std::string("*");
            NextToken();
            return t;
        }
        // A parameter starts as NULL without a type. The owner gets a plain pointer to the token,
        // while the tree keeps the ownership.
        case '?': {
            if (!(flags & KXDB_PARSE_PARAMS)) RaiseInvalidExpression();
            MarkToken();
            TKXDBExprTreePtr t = NewToken();
            t->Kind = KXDB_EXPR_CONSTANT;
            t->IsParam = true;
            t->IsNull = true;
            if (owner_) owner_->AddParameter(t.get());
            NextToken();
            return t;
        }
        default:
            RaiseExpected("expression");
    }
}

// The sign is not part of the number, as ParseUnary takes it. For -2147483648 the digits
// 2147483648 are converted alone; they pass the 32-bit maximum of 2147483647, so the constant is a
// LargeInt.
TKXDBExprTreePtr TKXDBExprParser::ParseNumber() {
    MarkToken();
    TKXDBExprTreePtr t = NewToken();
    t->Kind = KXDB_EXPR_CONSTANT;
    if (!ConvertNumberLiteral(RawTokenText(), TokenType() == KXDB_TOKEN_DECIMAL, *t))
        RaiseExpected("numeric expression");
    NextToken();
    return t;
}

// Reads a character given by its code and makes a one-character string of it; 65 gives the bytes
// 65 and 0, the text A.
TKXDBExprTreePtr TKXDBExprParser::ParseCharCode() {
    MarkToken();
    // Drops the leading mark of the token and leaves the digits.
    std::string digits = RawTokenText().substr(1);
    std::int32_t code = -1;
    // The code must fit in one byte; a larger one would be cut by the cast below.
    if (digits.empty() || !TryTextToInteger(digits, code) || code < 0 || code > 255)
        RaiseExpected("character constant");
    TKXDBExprTreePtr t = NewToken();
    t->Kind = KXDB_EXPR_CONSTANT;
    t->DataType = et::String;
    t->SetDataSize(2);
    t->Data[0] = static_cast<std::uint8_t>(code);
    t->Data[1] = 0;
    NextToken();
    return t;
}

TKXDBExprTreePtr TKXDBExprParser::ParseColumn(std::uint8_t flags) {
    return ParseColumn(flags, TokenText());
}

// Reads name or table.name. The first name is stored as the column and becomes the table only when
// a dot follows: orders.total starts with ColumnName orders and ends with TableName orders and
// ColumnName total.
TKXDBExprTreePtr TKXDBExprParser::ParseColumn(std::uint8_t flags, const std::string& tokenText) {
    MarkToken();
    TKXDBExprTreePtr t = NewToken();
    t->Kind = KXDB_EXPR_COLUMN;
    // An identifier holds no blanks: only quoted names are trimmed.
    if (TokenType() == KXDB_TOKEN_IDENT)
        t->ColumnName = tokenText;
    else
        t->ColumnName = TrimText(tokenText);
    NextToken();
    if (!IsSymbol('.')) return t;
    if (!(flags & KXDB_PARSE_QUALIFIED)) RaiseInvalidExpression();
    NextToken();
    std::string column;
    if (IsNameToken()) {
        column = TrimText(TokenText());
    } else if (IsSymbol('*')) {
        // A qualified star needs the same permission as a bare one.
        if (!(flags & KXDB_PARSE_STAR)) RaiseInvalidExpression();
        // Built, not copied in place: GCC 12 takes the in-place copy of a literal for an overlap (-Wrestrict).
        column = std::string("*");
    } else {
        RaiseExpected("identifier");
    }
    // Must run before ColumnName is overwritten, as it still holds the table's name. The extension
    // of the data file is dropped, so a table written with it and one written without it give the
    // same name.
    t->TableName = RemoveFileExt(t->ColumnName, GetEngineManager().TableDataExtension());
    t->ColumnName = column;
    t->Text = MarkedText();
    NextToken();
    return t;
}

// Decides what a plain word means, in a fixed order: built-in function, TRUE, FALSE or NULL,
// custom function, and only then column. An earlier meaning hides the later ones.
TKXDBExprTreePtr TKXDBExprParser::ParseIdentifier(std::uint8_t flags) {
    const std::string name = TokenText();
    if (const BuiltIn* b = FindBuiltIn(name)) {
        if (b->syntax == SynAggregate || b->syntax == SynList) {
            if (!(flags & KXDB_PARSE_AGGREGATES)) RaiseInvalidExpression();
        }
        // The mark also serves ParseCase, which takes the line and column of its node from it.
        MarkToken();
        TKXDBExprTreePtr node = ParseBuiltIn(b->code, b->syntax, flags);
        // The provisional type is set after the arguments are parsed. CAST has its type from
        // ParseDataType by then, and rows with type 0, such as IF or MOD, are left for the
        // verifier.
        if (b->syntax != SynCast && b->syntax != SynCase && b->type != 0) {
            node->DataType = b->type;
            if (b->size > 0) node->SetDataSize(b->size);
        }
        return node;
    }
    static const std::string kTrue = "TRUE";
    static const std::string kFalse = "FALSE";
    static const std::string kNull = "NULL";
    if (SameText(name, kTrue) || SameText(name, kFalse)) {
        MarkToken();
        TKXDBExprTreePtr t = NewToken();
        t->Kind = KXDB_EXPR_CONSTANT;
        SetBooleanValue(*t, SameText(name, kTrue));
        NextToken();
        return t;
    }
    if (SameText(name, kNull)) {
        MarkToken();
        TKXDBExprTreePtr t = NewToken();
        t->Kind = KXDB_EXPR_CONSTANT;
        t->IsNull = true;
        NextToken();
        return t;
    }
    // A FindFunction hook replaces the engine's lookup entirely; the engine is not asked when the
    // hook finds nothing.
    const TKXDBFunctionDefinition* def = FindFunction ? FindFunction(name) : FindEngineFunction(name);
    if (def) {
        MarkToken();
        return ParseCustomFunction(*def, flags);
    }
    return ParseColumn(flags, name);
}

// Builds the call of a custom function with the result type of its definition. The parentheses are
// required even when it has no parameters.
TKXDBExprTreePtr TKXDBExprParser::ParseCustomFunction(const TKXDBFunctionDefinition& def, std::uint8_t flags) {
    const std::uint8_t sub = flags & kNoStar;
    TKXDBExprTreePtr node = NewToken();
    node->Kind = KXDB_EXPR_FUNCTION;
    node->Code = ec::CustomFunction;
    node->DataType = def.ResultType;
    node->SubType = def.ResultSubType;
    node->SetDataSize(static_cast<std::int32_t>(et::ValueBufferSize(def.ResultType, def.ResultSubType)));
    NextToken();
    ExpectSymbol('(');
    // The definition fixes the number of arguments. With two parameters, f(1) raises at the
    // closing parenthesis and f(1, 2, 3) at the second comma.
    for (std::size_t i = 0; i < def.ParamCount(); ++i) {
        if (i > 0) ExpectSymbol(',');
        AddArg(*node, ParseExpression(sub));
    }
    ExpectSymbol(')');
    return node;
}

// Reads a built-in by its syntax. The first switch deals with the forms that can do without
// parentheses; for the rest the parentheses are handled once, around the second switch. Arguments
// are stored in the order written, and an optional one that is missing is simply not in the list.
TKXDBExprTreePtr TKXDBExprParser::ParseBuiltIn(std::uint8_t code, int syntax, std::uint8_t flags) {
    const std::uint8_t sub = flags & kNoStar;
    TKXDBExprTreePtr node = NewToken();
    node->Kind = KXDB_EXPR_FUNCTION;
    node->Code = code;
    NextToken();

    switch (syntax) {
        case SynNoArgs:
            // PI and PI() are both accepted.
            if (SkipSymbol('(')) ExpectSymbol(')');
            return node;
        case SynRand:
            if (SkipSymbol('(')) {
                // The word RANGE may be left out; RAND, RAND() and RAND(10) are all valid.
                if (IsKeyword("RANGE")) NextToken();
                if (!IsSymbol(')')) AddArg(*node, ParseAdditive(sub));
                ExpectSymbol(')');
            }
            return node;
        case SynCase:
            // The node made above is dropped; ParseCase returns one of its own.
            return ParseCase(flags);
        default:
            break;
    }

    ExpectSymbol('(');
    switch (syntax) {
        case SynOne:
            AddArg(*node, ParseAdditive(sub));
            break;
        case SynAggregate:
            // COUNT(*) is the one place where a star stands below the top level.
            AddArg(*node, ParseAdditive(code == ec::Count ? (sub | KXDB_PARSE_STAR) : sub));
            break;
        case SynList:
            AddArg(*node, ParseAdditive(sub));
            if (SkipSymbol(',')) AddArg(*node, ParseAdditive(sub));
            break;
        case SynSubstring:
            AddArg(*node, ParseAdditive(sub));
            ExpectSeparator("FROM");
            AddArg(*node, ParseAdditive(sub));
            if (IsKeyword("FOR") || IsSymbol(',')) {
                NextToken();
                AddArg(*node, ParseAdditive(sub));
            }
            break;
        case SynReplace:
            AddArg(*node, ParseAdditive(sub));
            ExpectSeparator("WITH");
            AddArg(*node, ParseAdditive(sub));
            ExpectSeparator("IN");
            AddArg(*node, ParseAdditive(sub));
            break;
        case SynIn:
        case SynFor:
        case SynWith:
        case SynPower:
            AddArg(*node, ParseAdditive(sub));
            // The four forms differ only in the word that may stand in place of the comma.
            ExpectSeparator(syntax == SynIn ? "IN" : syntax == SynFor ? "FOR" : syntax == SynWith ? "WITH" : "TO");
            AddArg(*node, ParseAdditive(sub));
            break;
        case SynTextSearch:
            AddArg(*node, ParseAdditive(sub));
            ExpectSeparator("IN");
            // Only a primary is read here, so an operator after it raises at the closing
            // parenthesis.
            AddArg(*node, ParsePrimary(sub));
            break;
        case SynTwo:
            AddArg(*node, ParseAdditive(sub));
            ExpectSymbol(',');
            AddArg(*node, ParseAdditive(sub));
            break;
        case SynRound:
            AddArg(*node, ParseAdditive(sub));
            if (IsKeyword("TO") || IsSymbol(',')) {
                NextToken();
                // The second value is a primary, so a signed one has to stand in parentheses:
                // ROUND(x TO (-2)).
                AddArg(*node, ParsePrimary(sub));
            }
            break;
        case SynPrim:
            AddArg(*node, ParsePrimary(sub));
            break;
        case SynTrimShort: {
            // The implied blank goes in as argument 0, so LTRIM(s) has the same arguments as
            // TRIM(LEADING ' ' FROM s). Its text is written by hand because NewToken works from
            // the source, where no blank literal stands.
            TKXDBExprTreePtr blank = NewToken();
            blank->Kind = KXDB_EXPR_CONSTANT;
            blank->Text = "' '";
            blank->DataType = et::String;
            blank->SetStringValue(" ");
            AddArg(*node, std::move(blank));
            AddArg(*node, ParseAdditive(sub));
            break;
        }
        case SynTrim:
            if (IsKeyword("LEADING")) {
                node->Code = ec::LTrim;
            } else if (IsKeyword("TRAILING")) {
                node->Code = ec::RTrim;
            } else if (IsKeyword("BOTH")) {
                node->Code = ec::AllTrim;
            } else {
                RaiseExpected("LEADING, TRAILING, or BOTH");
            }
            NextToken();
            AddArg(*node, ParsePrimary(sub));
            ExpectSeparator("FROM");
            AddArg(*node, ParseAdditive(sub));
            break;
        case SynCast:
            AddArg(*node, ParseExpression(sub));
            ExpectSeparator("AS");
            // The value is argument 0 and the type's own values follow: CAST(x AS DECIMAL(10, 2))
            // has the arguments x, 10 and 2. The type is not optional here, so an unknown name
            // raises.
            ParseDataType(*node, sub, false);
            break;
        case SynExtract: {
            const ExtractPart* part = nullptr;
            // Only a plain word can name a part; a quoted name leaves part null and raises.
            if (TokenType() == KXDB_TOKEN_IDENT)
                for (const auto& p : kExtractParts)
                    if (IsKeyword(p.name)) part = &p;
            if (!part) RaiseExpected("YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND");
            node->Code = part->code;
            NextToken();
            ExpectSeparator("FROM");
            AddArg(*node, ParseAdditive(sub));
            break;
        }
        case SynIf: {
            // IF allows predicates in all three arguments even where the surrounding expression
            // does not. IFNULL shares the syntax but keeps the caller's flags.
            const std::uint8_t argFlags = code == ec::If ? (sub | KXDB_PARSE_PREDICATES) : sub;
            AddArg(*node, ParseExpression(argFlags));
            ExpectSeparator("THEN");
            AddArg(*node, ParseExpression(argFlags));
            ExpectSeparator("ELSE");
            AddArg(*node, ParseExpression(argFlags));
            break;
        }
        case SynCoalesce:
            AddArg(*node, ParseExpression(sub));
            while (SkipSymbol(',')) AddArg(*node, ParseExpression(sub));
            break;
        case SynNullIf:
            AddArg(*node, ParseExpression(sub));
            ExpectSymbol(',');
            AddArg(*node, ParseExpression(sub));
            break;
        default:
            break;
    }
    ExpectSymbol(')');
    return node;
}

// Builds a node with two arguments, the list of conditions and the list of results. Condition i
// belongs to result i, and the result list has one entry more for ELSE. CASE a WHEN 1 THEN 'x'
// WHEN 2 THEN 'y' END gives the conditions a = 1 and a = 2 and the results 'x', 'y' and NULL.
TKXDBExprTreePtr TKXDBExprParser::ParseCase(std::uint8_t flags) {
    // The CASE token was created by the caller's NewToken; rebuild it here so
    // that the node and its two lists are owned together.
    const std::uint8_t sub = flags & kNoStar;
    TKXDBExprTreePtr node = NewExprToken();
    node->Kind = KXDB_EXPR_FUNCTION;
    node->Code = ec::Case;
    // The mark must be read now, as parsing the parts below moves it.
    node->Line = MarkLine();
    node->Column = MarkColumn();
    node->QueryManager = QueryManager;

    TKXDBExprTreePtr operand;
    // An expression before the first WHEN is the simple form, whose WHEN values are compared with
    // it; otherwise each WHEN holds a condition of its own.
    if (!IsKeyword("WHEN")) operand = ParseExpression(sub);
    if (!IsKeyword("WHEN")) RaiseExpected("WHEN");

    TKXDBExprTreePtr whenList = NewExprToken();
    whenList->Kind = KXDB_EXPR_FUNCTION;
    whenList->Code = ec::WhenList;
    whenList->Text = "WHEN";
    whenList->Line = TokenLine();
    whenList->Column = TokenColumn();
    whenList->QueryManager = QueryManager;
    TKXDBExprTreePtr thenList = NewExprToken();
    thenList->Kind = KXDB_EXPR_FUNCTION;
    thenList->Code = ec::ThenList;
    thenList->Text = "THEN";
    thenList->Line = TokenLine();
    thenList->Column = TokenColumn();
    thenList->QueryManager = QueryManager;

    while (IsKeyword("WHEN")) {
        NextToken();
        TKXDBExprTreePtr value = ParseExpression(sub);
        if (operand) {
            TKXDBExprTreePtr eq = NewExprToken();
            // Built, not copied in place: GCC 12 takes the in-place copy of a literal for an overlap (-Wrestrict).
            eq->Text = std::string("=");
            eq->Line = value->Line;
            eq->Column = value->Column;
            eq->QueryManager = QueryManager;
            // Each comparison gets its own copy of the operand, because a subtree has one owner
            // and a shared one would be freed more than once. The original is freed when this
            // method returns.
            TKXDBExprTreePtr copy(ExprCopyTree(operand.get()));
            eq = MakeBinary(std::move(eq), ec::Equal, std::move(copy), std::move(value), true);
            AddArg(*whenList, std::move(eq));
        } else {
            AddArg(*whenList, std::move(value));
        }
        if (!IsKeyword("THEN")) RaiseExpected("THEN");
        NextToken();
        AddArg(*thenList, ParseExpression(sub));
    }
    if (IsKeyword("ELSE")) {
        NextToken();
        AddArg(*thenList, ParseExpression(sub));
    } else {
        // Without ELSE a NULL constant takes its place, so the result list is always one longer
        // than the condition list.
        TKXDBExprTreePtr null = NewExprToken();
        null->Kind = KXDB_EXPR_CONSTANT;
        null->Text = "NULL";
        null->IsNull = true;
        null->Line = TokenLine();
        null->Column = TokenColumn();
        null->QueryManager = QueryManager;
        AddArg(*thenList, std::move(null));
    }
    if (!IsKeyword("END")) RaiseExpected("END");
    NextToken();
    node->Text = "CASE";
    // The lists are attached only when they are complete. A list's shape is added to the node at
    // this moment, and entries added to it later would not be counted there.
    AddArg(*node, std::move(whenList));
    AddArg(*node, std::move(thenList));
    return node;
}

// Reads a type name and its values into the token. When optional is set and the current token
// names no type, it returns false with nothing consumed and the token unchanged; otherwise an
// unknown name raises.
bool TKXDBExprParser::ParseDataType(TKXDBExprToken& token, std::uint8_t flags, bool optional) {
    const std::uint8_t sub = flags & kNoStar;
    const DataTypeName* found = nullptr;
    if (TokenType() == KXDB_TOKEN_IDENT)
        for (const auto& d : kDataTypes)
            if (IsKeyword(d.name)) {
                found = &d;
                break;
            }
    if (!found) {
        if (optional) return false;
        RaiseExpected("SQL data type");
    }
    token.DataType = found->type;
    token.SubType = found->subType;
    NextToken();
    // INTEGER IDENTITY and INT IDENTITY mean the same as AUTOINC.
    if (found->type == et::Integer && found->subType == 0 && IsKeyword("IDENTITY")) {
        token.SubType = et::AutoInc;
        NextToken();
    }
    if (found->args == DataTypeName::Length) {
        ExpectSymbol('(');
        // Slot 0 is left for the value that CAST converts, so lengths and precisions start at slot
        // 1.
        SetExprArg(token, 1, ParsePrimary(sub));
        ExpectSymbol(')');
    } else if (found->args == DataTypeName::Optional2 && SkipSymbol('(')) {
        // DECIMAL alone adds no arguments, DECIMAL(10) fills slot 1, and DECIMAL(10, 2) fills
        // slots 1 and 2.
        SetExprArg(token, 1, ParsePrimary(sub));
        if (SkipSymbol(',')) SetExprArg(token, 2, ParsePrimary(sub));
        ExpectSymbol(')');
    }
    return true;
}

}  // namespace kxdb
