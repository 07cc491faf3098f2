// The address labels as the label runs print them through the list
// dispatcher: the address blocks for the pupil and the guardians, the
// label positions on both sheets (down each column first), the frame, and
// the label-sheet dialog between the class choice and the labels.
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <cmath>

#include "core/domain/qvschule.h"
#include "reports/drawn/qv_etiketten.h"
#include "reports/list_forms/qr_adress_etiketten.h"
#include "reports/lists/class_chosen_fixture.h"
#include "reports/lists/class_data_lists.h"

namespace address_labels_test {

using kx::reports::PagePrimitive;
using kx::reports::PageStore;
using kxtest::Day;
using kxtest::PagePrimitives;
using kxtest::PageTexts;

// ---- the address blocks ---------------------------------------------------------------------

using Values = std::map<QString, QString>;

kx::TAddressValues Row(const Values& values) {
    return [values](const QString& column) {
        const auto it = values.find(column);
        return it == values.end() ? QString() : it->second;
    };
}

const Values kPupil{{"Vorname", "Tom"}, {"Name", "Muster"}, {"Strasse", "Schulweg 1"}, {"PLZ", "12345"},
                    {"Ort", "Dorf"}};

Values With(Values values, const Values& more) {
    for (const auto& [k, v] : more) values[k] = v;
    return values;
}

TEST(AddressBlocks, TheGuardiansBlockFollowsTheirNamesAndAddresses) {
    const Values own{{"EB1Strasse", "Am Hang 3"}, {"EB1Ort", "54321 Stadt"}};
    const struct {
        const char* what;
        Values values;
        const char* block;
    } cases[] = {
        {"one surname, Frau and Herr",
         With(own, {{"EB2Anrede", "Frau"}, {"EB2Vorname", "Anna"}, {"EB2Name", "Muster"}, {"EB1Anrede", "Herr"},
                    {"EB1Vorname", "Karl"}, {"EB1Name", "Muster"}}),
         "Frau und Herrn\r\nAnna und Karl Muster\rAm Hang 3\r\r54321 Stadt"},
        {"two surnames",
         With(own, {{"EB2Anrede", "Frau"}, {"EB2Vorname", "Anna"}, {"EB2Name", "Berg"}, {"EB1Anrede", "Herr"},
                    {"EB1Vorname", "Karl"}, {"EB1Name", "Muster"}}),
         "Frau und Herrn\r\nAnna Berg und Karl Muster\rAm Hang 3\r\r54321 Stadt"},
        {"no guardian's name", own, "An die Erziehungsberechtigten von\r\nTom Muster\rSchulweg 1\r\r12345 Dorf"},
        {"guardian 1 without own address and without salutation",
         {{"EB1Vorname", "Karl"}, {"EB1Name", "Muster"}},
         "Karl Muster\rSchulweg 1\r\r12345 Dorf"},
        {"guardian 1 alone, Herr",
         With(own, {{"EB1Anrede", "Herr"}, {"EB1Vorname", "Karl"}, {"EB1Name", "Muster"}}),
         "Herrn\r\nKarl Muster\rAm Hang 3\r\r54321 Stadt"},
        {"guardian 2 alone", With(own, {{"EB2Anrede", "Frau"}, {"EB2Vorname", "Anna"}, {"EB2Name", "Berg"}}),
         "Frau\r\nAnna Berg\rAm Hang 3\r\r54321 Stadt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kx::GuardiansAddressBlock(Row(With(kPupil, c.values))), QString::fromUtf8(c.block));
    }
}

TEST(AddressBlocks, ThePupilsBlockAndTheMemoLines) {
    const QString block = kx::PupilAddressBlock(Row(kPupil));
    EXPECT_EQ(block, "Tom Muster\rSchulweg 1\r\r12345 Dorf");
    EXPECT_EQ(kx::AddressBlockLines(block), (QStringList{"Tom Muster", "Schulweg 1", "", "12345 Dorf"}));
    EXPECT_EQ(kx::AddressBlockLines("Frau\r\nAnna\rA\nB"), (QStringList{"Frau", "Anna", "A", "B"}));
    EXPECT_EQ(kx::SalutationForAddress("Herr"), "Herrn");
    EXPECT_EQ(kx::SalutationForAddress("Frau"), "Frau");
    EXPECT_EQ(kx::SalutationForAddress("herr"), "herr");
}

// ---- the label runs -------------------------------------------------------------------------

// Where the address memos of a sheet stand: the labels fill a column from
// the top, then the next column.
struct Grid {
    int perColumn;
    double left, width;  // sheet's left margin, label width
    double top, height;  // sheet's top margin, label height
    double memoTop;      // the memo's place in its label
};

void ExpectDownFirst(const std::vector<PagePrimitive>& memos, const Grid& g) {
    for (size_t i = 0; i < memos.size(); ++i) {
        SCOPED_TRACE(i);
        const int column = static_cast<int>(i) / g.perColumn, row = static_cast<int>(i) % g.perColumn;
        EXPECT_NEAR(memos[i].x, g.left + column * g.width + 5, 0.01);
        EXPECT_NEAR(memos[i].y, g.top + row * g.height + g.memoTop, 0.01);
    }
}

class AddressLabels : public kxtest::ClassChosenFixture {
protected:
    void SetUp() override {
        ClassChosenFixture::SetUp();
        if (HasFatalFailure()) return;
        kx::UninstallLabelSheet();
        kx::InstallLabelSheet();
        kx::InstallClassDataLists();
    }
    void TearDown() override {
        kx::UninstallLabelSheet();
        ClassChosenFixture::TearDown();
    }

    // count pupils "P01".. in class 5a, with addresses and guardians.
    void Pupils(int count) {
        std::vector<kxtest::FixturePupil> pupils;
        for (int i = 1; i <= count; ++i) {
            const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
            pupils.push_back({"P" + n, "5a", Day(2020, 8, 1), 0, 5,
                              {{"Vorname", "V" + n}, {"Strasse", "Weg " + n}, {"PLZ", "12345"}, {"Ort", "Dorf"},
                               {"EB1Anrede", "Herr"}, {"EB1Vorname", "E" + n}, {"EB1Name", "P" + n}}});
        }
        School(pupils);
    }

    // The next label-sheet dialog: keeps what it showed, then sets the top
    // margin, the width and the frame when given and closes with OK, or
    // cancels.
    struct Shown {
        double top = 0, left = 0, width = 0, height = 0;
        bool frame = false, widthEnabled = true, heightEnabled = true;
        QString caption;
    };
    void AnswerSheet(bool ok, double top = -1, double width = -1, int frame = -1) {
        ui.AnswerDialog(
            [this, ok, top, width, frame](QDialog& d) {
                auto spin = [&d](const char* name) { return d.findChild<QDoubleSpinBox*>(QString::fromLatin1(name)); };
                shown.top = spin("eRandoben")->value();
                shown.left = spin("eRandLinks")->value();
                shown.width = spin("eWidth")->value();
                shown.height = spin("eHeight")->value();
                shown.widthEnabled = spin("eWidth")->isEnabled();
                shown.heightEnabled = spin("eHeight")->isEnabled();
                auto* rahmen = d.findChild<QCheckBox*>(QStringLiteral("cbRahmen"));
                shown.frame = rahmen->isChecked();
                shown.caption = d.windowTitle();
                if (top >= 0) spin("eRandoben")->setValue(top);
                if (width >= 0) spin("eWidth")->setValue(width);
                if (frame >= 0) rahmen->setChecked(frame == 1);
                return static_cast<int>(ok ? QDialog::Accepted : QDialog::Rejected);
            },
            QStringLiteral("TfrmQVEtiketten"));
    }

    // The labels of the caption for class 5a, the sheet dialog confirmed.
    PageStore Labels(const QString& caption, double top = -1, int frame = -1) {
        pages = {};
        AnswerClass(QStringLiteral("5a"));
        AnswerSheet(true, top, -1, frame);
        AnswerPreview();
        kx::RunPrintListByCaption(caption, 1);
        return pages;
    }

    Shown shown;
};

TEST_F(AddressLabels, Sheet1RunsDownThreeColumnsOfLabels33_9MmHigh) {
    Pupils(10);
    const PageStore store = Labels(QStringLiteral("Adressetiketten 1 (Schüler)"));
    EXPECT_EQ(chooserTitle, "Etiketten");
    ASSERT_EQ(store.PageCount(), 1);
    const auto memos = PagePrimitives(store, 1, QStringLiteral("QRAdresse"));
    ASSERT_EQ(memos.size(), 10u);
    // Eight labels fit a column: 13.3 mm + 8 × 33.9 mm is within 297 − 11.
    ExpectDownFirst(memos, {8, 8.1, 64.6, 13.3, 33.9, 5});
    EXPECT_EQ(memos[0].text, "V01 P01\nWeg 01\n\n12345 Dorf");
    EXPECT_EQ(memos[9].text, "V10 P10\nWeg 10\n\n12345 Dorf");
    // The pupil number at the top right of each label; no sender line.
    const auto numbers = PagePrimitives(store, 1, QStringLiteral("QRDBText1"));
    ASSERT_EQ(numbers.size(), 10u);
    EXPECT_TRUE(PagePrimitives(store, 1, QStringLiteral("QRDBText5")).empty());
}

TEST_F(AddressLabels, Sheet2RunsDownTwoColumnsWithTheSenderLine) {
    Pupils(8);
    kx::QVSchule().BriefAdresszeile = QStringLiteral("Grundschule Am Bach · Bachweg 2 · 12345 Dorf");
    const PageStore store = Labels(QStringLiteral("Adressetiketten 2 (Eltern)"));
    EXPECT_EQ(chooserTitle, "Etiketten 2");
    ASSERT_EQ(store.PageCount(), 1);
    const auto memos = PagePrimitives(store, 1, QStringLiteral("QRAdresse"));
    ASSERT_EQ(memos.size(), 8u);
    // Six labels of 42.3 mm fit a column below 21.6 mm.
    ExpectDownFirst(memos, {6, 8.0, 97.0, 21.6, 42.3, 8});
    // Addressed to the guardian, at the pupil's address.
    EXPECT_EQ(memos[0].text, "Herrn\nE01 P01\nWeg 01\n\n12345 Dorf");
    EXPECT_EQ(PageTexts(store, 1, QStringLiteral("QRDBText5")).value(0),
              "Grundschule Am Bach · Bachweg 2 · 12345 Dorf");
}

TEST_F(AddressLabels, TheDialogShowsTheSheetInMillimetresAndStoresCutTenths) {
    Pupils(2);
    // A top margin of 12.37 mm is stored as 123 tenths and the labels start
    // 12.3 mm from the top; the width changed in the dialog is not stored.
    pages = {};
    AnswerClass(QStringLiteral("5a"));
    AnswerSheet(true, 12.37, 80.0);
    AnswerPreview();
    kx::RunPrintListByCaption(QStringLiteral("Adressetiketten 1 (Schüler)"), 1);
    EXPECT_DOUBLE_EQ(shown.top, 13.3);
    EXPECT_DOUBLE_EQ(shown.left, 8.1);
    EXPECT_DOUBLE_EQ(shown.width, 64.6);
    EXPECT_DOUBLE_EQ(shown.height, 33.8);
    EXPECT_FALSE(shown.widthEnabled);
    EXPECT_FALSE(shown.heightEnabled);
    EXPECT_EQ(shown.caption, prog->ProductName);
    EXPECT_EQ(kx::QVEtiketten().RandOben, 123);
    EXPECT_EQ(kx::QVEtiketten().RandLinks, 81);
    EXPECT_EQ(kx::QVEtiketten().Breite, 646);
    const auto memos = PagePrimitives(pages, 1, QStringLiteral("QRAdresse"));
    ASSERT_EQ(memos.size(), 2u);
    EXPECT_NEAR(memos[0].y, 12.3 + 5, 0.01);

    // A later run of the other sheet shows that sheet's preset again.
    Labels(QStringLiteral("Adressetiketten 2 (Schüler)"));
    EXPECT_DOUBLE_EQ(shown.top, 21.6);
    EXPECT_DOUBLE_EQ(shown.left, 8.0);
    EXPECT_DOUBLE_EQ(shown.width, 97.0);
    EXPECT_DOUBLE_EQ(shown.height, 42.3);
}

TEST_F(AddressLabels, CancelInTheDialogPrintsNothingAndKeepsTheValues) {
    Pupils(2);
    kx::QVEtiketten().Rahmen = true;
    AnswerClass(QStringLiteral("5a"));
    AnswerSheet(false, 30.0, -1, 0);
    kx::RunPrintListByCaption(QStringLiteral("Adressetiketten 1 (Eltern)"), 0);
    EXPECT_EQ(previews, 0);
    EXPECT_TRUE(printers.Jobs().empty());
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::MessageBox).empty());
    // The sheet's preset stays; the frame keeps its value.
    EXPECT_EQ(kx::QVEtiketten().RandOben, 133);
    EXPECT_EQ(kx::QVEtiketten().RandLinks, 81);
    EXPECT_TRUE(kx::QVEtiketten().Rahmen);
}

TEST_F(AddressLabels, TheFrameFollowsTheCheckBoxAndStaysForLaterRuns) {
    Pupils(2);
    const QString caption = QStringLiteral("Adressetiketten 1 (Schüler)");
    const auto frameLines = [](const PageStore& store) {
        int n = 0;
        for (const PagePrimitive& p : PagePrimitives(store, 1, QStringLiteral("DetailBand1")))
            if (p.kind == kx::reports::PrimitiveKind::Line) ++n;
        return n;
    };
    EXPECT_EQ(frameLines(Labels(caption)), 0);
    EXPECT_FALSE(shown.frame);
    EXPECT_EQ(frameLines(Labels(caption, -1, 1)), 8);  // four sides of two labels
    EXPECT_TRUE(kx::QVEtiketten().Rahmen);
    // The next run comes up with the frame on and keeps it.
    EXPECT_EQ(frameLines(Labels(caption)), 8);
    EXPECT_TRUE(shown.frame);
}

}  // namespace address_labels_test
