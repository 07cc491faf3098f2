#pragma once
// Where the program's file dialogs start. Every file and folder chooser of
// the real services (qt_ui_services.cpp) asks here first and reports the
// folder the user chose afterwards, so that a dialog opens
//   1. in the folder the caller proposes, when that is an existing folder of
//      its own (the backup folder, the forms folder, a letter's folder);
//   2. else in the folder last used for the same purpose (dialogs of one
//      purpose share their caption: "Bilddatei auswählen", "Datei
//      auswählen"), when it still exists;
//   3. else in the documents folder (never the bare home folder, unless
//      there is no documents folder).
// A proposed file name ("Schuelerdaten.xml") is kept and put into the
// folder chosen so; a pattern ("*.pdf") is no name and is left out. A proposal that lies in the documents folder or in
// the home folder counts as no folder of its own: the last folder wins.
//
// The folders last used are kept by a store the program installs at start
// (its installation settings, section "Dateidialoge", one value per
// purpose); without a store they are kept for the run only.
#include <QString>
#include <functional>

#include "platform/ui/user_interface.h"

namespace kx {

struct FileDialogFolderStore {
    std::function<QString(const QString& purpose)> read;
    std::function<void(const QString& purpose, const QString& folder)> write;
};

// Installs the store (an empty one: folders for the run only). Returns the
// previous one.
FileDialogFolderStore SetFileDialogFolderStore(FileDialogFolderStore store);

// The documents folder the dialogs fall back to; set by the program (its
// documents folder), else the platform's documents location.
void SetFileDialogDocumentsFolder(const QString& folder);
QString FileDialogDocumentsFolder();

// The purpose a dialog's folder is remembered under: its caption, trimmed.
QString FileDialogPurpose(const QString& caption);

// The path the dialog starts with: the start folder (see above) followed by
// the proposed file name, if any.
QString FileDialogStartPath(const FileDialogSpec& spec);
// The folder alone, for the folder chooser (caption as purpose).
QString FolderDialogStartPath(const QString& caption, const QString& folder);

// Remembers the folder of a chosen file (or the chosen folder itself, when
// it is one) for the purpose. Nothing for an empty choice.
void RememberFileDialogFolder(const QString& purpose, const QString& chosen);

}  // namespace kx
