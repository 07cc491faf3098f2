// The symbol and picture dialogs, run from the editor control: what is
// chosen is inserted at the caret and written with the document; pictures
// are checked before they are decoded, and a refused file adds nothing.
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontComboBox>
#include <QImage>
#include <QImageWriter>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <gtest/gtest.h>

#include "platform/wordproc/kxtext_format.h"
#include "platform/wordproc/wp_dialog_picture.h"
#include "platform/wordproc/wp_editor.h"
#include "platform/wordproc/wp_formats.h"
#include "platform/wordproc/wp_layout.h"
#include "support_app/scripted_ui_services.h"

namespace kx {
// Named, so that the helpers do not meet those of other tests in a batched build.
namespace wp_insert_dialogs_test {

// Looks a widget up by its object name and its type together. If nothing matches, the EXPECT
// records a failure but the test runs on with nullptr, and callers here use the result directly,
// so a renamed widget shows first as this message and then as a crash.
template <typename T>
T* Child(QDialog& dialog, const char* name) {
    T* w = dialog.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// The answer lambdas need one return type. Returning int from both helpers lets a lambda with two
// return statements, such as the one that looks for the section sign, compile without a declared
// type.
int Accepted() { return static_cast<int>(QDialog::Accepted); }
int Rejected() { return static_cast<int>(QDialog::Rejected); }

// Members are destroyed in reverse order, so the scope ends before the scripted services it refers
// to, and the editor goes before the document it was given. The constructor body runs after all
// four exist, which means SetDocument already works with the scripted services in place.
struct Fixture {
    Fixture() {
        doc.AddParagraph(WPPAR_P)->AppendText(QStringLiteral("AB"), 0);
        editor.SetDocument(&doc);
        QTextCursor c(editor.document());
        c.setPosition(1);  // between A and B
        editor.setTextCursor(c);
    }
    // Checks both directions: nothing was asked that the script did not foresee, and no scripted
    // answer was left over. The second half proves that an expected message or second dialog
    // really came up.
    void ExpectNoFailures() {
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(ui.PendingAnswers(), 0u);
    }
    TWPDocument doc;
    TWPEditor editor;
    ScriptedUiServices ui;
    ScopedUiServices scope{ui};
};

// ---- symbol -------------------------------------------------------------------------

// The cell of the table that shows the character, or nullptr.
QTableWidgetItem* SymbolCell(QDialog& d, char32_t code) {
    // The code point is read from the item's user data and not from its text. Cells without an
    // item give nullptr and are passed over, as the last row of a block need not be full.
    auto* table = Child<QTableWidget>(d, "tblSymbols");
    for (int r = 0; r < table->rowCount(); ++r)
        for (int c = 0; c < table->columnCount(); ++c)
            if (QTableWidgetItem* item = table->item(r, c); item && item->data(Qt::UserRole).toUInt() == code)
                return item;
    return nullptr;
}

TEST(WPSymbolDialog, TheChosenCharacterIsInsertedAtTheCaretInTheChosenFont) {
    Fixture f;
    // Kept outside the lambda because the dialog is gone when the saved document is compared with
    // the font that was shown.
    QString family;
    f.ui.AnswerDialog([&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Symbol"));
        family = Child<QFontComboBox>(d, "cbFont")->currentFont().family();
        auto* table = Child<QTableWidget>(d, "tblSymbols");
        EXPECT_GT(table->rowCount(), 0);
        QTableWidgetItem* item = SymbolCell(d, U'\u00A7');
        if (!item) {
            ADD_FAILURE() << "no section sign in " << family.toStdString();
            return Rejected();
        }
        // Only the current item is set; the character reaches the text when the dialog is
        // accepted.
        table->setCurrentItem(item);
        return Accepted();
    });
    ASSERT_TRUE(f.editor.ExecuteSymbolDialog());
    f.ExpectNoFailures();
    EXPECT_EQ(f.editor.toPlainText(), QStringLiteral("A\u00A7B"));
    TWPDocument back;
    ASSERT_TRUE(KxTextLoad(back, f.editor.SaveToData()));
    EXPECT_EQ(back.BodyText(), QStringLiteral("A\u00A7B"));
    // Index 1 is the inserted sign, between A at 0 and B at 2. Its font is resolved from the
    // character set of the reloaded document, so the check covers the font as it was written and
    // not just as the editor shows it.
    const TWPChar& sign = back.body[0]->chars[1];
    EXPECT_EQ(WPResolveCharStyle(back, back.body[0].get(), sign.charSet).font, family);
}

TEST(WPSymbolDialog, EveryBlockShowsOnlyCharactersAndNothingChosenIsRefused) {
    Fixture f;
    // The answers are used in this order: the first accepts without a choice, the message reports
    // that, and the dialog then asks again and is rejected. Without the last answer the repeated
    // dialog would have none.
    f.ui.AnswerDialog([](QDialog& d) {
            auto* blocks = Child<QComboBox>(d, "cbBlock");
            auto* table = Child<QTableWidget>(d, "tblSymbols");
            for (int b = 0; b < blocks->count(); ++b) {
                blocks->setCurrentIndex(b);
                for (int r = 0; r < table->rowCount(); ++r)
                    for (int c = 0; c < table->columnCount(); ++c)
                        if (QTableWidgetItem* item = table->item(r, c)) {
                            EXPECT_TRUE(QChar::isPrint(item->data(Qt::UserRole).toUInt())) << item->toolTip().toStdString();
                        }
            }
            // Clears the choice that the table may hold after the last block was shown, so that
            // accepting really happens with nothing chosen.
            table->setCurrentItem(nullptr);
            return Accepted();
        })
        .AnswerMessage(mrOk, QStringLiteral("Bitte wählen Sie ein Zeichen aus."))
        .AnswerDialog([](QDialog&) { return Rejected(); });
    EXPECT_FALSE(f.editor.ExecuteSymbolDialog());
    f.ExpectNoFailures();
    EXPECT_EQ(f.editor.toPlainText(), QStringLiteral("AB"));
}

TEST(WPSymbolDialog, AProtectedEditorRefusesASymbolOutsideAField) {
    Fixture f;
    f.editor.SetProtected(true);
    // Only a message is scripted. If the editor opened the dialog before checking the protection,
    // that would count as a failure.
    f.ui.AnswerMessage(mrOk, QStringLiteral("An dieser Stelle kann nichts eingefügt werden."));
    EXPECT_FALSE(f.editor.ExecuteSymbolDialog());
    f.ExpectNoFailures();
    EXPECT_EQ(f.editor.toPlainText(), QStringLiteral("AB"));
}

// ---- picture ------------------------------------------------------------------------

// A picture file of the size given, at 96 dpi.
QString WritePicture(const QTemporaryDir& dir, const QString& name, const char* format, int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(20, 120, 200));
    // 96 dots per inch are 96 / 0.0254 = 3779.5 dots per metre, rounded to 3780. The natural sizes
    // expected in the tests, 15 twips for each pixel, depend on this value.
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path, format)) << name.toStdString();
    return path;
}

QString WriteBytes(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    // The file object is destroyed on return, which flushes and closes the file, so callers can
    // open the path at once.
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// Returns the first picture anchored in a top-level paragraph of the body; child paragraphs such
// as table cells are not searched. The pointer refers into the document and holds only while its
// objects are left as they are.
const TWPTextObject* ImageOf(const TWPDocument& doc) {
    for (const auto& p : doc.body)
        for (const TWPTextObject& o : p->objects)
            if (o.type == WPOBJ_Image) return &o;
    return nullptr;
}

TEST(WPPictureDialog, APictureIsInsertedInTheTextWithItsSizeInCentimetresAndKeptInTheFile) {
    QTemporaryDir dir;
    const QString path = WritePicture(dir, QStringLiteral("logo.png"), "PNG", 200, 100);
    Fixture f;
    f.ui.AnswerDialog([](QDialog& d) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral("Bild einfügen"));
            // The click asks for a file while this lambda is still running, so the scripted
            // open-file answer is used up here and the size fields are filled before the next line
            // reads them.
            d.findChild<QPushButton*>(QStringLiteral("btBrowse"))->click();
            // 200 x 100 pixels at 96 dpi.
            EXPECT_EQ(Child<QLineEdit>(d, "edWidth")->text(), QStringLiteral("5,29"));
            EXPECT_EQ(Child<QLineEdit>(d, "edHeight")->text(), QStringLiteral("2,65"));
            auto* width = Child<QLineEdit>(d, "edWidth");
            width->clear();
            // Key clicks make a QLineEdit emit textEdited, which setText does not do. The width is
            // entered as a user would, and the height must follow: 4 cm x 100 / 200 = 2 cm.
            QTest::keyClicks(width, QStringLiteral("4"));
            EXPECT_EQ(Child<QLineEdit>(d, "edHeight")->text(), QStringLiteral("2,00"));  // proportions kept
            return Accepted();
        })
        .AnswerOpenFile(path);
    ASSERT_TRUE(f.editor.ExecutePictureDialog());
    f.ExpectNoFailures();
    // Brings the editor's content into f.doc before the test looks at the model.
    f.editor.ApplyToModel();
    const TWPTextObject* o = ImageOf(f.doc);
    ASSERT_NE(o, nullptr);
    // Sizes in the model are twips, about 567 to the centimetre: 4 cm give 2268 and 2 cm give
    // 1134. A wrap of 0 marks a picture that stands in the text; the page placement test expects
    // another value.
    EXPECT_EQ(o->width, 2268);
    EXPECT_EQ(o->height, 1134);
    EXPECT_EQ(o->wrap, 0);
    ASSERT_EQ(f.doc.body[0]->chars.size(), 3u);
    EXPECT_GE(f.doc.body[0]->chars[1].object, 0);  // between A and B
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    TWPDocument back;
    ASSERT_TRUE(KxTextLoad(back, f.editor.SaveToData()));
    const TWPTextObject* kept = ImageOf(back);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->payload.pictureType, QByteArray("PNG"));
    // The file as it was (the format's Base64 may add up to two zero bytes).
    EXPECT_TRUE(kept->payload.picture.startsWith(bytes));
    EXPECT_LE(kept->payload.picture.size() - bytes.size(), 2);
    EXPECT_EQ(kept->width, 2268);
    bool drawn = false;
    const TWPLayout layout(back);
    // The item's rectangle is in twips and its image in pixels. A width of 2268 beside 200 shows
    // that the picture is scaled by its frame while the decoded image keeps its own size.
    for (const TWPLayoutItem& it : layout.Page(0).items)
        drawn = drawn || (it.kind == TWPLayoutItem::Image && it.rect.width() == 2268 && it.image.width() == 200);
    EXPECT_TRUE(drawn);
}

TEST(WPPictureDialog, APictureOnThePageStandsWhereItsPositionSays) {
    QTemporaryDir dir;
    const QString path = WritePicture(dir, QStringLiteral("stempel.bmp"), "BMP", 60, 60);
    Fixture f;
    f.ui.AnswerDialog([&](QDialog& d) {
        // The argument true given to ExecutePictureDialog below preselects the placement on the
        // page.
        EXPECT_EQ(Child<QComboBox>(d, "cbPlacement")->currentIndex(), 1);
        Child<QLineEdit>(d, "edFile")->setText(path);  // typed, not browsed: natural size
        Child<QLineEdit>(d, "edLeft")->setText(QStringLiteral("2"));
        Child<QLineEdit>(d, "edTop")->setText(QStringLiteral("3"));
        return Accepted();
    });
    ASSERT_TRUE(f.editor.ExecutePictureDialog(true));
    f.ExpectNoFailures();
    TWPDocument back;
    ASSERT_TRUE(KxTextLoad(back, f.editor.SaveToData()));
    const TWPTextObject* o = ImageOf(back);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->payload.pictureType, QByteArray("BMP"));
    EXPECT_NE(o->wrap, 0);
    bool placed = false;
    const TWPLayout layout(back);
    // 2 cm and 3 cm become 1134 and 1701 twips, and 60 pixels at 96 dpi become 60 x 15 = 900. The
    // rectangle equals the values typed, so the position counts from the corner of the page and no
    // margin is added.
    for (const TWPLayoutItem& it : layout.Page(0).items)
        placed = placed || (it.kind == TWPLayoutItem::Image && it.rect == QRectF(1134, 1701, 900, 900));
    EXPECT_TRUE(placed);
}

TEST(WPPictureDialog, FilesThatAreNoAcceptedPictureOrTooLargeAreRefusedAndAddNothing) {
    QTemporaryDir dir;
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage image(400, 400, QImage::Format_RGB32);
        image.fill(Qt::red);
        image.save(&buffer, "PNG");
    }
    QByteArray wide;
    {
        // One pixel more than the limit in width, but only one row of one bit per pixel. The file
        // stays tiny, so it is the pixel size and not the byte size that gets it refused.
        QBuffer buffer(&wide);
        buffer.open(QIODevice::WriteOnly);
        QImage image(10001, 1, QImage::Format_Mono);
        image.fill(0);
        image.save(&buffer, "PNG");
    }
    struct Case {
        QString file;
        // UTF-8 text, often just the part that follows the file name.
        const char* message;
    };
    // The cases go from the outside in: wrong content under a picture's name, a real picture of
    // another format, and a cut PNG. Its first 60 bytes still hold the 8-byte signature and the
    // 25-byte header chunk, so format and size can be read but the pixels cannot. Then come too
    // many pixels, a path without a file, and no path.
    const Case cases[] = {
        {WriteBytes(dir, QStringLiteral("brief.png"), "Kein Bild, nur Text"), "ist kein Bild im Format PNG, JPEG oder BMP"},
        {WritePicture(dir, QStringLiteral("bild.ppm"), "PPM", 4, 4), "ist kein Bild im Format PNG, JPEG oder BMP"},
        {WriteBytes(dir, QStringLiteral("halb.png"), png.left(60)), "lässt sich nicht lesen"},
        {WriteBytes(dir, QStringLiteral("breit.png"), wide), "ist zu groß (10001 x 1 Bildpunkte, höchstens 10000 x 10000)"},
        {dir.filePath(QStringLiteral("fehlt.png")), "lässt sich nicht öffnen"},
        {QString(), "Bitte wählen Sie eine Bilddatei aus."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A new fixture for each case, so no answer or text is carried over into the next one.
        Fixture f;
        f.ui.AnswerDialog([&](QDialog& d) {
                Child<QLineEdit>(d, "edFile")->setText(c.file);
                return Accepted();
            })
            .AnswerMessage(mrOk, QString::fromUtf8(c.message))
            .AnswerDialog([](QDialog&) { return Rejected(); });
        EXPECT_FALSE(f.editor.ExecutePictureDialog());
        f.ExpectNoFailures();
        f.editor.ApplyToModel();
        EXPECT_EQ(ImageOf(f.doc), nullptr);
    }
    // A file above the size limit is refused before it is read.
    const QString big = WriteBytes(dir, QStringLiteral("gross.png"), png);
    TWPTextObject o;
    QString error;
    TWPPictureLimits limits;
    // One byte less than the file has. The same bytes are a valid picture, so nothing but this
    // limit can refuse them, and the object must stay without a payload.
    limits.maxFileBytes = png.size() - 1;
    EXPECT_FALSE(WPLoadPicture(big, o, &error, limits));
    EXPECT_TRUE(error.contains(QStringLiteral("ist zu groß"))) << error.toStdString();
    EXPECT_FALSE(o.hasPayload);
}

TEST(WPPictureDialog, SizesAndPositionsOutsideTheirRangeAreRefusedInGerman) {
    QTemporaryDir dir;
    const QString path = WritePicture(dir, QStringLiteral("foto.png"), "PNG", 20, 20);
    struct Case {
        const char* field;
        const char* text;
        const char* message;
    };
    // Widths are tested on both sides of the allowed range. A negative distance is refused as no
    // length at all, whereas 120 is a length but above the maximum.
    const Case cases[] = {
        {"edWidth", "0", "Breite und Höhe des Bildes müssen zwischen 0,10 und 50,00 cm liegen."},
        {"edHeight", "51", "Breite und Höhe des Bildes müssen zwischen 0,10 und 50,00 cm liegen."},
        {"edWidth", "breit", "\"breit\" ist keine gültige Länge in cm."},
        {"edLeft", "-2", "\"-2\" ist keine gültige Länge in cm."},
        {"edTop", "120", "Der Abstand vom Seitenrand darf höchstens 100,00 cm betragen."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Fixture f;
        f.ui.AnswerDialog([&](QDialog& d) {
                Child<QComboBox>(d, "cbPlacement")->setCurrentIndex(1);
                // Browsing fills the size fields from the picture, so it has to come before the
                // bad value is entered; otherwise it would overwrite that value.
                d.findChild<QPushButton*>(QStringLiteral("btBrowse"))->click();
                Child<QLineEdit>(d, c.field)->setText(QString::fromUtf8(c.text));
                return Accepted();
            })
            .AnswerOpenFile(path)
            .AnswerMessage(mrOk, QString::fromUtf8(c.message))
            .AnswerDialog([](QDialog&) { return Rejected(); });
        EXPECT_FALSE(f.editor.ExecutePictureDialog());
        f.ExpectNoFailures();
        f.editor.ApplyToModel();
        EXPECT_EQ(ImageOf(f.doc), nullptr);
    }
}

TEST(WPPictureDialog, AJpegPictureIsKeptAsJpeg) {
    // Qt writes JPEG through an image plugin that an installation may lack, and then there is no
    // file to test with.
    if (!QImageWriter::supportedImageFormats().contains("jpeg")) GTEST_SKIP() << "no JPEG support";
    QTemporaryDir dir;
    const QString path = WritePicture(dir, QStringLiteral("foto.jpg"), "JPEG", 30, 20);
    TWPTextObject o;
    QString error;
    ASSERT_TRUE(WPLoadPicture(path, o, &error)) << error.toStdString();
    // The type is stored as JPG although Qt calls the format JPEG. The size is 30 x 15 = 450 by 20
    // x 15 = 300 twips.
    EXPECT_EQ(o.payload.pictureType, QByteArray("JPG"));
    EXPECT_EQ(o.width, 450);
    EXPECT_EQ(o.height, 300);
    TWPDocument doc;
    TWPParagraph* p = doc.AddParagraph(WPPAR_P);
    p->objects.push_back(o);
    // The last value is the index into the paragraph's objects. It is 0 because the picture was
    // the first one added; code 1 marks the character as a placeholder for an object.
    p->chars.push_back({1, 0, false, 0});
    TWPDocument back;
    ASSERT_TRUE(KxTextLoad(back, KxTextSave(doc)));
    bool drawn = false;
    const TWPLayout layout(back);
    for (const TWPLayoutItem& it : layout.Page(0).items)
        drawn = drawn || (it.kind == TWPLayoutItem::Image && it.image.size() == QSize(30, 20));
    EXPECT_TRUE(drawn);
}

}  // namespace wp_insert_dialogs_test
}  // namespace kx
