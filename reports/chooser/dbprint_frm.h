#pragma once
// The print chooser: a modal dialog in which the user picks one printable
// entry (a fixed list, a statistic, an absence list or form, a report
// template of the forms folder, or one of the letter entries). It prints
// nothing itself: the caller reads ChosenCaption and PreviewFlag after
// Execute and hands them on.
//
// After the fixed groups and entries come added groups ("Klassenlisten",
// "Klassenformulare", "Etiketten und Ausweise", "Karteikarten und Kalender",
// "Notenlisten und Vordrucke", and "Weitere Listen" for anything else): they
// offer every list the list dispatcher has a routine for that the fixed tree
// does not, each once, under its dispatcher caption or, for a drawn form
// known by its index name, a German caption (ChooserCaption). A template of
// the forms folder named as a built-in list shows with " (Formular)".
#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>

class QTreeWidgetItem;

namespace Ui {
class TDBPrintFRM;
}

namespace kx {

// The name a template file is listed under: its name without ".kxr", with
// "Schueler" of names written without umlauts (the sample collection's
// "Schuelerausweis", "Schuelerstammblatt") as the user reads it. Choosing
// the entry still hands on the file's own name.
QString TemplateDisplayName(const QString& fileBaseName);

// The caption the chooser shows for a list of the dispatcher: German
// captions for the drawn forms known by their index names
// ("KalenderHaushaltsjahr": "Kalender Haushaltsjahr (Vordruck)"), the
// dispatcher's caption for every other. Choosing the entry hands on the
// dispatcher's caption.
QString ChooserCaption(const QString& dispatcherCaption);
// Appended to a template's name that a built-in list of the tree shows as
// well ("Klassenliste A (Formular)").
extern const QString kTemplateTwinSuffix;

class TDBPrintFRM : public QDialog {
    Q_OBJECT
public:
    // The image index of a template-file entry and of the install entry.
    static constexpr int kTemplateImage = 4;
    static constexpr int kInstallImage = 19;
    static const QString kInstallCaption;  // "Neue Formulare installieren..."

    explicit TDBPrintFRM(QWidget* parent = nullptr);
    ~TDBPrintFRM() override;

    // Refreshes the template groups, selects the node after the last node
    // whose caption equals the preselection (a group caption: the group's
    // first entry), runs the dialog and returns true when it was closed with
    // "Drucken" on a printable entry.
    bool Execute(const QString& preselection);

    // The caption "Drucken" would print (a template: node text + ".kxr");
    // empty while nothing printable is selected.
    QString ChosenCaption;
    // 1 once "Drucken" was pressed: the caller shows the list in its preview.
    unsigned char PreviewFlag = 0;

    void SetChosenCaption(const QString& caption);
    // Each rebuilds one template group from its folder of the forms folder.
    void LoadListTemplates();
    void LoadFormTemplates();
    void LoadReportCardTemplates();
    // The selection rule, run before the selected node changes.
    void tvFormuChanging(QTreeWidgetItem* node);
    void btPrintClick();
    void btDownloadFormulareClick();

    // Every node in tree order (parents before their children).
    QList<QTreeWidgetItem*> Nodes() const;
    static int ImageIndex(const QTreeWidgetItem* node);

    Ui::TDBPrintFRM* Form() const { return ui_.get(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildFixedTree();
    // The groups after the fixed tree with the registered lists, forms and
    // drawn pages the fixed tree does not offer (see the .cpp's table).
    void BuildAddedGroups();
    void FitTreeToCaptions();
    void RefreshTemplateGroups();
    void LoadTemplates(const QString& groupCaption, const QString& folder);
    QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const QString& caption, int image);

    std::unique_ptr<Ui::TDBPrintFRM> ui_;
};

}  // namespace kx
