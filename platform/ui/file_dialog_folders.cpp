#include "platform/ui/file_dialog_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <exception>
#include <utility>

namespace kx {

namespace {

FileDialogFolderStore g_store;
QHash<QString, QString> g_runFolders;  // without a store, and as a cache
QString g_documents;

QString Normal(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p;
}

bool IsFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

QString Clean(const QString& folder) { return QDir::cleanPath(QFileInfo(folder).absoluteFilePath()); }

// The caller's proposal split into its folder (empty when it names none)
// and its file name (empty when it is a folder).
std::pair<QString, QString> SplitProposal(const QString& proposal) {
    const QString p = Normal(proposal);
    if (p.isEmpty()) return {};
    if (IsFolder(p)) return {p, QString()};
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    QString folder = slash < 0 ? QString() : p.left(slash == 0 ? 1 : slash);
    QString file = slash < 0 ? p : p.mid(slash + 1);
    // A pattern ("*.pdf") names no file: the dialog's filter shows such
    // files, and put into the dialog it would read as a folder of that name.
    if (file.contains(QLatin1Char('*')) || file.contains(QLatin1Char('?'))) file.clear();
    return {folder, file};
}

// A folder of the caller's own: existing, and neither the documents folder
// nor the home folder (the defaults that a remembered folder replaces).
bool OwnFolder(const QString& folder) {
    if (!IsFolder(folder)) return false;
    const QString f = Clean(folder);
    const QString documents = FileDialogDocumentsFolder();
    if (!documents.isEmpty() && f == Clean(documents)) return false;
    return f != Clean(QDir::homePath());
}

QString LastFolder(const QString& purpose) {
    if (purpose.isEmpty()) return {};
    QString folder;
    if (g_store.read) {
        try {
            folder = g_store.read(purpose);
        } catch (const std::exception&) {
            folder.clear();  // an unreadable store: the run's own memory
        }
    }
    if (folder.isEmpty()) folder = g_runFolders.value(purpose);
    return IsFolder(folder) ? folder : QString();
}

QString StartFolder(const QString& purpose, const QString& proposed) {
    if (OwnFolder(proposed)) return proposed;
    const QString last = LastFolder(purpose);
    if (!last.isEmpty()) return last;
    const QString documents = FileDialogDocumentsFolder();
    return IsFolder(documents) ? documents : QDir::homePath();
}

QString Join(const QString& folder, const QString& file) {
    if (file.isEmpty()) return folder;
    return folder.endsWith(QLatin1Char('/')) ? folder + file : folder + QLatin1Char('/') + file;
}

}  // namespace

FileDialogFolderStore SetFileDialogFolderStore(FileDialogFolderStore store) {
    FileDialogFolderStore previous = std::move(g_store);
    g_store = std::move(store);
    g_runFolders.clear();
    return previous;
}

void SetFileDialogDocumentsFolder(const QString& folder) { g_documents = Normal(folder); }

QString FileDialogDocumentsFolder() {
    if (!g_documents.isEmpty()) return g_documents;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString FileDialogPurpose(const QString& caption) { return caption.trimmed(); }

QString FileDialogStartPath(const FileDialogSpec& spec) {
    const auto [folder, file] = SplitProposal(spec.folder);
    return Join(StartFolder(FileDialogPurpose(spec.caption), folder), file);
}

QString FolderDialogStartPath(const QString& caption, const QString& folder) {
    return StartFolder(FileDialogPurpose(caption), Normal(folder));
}

void RememberFileDialogFolder(const QString& purpose, const QString& chosen) {
    if (purpose.isEmpty() || chosen.isEmpty()) return;
    const QString path = Normal(chosen);
    const QString folder = IsFolder(path) ? path : QFileInfo(path).absolutePath();
    if (!IsFolder(folder)) return;
    g_runFolders.insert(purpose, folder);
    if (g_store.write) {
        try {
            g_store.write(purpose, folder);
        } catch (const std::exception&) {
            // Not remembered beyond the run; the dialog's work is done.
        }
    }
}

}  // namespace kx
