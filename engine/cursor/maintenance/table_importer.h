#pragma once
// Import of delimited text into the table of a cursor.
//
// The file is read in whole-line pieces (TKXDBImportFileReader) and cut into
// tokens (TKXDBImportParser); this class gives the tokens their meaning: the
// header line maps names to columns (a name given twice is refused), every
// other line fills a record buffer (starting from the field defaults) that
// is appended at its line end. Lines end in CR LF or LF alone. A value cut
// to what its field holds is reported (OnLog and the cursor's import
// report); a text that is no finite number is refused for a Float field.
// Errors carry the line and column of the offending token; the records
// appended before an error stay, and the cursor is resynchronized on every
// path.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/maintenance/delimited_text.h"
#include "engine/storage/maintenance/import_tokenizer.h"

namespace kxdb {

class TKXDBTableImporter {
public:
    // fieldDescs: the columns of the file in order (ignored with a header
    // line, which names them instead).
    TKXDBTableImporter(TKXDBCursor& cursor, const TKXDBDelimitedTextFormat& format,
                       const std::vector<TKXDBFieldDescriptor>& fieldDescs);
    TKXDBTableImporter(const TKXDBTableImporter&) = delete;
    TKXDBTableImporter& operator=(const TKXDBTableImporter&) = delete;

    // Appends the records of the file; returns their number. The cursor's
    // import report follows the import as far as it gets.
    std::uint32_t Run(const std::string& fileName);

private:
    // Handles one token; false when the text of the piece (or the file) is
    // used up.
    bool ImportToken(int token);
    void ImportLineEnd();
    void ImportValue();
    // Puts the counts into the cursor's import report (and logs the number
    // of cut values beyond those named one by one).
    void Report();

    TKXDBCursor& cursor_;
    TKXDBDelimitedTextFormat format_;
    TKXDBImportParser parser_;
    // The cursor field of each column; null for a skipped column.
    std::vector<const TKXDBFieldDescriptor*> columns_;
    // Token state of the current line.
    bool firstToken_ = true;
    bool firstLine_ = true;
    bool content_ = false;
    bool lineHasTokens_ = false;
    bool valueSeen_ = false;  // the current column already has its value
    std::size_t column_ = 0;
    // The piece in the tokenizer is the last one of the file.
    bool endOfFile_ = false;
    bool finished_ = false;
    std::vector<std::uint8_t> record_;
    std::uint32_t appended_ = 0;
    std::uint32_t lines_ = 0;
    std::uint32_t cutValues_ = 0;
};

}  // namespace kxdb
