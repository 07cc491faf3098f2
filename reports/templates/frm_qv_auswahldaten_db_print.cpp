/*
 * Prints a list of settings from a query the caller has opened, leaving out one category. Prepare
 * loads the layout, binds its master band to a filtering row source, counts the rows that will
 * appear and runs the report; ShowQueryPreview adds the modal display. During the run the report
 * asks rptReport1GetValue for names, which are answered from the current row or from program and
 * date values. The row source and the counting loop use the same category test, so the count shown
 * agrees with the printed rows.
 */
#include "reports/templates/frm_qv_auswahldaten_db_print.h"

#include <QDate>
#include <QFileInfo>

#include "core/program/qvprog.h"
#include "engine/components/query_component.h"
#include "platform/dataset/db_dataset.h"
#include "platform/system/clock.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/user_interface.h"
#include "ui_frm_qv_auswahldaten_db_print.h"

namespace kx {
namespace {

// A missing column and a null field both give an empty text, so callers needn't tell them apart.
// Field bytes are Windows-1252 and are decoded here.
QString AuswahlColumnText(const kxplatform::TDataSet& row, const char* column) {
    const kxplatform::TField* field = row.FindField(column);
    if (field == nullptr || field->IsNull()) return QString();
    return Cp1252ToQString(field->AsString());
}

bool AuswahlIsFileCategory(const kxplatform::TDataSet& row) {
    // Blanks around the word and its case don't matter: " Datei " is recognized as well.
    return AuswahlColumnText(row, "Kategorie").trimmed().toUpper() == QLatin1String("DATEI");
}

QString AuswahlValueOfRow(const kxplatform::TDataSet& row) {
    const kxplatform::TField* type = row.FindField("Typ");
    // A missing or null type becomes -1 and so reaches the default branch, like the unlisted type
    // 5: the row then shows its description.
    const int typ = type != nullptr && !type->IsNull() ? type->AsInteger() : -1;
    switch (typ) {
    case 0:
        return AuswahlColumnText(row, "VS");
    case 1:
        return AuswahlColumnText(row, "VI");
    case 2: {
        const kxplatform::TField* vb = row.FindField("VB");
        return vb != nullptr && !vb->IsNull() && vb->AsBoolean() ? QStringLiteral("X") : QString();
    }
    case 3:
        return AuswahlColumnText(row, "VF");
    case 4: {
        const kxplatform::TField* vdt = row.FindField("VDT");
        // Day 0 is the start of the date count, 30 December 1899, and stands for an unset date;
        // without this test it would be printed as a real one.
        if (vdt == nullptr || vdt->IsNull() || vdt->AsDateTime() == 0) return QString();
        return AuswahlColumnText(row, "VDT");
    }
    case 6:
        return AuswahlColumnText(row, "VTXT");
    default:
        return AuswahlColumnText(row, "Bezeichnung");
    }
}

QVariant AuswahlCommonValue(const QString& name) {
    // The clock gives days since 30 December 1899. A value of 45000 is 15 March 2023, which yields
    // "15.03.2023" for Datum, "2023" for Jahr and "03" for Monat.
    const QDate today = QDate(1899, 12, 30).addDays(qint64(CurrentClock().Today()));
    auto is = [&name](const char* n) { return name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0; };
    if (is("Datum")) return today.toString(QStringLiteral("dd.MM.yyyy"));
    if (is("Jahr")) return today.toString(QStringLiteral("yyyy"));
    if (is("Monat")) return today.toString(QStringLiteral("MM"));
    const QString product = QVProg != nullptr ? QVProg->ProductName : QString();
    if (is("PName")) return product;
    if (is("PVersion")) return QVProg != nullptr ? QVProg->ProductVersion : QString();
    // The backslashes are turned round because QFileInfo splits only at forward slashes outside
    // Windows. The replacement is made on a copy, since QString::replace changes its object and
    // would alter the program's database name.
    if (is("Datenbank") || is("Datei"))
        return QVProg != nullptr ? QFileInfo(QString(QVProg->DatabaseName).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName()
                                 : QString();
    if (is("Titel")) return QStringLiteral("Einstellungen ") + product;
    // An unknown name prints as nothing and raises no error.
    return QString();
}

}  // namespace

// The query's rows without the category "DATEI".
class TfrmQVAuswahldatenDBPrint::SettingsRows : public reports::DbTemplateDataset {
public:
    using DbTemplateDataset::DbTemplateDataset;
    void First() override {
        DbTemplateDataset::First();
        SkipFileRows();
    }
    void Next() override {
        DbTemplateDataset::Next();
        SkipFileRows();
    }

private:
    // Moves on to the next printable row or to the end, however many excluded rows follow one
    // another. The base Next is called by name, since the override would call this method again.
    // Both moves need the skip: First because the list may begin with excluded rows.
    void SkipFileRows() {
        while (!Eof() && AuswahlIsFileCategory(*Source())) DbTemplateDataset::Next();
    }
};

TfrmQVAuswahldatenDBPrint::TfrmQVAuswahldatenDBPrint(QWidget* parent)
    : FixedLayoutPreview(parent),
      ui_(std::make_unique<Ui::TfrmQVAuswahldatenDBPrint>()),
      rows_(std::make_unique<SettingsRows>(QStringLiteral("rptDBDataset1"))) {
    ui_->setupUi(this);
    WirePreview();
    report_.RegisterDataset(rows_.get());
    report_.OnGetValue = [this](const QString& name, QVariant& value) { rptReport1GetValue(name, value); };
}

// Defined here because the header only declares SettingsRows and the Ui class, and unique_ptr
// needs the complete types to delete them.
TfrmQVAuswahldatenDBPrint::~TfrmQVAuswahldatenDBPrint() = default;

void TfrmQVAuswahldatenDBPrint::Prepare(kxdb::TKXDBQuery& query) {
    setWindowTitle(QStringLiteral(" Druckvorschau"));
    LoadLayout(QStringLiteral(":/LAYOUTS/Einstellungen.kxr"));
    rows_->SetSource(&query);
    // The layout must be loaded before its band can be found. The rows' own name is used for band
    // and views, so the binding holds if that name is changed in the constructor.
    if (reports::TemplateBand* band = report_.FindBand(QStringLiteral("Einstellungen"))) {
        band->dataset = rows_->Name();
        reports::TemplateReport::RebindViews(*band, rows_->Name());
    }
    recordCount_ = 0;
    // Counting walks the query itself, not the filtering source, and so applies the test by hand:
    // 12 rows with 2 excluded give 10. The query is then put back on its first row. A closed query
    // counts as 0.
    if (query.Active()) {
        for (query.First(); !query.Eof(); query.Next())
            if (!AuswahlIsFileCategory(query)) ++recordCount_;
        query.First();
    }
    // Lasts until Prepare returns, so the cursor is normal again before ShowQueryPreview opens the
    // dialog.
    HourglassCursor hourglass;
    try {
        report_.Prepare();
    } catch (...) {
        // Closes the wait window before the error is passed on, so it doesn't remain above the
        // caller's message.
        if (QVProg != nullptr) QVProg->HideWaitInfo();
        throw;
    }
    if (QVProg != nullptr) QVProg->HideWaitInfo();
}

void TfrmQVAuswahldatenDBPrint::ShowQueryPreview(kxdb::TKXDBQuery& query) {
    Prepare(query);
    ShowPages(true);
    Ui().ExecDialog(*this);
}

void TfrmQVAuswahldatenDBPrint::rptReport1GetValue(const QString& name, QVariant& value) {
    try {
        const qsizetype dot = name.indexOf(QLatin1Char('.'));
        // "Einstellungen.Name" has its dot at index 13 and is read from the row; the prefix must
        // match in case, the field name need not. A name without this prefix, such as "Datum",
        // goes to the common values.
        if (dot > 0 && name.left(dot) == QLatin1String("Einstellungen")) {
            const QString field = name.mid(dot + 1);
            const kxplatform::TDataSet* row = rows_->Source();
            // Set first, so that a closed query or an unknown field leaves an empty text in the
            // report.
            value = QString();
            if (row == nullptr || !row->Active()) return;
            if (field.compare(QLatin1String("Kategorie"), Qt::CaseInsensitive) == 0)
                value = AuswahlColumnText(*row, "Kategorie");
            else if (field.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0)
                value = AuswahlColumnText(*row, "Name");
            else if (field.compare(QLatin1String("Bezeichnung"), Qt::CaseInsensitive) == 0)
                value = AuswahlValueOfRow(*row);
            return;
        }
        value = AuswahlCommonValue(name);
    } catch (...) {
        // A field that can't be read prints as empty and doesn't break off the whole list.
        value = QString();
    }
}

QString TfrmQVAuswahldatenDBPrint::CountText() const {
    return QString::number(recordCount_) + QStringLiteral(" Einträge");
}

FixedLayoutPdf TfrmQVAuswahldatenDBPrint::PdfSettings() const {
    return {QStringLiteral("Einstellungen.pdf"), QVProg != nullptr ? QVProg->ProductName : QString()};
}

}  // namespace kx
