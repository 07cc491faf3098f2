#pragma once
// The engine manager's registries of disk files and memory files.
//
// Each registry is an owning list of file objects sorted by name (names
// trimmed and compared without regard to case), so that the process has one
// file object per file name. A disk file is registered from its first
// successful create or open until its last close; a memory file from its
// creation until it is deleted (or, when temporary, closed for the last time)
// or the engine shuts down.
//
// The registry operations themselves are members of TKXDBEngineManager
// (OpenFile, CreateFile, CloseFile, RenameFile, DeleteFile, FileExists,
// ListFiles, MakeUniqueFileName, FindOpenFile) and are defined in
// file_registry.cpp.
#include <string>
#include <string_view>

#include "engine/storage/files/file.h"

namespace kxdb {

// Orders two file names as the registries do: both trimmed, compared without
// regard to case. -1, 0 or 1.
int CompareFileNameTexts(const std::string& a, const std::string& b);
// Whether two folder texts name one folder as written: '/' and '\\' alike,
// trailing separators left out, case counts (no file system access).
bool SameFolderText(std::string_view a, std::string_view b);
// A registered file's name compared with a name.
int CompareFileNames(const TKXDBFile& file, const std::string& name);

}  // namespace kxdb
