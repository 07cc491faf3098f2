/*
 * Edits the background picture and the page frame of a form, both kept as text in the document
 * variables "HG" and "RM4". EditFormBackground reads the two variables, Fill splits them into the
 * input fields, and after OK BackgroundText and FrameText join the fields into new values. The old
 * "HG" text is handed through to BackgroundText, so it must be read before it is overwritten.
 */
#include "documents/letters/frm_qvwpt_watermark.h"

#include "documents/letters/form_tool_window.h"
#include "documents/letters/form_tools.h"
#include "platform/ui/user_interface.h"
#include "platform/wordproc/wp_editor.h"
#include "ui_frm_qvwpt_watermark.h"

namespace kx {

TfrmQVWPTWatermark::TfrmQVWPTWatermark(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmQVWPTWatermark>()) {
    ui_->setupUi(this);
    ConnectOkCancel(this, ui_->btOK, ui_->btCancel);
}

TfrmQVWPTWatermark::~TfrmQVWPTWatermark() = default;

void TfrmQVWPTWatermark::Fill(const QStringList& files, const QString& background, const QString& frame) {
    ui_->cbGrafikdatei->clear();
    ui_->cbGrafikdatei->addItems(files);
    // For "logo.png;10;20;50;30" this is "logo.png"; an empty variable gives an empty name.
    const QString file = background.split(QLatin1Char(';')).value(0).trimmed();
    const int at = file.isEmpty() ? -1 : files.indexOf(file);
    // A file that is not in the list, or none at all, selects the first entry.
    ui_->cbGrafikdatei->setCurrentIndex(at > 0 ? at : 0);
    QLineEdit* const picture[] = {ui_->edX, ui_->edY, ui_->edB, ui_->edH};
    // The file name is part 1, so the numbers start at part 2: in "logo.png;10;20;50;30" x is 10,
    // y 20, width 50 and height 30. The frame below has no name and starts at part 1.
    for (int i = 0; i < 4; ++i) picture[i]->setText(QString::number(VariablePart(background, i + 2)));
    QLineEdit* const distances[] = {ui_->edRandLinks, ui_->edRandOben, ui_->edRandRechts, ui_->edRandUnten};
    for (int i = 0; i < 4; ++i) distances[i]->setText(QString::number(VariablePart(frame, i + 1)));
}

QString TfrmQVWPTWatermark::BackgroundText(const QString& oldValue) const {
    return BackgroundVariable(ui_->cbGrafikdatei->currentText(),
                              {ui_->edX->text(), ui_->edY->text(), ui_->edB->text(), ui_->edH->text()}, oldValue);
}

QString TfrmQVWPTWatermark::FrameText() const {
    return FrameVariable(
        {ui_->edRandLinks->text(), ui_->edRandOben->text(), ui_->edRandRechts->text(), ui_->edRandUnten->text()});
}

bool EditFormBackground(QWidget* owner, TWPEditor* editor, const QString& documentFile, const QString& currentFolder) {
    if (editor == nullptr) return false;
    const QString background = GetDocumentVariable(*editor, QStringLiteral("HG"));
    TfrmQVWPTWatermark dialog(owner);
    dialog.Fill(BackgroundPictureChoices(documentFile, currentFolder), background,
                GetDocumentVariable(*editor, QStringLiteral("RM4")));
    if (Ui().ExecDialog(dialog) != QDialog::Accepted) return false;
    SetDocumentVariable(*editor, QStringLiteral("HG"), dialog.BackgroundText(background));
    SetDocumentVariable(*editor, QStringLiteral("RM4"), dialog.FrameText());
    editor->viewport()->update();
    return true;
}

}  // namespace kx
