#pragma once
// TKXDBExprVerifier: type checking of a freshly parsed expression tree. It
// resolves column references through a callback, checks every operand against
// what its operator or function accepts, infers "?" parameter types, converts
// date and time string constants, settles each node's result type, subtype,
// size and scale, and rewrites a lone numeric or boolean value used as a
// condition into a comparison with TRUE.
#include <bitset>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/cursor/expr/expr_parser.h"
#include "engine/cursor/expr/expr_token.h"

namespace kxdb {

// A set of engine type (or subtype) codes.
using TKXDBTypeSet = std::bitset<256>;
TKXDBTypeSet MakeTypeSet(std::initializer_list<std::uint8_t> codes);

// Kind masks for the kind-expected errors (bit = 1 << kind).
constexpr std::uint32_t KXDB_KINDMASK_COLUMN = 1u << KXDB_EXPR_COLUMN;
constexpr std::uint32_t KXDB_KINDMASK_CONSTANT = 1u << KXDB_EXPR_CONSTANT;

// Word lists of the type-check messages.
std::string TypeSetText(const TKXDBTypeSet& types, const TKXDBTypeSet& subtypes);
std::string KindSetText(std::uint32_t kindMask);

// Result-type rules; 0 (untyped) where no rule applies.
std::uint8_t BinaryResultType(std::uint8_t code, std::uint8_t leftType, std::uint8_t rightType);
std::uint8_t BinaryResultSubtype(std::uint8_t code, const TKXDBExprToken& left, const TKXDBExprToken& right);
std::uint8_t UnaryResultType(std::uint8_t code, std::uint8_t operandType);
std::uint8_t UnaryResultSubtype(std::uint8_t code, std::uint8_t operandSubtype);

class TKXDBExprVerifier {
public:
    // `sql` selects the SQL error code and context; otherwise a filter's.
    explicit TKXDBExprVerifier(bool sql = false);

    std::uint16_t ErrorCode;
    std::string DatabaseName;
    // When set, errors name this database (kept by the owner for as long as
    // the verifier lives) instead of DatabaseName.
    const std::string* OwnerDatabaseName = nullptr;
    std::string TableName;
    std::string Context;
    // Fills in a column token's FieldNo, type, subtype, size and scale; false
    // when the column is unknown. Empty: columns stay as they are.
    std::function<bool(TKXDBExprToken& column)> ColumnResolver;
    // LASTAUTOINC and IDENT_CURRENT: creates the statement's table reference
    // for the named table (SQL layer). Empty for filters.
    std::function<TKXDBSourceTable*(const std::string& tableName)> CreateSourceTable;
    // Custom-function lookup; empty means the engine's function table.
    TKXDBExprFindFunction FindFunction;

    struct Flags {
        bool Conditions = false;
        bool AllowUntyped = false;
        bool InferParams = false;
    };

    // Checks a whole tree. The root keeps its address (rewrites happen in
    // place), so the caller's variable stays valid.
    void Verify(TKXDBExprToken* root, bool conditions, bool allowUntyped, bool inferParams);
    void VerifyToken(TKXDBExprToken* token, TKXDBExprToken* parent, const Flags& flags);

    void CheckTokenType(TKXDBExprToken& token, const TKXDBTypeSet& types, bool allowUntyped,
                        const TKXDBTypeSet& subtypes) const;
    void CheckStringType(TKXDBExprToken& token, bool allowUntyped) const;
    void CheckBlobType(TKXDBExprToken& token, bool allowUntyped) const;
    void CheckComparableType(TKXDBExprToken& token, bool allowUntyped) const;
    void CheckConditionType(TKXDBExprToken& token, bool allowUntyped) const;
    void CheckNumericType(TKXDBExprToken& token, bool allowUntyped) const;
    void CheckAverageType(TKXDBExprToken& token, bool allowUntyped) const;
    void CheckIntegerType(TKXDBExprToken& token, bool allowUntyped) const;
    void CheckDateTimeType(TKXDBExprToken& token, bool allowUntyped) const;

    void CheckOperandTypes(std::uint8_t code, TKXDBExprToken& left, bool inferParams, bool allowUntyped,
                           TKXDBExprToken& right) const;
    void CheckAssignment(TKXDBExprToken& target, TKXDBExprToken& value, bool inferParams, bool allowUntyped) const;
    void CheckCastSource(TKXDBExprToken& value, TKXDBExprToken& castNode, bool allowUntyped) const;
    void CheckTypeArguments(TKXDBExprToken& token) const;
    void CoerceDateTimeConstant(const TKXDBExprToken& typed, TKXDBExprToken& other) const;
    void InferParameterTypes(TKXDBExprToken& a, TKXDBExprToken& b) const;
    void MakeBooleanCondition(TKXDBExprToken& token, bool conditions) const;
    void CheckResultList(const std::string& name, TKXDBExprToken& node, std::size_t first, const Flags& flags) const;

    [[noreturn]] void RaiseExpectedType(const TKXDBExprToken& token, const TKXDBTypeSet& types,
                                        const TKXDBTypeSet& subtypes) const;
    [[noreturn]] void RaiseExpected(const TKXDBExprToken& token, const std::string& words) const;
    [[noreturn]] void RaiseExpectedKind(const TKXDBExprToken& token, std::uint32_t kindMask) const;
    void ExpectColumnName(const TKXDBExprToken& token) const;
    void ExpectConstant(const TKXDBExprToken& token) const;
    void ExpectColumnOrConstant(const TKXDBExprToken& token) const;
    [[noreturn]] void RaiseErrorAt(std::int32_t line, std::int32_t column, const std::string& message) const;
    [[noreturn]] void RaiseErrorAtToken(const TKXDBExprToken& token, const std::string& message) const;

private:
    void VerifyFunction(TKXDBExprToken& token, const Flags& flags);
    void VerifyExtended(TKXDBExprToken& token, const Flags& flags);
    void VerifyBinary(TKXDBExprToken& token, const Flags& flags);
};

}  // namespace kxdb
