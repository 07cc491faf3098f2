// Text objects of letters: tick fields and check boxes as they are drawn and
// clicked, the clock's texts (school half-year among them), the document's
// file name and page count as a laid-out page shows them, and document
// variables.
#include <gtest/gtest.h>

#include <QFont>
#include <QString>

#include "documents/letters/text_objects.h"
#include "documents/letters/watermark.h"
#include "platform/dataset/db_variant.h"
#include "platform/system/clock.h"
#include "platform/wordproc/wp_document.h"
#include "platform/wordproc/wp_formats.h"
#include "platform/wordproc/wp_layout.h"
#include "support_app/program_test_helpers.h"

namespace {

// For tick fields the source carries the two texts and params the state. The clock's objects need
// nothing but their name.
kx::TWPTextObject TextObject(const QString& name, const QString& source = {}, const QString& params = {}) {
    kx::TWPTextObject o;
    o.type = kx::WPOBJ_TextObject;
    o.name = name;
    o.source = source;
    o.params = params;
    return o;
}

// An object that is not recognised fails the test here. A case that expects this has to call
// TextObjectDisplayText itself.
QString Shown(const kx::TWPTextObject& o, const kx::TextObjectContext& context = {}) {
    QString text;
    EXPECT_TRUE(kx::TextObjectDisplayText(o, context, text)) << o.name.toStdString();
    return text;
}

TEST(TickObjects, TickFieldsShowTheirTextAndAClickTogglesTrueAndFalse) {
    // The source is split at "#": the first part shows when ticked, the second when not, and a
    // third such as "AKF" is left out. Blanks around a part are cut, so " ja " shows as "ja".
    // Where the second part is blank or missing, a single blank is shown, as for "nurEins" with
    // "false".
    struct Case {
        QString source, params;
        QString shown, afterClick, paramsAfterClick;
    } cases[] = {
        {"[X]#[ ]#AKF", "true", "[X]", "[ ]", "false"},
        {"X# ", "false", " ", "X", "true"},
        {" ja # nein ", "true", "ja", "nein", "false"},
        {"ja#nein", "TRUE", "nein", "ja", "true"},  // only "true" exactly counts
        {"nurEins", "false", " ", "nurEins", "true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.toStdString() + " " + c.params.toStdString());
        kx::TWPTextObject o = TextObject("ANKREUZFELD", c.source, c.params);
        EXPECT_EQ(Shown(o), c.shown);
        EXPECT_EQ(kx::GetTickFieldText(o), c.shown);
        EXPECT_TRUE(kx::ClickTextObject(o));
        // The click turns round what is shown and writes it in small letters. "TRUE" counts as not
        // ticked and shows "nein", so it becomes "true" and not "false".
        EXPECT_EQ(o.params, c.paramsAfterClick);
        EXPECT_EQ(Shown(o), c.afterClick);
        EXPECT_EQ(kx::IsTickFieldChecked(o), c.paramsAfterClick == "true");
    }
    kx::TWPTextObject o = TextObject("ANKREUZFELD", "a#b", "false");
    kx::SetTickFieldChecked(o, true);
    EXPECT_EQ(o.params, QStringLiteral("true"));
}

TEST(TickObjects, CheckBoxesTickOnlyForTrueAndAClickKeepsTheKindOfValue) {
    // Drawing and clicking read the value differently. Only "true" is drawn with a tick, but a
    // click swaps within the value's own pair, so "on" is drawn empty and still turns into "off".
    // Words match without regard to case and come back in small letters ("No" gives "yes"), the
    // letters come back as capitals ("f" gives "T"), and an empty or unknown value becomes "true".
    struct Case {
        QString params;
        bool ticked;        // drawn with the tick
        QString afterClick;
    } cases[] = {
        {"true", true, "false"}, {"false", false, "true"}, {"on", false, "off"},  {"off", false, "on"},
        {"yes", false, "no"},    {"No", false, "yes"},     {"T", false, "F"},     {"f", false, "T"},
        {"1", false, "0"},       {"0", false, "1"},        {"", false, "true"},   {"vielleicht", false, "true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params.toStdString());
        kx::TWPTextObject o = TextObject("FORMCHECKBOX", "_Check", c.params);
        EXPECT_EQ(Shown(o), c.ticked ? QStringLiteral("\u2612") : QStringLiteral("\u2610"));
        QFont font(QStringLiteral("Arial"));
        // The same state has two forms: Unicode boxes in the display text, and here the codes 253
        // and 168, which are boxes only in Wingdings. The function therefore also changes the font
        // it is given, which starts as Arial to make that visible.
        EXPECT_EQ(kx::GetFormCheckBoxText(font, o), QString(QChar(c.ticked ? 253 : 168)));
        EXPECT_EQ(font.family(), QStringLiteral("Wingdings"));
        EXPECT_TRUE(kx::ClickTextObject(o));
        EXPECT_EQ(o.params, c.afterClick);
    }
    // Other objects are not touched by a click.
    kx::TWPTextObject date = TextObject("DATUM", {}, "x");
    EXPECT_FALSE(kx::ClickTextObject(date));
    EXPECT_EQ(date.params, QStringLiteral("x"));
}

TEST(ClockTexts, DatesAndTheSchoolHalfYear) {
    // The school year changes with 1 August: that day in 2024 already gives "2024/2025", while 15
    // March 2024 still gives "2023/2024". October lies in the first half-year and March in the
    // second. Day and month have no leading zeros, and the lower-case "datum" shows that names
    // match without regard to case.
    struct Case {
        int y, m, d;
        const char* name;
        QString shown;
    } cases[] = {
        {2023, 10, 15, "HALBJAHR12", "1."},
        {2024, 3, 15, "HALBJAHR12", "1. und 2."},
        {2023, 10, 15, "HALBJAHR", "1"},
        {2024, 3, 15, "HALBJAHR", "2"},
        {2024, 3, 15, "SCHULJAHR", "2023/2024"},
        {2024, 8, 1, "SCHULJAHR", "2024/2025"},
        {2024, 3, 5, "DATUM", "5.3.2024"},
        {2024, 3, 5, "DATUM_LANG", "5. März 2024"},
        {2024, 3, 5, "WOCHENTAG", "Dienstag"},
        {2024, 3, 5, "JAHR", "2024"},
        {2024, 3, 5, "MONAT", "März"},
        {2024, 3, 5, "datum", "5.3.2024"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole part of the value is the day and the fraction the time, so 0.5 means noon. The
        // clock and its guard live for one row only, so each row sees its own date.
        kx::FixedClock clock(kxplatform::EncodeDate(c.y, c.m, c.d) + 0.5);
        kx::ScopedClock guard(clock);
        EXPECT_EQ(Shown(TextObject(c.name)), c.shown);
    }
    // 8 * 60 + 7 = 487 of the day's 1440 minutes, which is 08:07. Unlike the date, the time keeps
    // its leading zero.
    kx::FixedClock clock(kxplatform::EncodeDate(2024, 3, 5) + (8 * 60 + 7) / 1440.0);
    kx::ScopedClock guard(clock);
    EXPECT_EQ(Shown(TextObject("ZEIT")), QStringLiteral("08:07"));
    // The values are random, so only their ranges can be checked, over 50 draws: 0 to 9 and 0 to
    // 99.
    for (int i = 0; i < 50; ++i) {
        const int r10 = Shown(TextObject("RANDOM10")).toInt(), r100 = Shown(TextObject("RANDOM100")).toInt();
        EXPECT_TRUE(r10 >= 0 && r10 <= 9 && r100 >= 0 && r100 <= 99);
    }
    QString none;
    // Called directly, since Shown would count the expected false as a failure.
    EXPECT_FALSE(kx::TextObjectDisplayText(TextObject("UNBEKANNT"), {}, none));
}

TEST(ClockTexts, APageShowsFileNamePageCountAndWordCount) {
    // Two pages: a page break between two paragraphs.
    kx::TWPDocument doc;
    // An object stands in the text as a character with code 1 that holds its index in the
    // paragraph's list. The object has to be added first, because the index is taken from the new
    // size.
    auto addObject = [&doc](kx::TWPParagraph* p, const QString& name) {
        p->objects.push_back(TextObject(name));
        kx::TWPChar c;
        c.code = 1;
        c.object = static_cast<int>(p->objects.size() - 1);
        p->chars.push_back(c);
    };
    kx::TWPParagraph* first = doc.AddParagraph(kx::WPPAR_P);
    first->AppendText(QStringLiteral("Datei "), 0);
    addObject(first, QStringLiteral("DATEINAME"));
    first->AppendText(QStringLiteral(" Seiten "), 0);
    addObject(first, QStringLiteral("SEITENZAHL"));
    first->AppendText(QStringLiteral(" Wörter "), 0);
    addObject(first, QStringLiteral("WORTZAHL"));
    kx::TWPParagraph* second = doc.AddParagraph(kx::WPPAR_P);
    second->mode |= kx::kWPParNewPage;
    second->AppendText(QStringLiteral("Ende"), 0);

    kx::WatermarkOptions options;
    // The name must come out of a path with backslashes on every platform, not just where they are
    // the native separator.
    options.documentFile = QStringLiteral("C:\\Briefe\\Elternbrief.xqt");
    kx::TWPLayout layout(doc, kx::LetterLayoutCallbacks(doc, options));
    layout.Run();
    ASSERT_EQ(layout.PageCount(), 2);
    // The page count is already right on the first page, although the second comes later. The four
    // words are "Datei", "Seiten", "Wörter" and "Ende"; what the three objects show is not
    // counted.
    EXPECT_EQ(layout.Page(0).Text(), QStringLiteral("Datei Elternbrief.xqt Seiten 2 Wörter 4"));

    options.documentFile.clear();
    kx::TWPLayout unnamed(doc, kx::LetterLayoutCallbacks(doc, options));
    unnamed.Run();
    // Without a file the name is empty, and the blanks on both sides of it remain, hence the two
    // in a row.
    EXPECT_EQ(unnamed.Page(0).Text(), QStringLiteral("Datei  Seiten 2 Wörter 4"));
}

TEST(DocumentVariables, NamesWithoutCaseAndMissingReadsEmpty) {
    kx::TWPDocument doc;
    EXPECT_EQ(kx::GetDocumentVariable(doc, QStringLiteral("HG")), QString());
    kx::SetDocumentVariable(doc, QStringLiteral("Vorschrift"), QStringLiteral("§ 1"));
    kx::SetDocumentVariable(doc, QStringLiteral("VORSCHRIFT"), QStringLiteral("§ 2"));
    // The second call differs only in case and must overwrite the first entry instead of adding
    // another.
    ASSERT_EQ(doc.variables.size(), 1u);
    EXPECT_EQ(kx::GetDocumentVariable(doc, QStringLiteral("vorschrift")), QStringLiteral("§ 2"));
    // Stored with the document.
    kx::TWPDocument again;
    // Saved and loaded into a fresh document, so the value can only come from the written text.
    ASSERT_TRUE(kx::WPLoad(again, kx::WPSave(doc, u"KXTEXT")));
    EXPECT_EQ(kx::GetDocumentVariable(again, QStringLiteral("Vorschrift")), QStringLiteral("§ 2"));
}

}  // namespace
