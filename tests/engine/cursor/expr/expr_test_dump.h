/*
 * Renders an expression tree as one line of text, so a test can state the expected shape as a
 * plain string. DumpExpr recurses over the nodes and takes operator names from ExprOpName. The
 * text shows shape and values only; attributes such as CompareLength or CaseInsensitive do not
 * appear and need checks of their own.
 */
#pragma once
// Compact text form of an expression tree for the expression tests:
//   operators   =(a,1)  AND(x,y)  NOT(x)  NEG(x)  LIKE(v,p[,e])  IN(v,1,2)
//   functions   f<code>(args)        (a missing argument slot shows as "-")
//   columns     a  T.a  *  sub{SELECT ...}
//   constants   'txt'  42i  7L  1.5f  TRUE  FALSE  NULL  ?  (an empty
//               string literal, a NULL of type string, is NULL'')
#include <cstring>
#include <sstream>
#include <string>

#include "engine/cursor/expr/expr_token.h"

namespace kxtest {

// A code not listed comes back as "?op", so an unexpected operator shows up as a text mismatch
// instead of stopping the dump.
inline const char* ExprOpName(std::uint8_t code) {
    switch (code) {
        case 3: return "=";
        case 4: return "<>";
        case 5: return ">";
        case 6: return "<";
        case 7: return ">=";
        case 8: return "<=";
        case 9: return "NOT";
        case 10: return "AND";
        case 11: return "OR";
        case 15: return "NEG";
        case 16: return "POS";
        case 17: return "+";
        case 18: return "-";
        case 19: return "*";
        case 20: return "/";
        case 72: return "MOD";
        case 28: return "LIKE";
        case 35: return "NOTLIKE";
        case 33: return "BETWEEN";
        case 34: return "NOTBETWEEN";
        case 29: return "IN";
        case 36: return "NOTIN";
        case 30: return "INSEL";
        case 37: return "NOTINSEL";
        default: return "?op";
    }
}

inline std::string DumpExpr(const kxdb::TKXDBExprToken* t) {
    using namespace kxdb;
    // Ends the recursion, and keeps a missing operand or argument visible in its place.
    if (!t) return "-";
    std::ostringstream os;
    switch (t->Kind) {
        case KXDB_EXPR_UNARY:
            os << ExprOpName(t->Code) << "(" << DumpExpr(t->Left) << ")";
            break;
        case KXDB_EXPR_BINARY:
        case KXDB_EXPR_COMPARE:
            os << ExprOpName(t->Code) << "(" << DumpExpr(t->Left) << "," << DumpExpr(t->Right) << ")";
            break;
        case KXDB_EXPR_EXTBINARY:
        case KXDB_EXPR_FUNCTION: {
            if (t->Kind == KXDB_EXPR_EXTBINARY) {
                os << ExprOpName(t->Code);
            } else {
                os << "f" << int(t->Code);
            }
            os << "(";
            for (std::size_t i = 0; i < t->Args.size(); ++i) os << (i ? "," : "") << DumpExpr(t->Args[i]);
            os << ")";
            break;
        }
        case KXDB_EXPR_COLUMN:
            // A sub-select is also a column node; it is told apart by having a query manager and
            // no column name.
            if (t->QueryManager && t->ColumnName.empty()) {
                os << "sub{" << t->Text << "}";
            } else {
                if (!t->TableName.empty()) os << t->TableName << ".";
                os << t->ColumnName;
            }
            break;
        case KXDB_EXPR_CONSTANT: {
            // Tested before IsNull, so a parameter prints the same whether or not it has a value.
            if (t->IsParam) {
                os << "?";
                break;
            }
            // Must come before the value bytes are read, since a NULL has no value to print.
            if (t->IsNull) {
                os << "NULL" << (t->DataType == 1 ? "''" : "");
                break;
            }
            const std::uint8_t* d = t->Data.get();
            switch (t->DataType) {
                case 1: os << "'" << t->StringValue() << "'"; break;
                case 4: os << (d[0] ? "TRUE" : "FALSE"); break;
                case 6: { std::int32_t v; std::memcpy(&v, d, 4); os << v << "i"; break; }
                case 18: { std::int64_t v; std::memcpy(&v, d, 8); os << v << "L"; break; }
                // The stream's default precision of six digits applies: 0.00001 prints as 1e-05f,
                // and doubles that differ only further back look equal.
                case 7: { double v; std::memcpy(&v, d, 8); os << v << "f"; break; }
                // Only the type number is printed, so const5 proves the type of a constant but not
                // its value.
                default: os << "const" << int(t->DataType); break;
            }
            break;
        }
        default:
            os << "kind" << int(t->Kind);
    }
    return os.str();
}

}  // namespace kxtest
