// The handlers the banded list forms share, seen in the pages of small
// test-built forms: school name labels, group titles, the name column and
// its variants, the school-year subtitle, counts, photos with placeholder
// or skipped.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "core/domain/qvschule.h"
#include "platform/dataset/db_variant.h"
#include "platform/reports/banded_report.h"
#include "platform/reports/page_dump.h"
#include "records/school_db/dm_data.h"
#include "reports/list_forms/list_form_handlers.h"

namespace kx {
namespace list_form_handlers_test {

using namespace reports;

// The printed texts of the controls of that name, in page order.
QStringList Printed(const PageStore& store, const QString& name) {
    // Texts of several pages run into one list. A control that prints an empty text still adds an
    // entry "", while one that does not print at all adds none; the tests below tell the two
    // apart.
    QStringList out;
    for (int i = 0; i < store.PageCount(); ++i)
        for (const PagePrimitive& p : store.PageAt(i).Primitives())
            if (p.kind == PrimitiveKind::Text && p.objectName == name) out << p.text;
    return out;
}

QByteArray Jpeg() {
    QImage photo(20, 26, QImage::Format_RGB32);
    photo.fill(Qt::blue);
    QByteArray bytes;
    // The buffer writes straight into bytes, and it has to be open for writing before the image
    // can be saved to it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "JPG");
    return bytes;
}

// Gives each test a fresh school record, so fields that one test sets do not reach the next, and
// restores the global reference date that a test may move.
class ListFormHandlers : public ::testing::Test {
protected:
    void SetUp() override {
        // The record has to exist before QVSchule() is used, here and in the handlers under test.
        CreateQVSchule();
        QVSchule().Schulname1 = QStringLiteral("Grundschule Am Bach");
        QVSchule().Schulname2 = QStringLiteral("Musterstadt");
        savedReference = ReferenceDate;
    }
    void TearDown() override {
        ReferenceDate = savedReference;
        FreeQVSchule();
    }
    double savedReference = 0;
};

TEST_F(ListFormHandlers, TheSchoolNumberLabelPrintsTheNumberOrNothing) {
    TBandedReport qr;
    auto& header = qr.AddBand(BandType::rbPageHeader, QStringLiteral("PageHeaderBand1"), 18.8);
    for (const char* name : {"lbSchulname1", "lbSchulname2", "lbSchulnummer"}) {
        auto& label = header.Add<TBandLabel>(QLatin1String(name), 100, 0, 80, 5);
        label.Caption = QStringLiteral("Vorlage");  // never printed
        label.Alignment = BandAlignment::taRightJustify;
    }
    // The labels are added first, because this call receives nothing but the report and finds them
    // there by name.
    UseSchoolNameLabels(qr);
    struct Case {
        const char* number;
        const char* printed;
    } cases[] = {{"123456", "Schulnummer: 123456"}, {"", ""}};
    for (const Case& c : cases) {
        // The number changes after the handlers were attached, and the same report is prepared
        // again. The label therefore has to read the school record at print time, and each Prepare
        // has to start with empty pages, or the second round would find two texts.
        QVSchule().Schulnummer = QString::fromLatin1(c.number);
        qr.Prepare();
        // Without a number the label prints one empty text, not the prefix "Schulnummer: "
        // standing alone.
        EXPECT_EQ(Printed(qr.Pages(), QStringLiteral("lbSchulnummer")), QStringList{QString::fromUtf8(c.printed)}) << c.number;
        EXPECT_EQ(Printed(qr.Pages(), QStringLiteral("lbSchulname1")), QStringList{QStringLiteral("Grundschule Am Bach")});
        EXPECT_EQ(Printed(qr.Pages(), QStringLiteral("lbSchulname2")), QStringList{QStringLiteral("Musterstadt")});
    }
}

TEST_F(ListFormHandlers, TheSchoolMemosHoldTheirLines) {
    QVSchule().Strasse = QStringLiteral("Bachweg 3");
    QVSchule().PLZ = QStringLiteral("12345");
    QVSchule().Ort = QStringLiteral("Musterstadt");
    QVSchule().Schulname3 = QString();
    // The empty third name keeps its line by default, so the memo has a fixed height of three
    // lines; passing true drops it.
    EXPECT_EQ(SchoolNameLines(), (QStringList{"Grundschule Am Bach", "Musterstadt", ""}));
    EXPECT_EQ(SchoolNameLines(true), (QStringList{"Grundschule Am Bach", "Musterstadt"}));
    QVSchule().Schulname2.clear();
    // Empty name lines are left out here: with the second and third names empty, the first name is
    // followed directly by the street, then by postcode and town joined with a space.
    EXPECT_EQ(SchoolAddressLines(), (QStringList{"Grundschule Am Bach", "Bachweg 3", "12345 Musterstadt"}));
}

TEST_F(ListFormHandlers, GroupTitlesNameColumnsAndSubtitlePrintAsTheFormsNeedThem) {
    MemoryBandDataSet rows({"ID", "Name", "Vorname", "Geschlecht", "Klasse"});
    rows.AddRow({42, "Albers", "Kim", "W", "5a"});
    // The row with neither first name nor sex covers the empty cases of the handlers below.
    rows.AddRow({7, "Berg", "", "", "5a"});
    rows.AddRow({8, "Claus", "Ole", "M", "5b"});
    TBandedReport qr;
    qr.SetDataSet(&rows);
    auto& detail = qr.AddBand(BandType::rbDetail, QStringLiteral("DetailBand1"), 5);
    const std::pair<const char*, NameStyle> styles[] = {{"QRDBText3", NameStyle::NameVorname},
                                                        {"QRDBTextS", NameStyle::WithPupilNumber},
                                                        {"QRDBTextLMA", NameStyle::WithShortNumber},
                                                        {"QRDBTextVorname", NameStyle::VornameName}};
    for (const auto& [name, style] : styles) {
        auto& text = detail.Add<TBandDBText>(QLatin1String(name), 0, 0, 60, 5);
        // The four columns are bound to the same field. What sets them apart is the style, whose
        // handler adds the first name and the ID from the current row.
        text.DataField = QStringLiteral("Name");
        UseNameColumn(text, style);
    }
    auto& group = detail.Add<TBandDBText>(QStringLiteral("QRDBTextGruppe"), 100, 0, 40, 5);
    group.DataField = QStringLiteral("Geschlecht");
    // The handler gets the field's text by reference and overwrites it; what it leaves in value is
    // what gets printed.
    group.OnPrint = [](TBandControl&, QString& value) { value = SexGroupTitle(value); };
    auto& klasse = detail.Add<TBandDBText>(QStringLiteral("QRDBTextKlasse"), 140, 0, 40, 5);
    klasse.DataField = QStringLiteral("Klasse");
    klasse.OnPrint = [](TBandControl&, QString& value) { value = ClassGroupTitle(value); };
    auto& title = detail.Add<TBandLabel>(QStringLiteral("lbTitle2"), 0, 0, 40, 5);
    title.Caption = QStringLiteral("vom Routinen gesetzt");
    title.OnPrint = [](TBandControl&, QString& value) { value = SchoolYearSubtitle(); };
    // Set before Prepare, because the subtitle is worked out by the OnPrint handler while the
    // pages are built.
    ReferenceDate = kxplatform::EncodeDate(2024, 8, 1);
    qr.Prepare();

    // With an empty first name the separator stays: "Berg, " ends in a blank, and the
    // first-name-first style below gives " Berg" with a leading one.
    EXPECT_EQ(Printed(qr.Pages(), "QRDBText3"), (QStringList{"Albers, Kim", "Berg, ", "Claus, Ole"}));
    EXPECT_EQ(Printed(qr.Pages(), "QRDBTextS"),
              (QStringList{"Albers, Kim      (S 42)", "Berg,       (S 7)", "Claus, Ole      (S 8)"}));
    EXPECT_EQ(Printed(qr.Pages(), "QRDBTextLMA"), (QStringList{"Albers, Kim  S42", "Berg,   S7", "Claus, Ole  S8"}));
    EXPECT_EQ(Printed(qr.Pages(), "QRDBTextVorname"), (QStringList{"Kim Albers", " Berg", "Ole Claus"}));
    // An empty sex falls into the girls' group: "M" gives "Jungen", while "W" and "" both give
    // "Mädchen".
    EXPECT_EQ(Printed(qr.Pages(), "QRDBTextGruppe"), (QStringList{"Mädchen", "Mädchen", "Jungen"}));
    EXPECT_EQ(Printed(qr.Pages(), "QRDBTextKlasse"), (QStringList{"Klasse 5a", "Klasse 5a", "Klasse 5b"}));
    // The label sits in the detail band, so it prints once per row, three times here.
    EXPECT_EQ(Printed(qr.Pages(), "lbTitle2"), QStringList(3, QStringLiteral("Schuljahr 2024/2025")));
    // The school year changes on 1 August: that day in 2024 already belongs to 2024/2025, and 31
    // July 2025 still does.
    ReferenceDate = kxplatform::EncodeDate(2025, 7, 31);
    EXPECT_EQ(SchoolYearSubtitle(), QStringLiteral("Schuljahr 2024/2025"));
}

TEST_F(ListFormHandlers, CountsShowZeroAsAnEmptyCellOrADash) {
    EXPECT_EQ(CountOrEmpty(0), QString());
    EXPECT_EQ(CountOrEmpty(12), QStringLiteral("12"));
    EXPECT_EQ(ZeroAsDash(QStringLiteral("0")), QStringLiteral("-"));
    // The whole value is compared, so the zero inside "10" stays.
    EXPECT_EQ(ZeroAsDash(QStringLiteral("10")), QStringLiteral("10"));
}

// A card per pupil with the photo place: the photo, or the frame and
// "( F o t o )" where it goes.
struct PhotoCards {
    // Builds and prints four cards: a real picture first and last, between them an empty BLOB and
    // bytes that are no picture. With skipWithout the two middle pupils are left out instead of
    // getting the placeholder.
    explicit PhotoCards(bool skipWithout) {
        rows.AddRow({"Albers", Jpeg()});
        rows.AddRow({"Berg", QByteArray()});
        rows.AddRow({"Claus", QByteArray("kein Bild")});
        rows.AddRow({"Dorn", Jpeg()});
        qr.SetDataSet(&rows);
        qr.Page().columns = 2;
        auto& card = qr.AddBand(BandType::rbDetail, QStringLiteral("DetailBand1"), 54);
        auto& photo = card.Add<TBandImage>(QStringLiteral("dbFoto"), 2, 2, 20, 26);
        // The frame has the same position and size as the photo, so one can stand in for the other
        // without moving anything on the card.
        auto& frame = card.Add<TBandShape>(QStringLiteral("shFoto"), 2, 2, 20, 26);
        // The label has no width of its own and is centred at x = 12, the middle of the photo
        // place: 2 + 20 / 2.
        auto& label = card.Add<TBandLabel>(QStringLiteral("lbF"), 12, 14, 0, 0);
        label.Caption = QStringLiteral("( F o t o )");
        label.Font.sizePt = 6;
        label.Alignment = BandAlignment::taCenter;
        card.Add<TBandDBText>(QStringLiteral("QRDBText3"), 25, 2, 40, 5).DataField = QStringLiteral("Name");
        // Frame and label are passed together as the placeholder, so they appear or stay away as
        // one. This is set up before Prepare, since the choice is made for each row as it prints.
        UsePupilPhoto(card, photo, {&frame, &label}, skipWithout);
        qr.Prepare();
    }
    // Declared before qr, which holds a pointer to it: the rows are then destroyed after the
    // report that reads them.
    MemoryBandDataSet rows{{"Name", "Bild"}};
    TBandedReport qr;
};

TEST_F(ListFormHandlers, APupilWithoutPhotoGetsThePlaceholder) {
    PhotoCards cards(false);
    const QString dump = DumpStore(cards.qr.Pages());
    EXPECT_EQ(Printed(cards.qr.Pages(), "QRDBText3"), (QStringList{"Albers", "Berg", "Claus", "Dorn"}));
    // Two pictures and two frames make up the four cards, so no card has both or neither.
    EXPECT_EQ(dump.count(QStringLiteral("image dbFoto")), 2) << dump.toStdString();
    EXPECT_EQ(dump.count(QStringLiteral("rect shFoto")), 2);
    // Berg has no photo and Claus's BLOB is no picture: both get the frame.
    EXPECT_EQ(Printed(cards.qr.Pages(), "lbF"), (QStringList{"( F o t o )", "( F o t o )"}));
}

TEST_F(ListFormHandlers, ThePhotoListLeavesOutPupilsWithoutPhoto) {
    PhotoCards cards(true);
    // The whole card goes, name included, rather than just the picture.
    EXPECT_EQ(Printed(cards.qr.Pages(), "QRDBText3"), (QStringList{"Albers", "Dorn"}));
    EXPECT_TRUE(Printed(cards.qr.Pages(), "lbF").isEmpty());
}

}  // namespace list_form_handlers_test
}  // namespace kx
