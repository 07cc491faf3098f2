#pragma once
// The report designer: a small window that edits a ".kxr" template. At the
// left the object tree (the page, the bands in their nesting, the objects of
// each band), below it the property table of the chosen item, at the right
// a live preview of the template on sample data; "Speichern" writes the
// file.
//
// Design notes:
//   1. Controls keep fixed object names for tests: tvObjects, tblProperties
//      (column 0 the property, column 1 its value, editable), pvPreview,
//      btSave, btClose, lblStatus.
//   2. A value typed into the property table is checked: a value that the
//      template cannot take (a number that is none, a negative size, an
//      unknown choice) is refused, the cell shows the old value again and
//      the status line says why. Nothing reaches the file until it is saved.
//   3. The preview runs the template over sample rows: every dataset a band
//      names has three rows whose fields read "<Feld> <row>"; any other name
//      stays as written, so the placeholders are seen.
//   4. Closing with unsaved changes asks whether to save them.
//   5. The tool bar (tbDesigner) adds and removes bands and objects and moves
//      and sizes the chosen object or band, each through an action with a
//      fixed object name: actAddTitle, actAddPageHeader, actAddMaster,
//      actAddSummary, actAddPageFooter (bands of the kinds a template holds
//      once at its top level, the master data band as often as wanted);
//      actAddMemo, actAddPicture, actAddLine, actAddShape, actAddCheckBox,
//      actAddBarcode (into the chosen band, or the band of the chosen
//      object); actDelete (asks first); actMoveLeft, actMoveRight,
//      actMoveUp, actMoveDown (the object by kMoveStepMm), actWider,
//      actNarrower, actTaller, actShorter (the object, or the chosen band's
//      height). A new band or object gets a name of its kind that the
//      template does not use yet and is chosen in the tree. Nothing can be
//      undone; nothing reaches the file until it is saved.
#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "platform/reports/kxr_format.h"

class QAction;
class QLabel;
class QPushButton;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace kx::reports {

class PagePreview;
class TemplateReport;

class TemplateDesigner : public QDialog {
public:
    explicit TemplateDesigner(QWidget* parent = nullptr);
    ~TemplateDesigner() override;

    // Loads the template file; throws TemplateError (the designer keeps
    // what it had).
    void Open(const QString& path);
    QString FileName() const { return fileName_; }
    // Writes the template to its file; false with a German message.
    bool Save(QString* error = nullptr);
    bool Modified() const { return modified_; }
    const ReportTemplate& Template() const { return template_; }

    QTreeWidget* ObjectTree() const { return tree_; }
    QTableWidget* Properties() const { return table_; }
    PagePreview* Preview() const { return preview_; }
    // Chooses the tree item of the band or object of that name; false when
    // there is none.
    bool SelectItem(const QString& name);
    // Lays the template out again on sample data.
    void RefreshPreview();
    // The tool bar's action of that object name (note 5), or nullptr.
    QAction* Action(const QString& objectName) const;

    static constexpr double kMoveStepMm = 1.0;

protected:
    void reject() override;

private:
    struct Property {
        QString label;
        std::function<QString()> get;
        std::function<bool(const QString&)> set;  // false: refused
    };
    void FillTree();
    void FillProperties();
    void PropertyEdited(int row);
    std::vector<Property> PropertiesOf(QTreeWidgetItem* item);
    // Note 5.
    void MakeToolBar(QVBoxLayout* layout);
    void AddBand(TemplateBandKind kind);
    void AddObject(TemplateObjectKind kind);
    void DeleteChosen();
    void MoveChosen(double dx, double dy);
    void SizeChosen(double dw, double dh);
    TemplateBand* ChosenBand() const;      // the chosen band, or the band of the chosen object
    TemplateObject* ChosenObject() const;
    QString UnusedName(const QString& stem) const;
    void Changed(const QString& select);   // marks modified, fills the tree again, chooses that item

    ReportTemplate template_;
    QString fileName_;
    bool modified_ = false;
    bool filling_ = false;
    QTreeWidget* tree_ = nullptr;
    QTableWidget* table_ = nullptr;
    PagePreview* preview_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* close_ = nullptr;
    std::vector<Property> properties_;
    std::unique_ptr<TemplateReport> sample_;
    // The tree items' targets: index into these by the item's data.
    std::vector<TemplateBand*> bandOf_;
    std::vector<TemplateObject*> objectOf_;
    std::vector<TemplateBand*> bandOfObject_;  // parallel to objectOf_
};

// Opens the designer modally (through the UI services) on an existing
// template file. False when the file does not exist; a file that cannot be
// read is reported to the user and gives false too.
bool DesignTemplateFile(const QString& path, QWidget* parent = nullptr);

}  // namespace kx::reports
