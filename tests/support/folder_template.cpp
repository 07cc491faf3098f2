/*
 * Makes a folder once per key and copies it out on every successful request. CopyFolderTemplate
 * looks the key up in the process-wide Templates, lets the caller's function fill a new folder
 * when the key is missing, and copies the tree to the target. The key is entered only after that
 * function has succeeded, so a failed template is never found later.
 */
#include "support/folder_template.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/temp_dir.h"

namespace kxtest {

namespace fs = std::filesystem;

namespace {

// The templates of this process, removed at its end with their folder.
struct Templates {
    TempDir root;
    std::map<std::string, std::string> folders;  // key -> made template
    int next = 0;
};

Templates& TheTemplates() {
    static Templates templates;
    return templates;
}

void CopyTree(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
        const fs::path name = entry.path().filename();
        // The recursion passes through here too, so the lock file is left out at every depth.
        if (name == "kxdb.lck") continue;
        if (entry.is_directory())
            CopyTree(entry.path(), to / name);
        else
            fs::copy_file(entry.path(), to / name, fs::copy_options::overwrite_existing);
    }
}

}  // namespace

void CopyFolderTemplate(const std::string& key, const std::string& target,
                        const std::function<void(const std::string& folder)>& make) {
    Templates& templates = TheTemplates();
    auto found = templates.folders.find(key);
    if (found == templates.folders.end()) {
        // The number rises even if make fails, so the next attempt gets a fresh folder name.
        const std::string folder = templates.root.file("template" + std::to_string(++templates.next));
        fs::create_directories(folder);
        try {
            make(folder);
        } catch (...) {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
            throw;
        }
        if (::testing::Test::HasFatalFailure()) {  // make's assertion failed: no template, the test fails
            std::error_code ignored;
            fs::remove_all(folder, ignored);
            return;
        }
        found = templates.folders.emplace(key, folder).first;
    }
    CopyTree(found->second, target);
}

}  // namespace kxtest
