/*
 * Runs the modal windows for updates, form downloads and remote support, and registers the
 * commands that open them. Each constructor wires the buttons, and Execute fills in the texts
 * before the UI services run the dialog. In the download window the fetched list lives twice, as
 * rows of the check list and as entries_; the row number alone links a tick to the file name to
 * fetch. Installing, update checks and opening folders are left to the functions of the online
 * services.
 */
#include "core/online/online_forms.h"

#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

#include "core/helpers/file_helpers.h"
#include "core/settings/qvoptions.h"
#include "core/online/online.h"
#include "core/program/qvprog.h"
#include "core/seams/main_commands.h"
#include "platform/net/downloader.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "ui_online_download_formulare.h"
#include "ui_online_hilfe_fernwartung.h"
#include "ui_online_updates.h"

namespace kx {

namespace {

// Stands as the sole row when the fetch fails; entries_ is empty then, so the row has no file
// behind it.
const QString kNoCollection = QStringLiteral("<keine Formularsammlung gefunden>");
const QString kHelpCategory = QStringLiteral("HILFE");

}  // namespace

// A row that was never given a check state, such as the placeholder, reads as Unchecked and so
// does not count. An empty list gives false.
bool AnyItemChecked(const QListWidget& list) {
    for (int i = 0; i < list.count(); ++i)
        if ((list.item(i)->flags() & Qt::ItemIsUserCheckable) && list.item(i)->checkState() == Qt::Checked) return true;
    return false;
}

// ---- TfrmDownloadFormulare ---------------------------------------------------------

TfrmDownloadFormulare::TfrmDownloadFormulare(TQVProg& prog, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmDownloadFormulare>()), prog_(prog) {
    ui_->setupUi(this);
    // itemChanged also reports changes of the tick, so the button follows every click on a box.
    connect(ui_->clbFormulare, &QListWidget::itemChanged, this, [this] { UpdateDownloadButton(); });
    // Enables on any text, even blanks; trimming and the digit check wait until DownloadByNumber.
    // The signal needs a change, so until the first edit the button keeps the state set in the
    // form.
    connect(ui_->edFormularNr, &QLineEdit::textChanged, this,
            [this](const QString& text) { ui_->btDownloadNr->setEnabled(!text.isEmpty()); });
    connect(ui_->btDownload, &QPushButton::clicked, this, [this] { DownloadSelected(); });
    connect(ui_->btDownloadNr, &QPushButton::clicked, this, [this] { DownloadByNumber(); });
    connect(ui_->btFormularordner, &QPushButton::clicked, this, [this] { OpenFormsFolderGated(prog_); });
    connect(ui_->btSchliessen, &QPushButton::clicked, this, &QDialog::accept);
}

// Defaulted here because the header only forward-declares the Ui type, and unique_ptr needs it
// complete to delete it.
TfrmDownloadFormulare::~TfrmDownloadFormulare() = default;

bool TfrmDownloadFormulare::Execute() {
    setWindowTitle(QStringLiteral(" ") + prog_.ProductName);
    // Done before the window opens, so the folder is prepared before a download or the folder
    // button needs it.
    EnsureDirectory(prog_.GetFormsFolder());
    // Runs before the window is shown, so a failed fetch brings up its error dialog first and the
    // window opens after that.
    FetchFormCollectionList();
    return Ui().ExecDialog(*this) == QDialog::Accepted;
}

void TfrmDownloadFormulare::FetchFormCollectionList() {
    QListWidget& list = *ui_->clbFormulare;
    // Without this each row filled in below would fire itemChanged and recompute the button on a
    // half-built list. It lasts to the end of the method, hence the explicit update there.
    const QSignalBlocker block(list);
    // Rows and entries_ are emptied together, so a failed fetch cannot leave old entries behind
    // new rows.
    list.clear();
    entries_.clear();
    QByteArray text;
    if (Downloader().Fetch(DownloadUrl(DownloadServerBase(prog_), kFormListPath), text)) {
        entries_ = ParseFormList(text);
        // The rows must keep the order of entries_, because DownloadSelected looks up row i as
        // entries_[i]; sorting the list would fetch the wrong files.
        for (const FormListEntry& e : entries_) {
            auto* item = new QListWidgetItem(e.name, &list);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // Setting a state, even Unchecked, is what makes the box appear.
            item->setCheckState(e.preTicked ? Qt::Checked : Qt::Unchecked);
        }
        // Undoes the disabling left by an earlier failed fetch.
        list.setEnabled(true);
    } else {
        // Disabled before the message is shown, since the update at the end runs only after that
        // dialog is closed.
        ui_->btDownload->setEnabled(false);
        list.setEnabled(false);
        list.addItem(kNoCollection);
        TaskDialogSpec spec;
        spec.title = QStringLiteral("Fehler");
        spec.instruction = QStringLiteral("Formulardownload nicht möglich");
        spec.content = QStringLiteral(
            "Es konnte keine aktuelle Formularliste vom Formularserver heruntergeladen werden.<BR><BR>"
            "Bitte überprüfen Sie die Internetverbindung und wiederholen Sie den Vorgang.<BR><BR>"
            "Auf Rechnern ohne Internetzugang können Sie Formulare aus \"Formulardateien\" installieren.");
        spec.commonButtons = ubOk;
        spec.icon = UiIcon::Information;
        Ui().TaskDialog(spec);
    }
    // Catches up on the blocked signals: with three entries of which one is preticked the button
    // is enabled, with none preticked or only the placeholder it is disabled.
    UpdateDownloadButton();
}

void TfrmDownloadFormulare::UpdateDownloadButton() { ui_->btDownload->setEnabled(AnyItemChecked(*ui_->clbFormulare)); }

// Works through the ticked rows one after the other and keeps two results: whether there was a
// tick at all, and whether every download succeeded.
bool TfrmDownloadFormulare::DownloadSelected() {
    if (!prog_.CheckAdminPassword()) return false;
    const QUrl folder = DownloadUrl(DownloadServerBase(prog_), kCollectionsPath);
    const QListWidget& list = *ui_->clbFormulare;
    bool all = true;
    bool any = false;
    // The second bound matters after a failed fetch: the placeholder makes one row against zero
    // entries, so the loop ends at once.
    for (int i = 0; i < list.count() && i < entries_.size(); ++i) {
        if (list.item(i)->checkState() != Qt::Checked) continue;
        any = true;
        // A failure does not stop the loop. With rows 0 and 2 ticked and row 0 failing, row 2 is
        // still tried, but the message is left out and the result is false.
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
    // An empty file name marks a number that was rejected; nothing is requested from the server
    // then.
    const QString fileName = FormNumberFileName(number);
    if (fileName.isEmpty()) {
        Ui().MessageBox(QStringLiteral("Die Formular-Nr. darf nur aus Ziffern bestehen."), prog_.ProductName,
                        UiIcon::Warning);
        return false;
    }
    // Uses the same server folder as the ticked collections, but shows no success message of its
    // own here.
    return DownloadFormCollection(prog_, fileName, DownloadUrl(DownloadServerBase(prog_), kCollectionsPath));
}

// ---- TfrmUpdates ------------------------------------------------------------------

TfrmUpdates::TfrmUpdates(TQVProg& prog, TdmData* dm, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmUpdates>()), prog_(prog), dm_(dm) {
    ui_->setupUi(this);
    // No close box of its own: " Schließen" ends the window.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) & ~Qt::WindowCloseButtonHint);
    connect(ui_->btUpdate, &QPushButton::clicked, this, [this] { CheckForUpdates(prog_, dm_); });
    // A new window for each click, so the form list is fetched again each time.
    connect(ui_->btDownload, &QPushButton::clicked, this, [this] {
        TfrmDownloadFormulare form(prog_, this);
        form.Execute();
    });
    connect(ui_->btOeffnen, &QPushButton::clicked, this, [this] { InstallFormCollectionFromFile(prog_); });
    connect(ui_->btFormularordner, &QPushButton::clicked, this, [this] { OpenFormsFolderGated(prog_); });
    connect(ui_->btSchliessen, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmUpdates::~TfrmUpdates() = default;

bool TfrmUpdates::Execute() {
    setWindowTitle(QStringLiteral(" ") + prog_.ProductName);
    ui_->lbVersion->setText(QStringLiteral("Installierte Version:    ") + prog_.ProductVersion);
    return Ui().ExecDialog(*this) == QDialog::Accepted;
}

// ---- TfrmHilfeFernwartung ------------------------------------------------------------

TfrmHilfeFernwartung::TfrmHilfeFernwartung(TQVProg& prog, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmHilfeFernwartung>()), prog_(prog) {
    ui_->setupUi(this);
    // The address is worked out at the click, not when the window is built.
    connect(ui_->btHerunterladen, &QPushButton::clicked, this, [this] { prog_.OpenUrl(RemoteSupportAddress(prog_)); });
    connect(ui_->btDrucken, &QPushButton::clicked, this, [] { QVOptions().PrintSettings(QString()); });
    connect(ui_->btSchliessen, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmHilfeFernwartung::~TfrmHilfeFernwartung() = default;

bool TfrmHilfeFernwartung::Execute() {
    ui_->lbProgramm->setText(prog_.ProductName);
    ui_->lbVersion->setText(QStringLiteral("Version  ") + prog_.ProductVersion);
    // One table drives both loading and saving, so an edit cannot be read from one key and written
    // to another. A further field needs only a further row.
    const std::pair<QLineEdit*, QString> fields[] = {{ui_->edBetreuer, QStringLiteral("Betreuer")},
                                                     {ui_->edTelefon, QStringLiteral("Telefon")},
                                                     {ui_->edEMail, QStringLiteral("E-Mail")},
                                                     {ui_->edServiceNr, QStringLiteral("Service-Nr")}};
    for (const auto& [edit, key] : fields) edit->setText(QVOptions().GetString(kHelpCategory, key, QString()));
    // Any other way of closing, such as Escape, drops the edits and leaves the settings as they
    // were.
    if (Ui().ExecDialog(*this) != QDialog::Accepted) return false;
    for (const auto& [edit, key] : fields) QVOptions().SetString(kHelpCategory, key, edit->text());
    return true;
}

// ---- entry points ------------------------------------------------------------------------

bool ShowFormDownload(QWidget* parent) {
    if (QVProg == nullptr) return false;
    TfrmDownloadFormulare form(*QVProg, parent);
    return form.Execute();
}

// Only registers; the windows are built when a command runs. The handlers hold plain pointers to
// prog and window, so both must outlive the registered commands. The last parameter is not used.
void InstallOnlineCommands(TMainCommands& commands, TQVProg& prog, QWidget* window, std::function<void()>) {
    // Captured as a pointer, because capturing the reference by value would copy the program
    // object.
    TQVProg* p = &prog;
    // The data module is asked for at each call, so one that appears or goes away after
    // registration is taken into account.
    commands.Register(QStringLiteral("btUpdates"), [p, window] {
        TfrmUpdates form(*p, dmDataOrNull(), window);
        form.Execute();
    });
    commands.Register(QStringLiteral("btFernwartung"), [p, window] {
        TfrmHilfeFernwartung form(*p, window);
        form.Execute();
    });
    // Goes through the global QVProg rather than p, and does nothing while that is null.
    commands.Register(QStringLiteral("mnuFormularservice"), [window] { ShowFormDownload(window); });
    commands.Register(QStringLiteral("mnuFormularordner"), [p] {
        QString folder = p->GetFormsFolder();
        // An empty folder stays empty instead of becoming "/", which would mean the root;
        // "C:/Forms" becomes "C:/Forms/".
        if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
        OpenFormsFolder(folder);
    });
    commands.Register(QStringLiteral("btInfo"), [p] { p->ShowProgramInfo(p->ProductName); });
    commands.Register(QStringLiteral("btDesktopsymbol"), [p] { p->CreateDesktopShortcut(); });
    commands.Register(QStringLiteral("btPagerHilfe"), [p, window] {
        // The pager's help button: the page "Hilfe", then the program info.
        if (auto* pager = window != nullptr ? window->findChild<QTabWidget*>(QStringLiteral("AdvToolBarPager")) : nullptr) {
            // The page is found by its visible text, so renaming the tab must be matched here.
            // Without a window, pager or matching tab only the program info appears.
            for (int i = 0; i < pager->count(); ++i)
                if (pager->tabText(i) == u"Hilfe") pager->setCurrentIndex(i);
        }
        p->ShowProgramInfo(p->ProductName);
    });
    const struct {
        const char* objectName;
        const char* page;
    } pages[] = {
        {"mnuHomepage", "home"}, {"mnuHilfeSeite", "help"}, {"mnuAnleitung", "manual"}, {"mnuZusatzformulare", "forms"}};
    for (const auto& page : pages) {
        // A copy of its own for the handler, which runs long after the local table is gone.
        const QString name = QString::fromLatin1(page.page);
        commands.Register(QString::fromLatin1(page.objectName), [p, name] { OpenHelpPage(*p, name); });
    }
}

}  // namespace kx
