#pragma once
// TfrmQVWPRTFVariableSet (" Dokumentvariable einfügen"): a document
// variable by name and value. EditDocumentVariable sets it on OK as
// SetDocumentVariable does (an empty value makes no new variable).
#include <QDialog>
#include <memory>

namespace Ui {
class TfrmQVWPRTFVariableSet;
}

namespace kx {

class TWPEditor;

class TfrmQVWPRTFVariableSet : public QDialog {
    Q_OBJECT
public:
    explicit TfrmQVWPRTFVariableSet(QWidget* parent = nullptr);
    ~TfrmQVWPRTFVariableSet() override;
    QString Name() const;
    QString Value() const;

private:
    std::unique_ptr<Ui::TfrmQVWPRTFVariableSet> ui_;
};

// True when confirmed.
bool EditDocumentVariable(QWidget* owner, TWPEditor* editor);

}  // namespace kx
