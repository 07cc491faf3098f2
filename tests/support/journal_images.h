#pragma once
// The records of a table's rollback journal as the file holds them, for
// tests that compare what a write-out saved.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/files/table_journal.h"

namespace kxtest {

inline std::uint32_t JournalGet32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// A journal record: file (0 data, 1 index, 2 BLOB), offset and old image.
struct JournalImage {
    std::uint8_t which = 0;
    std::int64_t offset = 0;
    std::string bytes;
    bool operator==(const JournalImage&) const = default;
};

// The records of one write-out in file order, from behind a version 1
// header on: those of the header's nonce, or (completed, the header made
// invalid) those of the nonce of the first record.
inline std::vector<JournalImage> JournalImages(const std::string& journal, bool completed = false) {
    std::vector<JournalImage> images;
    std::size_t at = kxdb::KXDB_JOURNAL_HEADER_SIZE;
    if (journal.size() < at + kxdb::KXDB_JOURNAL_RECORD_HEADER_SIZE) return images;
    const std::uint32_t nonce = JournalGet32(journal, completed ? at + 16 : 56);
    while (at + kxdb::KXDB_JOURNAL_RECORD_HEADER_SIZE <= journal.size() && JournalGet32(journal, at + 16) == nonce) {
        const std::uint32_t length = JournalGet32(journal, at + 4);
        if (at + kxdb::KXDB_JOURNAL_RECORD_HEADER_SIZE + length > journal.size()) break;
        const std::int64_t offset = static_cast<std::int64_t>(JournalGet32(journal, at + 8)) |
                                    (static_cast<std::int64_t>(JournalGet32(journal, at + 12)) << 32);
        images.push_back({static_cast<std::uint8_t>(journal[at]), offset,
                          journal.substr(at + kxdb::KXDB_JOURNAL_RECORD_HEADER_SIZE, length)});
        at += kxdb::KXDB_JOURNAL_RECORD_HEADER_SIZE + length;
    }
    return images;
}

}  // namespace kxtest
