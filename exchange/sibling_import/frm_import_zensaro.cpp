/*
 * Dialog that copies pupils straight from the database of another program on the same computer.
 * The product record info_ supplies the texts, the password handling and the query, so one form
 * serves several products. Execute finds the data folder and lists the databases in it; selecting
 * one sets SiblingDatabaseFolder and enables the import button if the expected table is there.
 * ImportSiblingPupils then opens the source query, asks for confirmation, hands the rows to
 * RunSiblingImport and reports LastResult.
 */
#include "exchange/sibling_import/frm_import_zensaro.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include "core/domain/qvschule.h"
#include "core/helpers/file_helpers.h"
#include "core/program/qvprog.h"
#include "engine/components/query_component.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "ui_frm_import_zensaro.h"

namespace kx {

TfrmImportZensaro::TfrmImportZensaro(SiblingProduct product, TdmData& dm, QWidget* parent)
    : QDialog(parent), info_(SiblingProductOf(product)), dm_(dm), ui_(std::make_unique<Ui::TfrmImportZensaro>()) {
    ui_->setupUi(this);
    // Set after setupUi so that the product's own dialog name replaces the one from the shared
    // form.
    setObjectName(QString::fromLatin1(info_.dialogClass));
    const QString name = QString::fromUtf8(info_.productName);
    ui_->lbTitel->setText(QStringLiteral("Schülerdaten aus ") + name + QStringLiteral(" einlesen"));
    ui_->lbHinweis->setText(QStringLiteral("Hier können Sie Schülerdaten direkt aus dem Programm ") + name +
                            QStringLiteral(" übernehmen, wenn dieses auf dem Rechner installiert ist.\n") +
                            QString::fromUtf8(info_.explanationSecondLine));
    ui_->lbDBKennwort->setText(QString::fromUtf8(info_.passwordLabel));
    const QString hint = QStringLiteral(
        "Datenbankkennwort \"Zensaro\"\n\nGeben Sie hier das Datenbankkennwort ein,\ndas Sie im Programm QVS Zensaro 5 "
        "verwendet haben.");
    ui_->eDBKennwort->setToolTip(hint);
    ui_->lbDBKennwort->setToolTip(hint);
    ui_->cbZeugnisse->setVisible(info_.reportCardBox);
    ui_->pgBar->setVisible(false);
    // Stays off until tvSchulenChange has found a database with the needed table.
    ui_->btImport->setEnabled(false);
    connect(ui_->tvSchulen, &QTreeWidget::currentItemChanged, this, [this] { tvSchulenChange(); });
    connect(ui_->btImport, &QPushButton::clicked, this, [this] { ImportSiblingPupils(); });
    connect(ui_->btOK, &QPushButton::clicked, this, &QDialog::accept);
}

// Defined here because the unique_ptr needs the complete form class to delete it, and
// ui_frm_import_zensaro.h is included in this file.
TfrmImportZensaro::~TfrmImportZensaro() = default;

// The folder has to be located before the list is filled from it. Without a folder the dialog
// still opens after the warning, with an empty list and the import button off.
bool TfrmImportZensaro::Execute() {
    LocateSiblingDataFolder();
    ListSiblingDatabases();
    return Ui().ExecDialog(*this) == QDialog::Accepted;
}

void TfrmImportZensaro::LocateSiblingDataFolder() {
    // The kx:: prefix reaches the free function, which the member of the same name would otherwise
    // hide.
    SiblingDataFolder = kx::LocateSiblingDataFolder(info_);
    if (SiblingDataFolder.isEmpty())
        Ui().MessageBox(QString::fromUtf8(info_.productName) + QStringLiteral(" wurde auf diesem Rechner nicht gefunden"),
                        QStringLiteral("Datenimport"), UiIcon::Warning);
}

void TfrmImportZensaro::ListSiblingDatabases() {
    if (SiblingDataFolder.isEmpty()) return;
    ui_->tvSchulen->clear();
    // The tree owns each item created with it as parent and deletes it, so nothing is freed here.
    for (const QString& school : kx::ListSiblingDatabases(SiblingDataFolder))
        new QTreeWidgetItem(ui_->tvSchulen, QStringList{school});
}

void TfrmImportZensaro::tvSchulenChange() {
    QTreeWidgetItem* item = ui_->tvSchulen->currentItem();
    // Set before the table test, which needs the path, and kept for ImportSiblingPupils. Losing
    // the selection empties it, and that method then returns at once.
    SiblingDatabaseFolder = item == nullptr ? QString() : JoinPath(SiblingDataFolder, item->text(0));
    ui_->btImport->setEnabled(item != nullptr && SiblingDatabaseHasTable(SiblingDatabaseFolder, info_));
}

void TfrmImportZensaro::ImportSiblingPupils() {
    TQVProg& prog = dm_.Prog();
    const QString product = QString::fromUtf8(info_.productName);
    // The folder is tested again because it may have disappeared since it was selected.
    if (SiblingDatabaseFolder.isEmpty() || !QFileInfo(SiblingDatabaseFolder).isDir()) return;
    // 1.
    if (!prog.CheckAdminPassword()) return;
    if (prog.ReadOnly) {
        Ui().MessageBox(QStringLiteral("Die Datenbank ist schreibgeschützt. Veränderungen sind zur Zeit nicht möglich."),
                        prog.ProductName, UiIcon::Warning);
        return;
    }
    Ui().Beep();
    LastResult = SiblingImportResult();
    // Answering no to the question leaves this value in place, so a cancelled run is not marked as
    // failed. RunSiblingImport replaces the whole result.
    LastResult.completed = true;
    QString error;
    {
        HourglassCursor hourglass;
        kxdb::TKXDBQuery query;
        try {
            // 2.
            if (info_.passwords) {
                const std::string typed = QStringToCp1252(ui_->eDBKennwort->text());
                if (!typed.empty()) {
                    dm_.Session.AddPassword(typed);
                    dm_.Session.AddPassword(FirstDerivedPassword(typed));
                    dm_.Session.AddPassword(SecondDerivedPassword(typed));
                } else {
                    dm_.Session.AddPassword(SchoolPasswords().tablePassword);
                }
            }
            // 3.
            query.SetSessionName(info_.defaultSession ? std::string() : dm_.Session.SessionName());
            query.SetDatabaseName(NativePath(SiblingDatabaseFolder).toStdString());
            std::vector<std::string> sql;
            for (const QString& line : SiblingPupilSQL(info_)) sql.push_back(QStringToCp1252(line));
            query.SetSQL(sql);
            query.Open();
            // The count serves both the question and the length of the progress bar.
            const int rows = query.RecordCount();
            // 4.
            if (Ui().Confirm(QStringLiteral("Möchten Sie jetzt ") + QString::number(rows) + QStringLiteral(" Schüler aus ") +
                                 product + QStringLiteral(" übernehmen?") + QStringLiteral("\r\r") +
                                 QStringLiteral("(Klicken Sie auf NEIN, wenn Sie abbrechen wollen.") +
                                 QStringLiteral("\r") +
                                 QStringLiteral("Klicken Sie nur auf JA, wenn Sie vorher eine Datensicherung "
                                                "durchgeführt haben.)"),
                             QStringLiteral("Datenimport"))) {
                // 5.
                ui_->btImport->setEnabled(false);
                ui_->btOK->setEnabled(false);
                // At least 1, because a QProgressBar whose minimum and maximum are both 0 shows a
                // busy animation instead of progress.
                ui_->pgBar->setMaximum(std::max(rows, 1));
                ui_->pgBar->setValue(0);
                ui_->pgBar->setVisible(true);
                // The open query is the source, while the program's own session and database are
                // the target. The callback moves the bar to the number of rows done.
                LastResult = RunSiblingImport(query, info_, prog.SessionName, prog.EngineDatabaseName,
                                              QVSchule().Schulform1, [this](int done) { ui_->pgBar->setValue(done); });
                // A failure that RunSiblingImport reports in its result joins the exceptions
                // caught below, so both lead to the same error box.
                error = LastResult.error;
            }
            query.Close();
        } catch (const std::exception& e) {
            error = MessageBytesToQString(e.what());
        }
        // Stands after the catch, so the view is refreshed whether the import ran, failed or was
        // declined. Its own try block keeps a refresh error from being reported as a failed
        // import.
        try {
            if (dm_.tbDaten.Active()) dm_.tbDaten.Refresh();
        } catch (const std::exception&) {
            // The rows are stored; the view catches up with its next move.
        }
    }
    // 6.
    ui_->pgBar->setVisible(false);
    Ui().Beep();
    // The summary appears on every path that gets this far; the error box follows only when a text
    // was collected.
    Ui().MessageBox(SiblingImportSummary(LastResult), QStringLiteral("Datenimport"));
    if (!error.isEmpty())
        Ui().MessageBox(QStringLiteral("Fehler beim Einlesen der Schülerdaten aus ") + product + QStringLiteral(":\r\n") +
                            error + QStringLiteral("\r\n\r\nEs wurden keine Daten übernommen."),
                        prog.ProductName, UiIcon::Error);
    ui_->btImport->setEnabled(true);
    ui_->btOK->setEnabled(true);
}

// The form lives only for this call. Whether the dialog was accepted is not passed on, since the
// import has already run inside it.
void ExecuteSiblingImport(SiblingProduct product, TdmData& dm, QWidget* parent) {
    TfrmImportZensaro form(product, dm, parent);
    form.Execute();
}

}  // namespace kx
