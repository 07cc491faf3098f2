#pragma once
// TfrmDownloadFormulare: the form download window. The server's form list as
// a check list, the download of the ticked collections or of one by its form
// number, and the forms folder (work in core/online/online.h).
#include <QDialog>
#include <QList>
#include <memory>

#include "core/online/online.h"

class QListWidget;

namespace Ui {
class TfrmDownloadFormulare;
}  // namespace Ui

namespace kx {

class TQVProg;

// Whether an entry of the check list is ticked.
bool AnyItemChecked(const QListWidget& list);

class TfrmDownloadFormulare : public QDialog {
    Q_OBJECT
public:
    TfrmDownloadFormulare(TQVProg& prog, QWidget* parent = nullptr);
    ~TfrmDownloadFormulare() override;

    // Caption, forms folder, the form list; modal; true when closed with
    // "Schließen".
    bool Execute();
    // Fills the check list from the server's form list, or shows
    // "<keine Formularsammlung gefunden>" and the error dialog.
    void FetchFormCollectionList();
    // The selection "Download" (administrator gate): every ticked
    // collection; the message when all were installed. True then.
    bool DownloadSelected();
    // The number "Download" (administrator gate). True when installed.
    bool DownloadByNumber();

    const QList<FormListEntry>& Entries() const { return entries_; }

private:
    void UpdateDownloadButton();

    std::unique_ptr<Ui::TfrmDownloadFormulare> ui_;
    TQVProg& prog_;
    QList<FormListEntry> entries_;
};

// The form download window for the print chooser (and the ribbon's form
// service); true when closed with "Schließen". Nothing without a program
// object.
bool ShowFormDownload(QWidget* parent);

}  // namespace kx
