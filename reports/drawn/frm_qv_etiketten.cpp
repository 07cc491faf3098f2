#include "reports/drawn/frm_qv_etiketten.h"

#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "core/program/qvprog.h"
#include "platform/ui/user_interface.h"
#include "reports/drawn/qv_etiketten.h"
#include "ui_frm_qv_etiketten.h"

namespace kx {

namespace {

// The spin edits step by 0.1 mm (1.0 mm a page), right-aligned; they keep
// two decimals so that a typed 12.37 mm
// reaches the cut to whole tenths as typed.
void SetUpLabelSpin(QDoubleSpinBox& spin) {
    spin.setLocale(QLocale(QLocale::German, QLocale::Germany));
    spin.setDecimals(2);
    spin.setSingleStep(0.1);
    // Wide enough that a mistyped margin reaches the check on OK, which
    // names the margins that keep the labels on the sheet.
    spin.setRange(-1000, 1000);
    spin.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

}  // namespace

TfrmQVEtiketten::TfrmQVEtiketten(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TfrmQVEtiketten>()) {
    ui_->setupUi(this);
    for (QDoubleSpinBox* spin : {ui_->eRandoben, ui_->eRandLinks, ui_->eWidth, ui_->eHeight}) SetUpLabelSpin(*spin);
    connect(ui_->btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->btAbbrechen, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmQVEtiketten::~TfrmQVEtiketten() = default;

double TfrmQVEtiketten::CutToTenths(double millimetres) {
    // Whole hundredths first (what the spin edit holds), then cut: 12.37 mm
    // is 123 tenths, 13.3 mm 133 (not 132 from a product just below 133).
    const long long hundredths = std::llround(millimetres * 100);
    return static_cast<double>(hundredths / 10);
}

QString TfrmQVEtiketten::CheckMargins(double topMm, double leftMm, double labelWidthMm, double labelHeightMm) {
    const QLocale german(QLocale::German, QLocale::Germany);
    const auto mm = [&german](double value) { return german.toString(value, 'f', 1); };
    // As many labels side by side as the sheet's width takes (at least one).
    const int columns = labelWidthMm > 0 ? std::max(1, static_cast<int>(kSheetWidthMm / labelWidthMm)) : 1;
    // Whole tenths (what the sheet stores), the room of a rounding error given.
    const auto tenths = [](double length) { return std::max(0.0, std::floor(length * 10 + 1e-6) / 10); };
    const double topMost = tenths(kSheetHeightMm - kSheetBottomMm - labelHeightMm);
    const double leftMost = tenths(kSheetWidthMm - columns * labelWidthMm);
    const double top = CutToTenths(topMm) / 10;
    const double left = CutToTenths(leftMm) / 10;
    QStringList problems;
    if (top < 0 || top > topMost)
        problems << QStringLiteral("Der obere Rand muss zwischen 0 und %1 mm liegen.").arg(mm(topMost));
    if (left < 0 || left > leftMost)
        problems << QStringLiteral("Der linke Rand muss zwischen 0 und %1 mm liegen.").arg(mm(leftMost));
    if (problems.isEmpty()) return {};
    return problems.join(QLatin1Char('\n')) +
           QStringLiteral("\n\nSonst liegen Etiketten außerhalb des Blattes (DIN A4, 210 x 297 mm) oder es "
                          "werden leere Seiten gedruckt.");
}

bool TfrmQVEtiketten::Execute(TQVEtiketten& sheet) {
    ui_->eRandoben->setValue(sheet.RandOben * 0.1);
    ui_->eRandLinks->setValue(sheet.RandLinks * 0.1);
    ui_->eWidth->setValue(sheet.Breite * 0.1);
    ui_->eHeight->setValue(sheet.Hoehe * 0.1);
    ui_->cbRahmen->setChecked(sheet.Rahmen);
    if (QVProg != nullptr) setWindowTitle(QVProg->ProductName);
    // Margins that would put the labels off the sheet are named, and the
    // dialog comes again with what the user typed.
    for (;;) {
        if (Ui().ExecDialog(*this) != QDialog::Accepted) return false;
        const QString problem =
            CheckMargins(ui_->eRandoben->value(), ui_->eRandLinks->value(), sheet.Breite * 0.1, sheet.Hoehe * 0.1);
        if (problem.isEmpty()) break;
        Ui().MessageBox(problem, windowTitle(), UiIcon::Warning);
    }
    sheet.Rahmen = ui_->cbRahmen->isChecked();
    sheet.RandOben = CutToTenths(ui_->eRandoben->value());
    sheet.RandLinks = CutToTenths(ui_->eRandLinks->value());
    return true;
}

bool TfrmQVEtiketten::Execute() { return Execute(QVEtiketten()); }

}  // namespace kx
