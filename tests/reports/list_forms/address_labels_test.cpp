// The address labels as the label runs print them through the list
// dispatcher: the address blocks for the pupil and the guardians, the
// label positions on both sheets (down each column first), the frame, and
// the label-sheet dialog between the class choice and the labels.
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>
#include <cmath>
#include <map>
#include <set>

#include "core/domain/qvschule.h"
#include "platform/reports/printer_service.h"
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

// Where the address memos of a sheet stand: the labels fill a row of the
// sheet from the left, then the next row.
struct Grid {
    int columns;
    double left, width;  // sheet's left margin, label width
    double top, height;  // sheet's top margin, label height
    double memoTop;      // the memo's place in its label
};

void ExpectAcrossFirst(const std::vector<PagePrimitive>& memos, const Grid& g) {
    for (size_t i = 0; i < memos.size(); ++i) {
        SCOPED_TRACE(i);
        const int column = static_cast<int>(i) % g.columns, row = static_cast<int>(i) / g.columns;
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

TEST_F(AddressLabels, Sheet1FillsRowsOfThreeLabelsAtTheSheetsPitch) {
    Pupils(26);
    const PageStore store = Labels(QStringLiteral("Adressetiketten 1 (Schüler)"));
    EXPECT_EQ(chooserTitle, "Etiketten");
    // Eight rows of three labels of 33.8 mm below 13.3 mm: 24 on a sheet.
    ASSERT_EQ(store.PageCount(), 2);
    const auto memos = PagePrimitives(store, 1, QStringLiteral("QRAdresse"));
    ASSERT_EQ(memos.size(), 24u);
    ExpectAcrossFirst(memos, {3, 8.1, 64.6, 13.3, 33.8, 5});
    EXPECT_EQ(memos[0].text, "V01 P01\nWeg 01\n\n12345 Dorf");
    EXPECT_EQ(memos[1].text, "V02 P02\nWeg 02\n\n12345 Dorf");
    EXPECT_EQ(memos[3].text, "V04 P04\nWeg 04\n\n12345 Dorf");
    const auto rest = PagePrimitives(store, 2, QStringLiteral("QRAdresse"));
    ASSERT_EQ(rest.size(), 2u);
    ExpectAcrossFirst(rest, {3, 8.1, 64.6, 13.3, 33.8, 5});
    EXPECT_EQ(rest[1].text, "V26 P26\nWeg 26\n\n12345 Dorf");
    // The pupil number at the top right of each label; no sender line.
    const auto numbers = PagePrimitives(store, 1, QStringLiteral("QRDBText1"));
    ASSERT_EQ(numbers.size(), 24u);
    EXPECT_TRUE(PagePrimitives(store, 1, QStringLiteral("QRDBText5")).empty());
}

TEST_F(AddressLabels, Sheet2FillsRowsOfTwoLabelsWithTheSenderLine) {
    Pupils(8);
    kx::QVSchule().BriefAdresszeile = QStringLiteral("Grundschule Am Bach · Bachweg 2 · 12345 Dorf");
    const PageStore store = Labels(QStringLiteral("Adressetiketten 2 (Eltern)"));
    EXPECT_EQ(chooserTitle, "Etiketten 2");
    ASSERT_EQ(store.PageCount(), 1);
    const auto memos = PagePrimitives(store, 1, QStringLiteral("QRAdresse"));
    ASSERT_EQ(memos.size(), 8u);
    ExpectAcrossFirst(memos, {2, 8.0, 97.0, 21.6, 42.3, 8});
    // Addressed to the guardian, at the pupil's address.
    EXPECT_EQ(memos[0].text, "Herrn\nE01 P01\nWeg 01\n\n12345 Dorf");
    EXPECT_EQ(PageTexts(store, 1, QStringLiteral("QRDBText5")).value(0),
              "Grundschule Am Bach · Bachweg 2 · 12345 Dorf");
}

// A left margin typed into the dialog moves the whole sheet: the labels keep
// the sheet's width apart.
TEST_F(AddressLabels, AWiderLeftMarginKeepsTheLabelsTheSheetsWidthApart) {
    Pupils(4);
    pages = {};
    AnswerClass(QStringLiteral("5a"));
    ui.AnswerDialog(
        [](QDialog& d) {
            d.findChild<QDoubleSpinBox*>(QStringLiteral("eRandLinks"))->setValue(6.5);
            return static_cast<int>(QDialog::Accepted);
        },
        QStringLiteral("TfrmQVEtiketten"));
    AnswerPreview();
    kx::RunPrintListByCaption(QStringLiteral("Adressetiketten 1 (Schüler)"), 1);
    const auto memos = PagePrimitives(pages, 1, QStringLiteral("QRAdresse"));
    ASSERT_EQ(memos.size(), 4u);
    ExpectAcrossFirst(memos, {3, 6.5, 64.6, 13.3, 33.8, 5});
}

// The labels as a user prints them: from the preview through the system's
// print dialog into a PDF file, read back with pdftotext. The streets stand
// in three columns across the A4 page, row by row.
TEST_F(AddressLabels, ThePrintedPdfHasTheLabelsAcrossThePage) {
    Pupils(9);
    QTemporaryDir folder;
    const QString pdf = folder.filePath(QStringLiteral("Etiketten.pdf"));
    kx::reports::MemoryPrinterSettings settings;
    kx::reports::QtPrinterService system{&settings};
    kx::reports::ScopedPrinterService useSystem{system};
    pages = {};
    AnswerClass(QStringLiteral("5a"));
    AnswerSheet(true);
    ui.AnswerDialog(
        [this](QDialog& d) {
            ++previews;
            d.findChild<QToolButton*>(QStringLiteral("btPrint"))->click();
            return static_cast<int>(QDialog::Rejected);
        },
        QStringLiteral("TfrmQVQRPreview"));
    ui.AnswerDialog([&pdf](QDialog& dialog) {
        auto& print = dynamic_cast<QPrintDialog&>(dialog);
        print.printer()->setOutputFormat(QPrinter::PdfFormat);
        print.printer()->setOutputFileName(pdf);
        return static_cast<int>(QDialog::Accepted);
    });
    kx::RunPrintListByCaption(QStringLiteral("Adressetiketten 1 (Schüler)"), 1);
    EXPECT_EQ(previews, 1);
    ASSERT_TRUE(QFileInfo::exists(pdf));

    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    // <word xMin=".." yMin=".." xMax=".." yMax="..">01</word> after each "Weg".
    static const QRegularExpression word(
        QStringLiteral(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)"[^>]*>Weg</word>\s*<word[^>]*>([0-9]+)</word>)re"));
    std::map<int, std::pair<double, double>> streets;  // number: x, y in points
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        streets[m.captured(3).toInt()] = {m.captured(1).toDouble(), m.captured(2).toDouble()};
    }
    ASSERT_EQ(streets.size(), 9u) << html.left(2000).toStdString();
    constexpr double kMm = 72.0 / 25.4;
    std::set<int> columns;
    for (const auto& [n, place] : streets) {
        SCOPED_TRACE(n);
        const int column = (n - 1) % 3, row = (n - 1) / 3;
        columns.insert(static_cast<int>(place.first / (64.6 * kMm)));
        // The memo starts 5 mm into its label; its first line holds the name.
        EXPECT_NEAR(place.first, (8.1 + column * 64.6 + 5) * kMm, 2.0);
        EXPECT_NEAR(place.second - streets.at(1).second, row * 33.8 * kMm, 1.0);
    }
    EXPECT_EQ(columns.size(), 3u);
    // The third column reaches the right third of the page.
    EXPECT_GT(streets.at(3).first, 595.0 * 2 / 3);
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
