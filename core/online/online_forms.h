#pragma once
// The windows of the online services: the update window TfrmUpdates, the
// form download window TfrmDownloadFormulare and the remote-support window
// TfrmHilfeFernwartung (work in records/online_services.h).
#include <QDialog>
#include <QList>
#include <memory>

#include "core/online/online_services.h"

class QListWidget;

namespace Ui {
class TfrmUpdates;
class TfrmDownloadFormulare;
class TfrmHilfeFernwartung;
}  // namespace Ui

namespace kx {

class TQVProg;
class TdmData;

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

class TfrmUpdates : public QDialog {
    Q_OBJECT
public:
    // dm: the data module whose school is backed up before an update check
    // (may be null).
    TfrmUpdates(TQVProg& prog, TdmData* dm, QWidget* parent = nullptr);
    ~TfrmUpdates() override;

    // Caption and version line; modal; true when closed with " Schließen".
    bool Execute();

private:
    std::unique_ptr<Ui::TfrmUpdates> ui_;
    TQVProg& prog_;
    TdmData* dm_;
};

class TfrmHilfeFernwartung : public QDialog {
    Q_OBJECT
public:
    explicit TfrmHilfeFernwartung(TQVProg& prog, QWidget* parent = nullptr);
    ~TfrmHilfeFernwartung() override;

    // Shows the contact of the school settings HILFE; closed with
    // "Schliessen" the edits are written back. True then.
    bool Execute();

private:
    std::unique_ptr<Ui::TfrmHilfeFernwartung> ui_;
    TQVProg& prog_;
};

// The form download window for the print chooser (and the ribbon's form
// service); true when closed with "Schließen". Nothing without a program
// object.
bool ShowFormDownload(QWidget* parent);

}  // namespace kx
