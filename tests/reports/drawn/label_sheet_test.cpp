// The label-sheet geometry and its dialog: the defaults each program run
// starts from, the millimetres the dialog shows, and what OK and Cancel
// store.
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include "reports/drawn/frm_qv_etiketten.h"
#include "reports/drawn/qv_etiketten.h"
#include "support_app/scripted_ui_services.h"

namespace label_sheet_test {

TEST(LabelSheet, EveryRunStartsFromTheDefaults) {
    kx::UninstallLabelSheet();
    EXPECT_THROW(kx::QVEtiketten(), std::logic_error);
    kx::InstallLabelSheet();
    kx::QVEtiketten().RandOben = 133;
    kx::QVEtiketten().Rahmen = true;
    kx::InstallLabelSheet();  // a second install keeps the instance
    EXPECT_EQ(kx::QVEtiketten().RandOben, 133);
    kx::UninstallLabelSheet();
    kx::InstallLabelSheet();
    const kx::TQVEtiketten& sheet = kx::QVEtiketten();
    EXPECT_EQ(sheet.RandOben, 210);
    EXPECT_EQ(sheet.RandLinks, 100);
    EXPECT_EQ(sheet.Breite, 960);
    EXPECT_EQ(sheet.Hoehe, 423);
    EXPECT_FALSE(sheet.Rahmen);
    kx::UninstallLabelSheet();
}

TEST(LabelSheet, MillimetresAreCutToWholeTenths) {
    const struct {
        double mm;
        double tenths;
    } cases[] = {{12.37, 123}, {13.3, 133}, {8.1, 81}, {0.7, 7}, {12.39, 123}, {0, 0}, {-1.25, -12}, {216.0, 2160}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mm);
        EXPECT_EQ(kx::TfrmQVEtiketten::CutToTenths(c.mm), c.tenths);
    }
}

class LabelSheetDialog : public ::testing::Test {
protected:
    void SetUp() override { previous = kx::SetUiServices(&ui); }
    void TearDown() override {
        kx::SetUiServices(previous);
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
        EXPECT_EQ(ui.PendingAnswers(), 0u);
    }
    // Answers the dialog: sets the spin edits and the frame, OK or Cancel.
    void Answer(bool ok, double top, double left, double width, double height, bool frame) {
        ui.AnswerDialog(
            [=](QDialog& d) {
                d.findChild<QDoubleSpinBox*>(QStringLiteral("eRandoben"))->setValue(top);
                d.findChild<QDoubleSpinBox*>(QStringLiteral("eRandLinks"))->setValue(left);
                d.findChild<QDoubleSpinBox*>(QStringLiteral("eWidth"))->setValue(width);
                d.findChild<QDoubleSpinBox*>(QStringLiteral("eHeight"))->setValue(height);
                d.findChild<QCheckBox*>(QStringLiteral("cbRahmen"))->setChecked(frame);
                return static_cast<int>(ok ? QDialog::Accepted : QDialog::Rejected);
            },
            QStringLiteral("TfrmQVEtiketten"));
    }
    kx::ScriptedUiServices ui;
    kx::UiServices* previous = nullptr;
};

TEST_F(LabelSheetDialog, OkStoresTheFrameAndTheMarginsButNeverTheSize) {
    kx::TQVEtiketten sheet;
    Answer(true, 12.37, 7.95, 80, 50, true);
    kx::TfrmQVEtiketten dialog;
    EXPECT_TRUE(dialog.Execute(sheet));
    EXPECT_EQ(sheet.RandOben, 123);
    EXPECT_EQ(sheet.RandLinks, 79);
    EXPECT_EQ(sheet.Breite, 960);
    EXPECT_EQ(sheet.Hoehe, 423);
    EXPECT_TRUE(sheet.Rahmen);
}

// The margins keep the labels on the A4 sheet: the top one leaves room for
// one row above the forms' bottom margin of 11 mm, the left one for as many
// labels side by side as the sheet's width takes.
TEST(LabelSheet, MarginsThatPutTheLabelsOffTheSheetAreNamed) {
    const struct {
        double top, left, width, height;
        const char* problem;  // "" none, "oben", "links", "beide"
    } cases[] = {
        {13.3, 8.1, 64.6, 33.8, ""},       // address labels 1: three across
        {21.6, 8.0, 97.0, 42.3, ""},       // address labels 2: two across
        {0, 0, 64.6, 33.8, ""},
        {252.2, 16.2, 64.6, 33.8, ""},     // the last margins that keep a row and three columns
        {252.3, 0, 64.6, 33.8, "oben"},
        {300, 8.1, 64.6, 33.8, "oben"},    // three blank pages before
        {-20, 8.1, 64.6, 33.8, "oben"},    // the first row lost
        {13.3, 16.3, 64.6, 33.8, "links"}, // the third column off the sheet
        {13.3, -1, 97.0, 42.3, "links"},
        {-5, 500, 97.0, 42.3, "beide"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.top << " " << c.left << " " << c.width);
        const QString problem = kx::TfrmQVEtiketten::CheckMargins(c.top, c.left, c.width, c.height);
        const QString kind = QString::fromUtf8(c.problem);
        EXPECT_EQ(problem.isEmpty(), kind.isEmpty()) << problem.toStdString();
        EXPECT_EQ(problem.contains(QStringLiteral("Der obere Rand muss zwischen 0 und")),
                  kind == u"oben" || kind == u"beide");
        EXPECT_EQ(problem.contains(QStringLiteral("Der linke Rand muss zwischen 0 und")),
                  kind == u"links" || kind == u"beide");
    }
    EXPECT_TRUE(kx::TfrmQVEtiketten::CheckMargins(300, 8.1, 64.6, 33.8)
                    .startsWith(QStringLiteral("Der obere Rand muss zwischen 0 und 252,2 mm liegen.")));
}

// A margin off the sheet is named in a message and the dialog comes again
// with what was typed; nothing is stored until the margins fit.
TEST_F(LabelSheetDialog, AMarginOffTheSheetAsksAgain) {
    kx::TQVEtiketten sheet;
    sheet.Breite = 646;
    sheet.Hoehe = 338;
    Answer(true, 300, 8.1, 0, 0, true);
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Der obere Rand muss zwischen 0 und 252,2 mm liegen."));
    double shownAgain = 0;
    ui.AnswerDialog(
        [&shownAgain](QDialog& d) {
            auto* top = d.findChild<QDoubleSpinBox*>(QStringLiteral("eRandoben"));
            shownAgain = top->value();
            top->setValue(13.3);
            return static_cast<int>(QDialog::Accepted);
        },
        QStringLiteral("TfrmQVEtiketten"));
    kx::TfrmQVEtiketten dialog;
    EXPECT_TRUE(dialog.Execute(sheet));
    EXPECT_EQ(shownAgain, 300);
    EXPECT_EQ(sheet.RandOben, 133);
    EXPECT_EQ(sheet.RandLinks, 81);

    // Cancelled after the message: nothing stored.
    kx::TQVEtiketten other;
    Answer(true, -20, 8.1, 0, 0, true);
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Der obere Rand"));
    Answer(false, -20, 8.1, 0, 0, true);
    kx::TfrmQVEtiketten again;
    EXPECT_FALSE(again.Execute(other));
    EXPECT_EQ(other.RandOben, 210);
}

TEST_F(LabelSheetDialog, CancelChangesNothing) {
    kx::TQVEtiketten sheet;
    sheet.RandOben = 216;
    Answer(false, 5, 5, 5, 5, true);
    kx::TfrmQVEtiketten dialog;
    EXPECT_FALSE(dialog.Execute(sheet));
    EXPECT_EQ(sheet.RandOben, 216);
    EXPECT_EQ(sheet.RandLinks, 100);
    EXPECT_FALSE(sheet.Rahmen);
}

TEST_F(LabelSheetDialog, TheFormHasItsControlsAndTexts) {
    kx::TfrmQVEtiketten dialog;
    const auto* top = dialog.findChild<QDoubleSpinBox*>(QStringLiteral("eRandoben"));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->singleStep(), 0.1);
    EXPECT_TRUE(top->alignment() & Qt::AlignRight);
    EXPECT_TRUE(top->isEnabled());
    EXPECT_FALSE(dialog.findChild<QDoubleSpinBox*>(QStringLiteral("eWidth"))->isEnabled());
    EXPECT_FALSE(dialog.findChild<QDoubleSpinBox*>(QStringLiteral("eHeight"))->isEnabled());
    EXPECT_EQ(dialog.findChild<QCheckBox*>(QStringLiteral("cbRahmen"))->text(), " Rahmen");
    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("btOK"));
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("btAbbrechen"))->text(), "Abbrechen");
}

}  // namespace label_sheet_test
