#pragma once
// Kills of a table rewrite at every file operation, and what a fresh open
// finds afterwards.
//
// WalkRewriteKills runs the rewriting helper (table_rewrite_helper) on a
// copy of a folder once to the end and then once for every file operation
// it made, ending the helper right after that operation. After each run a
// fresh engine in this process opens the copy and takes a picture of the
// table (TableImage): it must be the picture of the table before the
// rewrite or the one after the completed rewrite, and no swap journal may
// be left behind.
#include <string>

namespace kxtest {

// Definition, record count and every record along every index of the table
// (BLOBs by size and checksum), or "ERROR <code>" when it cannot be opened.
// Opens the folder with a fresh engine and session of its own; password
// (when not empty) is given to the session.
std::string TableImage(const std::string& folder, const std::string& table, const std::string& password);

// Copies the folder's files (not the engine's lock file) into target, made
// when missing; existing files of the target go first.
void CopyTableFolder(const std::string& source, const std::string& target);

struct RewriteKillWalk {
    int Points = 0;     // kill points walked (file operations of the rewrite)
    int FoundOld = 0;   // of them, the old table found
    int FoundNew = 0;   // the new table found
    bool Changed = false;  // the pictures before and after differ
};

// Walks every kill point of the operation (see table_rewrite_helper.cpp)
// on copies of source; failures are reported through GoogleTest.
RewriteKillWalk WalkRewriteKills(const std::string& source, const std::string& table, const std::string& operation,
                                 const std::string& password = std::string());

}  // namespace kxtest
