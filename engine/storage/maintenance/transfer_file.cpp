#include "engine/storage/maintenance/transfer_file.h"

#include <cstdint>

#include "engine/storage/files/file.h"

namespace kxdb {

void RaiseTransferFileError(TKXDBErrorItems items, const std::string& fileName) {
    const auto code = static_cast<std::uint16_t>(RecordFileOSError());
    items.Message = fileName;
    kxdb::RaiseError(code, items);
}

}  // namespace kxdb
