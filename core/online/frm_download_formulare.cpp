/*
 * A dialog that downloads form collections, either those ticked in a list from the server or one
 * given by its number. Execute fills the list before the dialog is shown, and
 * FetchFormCollectionList keeps entries_ and the list rows in the same order, so that
 * DownloadSelected can find the file name of a ticked row by its index. Both download ways ask for
 * the admin password first, then check that a server is set, and hand each file to
 * DownloadFormCollection. ShowFormDownload is the entry point and needs the global program object.
 */
#include "core/online/frm_download_formulare.h"

#include <QListWidget>
#include <QPushButton>

#include "core/helpers/file_helpers.h"
#include "core/program/qvprog.h"
#include "platform/net/downloader.h"
#include "platform/ui/user_interface.h"
#include "ui_frm_download_formulare.h"

namespace kx {

namespace {

const QString kNoCollection = QStringLiteral("<keine Formularsammlung gefunden>");

}  // namespace

// An item that was never given a check state reads as unchecked, so the placeholder row shown
// after a failed fetch does not count as a choice.
bool AnyItemChecked(const QListWidget& list) {
    for (int i = 0; i < list.count(); ++i)
        if ((list.item(i)->flags() & Qt::ItemIsUserCheckable) && list.item(i)->checkState() == Qt::Checked) return true;
    return false;
}

// ---- TfrmDownloadFormulare ---------------------------------------------------------

TfrmDownloadFormulare::TfrmDownloadFormulare(TQVProg& prog, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmDownloadFormulare>()), prog_(prog) {
    ui_->setupUi(this);
    connect(ui_->clbFormulare, &QListWidget::itemChanged, this, [this] { UpdateDownloadButton(); });
    // Any non-empty text enables the button; whether it is a usable number is decided in
    // DownloadByNumber.
    connect(ui_->edFormularNr, &QLineEdit::textChanged, this,
            [this](const QString& text) { ui_->btDownloadNr->setEnabled(!text.isEmpty()); });
    connect(ui_->btDownload, &QPushButton::clicked, this, [this] { DownloadSelected(); });
    connect(ui_->btDownloadNr, &QPushButton::clicked, this, [this] { DownloadByNumber(); });
    connect(ui_->btFormularordner, &QPushButton::clicked, this, [this] { OpenFormsFolderGated(prog_); });
    connect(ui_->btSchliessen, &QPushButton::clicked, this, &QDialog::accept);
}

// Defined here, where the generated Ui class is complete, because the unique_ptr needs the full
// type to delete it.
TfrmDownloadFormulare::~TfrmDownloadFormulare() = default;

// The result tells how the dialog was closed, not whether anything was installed: the close button
// accepts, so it gives true even without a download.
bool TfrmDownloadFormulare::Execute() {
    setWindowTitle(QStringLiteral(" ") + prog_.ProductName + QStringLiteral(" - Formulare installieren"));
    EnsureDirectory(prog_.GetFormsFolder());
    FetchFormCollectionList();
    return Ui().ExecDialog(*this) == QDialog::Accepted;
}

void TfrmDownloadFormulare::FetchFormCollectionList() {
    QListWidget& list = *ui_->clbFormulare;
    // Filling the list would otherwise emit itemChanged for the rows and run UpdateDownloadButton
    // again and again; the call at the end does it once.
    const QSignalBlocker block(list);
    list.clear();
    // Cleared together with the rows, so that a failed fetch leaves no old entries behind the
    // placeholder.
    entries_.clear();
    QByteArray text;
    // Kept in a variable because it also picks the message below: no server set, or a server whose
    // list could not be fetched.
    const bool haveServer = !DownloadServerBase(prog_).isEmpty();
    if (haveServer && Downloader().Fetch(DownloadUrl(DownloadServerBase(prog_), kFormListPath), text)) {
        // A fetched list without entries is no error here: the list stays empty and enabled, no
        // message appears, and the download button ends up disabled.
        entries_ = ParseFormList(text);
        for (const FormListEntry& e : entries_) {
            auto* item = new QListWidgetItem(e.name, &list);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(e.preTicked ? Qt::Checked : Qt::Unchecked);
        }
        list.setEnabled(true);
    } else {
        ui_->btDownload->setEnabled(false);
        list.setEnabled(false);
        list.addItem(kNoCollection);
        TaskDialogSpec spec;
        spec.title = QStringLiteral("Fehler");
        spec.instruction = QStringLiteral("Formulardownload nicht möglich");
        // The second text is escaped before its line breaks become <BR>; in the reverse order the
        // tags themselves would be escaped and shown as text.
        spec.content = haveServer
                           ? QStringLiteral(
                                 "Es konnte keine aktuelle Formularliste vom Formularserver heruntergeladen werden."
                                 "<BR><BR>Bitte überprüfen Sie die Internetverbindung und wiederholen Sie den "
                                 "Vorgang.<BR><BR>Auf Rechnern ohne Internetzugang können Sie Formulare aus "
                                 "\"Formulardateien\" installieren.")
                           : NoDownloadServerText(prog_).toHtmlEscaped().replace(QLatin1Char('\n'),
                                                                               QStringLiteral("<BR>"));
        spec.commonButtons = ubOk;
        spec.icon = UiIcon::Information;
        Ui().TaskDialog(spec);
    }
    // Needed because the blocked signals have not updated the button; ticks preset by the server
    // enable it right away.
    UpdateDownloadButton();
}

void TfrmDownloadFormulare::UpdateDownloadButton() { ui_->btDownload->setEnabled(AnyItemChecked(*ui_->clbFormulare)); }

bool TfrmDownloadFormulare::DownloadSelected() {
    if (!prog_.CheckAdminPassword()) return false;
    if (DownloadServerBase(prog_).isEmpty()) {
        Ui().MessageBox(NoDownloadServerText(prog_), prog_.ProductName, UiIcon::Information);
        return false;
    }
    const QUrl folder = DownloadUrl(DownloadServerBase(prog_), kCollectionsPath);
    const QListWidget& list = *ui_->clbFormulare;
    bool all = true;
    bool any = false;
    // The second bound matters after a failed fetch, when the list holds one placeholder row but
    // entries_ is empty.
    for (int i = 0; i < list.count() && i < entries_.size(); ++i) {
        if (list.item(i)->checkState() != Qt::Checked) continue;
        any = true;
        // A failure does not end the loop, so the remaining ticked collections are still tried;
        // with three ticked and the second failing, the third is fetched and the result is false.
        if (!DownloadFormCollection(prog_, entries_[i].fileName, folder)) all = false;
    }
    // Only what was installed is reported as installed.
    if (!any || !all) return false;
    TaskDialogSpec spec;
    spec.title = prog_.ProductName;
    spec.instruction = QStringLiteral("Formulare wurden installiert.");
    spec.content = QStringLiteral(
        "Die ausgewählten Formulare wurden heruntergeladen und im Formularordner des Programms installiert.<BR><BR>"
        "Sie stehen jetzt in der Formularsammlung zur Verfügung.");
    spec.commonButtons = ubOk;
    spec.icon = UiIcon::Information;
    Ui().TaskDialog(spec);
    return true;
}

bool TfrmDownloadFormulare::DownloadByNumber() {
    if (!prog_.CheckAdminPassword()) return false;
    const QString number = ui_->edFormularNr->text().trimmed();
    const QString fileName = FormNumberFileName(number);
    // An empty file name means the number was refused. This is checked before the server, so a
    // wrong number is reported even when no server is set.
    if (fileName.isEmpty()) {
        Ui().MessageBox(QStringLiteral("Die Formular-Nr. darf nur aus Ziffern bestehen."), prog_.ProductName,
                        UiIcon::Warning);
        return false;
    }
    if (DownloadServerBase(prog_).isEmpty()) {
        Ui().MessageBox(NoDownloadServerText(prog_), prog_.ProductName, UiIcon::Information);
        return false;
    }
    // Uses the same server folder as the ticked collections and passes the result on without a
    // success message of its own.
    return DownloadFormCollection(prog_, fileName, DownloadUrl(DownloadServerBase(prog_), kCollectionsPath));
}

// ---- entry points ------------------------------------------------------------------------

bool ShowFormDownload(QWidget* parent) {
    // The form takes the program object by reference, so without one no dialog is built; the
    // caller gets the same false as for a cancelled dialog.
    if (QVProg == nullptr) return false;
    TfrmDownloadFormulare form(*QVProg, parent);
    return form.Execute();
}

}  // namespace kx
