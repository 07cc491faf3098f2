#pragma once
// Folders that many tests of one process start from. A fixture that writes
// the same files before every test (a school with its tables and pupils)
// writes them once, into a template folder that lives as long as the test
// process, and each test gets a copy of it: a test may change its copy as
// it likes, the template stays as it was made.
#include <functional>
#include <string>

namespace kxtest {

// Fills `target` (made if missing) with a copy of the template named `key`;
// the first call with a key makes the template by calling make(folder) on an
// empty folder. The engine's lock file is not copied. When make throws or
// fails an assertion nothing is kept or copied (the next call with the key
// tries again).
void CopyFolderTemplate(const std::string& key, const std::string& target,
                        const std::function<void(const std::string& folder)>& make);

}  // namespace kxtest
