/*
 * Builds the modal print preview of the text-module catalogue. The two choosers decide which
 * library entries go into a print copy; its size becomes the record count of the row dataset, and
 * the report asks for each value by name, which is answered from the copy's current row. A change
 * in a chooser runs the same build again. A flag shared by the window's set-up and the chooser
 * handlers keeps the filling of the lists from starting builds of its own.
 */
#include "reports/templates/frm_tb_preview_fr.h"

#include <QComboBox>
#include <QDate>
#include <QFileInfo>

#include "core/program/qvprog.h"
#include "platform/system/clock.h"
#include "platform/ui/user_interface.h"
#include "reports/templates/template_values.h"
#include "ui_frm_tb_preview_fr.h"

namespace kx {
namespace {

const QString kCatalogAll = QStringLiteral("<alle>");

// "Datum", "Jahr", "Monat", "PName", "PVersion" of both fixed layouts; an
// invalid value for other names.
QVariant CatalogCommonValue(const QString& name) {
    // The clock's day number counts from 30 December 1899, so 45292 becomes 01.01.2024; the cast
    // drops a time of day.
    const QDate today = QDate(1899, 12, 30).addDays(qint64(CurrentClock().Today()));
    if (name.compare(QLatin1String("Datum"), Qt::CaseInsensitive) == 0) return today.toString(QStringLiteral("dd.MM.yyyy"));
    if (name.compare(QLatin1String("Jahr"), Qt::CaseInsensitive) == 0) return today.toString(QStringLiteral("yyyy"));
    if (name.compare(QLatin1String("Monat"), Qt::CaseInsensitive) == 0) return today.toString(QStringLiteral("MM"));
    if (name.compare(QLatin1String("PName"), Qt::CaseInsensitive) == 0)
        return QVProg != nullptr ? QVProg->ProductName : QString();
    if (name.compare(QLatin1String("PVersion"), Qt::CaseInsensitive) == 0)
        return QVProg != nullptr ? QVProg->ProductVersion : QString();
    // Invalid tells the caller to leave the value it was given unchanged.
    return QVariant();
}

}  // namespace

TfrmTBPreviewFR::TfrmTBPreviewFR(TextModuleCatalogSource& source, QWidget* parent)
    : FixedLayoutPreview(parent), ui_(std::make_unique<Ui::TfrmTBPreviewFR>()), source_(source) {
    ui_->setupUi(this);
    WirePreview();
    report_.RegisterDataset(&rows_);
    report_.OnGetValue = [this](const QString& name, QVariant& value) { rptReport1GetValue(name, value); };
    // This signal also fires when code changes the list, so without the flag clearing and
    // refilling it would overwrite the library's filter.
    connect(ui_->cbBereich, &QComboBox::currentIndexChanged, this, [this](int) {
        if (filling_) return;
        const QString area = ui_->cbBereich->currentText();
        // Set before the build, because the layout's "ABereich" is read back from the library's
        // filter.
        source_.SetFilterFachbereich(area == kCatalogAll ? QString() : area);
        Build();
    });
    // Fires for a user's choice only, also when the same entry is picked again.
    connect(ui_->cbWertung, &QComboBox::activated, this, [this](int) {
        if (!filling_) Build();
    });
}

TfrmTBPreviewFR::~TfrmTBPreviewFR() = default;

void TfrmTBPreviewFR::ShowCatalogPreview() {
    setWindowTitle(QStringLiteral(" Textbausteinliste Druckvorschau"));
    LoadLayout(QStringLiteral(":/LAYOUTS/Textbausteinliste.kxr"));
    if (reports::TemplateBand* band = report_.FindBand(QStringLiteral("Textbausteine")))
        band->dataset = rows_.Name();
    filling_ = true;
    ui_->cbBereich->clear();
    ui_->cbBereich->addItem(kCatalogAll);
    ui_->cbBereich->addItems(source_.Fachbereiche());
    const int index = ui_->cbBereich->findText(source_.FilterFachbereich(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    ui_->cbBereich->setCurrentIndex(source_.FilterFachbereich().isEmpty() || index < 0 ? 0 : index);
    // Kept within 0 to 9: a filter of 12 selects entry 9, a negative one entry 0, which filters
    // nothing.
    ui_->cbWertung->setCurrentIndex(std::clamp(source_.FilterWertung(), 0, 9));
    filling_ = false;
    Build();
    Ui().ExecDialog(*this);
}

void TfrmTBPreviewFR::Build() {
    copy_.clear();
    const QString chosen = ui_->cbBereich->currentText();
    copyArea_ = chosen == kCatalogAll ? QString() : chosen;
    const int rating = ui_->cbWertung->currentIndex();
    for (const TextModuleCatalogEntry& m : source_.Modules()) {
        if (!copyArea_.isEmpty() && copyArea_ != m.Fachbereich) continue;
        if (rating >= 1 && rating != m.Wertung) continue;
        // A repeated code replaces the earlier entry but keeps its place: the codes A, B, A print
        // the second A, then B.
        auto same = std::find_if(copy_.begin(), copy_.end(),
                                 [&m](const TextModuleCatalogEntry& e) { return e.Kuerzel == m.Kuerzel; });
        if (same != copy_.end())
            *same = m;
        else
            copy_.push_back(m);
    }
    if (copy_.empty()) {
        ShowPages(false);
        return;
    }
    rows_.SetRecordCount(int(copy_.size()));
    report_.Prepare();
    ShowPages(true);
}

QString TfrmTBPreviewFR::CountText() const {
    return QString::number(copy_.size()) + QStringLiteral(" Textbausteine");
}

FixedLayoutPdf TfrmTBPreviewFR::PdfSettings() const {
    return {QStringLiteral("Textbausteine.pdf"), QStringLiteral("QVS Textbausteine")};
}

void TfrmTBPreviewFR::rptReport1GetValue(const QString& name, QVariant& value) {
    try {
        // "TB.Text" splits into "TB" and "Text"; the prefix must match in case, the field need
        // not. A name without a dot goes on to the common values.
        const qsizetype dot = name.indexOf(QLatin1Char('.'));
        if (dot > 0 && name.left(dot) == QLatin1String("TB")) {
            const QString field = name.mid(dot + 1);
            auto is = [&field](const char* f) { return field.compare(QLatin1String(f), Qt::CaseInsensitive) == 0; };
            if (is("DataFile")) {
                value = QFileInfo(source_.FileName()).fileName();
                return;
            }
            if (is("ABereich")) {
                value = source_.FilterFachbereich();
                return;
            }
            // The two values above need no row. Outside the copy an empty entry stands in, so its
            // fields print as blanks instead of reading past the end.
            const int row = rows_.RecNo();
            const bool inRange = row >= 0 && row < int(copy_.size());
            const TextModuleCatalogEntry m = inRange ? copy_[std::size_t(row)] : TextModuleCatalogEntry();
            if (is("KZ")) value = m.Kuerzel;
            else if (is("Text")) value = m.Text;
            else if (is("Bereich")) value = m.Fachbereich;
            else if (is("Wertung")) value = m.Wertung == 0 ? QString() : QString::number(m.Wertung);
            return;
        }
        const QVariant common = CatalogCommonValue(name);
        if (common.isValid()) value = common;
    } catch (...) {
        value = QString();
    }
}

}  // namespace kx
