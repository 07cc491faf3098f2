// Where the real file dialogs start: the documents folder at first, then
// the folder last used for the same purpose (kept in the store the program
// installs), a caller's own existing folder before either; a proposed file
// name is kept.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMap>
#include <QTimer>
#include <functional>

#include "platform/system/private_temp.h"
#include "platform/ui/file_dialog_folders.h"
#include "platform/ui/qt_ui_services.h"

namespace {
namespace file_dialog_folders_test {

class FileDialogFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.IsValid());
        documents = Folder(QStringLiteral("Dokumente"));
        kx::FileDialogFolderStore store;
        store.read = [this](const QString& purpose) { return stored.value(purpose); };
        store.write = [this](const QString& purpose, const QString& folder) { stored[purpose] = folder; };
        previous = kx::SetFileDialogFolderStore(std::move(store));
        kx::SetFileDialogDocumentsFolder(documents);
    }
    void TearDown() override {
        kx::SetFileDialogFolderStore(std::move(previous));
        kx::SetFileDialogDocumentsFolder(QString());
    }

    QString Folder(const QString& name) {
        const QString path = temp.FilePath(name);
        QDir().mkpath(path);
        return QDir(path).absolutePath();
    }
    QString File(const QString& folder, const QString& name) {
        const QString path = folder + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    }

    struct Seen {
        QString folder;    // the folder the dialog showed
        QString selected;  // the file name it proposed
    };
    // Opens a dialog through the real services; a timer notes where it
    // starts and then chooses choose (or cancels when empty).
    Seen Run(const std::function<QString()>& open, const QString& choose = {}) {
        Seen seen;
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dlg == nullptr) return;
            seen.folder = dlg->directory().absolutePath();
            const QStringList files = dlg->selectedFiles();
            seen.selected = files.isEmpty() ? QString() : QFileInfo(files.constFirst()).fileName();
            if (choose.isEmpty()) {
                dlg->reject();
                return;
            }
            dlg->setDirectory(QFileInfo(choose).absolutePath());
            dlg->selectFile(QFileInfo(choose).fileName());
            static_cast<QDialog*>(dlg)->accept();
        });
        result = open();
        return seen;
    }
    QString OpenFile(const QString& caption, const QString& proposal, const QString& choose = {}) {
        kx::FileDialogSpec spec;
        spec.caption = caption;
        spec.folder = proposal;
        spec.filter = QStringLiteral("Alle Dateien (*)");
        return Run([&] { return ui.OpenFileName(spec); }, choose).folder;
    }

    kx::PrivateTempDir temp;
    QString documents;
    QMap<QString, QString> stored;
    kx::FileDialogFolderStore previous;
    kx::QtUiServices ui;
    QString result;
};

TEST_F(FileDialogFoldersTest, TheFirstDialogStartsInTheDocumentsFolderNeverInHome) {
    const QStringList proposals = {QString(), QStringLiteral("Importliste.txt"), QStringLiteral("*.pdf"),
                                   QStringLiteral("c:/zeugnis/zdaten/*.t*"), QDir::homePath(),
                                   documents + QStringLiteral("/Schuelerdaten.xml")};
    for (const QString& proposal : proposals) {
        SCOPED_TRACE(proposal.toStdString());
        EXPECT_EQ(OpenFile(QStringLiteral("Datei auswählen"), proposal), documents);
    }
    // A save dialog keeps the proposed name, in the documents folder.
    kx::FileDialogSpec save;
    save.caption = QStringLiteral("Export speichern unter");
    save.folder = QStringLiteral("KDX1_Schuelerdaten.qvsdat");
    const Seen seen = Run([&] { return ui.SaveFileName(save); });
    EXPECT_EQ(seen.folder, documents);
    EXPECT_EQ(seen.selected, QStringLiteral("KDX1_Schuelerdaten.qvsdat"));
    EXPECT_TRUE(stored.isEmpty()) << "a cancelled dialog remembers nothing";
}

// A pattern proposed for a save dialog ("*.pdf", as the document overview's
// "Alle Dokumente in eine PDF-Datei" proposes) is no file name: the dialog
// starts in the documents folder with an empty name, not in a folder named
// after the pattern.
TEST_F(FileDialogFoldersTest, APatternIsNoFileNameOfASaveDialog) {
    for (const QString& proposal : {QStringLiteral("*.pdf"), documents + QStringLiteral("/*.pdf")}) {
        SCOPED_TRACE(proposal.toStdString());
        kx::FileDialogSpec save;
        save.caption = QStringLiteral("Dokument speichern unter...");
        save.folder = proposal;
        save.filter = QStringLiteral("PDF-Datei (*.pdf)");
        EXPECT_EQ(kx::FileDialogStartPath(save), documents);
        const Seen seen = Run([&] { return ui.SaveFileName(save); });
        EXPECT_EQ(seen.folder, documents);
        EXPECT_FALSE(seen.selected.contains(QLatin1Char('*'))) << seen.selected.toStdString();
    }
}

TEST_F(FileDialogFoldersTest, TheFolderLastUsedForAPurposeIsWhereItsNextDialogStarts) {
    const QString imports = Folder(QStringLiteral("Import"));
    const QString pictures = Folder(QStringLiteral("Bilder"));
    const QString chosen = File(imports, QStringLiteral("schueler.dbf"));
    OpenFile(QStringLiteral("Datei auswählen"), QString(), chosen);
    EXPECT_EQ(result, chosen);
    EXPECT_EQ(stored.value(QStringLiteral("Datei auswählen")), imports);

    // The same purpose starts there, also when the caller proposes the
    // documents folder; another purpose still starts in the documents.
    EXPECT_EQ(OpenFile(QStringLiteral("Datei auswählen"), documents + QStringLiteral("/x.dbf")), imports);
    EXPECT_EQ(OpenFile(QStringLiteral("Bilddatei auswählen"), QString()), documents);
    // A folder of the caller's own wins over the one remembered.
    EXPECT_EQ(OpenFile(QStringLiteral("Datei auswählen"), pictures), pictures);
    // The purpose is the caption without its blanks around it.
    kx::FileDialogSpec spec;
    spec.caption = QStringLiteral(" Bilddatei auswählen");
    Run([&] { return ui.OpenFileName(spec); }, File(pictures, QStringLiteral("a.jpg")));
    EXPECT_EQ(stored.value(QStringLiteral("Bilddatei auswählen")), pictures);
    // The folder chooser remembers the chosen folder itself.
    Run([&] { return ui.ChooseFolder(QStringLiteral("Ordner wählen"), QString()); }, pictures);
    EXPECT_EQ(stored.value(QStringLiteral("Ordner wählen")), pictures);

    // A remembered folder that is gone: the documents folder again.
    ASSERT_TRUE(QDir(imports).removeRecursively());
    EXPECT_EQ(OpenFile(QStringLiteral("Datei auswählen"), QString()), documents);
}

TEST_F(FileDialogFoldersTest, WithoutAStoreTheFoldersAreKeptForTheRun) {
    kx::SetFileDialogFolderStore({});
    const QString letters = Folder(QStringLiteral("Briefe"));
    OpenFile(QStringLiteral("Brief öffnen"), QString(), File(letters, QStringLiteral("a.xqt")));
    EXPECT_EQ(OpenFile(QStringLiteral("Brief öffnen"), QString()), letters);
    EXPECT_TRUE(stored.isEmpty());
}

}  // namespace file_dialog_folders_test
}  // namespace
