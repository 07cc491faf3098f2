#pragma once
// TfrmFaecherlisteBearbeiten: the editor of a code list (TQVFaecher), one
// grid row per entry below the header ("-", "Kürzel", "Bezeichnung").
// "Speichern" rebuilds the list from the rows in order: code and text are
// trimmed, a row whose code is empty or already taken by an earlier row is
// skipped. "Abbrechen" leaves the list as it was.
#include <QDialog>
#include <QStringList>
#include <memory>
#include <vector>

namespace Ui {
class TfrmFaecherlisteBearbeiten;
}

namespace kx {

class TQVFaecher;

class TfrmFaecherlisteBearbeiten : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFaecherlisteBearbeiten(QWidget* parent = nullptr);
    ~TfrmFaecherlisteBearbeiten() override;

    TQVFaecher* List = nullptr;

    // REQUIRES: List is set.
    void Fill(const QString& title);
    // On OK rebuilds List from the grid; true when confirmed.
    bool Collect(int dialogResult);
    bool Execute(const QString& title);

    // Code and text of the data rows, in order.
    std::vector<QStringList> Rows() const;
    void AddRow();
    void DeleteRow();
    void PrintTable();

private:
    std::unique_ptr<Ui::TfrmFaecherlisteBearbeiten> ui_;
};

// Rebuilds the list from rows of (code, text): trimmed, without empty or
// repeated codes (the first of a repeated code is kept).
void RebuildCodeList(TQVFaecher& list, const std::vector<QStringList>& rows);

}  // namespace kx
