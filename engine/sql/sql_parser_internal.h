#pragma once
// Shared constants of the statement parsers (not part of the layer's
// interface).
#include <cstddef>
#include <cstdint>

#include "engine/cursor/expr/expr_parser.h"

namespace kxdb::sqlparse {

// Permission flags of the expression parser per clause.
constexpr std::uint8_t kFlagsSelectItem =
    KXDB_PARSE_AGGREGATES | KXDB_PARSE_STAR | KXDB_PARSE_PREDICATES | KXDB_PARSE_QUALIFIED;  // 39
constexpr std::uint8_t kFlagsWhere =
    KXDB_PARSE_PREDICATES | KXDB_PARSE_PARAMS | KXDB_PARSE_SUBQUERIES | KXDB_PARSE_QUALIFIED;  // 60
constexpr std::uint8_t kFlagsJoinOn = KXDB_PARSE_PREDICATES | KXDB_PARSE_PARAMS | KXDB_PARSE_QUALIFIED;  // 44
constexpr std::uint8_t kFlagsHaving =
    KXDB_PARSE_AGGREGATES | KXDB_PARSE_PREDICATES | KXDB_PARSE_QUALIFIED;  // 37
constexpr std::uint8_t kFlagsOperand = KXDB_PARSE_QUALIFIED;                          // 32
constexpr std::uint8_t kFlagsInsertValue = KXDB_PARSE_PREDICATES | KXDB_PARSE_PARAMS;  // 12
constexpr std::uint8_t kFlagsSetValue = kFlagsJoinOn;                                   // 44

// Whether the current token is one of the keywords of a null-terminated list.
bool IsOneOf(const TKXDBExprParser& p, const char* const* words);

// The keyword must come next: it is taken, else the expected-word error
// names it.
void ExpectKeyword(TKXDBExprParser& p, const char* word);
// Takes the keyword when it comes next; whether it did.
bool AcceptKeyword(TKXDBExprParser& p, const char* word);
// One of the keywords of a null-terminated list must come next: it is taken
// and its place in the list returned, else the expected-word error names
// `what`.
std::size_t ExpectOneOf(TKXDBExprParser& p, const char* const* words, const char* what);
// The symbol must come next: it is taken, else the expected-word error names
// it ("Missing )" at the end of the text, whatever follows on the line).
void ExpectSymbol(TKXDBExprParser& p, char symbol);
// ASC or ASCENDING, DESC or DESCENDING, when one is written: taken, and the
// direction set; else the direction stays.
void ReadSortDirection(TKXDBExprParser& p, bool& descending);

}  // namespace kxdb::sqlparse
