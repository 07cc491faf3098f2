// Fuzz target: SQL statement texts through the statement dispatch and the
// statement parsers, and the parsed tree through its text dump.
//
// Input: the statement text. Bad input must end in an engine error;
// anything else (a crash, a sanitizer report, another exception) is a
// finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/base/errors.h"
#include "engine/sql/statement_manager.h"

using namespace kxdb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TKXDBStatementManager statement("\\daten\\schule");
    try {
        statement.Parse(text);
    } catch (const EKXDBEngineError&) {
        return 0;
    }
    const std::string dump = statement.QueryManager->Dump();
    if (dump.empty()) __builtin_trap();
    return 0;
}
