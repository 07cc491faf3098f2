#pragma once
// Creating a table's files from a checked definition, for a cursor whose
// table name names the new table.
//
// The new table is built under a free name beside the others (its text-index
// parameters written through a cursor of its own) and takes the table's name
// only when its files are complete. An existing table that is replaced
// steps aside under a free name first and is deleted only once the new
// table has its name; a failed creation leaves the folder as it was. A
// result table in the session's private folder is made under its own name
// at once (see CreateInPlace).
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/sql_literals.h"
#include "engine/base/text_utils.h"
#include "engine/storage/maintenance/definition_checks.h"
#include "engine/storage/maintenance/table_files.h"

namespace kxdb {

class TKXDBCursor;
struct TKXDBTableDefinition;

class TKXDBTableCreator {
public:
    explicit TKXDBTableCreator(TKXDBCursor& cursor);

    // The local part of TKXDBCursor::CreateTable, after its preconditions
    // and the definition's checks: KXDB_TABLEEXISTS for an existing table
    // without overwrite, KXDB_OSEACCES while a cursor or a transaction holds
    // it. stopWords null and empty sets keep the engine's text-index
    // defaults; with leaveOpen the cursor is open on the new table after.
    void Create(std::uint32_t localeId, std::uint16_t userMajorVersion, std::uint16_t userMinorVersion,
                bool encrypted, const std::string& password, const std::string& description,
                std::int32_t indexPageSize, std::int32_t blobBlockSize, std::int32_t lastAutoInc,
                const TKXDBLocaleStringList* stopWords, const TKXDBCharSet& spaceChars,
                const TKXDBCharSet& includeChars, bool overwrite, const std::vector<TKXDBFieldDescriptor>& fieldDescs,
                std::int32_t indexCount, const TKXDBIndexDescriptorSlots& indexDescs, bool leaveOpen);

    // Whether a result table of the private folder made with the engine's
    // text-index defaults writes them to a parameter page (as every other
    // new table does) instead of leaving the page out: off unless set, for
    // tests that compare both ways.
    static void SetDefaultTextParamsWritten(bool written);
    static bool DefaultTextParamsWritten();

private:
    struct TKXDBTextParams {
        const TKXDBLocaleStringList& Words;
        const TKXDBCharSet& Spaces;
        const TKXDBCharSet& Includes;
    };
    // The built table takes the cursor's table name (replacing the existing
    // table when exists).
    void SwapIn(const std::string& building, bool exists);
    // A result table of the private folder: made under the cursor's table
    // name directly, opened through the cursor (and closed again without
    // leaveOpen). Without params no text-index parameter page is written.
    void CreateInPlace(TKXDBTableDefinition& definition, const TKXDBTextParams* params, bool leaveOpen);

    TKXDBCursor& cursor_;
    TKXDBTableFiles files_;
};

}  // namespace kxdb
