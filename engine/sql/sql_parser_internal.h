#pragma once
// Shared constants of the statement parsers (not part of the layer's
// interface).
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

}  // namespace kxdb::sqlparse
