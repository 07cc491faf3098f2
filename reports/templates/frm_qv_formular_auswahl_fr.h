#pragma once
// TfrmQVFormularAuswahlFR ("Formular auswählen"): the choice of one report
// template (".kxr") from the folder tree below a root folder, for the main
// window's commands that edit the templates of a forms sub-folder.
//
// The tree tvFormu is filled lazily: the root's sub-folders and templates at
// the start, a folder's content when the folder is expanded. Every folder
// node starts with one placeholder child "kein Formular installiert", so that
// it can be expanded; a folder without content keeps one. Each node carries
// its image index (ImageIndex):
//   0 folder, 3 placeholder under a folder not yet expanded, 4 placeholder
//   in an empty folder (and under the root's folders), 5 template.
// A template is listed under its file name without the extension (a name
// with further dots keeps them) and chosen by its real file name.
#include <QDialog>
#include <QString>
#include <memory>

class QTreeWidgetItem;

namespace Ui {
class TfrmQVFormularAuswahlFR;
}

namespace kx {

class TfrmQVFormularAuswahlFR : public QDialog {
    Q_OBJECT
public:
    enum ImageIndex { imgFolder = 0, imgPlaceholder = 3, imgEmptyFolder = 4, imgTemplate = 5 };

    explicit TfrmQVFormularAuswahlFR(QWidget* parent = nullptr);
    ~TfrmQVFormularAuswahlFR() override;

    QString RootFolder;  // set before SelectReportTemplate
    QString PresetName;
    QString ChosenPath;  // the chosen template's path; empty after cancelling

    // 1. OK off, the preset stored; 2. a missing root folder: beep and
    // "Fehler 202" (the dialog still opens, with an empty tree); 3. the top
    // level filled, every node whose text equals the preset (with case)
    // selected and expanded, the last one staying; 4. the form modal. True
    // when confirmed on a template (ChosenPath set), else false with an
    // empty ChosenPath.
    bool SelectReportTemplate(const QString& presetName);

    void FillRoot();
    void FillFolder(QTreeWidgetItem* node);
    // The root followed by the texts of the node's ancestors and its own,
    // joined by "/".
    QString BuildNodePath(const QTreeWidgetItem* node) const;
    static int ImageOf(const QTreeWidgetItem* node);

    void tvFormuExpanding(QTreeWidgetItem* node);
    void tvFormuChange(QTreeWidgetItem* node);

    Ui::TfrmQVFormularAuswahlFR* Form() const { return ui_.get(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void AddFolderContent(QTreeWidgetItem* parent, const QString& folder, int placeholderImage);

    std::unique_ptr<Ui::TfrmQVFormularAuswahlFR> ui_;
};

}  // namespace kx
