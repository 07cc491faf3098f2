#pragma once
// TfrmWPTextFormularsammlung (" Vorlagensammlung"): a letter template out of
// the folder tree of the template collection, with a preview of the chosen
// one.
//
// The first level lists the root's templates (files "*.<Extension>", any
// case), then its folders except "ANPASSEN"; a folder lists its folders,
// then its templates, when it is opened. A template shows its file name
// without the extension (a name with more dots keeps them) and is chosen
// under its real path. "Leeres Blatt" under a folder not yet opened, and
// the button "&Leeres Blatt", choose "Neu". The letterhead button passes
// the administrator gate, edits the school's letterhead and shows it in the
// preview when " Eigenen Briefkopf einfügen" is ticked.
#include <QDialog>
#include <QString>
#include <memory>

#include "platform/wordproc/wp_document.h"

class QCheckBox;
class QTreeWidgetItem;

namespace Ui {
class TfrmWPTextFormularsammlung;
}

namespace kx {

class TWPEditor;

class TfrmWPTextFormularsammlung : public QDialog {
    Q_OBJECT
public:
    // What a tree node is (its image index).
    enum NodeKind { kFolder = 0, kFile = 2, kEmptySheet = 3 };

    explicit TfrmWPTextFormularsammlung(QWidget* parent = nullptr);
    ~TfrmWPTextFormularsammlung() override;

    QString RootFolder;     // with a trailing "/"
    QString Extension;      // without the dot
    QString SelectedPath;   // "Neu" for an empty sheet; empty after Cancel

    QCheckBox* cbFormularkopf() const;
    TWPEditor* Preview() const;
    bool PreviewShown() const;

    // True on OK.
    bool SelectLetterTemplate();

    void BuildFirstLevel();
    void ChooseNode(QTreeWidgetItem* node);
    void btBriefkopfBerarbeitenClick();

private:
    void ExpandNode(QTreeWidgetItem* node);
    void AddEntries(QTreeWidgetItem* parent, const QString& folder, bool topLevel);
    void ShowPreview(const QString& file, bool withLetterhead);
    void HidePreview();

    std::unique_ptr<Ui::TfrmWPTextFormularsammlung> ui_;
    TWPDocument preview_;
    bool previewEnabled_ = true;
};

}  // namespace kx
