/*
 * Asks which text modules to export and where to, then has the library write them. Fill() sets the
 * choosers, Execute() shows the dialog, and btnOKClick() accepts it only once a file name was
 * chosen. ExportSelection() ties these together and reports a file that cannot be written.
 */
#include "documents/text_modules/frm_tb_save_fachbereich.h"

#include <QApplication>
#include <QPushButton>

#include "core/helpers/file_helpers.h"
#include "documents/text_modules/text_modules.h"
#include "platform/ui/user_interface.h"
#include "ui_frm_tb_save_fachbereich.h"

namespace kx {

TfrmTBSaveFachbereich::TfrmTBSaveFachbereich(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmTBSaveFachbereich>()) {
    ui_->setupUi(this);
    connect(ui_->btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
}

TfrmTBSaveFachbereich::~TfrmTBSaveFachbereich() = default;

void TfrmTBSaveFachbereich::Fill(const QStringList& areas, const QString& area) {
    ui_->eFachbereich->clear();
    ui_->eFachbereich->addItem(QStringLiteral("<alle>"));
    ui_->eFachbereich->addItems(areas);
    // Matches the whole name, case included. An area missing from the list gives -1 and so falls
    // back to entry 0, "<alle>".
    const int index = area.isEmpty() ? -1 : ui_->eFachbereich->findText(area, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    ui_->eFachbereich->setCurrentIndex(index < 0 ? 0 : index);
    ui_->eWertung->setCurrentIndex(0);
    ui_->eFachbereich->setFocus();
}

void TfrmTBSaveFachbereich::btnOKClick() {
    FileDialogSpec spec;
    spec.caption = QStringLiteral("Textbausteindatei speichern unter...");
    spec.folder = JoinPath(GetMyDocumentsFolder(), QStringLiteral("QVS_Textbausteine.tbs"));
    spec.filter = QStringLiteral("Textbausteindatei (*.tbs)");
    spec.defaultSuffix = QStringLiteral("tbs");
    const QString path = Ui().SaveFileName(spec);
    // Cancelling the file dialog leaves this dialog open with its choices.
    if (path.isEmpty()) return;
    path_ = path;
    accept();
}

bool TfrmTBSaveFachbereich::Execute(TextModuleExportChoice& choice) {
    // Cleared so that a path from an earlier run cannot count as chosen now.
    path_.clear();
    if (Ui().ExecDialog(*this) != QDialog::Accepted || path_.isEmpty()) return false;
    choice.fachbereich = ui_->eFachbereich->currentText().trimmed();
    choice.wertung = ui_->eWertung->currentIndex();
    choice.markedOnly = ui_->cbTBMark->isChecked();
    choice.path = path_;
    return true;
}

// --- The library's export.

bool TQVTextbausteine::ExportSelection(QWidget* parent) {
    // Without a parent the dialog attaches itself to the active window.
    TfrmTBSaveFachbereich dialog(parent != nullptr ? parent : QApplication::activeWindow());
    dialog.Fill(Fachbereiche, FilterFachbereich);
    TextModuleExportChoice choice;
    if (!dialog.Execute(choice)) return false;
    try {
        // This is the overload that takes the choice; its file error is caught here and ends as
        // false, like a cancelled dialog.
        return ExportSelection(choice.fachbereich, choice.wertung, choice.markedOnly, choice.path);
    } catch (const TextModuleFileError&) {
        Ui().MessageBox(QStringLiteral("Die Textbausteindatei kann nicht angelegt werden:\r") + choice.path,
                        QStringLiteral("Textbausteine"), UiIcon::Error);
        return false;
    }
}

}  // namespace kx
