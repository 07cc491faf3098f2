// The card forms over rows of the test's own: the barcodes of the pupil
// numbers as a barcode reader reads them from the rendered page, the photo
// list that leaves out pupils without photo, the photo place's frame on
// cards without photo, what an ID card says, and the cards running down
// the first column before the next.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDate>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <memory>

#include "core/domain/qvschule.h"
#include "platform/reports/banded_dataset.h"
#include "platform/reports/page_renderer.h"
#include "reports/list_forms/qr_karten.h"
#include "reports/list_forms/qr_klassenlisten.h"
#include "reports/test_photo.h"

namespace kx {
namespace card_forms_test {

using namespace reports;

// Gathers copies of the primitives drawn under one object name, in page order and then in the
// order they stand on the page. Pages count from 1, so page 1 is PageAt(0); the default 0 takes
// all pages. A name that drew nothing gives an empty vector, which the tests use to prove that
// something was left out.
std::vector<PagePrimitive> Of(const PageStore& store, const QString& name, int page = 0) {
    std::vector<PagePrimitive> out;
    for (int i = 0; i < store.PageCount(); ++i) {
        if (page != 0 && i + 1 != page) continue;
        for (const PagePrimitive& p : store.PageAt(i).Primitives())
            if (p.objectName == name) out.push_back(p);
    }
    return out;
}

// Narrows Of() to text primitives over all pages, so an image, rectangle or barcode of the same
// name adds nothing. A comparison with a one-element list therefore checks the text and also that
// it was printed exactly once in the whole report.
QStringList Printed(const PageStore& store, const QString& name) {
    QStringList out;
    for (const PagePrimitive& p : Of(store, name))
        if (p.kind == PrimitiveKind::Text) out << p.text;
    return out;
}

QByteArray Jpeg(const QColor& colour) { return kxtest::TestPhotoJpeg(colour); }

// Rows are added by position, so this order and the order of the values in Pupil() must stay the
// same. Moving a column here alone would put, say, the class under the date of birth.
const QStringList kColumns{"ID", "Name", "Vorname", "Klasse", "Geburtsdatum", "Bild"};

// Builds one row in the order of kColumns. First name and date of birth are fixed, and the tests
// expect them literally as "Lena" and "01.02.2013". An empty photo becomes a null QVariant rather
// than an empty byte array, so the row looks like a database record whose photo column is NULL.
QVariantList Pupil(qint64 id, const QString& name, const QString& klasse = QStringLiteral("5a"),
                   const QByteArray& photo = {}) {
    return {id,
            name,
            QStringLiteral("Lena"),
            klasse,
            QDate(2013, 2, 1),
            photo.isEmpty() ? QVariant() : QVariant(photo)};
}

// The barcodes a reader finds on the rendered first page, sorted.
QStringList ReadBarcodes(const PageStore& store) {
    // The folder and the picture in it are removed when this object goes out of scope, so the
    // reader has to finish before the function returns.
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("page.png"));
    // A failure here or in the reader comes back as a marker string in angle brackets. It can't
    // equal an expected number, so the caller's comparison fails and its message shows which step
    // went wrong.
    if (!RenderPageImage(store.PageAt(0), 300).save(png)) return {QStringLiteral("<not saved>")};
    QProcess zbar;
    // With --raw the reader prints the bare content without the barcode type in front, one code
    // per line; -q drops its statistics. The split below relies on that form.
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--raw"), png});
    // This is also false when the program could not be started, so a machine without zbarimg ends
    // up here as well as a run longer than 60 seconds.
    if (!zbar.waitForFinished(60000)) return {QStringLiteral("<zbarimg failed>")};
    QStringList codes = QString::fromUtf8(zbar.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& code : codes) code = code.trimmed();
    // The reader's order of finding codes need not be the order of the cards. Sorting as text
    // makes the result comparable: "000042" comes before "1234567" because '0' sorts before '1'.
    codes.sort();
    return codes;
}

// Gives each test its own school record, created before the test and freed after it, because the
// forms take the school's name, address and telephone from there and not from the rows. The tests
// repeat these values literally, for example "Grundschule Am Bach\nBachweg 3\n12345 Musterstadt",
// so a change here has to be carried into them.
class CardForms : public ::testing::Test {
protected:
    void SetUp() override {
        CreateQVSchule();
        QVSchule().Schulname1 = QStringLiteral("Grundschule Am Bach");
        QVSchule().Strasse = QStringLiteral("Bachweg 3");
        QVSchule().PLZ = QStringLiteral("12345");
        QVSchule().Ort = QStringLiteral("Musterstadt");
        QVSchule().Telefon = QStringLiteral("0511 4711");
    }
    void TearDown() override { FreeQVSchule(); }
};

// Checks the numbers twice: as the text handed to the barcode primitive, and as read back from the
// rendered picture. The second catches bars that are too narrow or cut off although their text is
// right. 42 is filled up with zeros to 000042, while the seven digits of 1234567 pass unshortened.
TEST_F(CardForms, ThePupilNumbersAreCodedWithAtLeastSixDigitsAndReadBack) {
    const struct {
        const char* form;
        std::function<std::unique_ptr<TListForm>()> make;
    } cases[] = {
        {"Kontrollzettel", [] { return std::make_unique<TfrmQRKontrollzettel>(nullptr); }},
        {"Ausweise C", [] { return std::make_unique<TfrmQRAusweise2>(nullptr); }},
    };
    for (const auto& c : cases) {
        // The assertions are shared by all forms of the table, so the trace names the form in a
        // failure message. A failing ASSERT leaves the whole test, and the forms after it are then
        // not run.
        SCOPED_TRACE(c.form);
        MemoryBandDataSet rows(kColumns);
        rows.AddRow(Pupil(42, QStringLiteral("Albers")));
        rows.AddRow(Pupil(1234567, QStringLiteral("Berg")));
        // Declared after the rows so that it is destroyed before them: the report is given only
        // their address.
        std::unique_ptr<TListForm> form = c.make();
        form->QR.SetDataSet(&rows);
        form->QR.Prepare();
        // ReadBarcodes() renders the first page only, so both cards have to stand on it for the
        // comparison below to mean anything.
        ASSERT_EQ(form->QR.Pages().PageCount(), 1);
        QStringList coded;
        for (const PagePrimitive& p : Of(form->QR.Pages(), "BC"))
            if (p.kind == PrimitiveKind::Barcode) coded << p.text;
        EXPECT_EQ(coded, (QStringList{"000042", "1234567"}));
        EXPECT_EQ(ReadBarcodes(form->QR.Pages()), (QStringList{"000042", "1234567"}));
    }
}

// Ten pupils go in and seven cards must come out, with no gap where a pupil was left out: the
// names, the photos and a further text of the card are counted separately, so a card printed
// without its photo would show up.
TEST_F(CardForms, ThePhotoListPrintsACardOnlyForPupilsWithAPhoto) {
    MemoryBandDataSet rows(kColumns);
    QStringList expected;
    // i % 3 is 2 for i = 2, 5 and 8, which leaves 0, 1, 3, 4, 6, 7 and 9: seven photos. The pupils
    // without one lie between the others, so skipping is tested in the middle of the run and not
    // just at its end.
    for (int i = 0; i < 10; ++i) {
        const QString name = QStringLiteral("Kind%1").arg(i);
        // Pupils 2, 5 and 8 have no photo.
        const bool photo = i % 3 != 2;
        rows.AddRow(Pupil(i + 1, name, QStringLiteral("5a"), photo ? Jpeg(Qt::blue) : QByteArray()));
        if (photo) expected << name + QStringLiteral(", Lena");
    }
    TfrmQRFotoliste form(nullptr);
    form.QR.SetDataSet(&rows);
    form.QR.Prepare();
    const PageStore& pages = form.QR.Pages();
    EXPECT_EQ(Printed(pages, "QRDBText3"), expected);
    EXPECT_EQ(Of(pages, "dbFoto").size(), 7u);
    EXPECT_EQ(Printed(pages, "QRDBText4").size(), 7);
    EXPECT_EQ(Printed(pages, "QRLabel1"), QStringList{"QVS Kladdix - Schülerfotos"});
    // Five cards of 46.3 mm fill a column of 257 mm; the sixth starts the
    // next column at the top.
    const auto photos = Of(pages, "dbFoto");
    // The lines below index up to photos[5], so a wrong count has to stop the test here.
    ASSERT_EQ(photos.size(), 7u);
    // Index 4 is the fifth card and index 5 the sixth. Five cards take 5 x 46.3 = 231.5 mm; a
    // sixth below them would need 277.8 mm, more than the 257 mm there are.
    EXPECT_EQ(photos[4].x, photos[0].x);
    EXPECT_GT(photos[5].x, photos[0].x);
    EXPECT_EQ(photos[5].y, photos[0].y);
}

// One pupil without and one with a photo run through each form, and exactly one placeholder and
// one picture are expected. A form that drew the frame behind the photo too, or an empty picture
// on the first card, would fail the counts.
TEST_F(CardForms, CardsWithoutPhotoShowThePlaceholderAndCardsWithPhotoThePhoto) {
    const struct {
        const char* form;
        std::function<std::unique_ptr<TListForm>()> make;
    } cases[] = {
        {"Ausweise A", [] { return std::make_unique<TfrmQRAusweiseA>(nullptr); }},
        {"Ausweise B", [] { return std::make_unique<TfrmQRAusweiseB>(nullptr); }},
        {"Ausweise C", [] { return std::make_unique<TfrmQRAusweise2>(nullptr); }},
        {"Namensschilder B", [] { return std::make_unique<TfrmQRNamensschilderB>(nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        MemoryBandDataSet rows(kColumns);
        rows.AddRow(Pupil(1, QStringLiteral("Albers")));
        rows.AddRow(Pupil(2, QStringLiteral("Berg"), QStringLiteral("5a"), Jpeg(Qt::red)));
        std::unique_ptr<TListForm> form = c.make();
        form->QR.SetDataSet(&rows);
        form->QR.Prepare();
        const PageStore& pages = form->QR.Pages();
        EXPECT_EQ(Printed(pages, "lbF"), QStringList{"( F o t o )"});
        const auto frames = Of(pages, "shFoto");
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].kind, PrimitiveKind::Rectangle);
        const auto photos = Of(pages, "dbFoto");
        ASSERT_EQ(photos.size(), 1u);
        EXPECT_EQ(photos[0].kind, PrimitiveKind::Image);
        // The forms may place the second card below the first or beside it. The sum of x and y
        // grows in both cases, so one comparison serves all of them.
        EXPECT_GT(photos[0].y + photos[0].x, frames[0].y + frames[0].x) << "the photo is the second card's";
    }
}

TEST_F(CardForms, AnIdCardNamesThePupilTheSchoolTheNumberAndTheValidity) {
    MemoryBandDataSet rows(kColumns);
    rows.AddRow(Pupil(42, QStringLiteral("Albers")));
    TfrmQRAusweiseB b(nullptr);
    // The validity has to be set before Prepare(), which lays out the pages with the text known at
    // that time.
    b.SetValidity(QStringLiteral("31.07.2025"));
    b.QR.SetDataSet(&rows);
    b.QR.Prepare();
    const PageStore& pages = b.QR.Pages();
    EXPECT_EQ(Printed(pages, "QRLabel1"), QStringList{"Schülerausweis"});
    EXPECT_EQ(Printed(pages, "QRSchule"), QStringList{"Grundschule Am Bach\nBachweg 3\n12345 Musterstadt"});
    EXPECT_EQ(Printed(pages, "QRDBText5"), QStringList{"Lena"});
    EXPECT_EQ(Printed(pages, "QRDBText6"), QStringList{"Albers"});
    EXPECT_EQ(Printed(pages, "QRDBText4"), QStringList{"Geburtsdatum:  01.02.2013"});
    // The printed number is not filled up with zeros, unlike the barcode, which codes the same 42
    // as 000042.
    EXPECT_EQ(Printed(pages, "QRDBText1"), QStringList{"S  42"});
    EXPECT_EQ(Printed(pages, "lbDatum"), QStringList{"31.07.2025"});

    // Runs over the same rows as the form before, so Prepare() has to begin at the first row again
    // even though the earlier report has already read to the end.
    TfrmQRAusweise2 c(nullptr);
    c.SetValidity(QStringLiteral("31.07.2025"));
    c.QR.SetDataSet(&rows);
    c.QR.Prepare();
    EXPECT_EQ(Printed(c.QR.Pages(), "QRDBText3"), QStringList{"Lena Albers"});
    EXPECT_EQ(Printed(c.QR.Pages(), "QRLabel5"), QStringList{"Tel.  0511 4711"});
    EXPECT_EQ(Printed(c.QR.Pages(), "QRLabel6"), QStringList{"Grundschule Am Bach"});
    EXPECT_EQ(Printed(c.QR.Pages(), "lbDatum"), QStringList{"31.07.2025"});
    // The fold line divides the card into the back and the front half.
    const auto fold = Of(c.QR.Pages(), "QRShapeFalz");
    ASSERT_EQ(fold.size(), 1u);
    const auto back = Of(c.QR.Pages(), "QRLabel5");
    const auto front = Of(c.QR.Pages(), "QRDBText3");
    // x is the left edge of a text, so this compares where the texts start and not whether they
    // reach over the fold.
    EXPECT_LT(back[0].x, fold[0].x);
    EXPECT_GT(front[0].x, fold[0].x);
}

TEST_F(CardForms, IdCardsAAndCPrintTheCalendarSymbolBesideTheValidityDateAndBNone) {
    MemoryBandDataSet rows(kColumns);
    rows.AddRow(Pupil(42, QStringLiteral("Albers")));
    const QImage symbol = ValiditySymbol();
    ASSERT_FALSE(symbol.isNull());
    // Both points lie in column 24 of the symbol, at rows 14 and 30; a picture filled with a
    // single colour would have the same pixel at both.
    EXPECT_NE(symbol.pixel(24, 14), symbol.pixel(24, 30)) << "a picture, not a plain dot";
    const struct {
        const char* form;
        // The factory returns TCardForm here, not TListForm as in the other tables, because the
        // loop sets the validity through the base class.
        std::function<std::unique_ptr<TCardForm>()> make;
        bool symbol;
    } cases[] = {
        {"A", [] { return std::make_unique<TfrmQRAusweiseA>(nullptr); }, true},
        {"B", [] { return std::make_unique<TfrmQRAusweiseB>(nullptr); }, false},
        {"C", [] { return std::make_unique<TfrmQRAusweise2>(nullptr); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        std::unique_ptr<TCardForm> form = c.make();
        form->SetValidity(QStringLiteral("Schuljahr 2026/27"));
        form->QR.SetDataSet(&rows);
        form->QR.Prepare();
        const PageStore& pages = form->QR.Pages();
        const auto date = Of(pages, "lbDatum");
        ASSERT_EQ(date.size(), 1u);
        EXPECT_EQ(date[0].text, QStringLiteral("Schuljahr 2026/27")) << "the validity text prints unchanged";
        const auto printed = Of(pages, "imSymbol");
        // For form B the absence is the whole check; the position checks below would index an
        // empty vector.
        if (!c.symbol) {
            EXPECT_TRUE(printed.empty());
            continue;
        }
        ASSERT_EQ(printed.size(), 1u);
        EXPECT_EQ(printed[0].kind, PrimitiveKind::Image);
        // QImage compares size and pixels, so the symbol has to reach the page unscaled and
        // unconverted in content.
        EXPECT_EQ(printed[0].image, symbol);
        // Left of the date, on its line, under "gültig bis".
        EXPECT_LT(printed[0].x + printed[0].width, date[0].x + 1e-6);
        // Compares the middle of the symbol with a point 2.25 mm below the top of the date text
        // and allows 1 mm either way, so small shifts in the layout don't break the test. y grows
        // downwards, which is why "under" in the next check means greater.
        EXPECT_NEAR(printed[0].y + printed[0].height / 2, date[0].y + 2.25, 1.0);
        EXPECT_GT(printed[0].y, Of(pages, "QRLabel3")[0].y);
    }
}

// School, first name and surname are three separate texts on this form. Their order on the card is
// checked through strictly growing y, not through exact positions.
TEST_F(CardForms, NameTagsCPrintTheSchoolsAddressInRedAboveTheName) {
    MemoryBandDataSet rows(kColumns);
    rows.AddRow(Pupil(1, QStringLiteral("Albers")));
    TfrmQRNamensschilderC form(nullptr);
    form.QR.SetDataSet(&rows);
    form.QR.Prepare();
    const auto address = Of(form.QR.Pages(), "QRSchule");
    ASSERT_EQ(address.size(), 1u);
    EXPECT_EQ(address[0].font.color, QColor(Qt::red));
    EXPECT_TRUE(address[0].text.startsWith("Grundschule Am Bach\n"));
    const auto first = Of(form.QR.Pages(), "QRDBText5");
    const auto name = Of(form.QR.Pages(), "QRDBText6");
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(name.size(), 1u);
    EXPECT_EQ(first[0].text, "Lena");
    EXPECT_EQ(name[0].text, "Albers");
    EXPECT_LT(address[0].y, first[0].y);
    EXPECT_LT(first[0].y, name[0].y);
}

TEST_F(CardForms, NameTagsRunDownTheFirstColumnBeforeTheSecond) {
    MemoryBandDataSet rows(kColumns);
    // The number is padded to two digits, Kind00 to Kind19, so the names have equal length.
    for (int i = 0; i < 20; ++i) rows.AddRow(Pupil(i + 1, QStringLiteral("Kind%1").arg(i, 2, 10, QLatin1Char('0'))));
    TfrmQRNamenschilder form(nullptr);
    form.QR.SetDataSet(&rows);
    form.QR.Prepare();
    // Only page 1 is asked for, so the count of 20 also proves that the tags after the 14th went
    // into the next column and not onto a second page. 14 tags take 252 mm; a 15th below them
    // would need 270 mm.
    const auto tags = Of(form.QR.Pages(), "QRDBText3", 1);
    ASSERT_EQ(tags.size(), 20u);
    EXPECT_EQ(tags[0].text, "Lena Kind00");
    // 257 mm of page height hold 14 tags of 18 mm: the 15th starts the right column.
    for (std::size_t i = 1; i < 14; ++i) EXPECT_EQ(tags[i].x, tags[0].x) << i;
    EXPECT_GT(tags[14].x, tags[0].x);
    EXPECT_EQ(tags[14].y, tags[0].y);
    EXPECT_EQ(Printed(form.QR.Pages(), "QRDBText4").value(0), "5a");
}

// A camera-sized photo: red on the left half, blue on the right.
QByteArray LargePhoto() {
    QImage photo(1600, 1200, QImage::Format_RGB32);
    photo.fill(Qt::red);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = photo.width() / 2; x < photo.width(); ++x) photo.setPixel(x, y, qRgb(0, 0, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer writes straight into bytes, which is returned once save() has encoded the
    // picture.
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "JPG", 90);
    return bytes;
}

// The pixels a box of that many millimetres takes at the printed
// resolution.
int Dots(double mm) { return static_cast<int>(std::ceil(mm * kPrintedPictureDpi / 25.4)); }

// Keeps large photos from swelling the prepared pages: the image held by the primitive is
// measured, not the one in the row. The box size is taken from the primitive itself, so the test
// needs no table of box sizes per form.
TEST_F(CardForms, EveryPhotoFormHoldsEachPhotoAtTheSizeItPrintsNotAtTheCamerasSize) {
    const QByteArray large = LargePhoto();
    const QByteArray small = Jpeg(Qt::blue);  // 40 x 52 pixels, as the record editor stores it
    const struct {
        const char* form;
        std::function<std::unique_ptr<TListForm>()> make;
    } cases[] = {
        {"Ausweise A", [] { return std::make_unique<TfrmQRAusweiseA>(nullptr); }},
        {"Ausweise B", [] { return std::make_unique<TfrmQRAusweiseB>(nullptr); }},
        {"Ausweise C", [] { return std::make_unique<TfrmQRAusweise2>(nullptr); }},
        {"Namensschilder B", [] { return std::make_unique<TfrmQRNamensschilderB>(nullptr); }},
        {"Schülerfotos", [] { return std::make_unique<TfrmQRFotoliste>(nullptr); }},
        {"Klassenliste F", [] { return std::make_unique<TfrmQRKlassenlisteFoto>(nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        MemoryBandDataSet rows(kColumns);
        rows.AddRow(Pupil(1, QStringLiteral("Albers"), QStringLiteral("5a"), large));
        // The small photo stands between two large ones, so a size carried over from the row
        // before would be noticed in either direction.
        rows.AddRow(Pupil(2, QStringLiteral("Berg"), QStringLiteral("5a"), small));
        rows.AddRow(Pupil(3, QStringLiteral("Claus"), QStringLiteral("5a"), large));
        std::unique_ptr<TListForm> form = c.make();
        form->QR.SetDataSet(&rows);
        form->QR.Prepare();
        const auto photos = Of(form->QR.Pages(), "dbFoto");
        ASSERT_EQ(photos.size(), 3u);
        for (size_t i = 0; i < photos.size(); ++i) {
            const PagePrimitive& p = photos[i];
            ASSERT_EQ(p.kind, PrimitiveKind::Image);
            const QImage& image = p.image;
            if (i == 1) {
                // A photo smaller than its box keeps its size.
                EXPECT_EQ(image.size(), QSize(40, 52));
                continue;
            }
            // Stretched into the box as it prints: the box's pixels at the
            // printed resolution, not the camera's 1600 x 1200.
            EXPECT_EQ(image.size(), QSize(Dots(p.width), Dots(p.height)));
            // Still the photo: red on the left, blue on the right.
            const QColor left = image.pixelColor(2, image.height() / 2);
            // The samples are taken a few pixels inside the edges, and the limits of 200 and 60
            // leave room for the colour shifts of JPEG and scaling. Swapped, mirrored or blank
            // pictures still fail.
            const QColor right = image.pixelColor(image.width() - 3, image.height() / 2);
            EXPECT_GT(left.red(), 200);
            EXPECT_LT(left.blue(), 60);
            EXPECT_GT(right.blue(), 200);
            EXPECT_LT(right.red(), 60);
        }
    }
}

// An image control bound to the BLOB column (DataField) reads each row's
// picture at its printed size as well, and a BLOB that is no picture
// prints nothing.
TEST_F(CardForms, ABoundImageControlReadsEachRowsPictureAtItsPrintedSize) {
    // Needs no form and no school data: a bare report with one detail band shows that the
    // picture's size is handled by the image control itself.
    MemoryBandDataSet rows({"Bild"});
    rows.AddRow({LargePhoto()});
    // These bytes can't be decoded as a picture. The row stays in the report, but its control must
    // leave no primitive, which is why one picture is expected from two rows.
    rows.AddRow({QByteArray("kein Bild")});
    TBandedReport qr;
    qr.SetDataSet(&rows);
    auto& detail = qr.AddBand(BandType::rbDetail, QStringLiteral("DetailBand1"), 30);
    // The box is 25 mm wide and 20 mm high. The 4:3 photo doesn't fit that shape: with its
    // proportions kept it would be 18.75 mm high, so the expected Dots(25) by Dots(20) shows that
    // it is stretched to fill the box.
    detail.Add<TBandImage>(QStringLiteral("imBild"), 0, 0, 25, 20).DataField = QStringLiteral("Bild");
    qr.Prepare();
    const auto pictures = Of(qr.Pages(), "imBild");
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].image.size(), QSize(Dots(25), Dots(20)));
}

}  // namespace card_forms_test
}  // namespace kx
