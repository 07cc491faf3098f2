// The statistics window's "Drucken" in the running program: the user picks a
// date, presses "Drucken", chooses a statistics list in the print chooser,
// and the list opens in the list preview counted on that date.
#include <QDateEdit>

#include "reports/previews/frm_qvqr_preview.h"
#include "reports/print_program_fixture.h"

namespace kxtest {
namespace statistics_print_test {

QStringList PreviewTexts(const kx::reports::PageStore& store, const QString& name) {
    QStringList out;
    for (int i = 0; i < store.PageCount(); ++i)
        for (const kx::reports::PagePrimitive& p : store.PageAt(i).Primitives())
            if (p.kind == kx::reports::PrimitiveKind::Text && p.objectName == name) out << p.text;
    return out;
}

using StatisticsWindowPrint = PrintProgramTest;

TEST_F(StatisticsWindowPrint, TheChosenStatisticsListOpensInThePreviewForTheWindowsDate) {
    const struct {
        const char* caption;
        QDate date;
        const char* control;
        QStringList texts;
    } cases[] = {
        {"Statistik A", QDate(2024, 9, 1), "lbTitle2", {"Schülerzahlen am 01.09.2024 (Vorschau)"}},
        {"Statistik A", QDate(2024, 7, 1), "QRExprSumme", {"4"}},
        {"Statistik A", QDate(2024, 7, 1), "QRDBText2", {"5a", "5b", "6a"}},
        {"Klassenübersicht", QDate(2024, 7, 1), "QRDBText2", {"5a", "5b", "6a"}},
        // The date line names the day the counts were taken on.
        {"Klassenübersicht", QDate(2024, 7, 1), "QRLabel1", {"Schülerzahlen am 01.07.2024"}},
        {"Vornamen", QDate(2024, 7, 1), "QRDBText1", {"4x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + " / " + c.control);
        kx::reports::PageStore seen;
        ui.AnswerDialog(
            [&c](QDialog& d) {
                d.findChild<QDateEdit*>(QStringLiteral("dtStichtag"))->setDate(c.date);
                Button(d, "btPrint").click();
                return static_cast<int>(kx::mrOk);
            },
            QStringLiteral("TfrmStatistik"));
        ui.AnswerDialog(PickAndPrint(QString::fromUtf8(c.caption)), QStringLiteral("TDBPrintFRM"));
        ui.AnswerDialog(
            [&seen](QDialog& d) {
                auto* preview = dynamic_cast<kx::TfrmQVQRPreview*>(&d);
                if (preview != nullptr && preview->Pages() != nullptr) seen = *preview->Pages();
                return static_cast<int>(QDialog::Rejected);
            },
            QStringLiteral("TfrmQVQRPreview"));
        EXPECT_TRUE(Run("btStatistik"));
        EXPECT_EQ(PreviewTexts(seen, QString::fromLatin1(c.control)), c.texts);
    }
}

}  // namespace statistics_print_test
}  // namespace kxtest
