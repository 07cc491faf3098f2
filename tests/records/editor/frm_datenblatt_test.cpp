// The pupil record editor TfrmDatenblatt on a school written by the test,
// with a fixed clock (10 March 2024) and a scripted user; and the photo
// normalisation on pictures drawn by the test.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <memory>

#include "core/domain/laufbahn.h"
#include "core/seams/selection_dialogs.h"
#include "core/seams/main_commands.h"
#include "records/dm_data_fixture.h"
#include "records/editor/datenblatt_photo.h"
#include "records/editor/editor.h"
#include "records/editor/frm_datenblatt.h"
#include "records/main_window/frm_main.h"
#include "records/editor/record_side_views.h"
#include "records/editor/record_tabs.h"
#include "records/school_db/school_tables.h"
#include "support/child_process.h"

using kxtest::Day;
using kxtest::FixturePupil;

namespace {
namespace frm_datenblatt_test {

// ---- the photo normalisation --------------------------------------------------

// A picture of one colour with a different frame of 2 pixels, so that the
// picture's edges can be found after scaling.
QImage Picture(int width, int height, QColor fill = QColor(20, 160, 40)) {
    // The whole area gets one colour, so a sample taken anywhere inside the scaled picture must
    // read as the fill. Format_RGB32 has no transparency, so nothing shows through from a canvas
    // behind it.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

// Compares channel by channel with some slack, because JPEG is lossy: a stored green of 20/160/40
// may come back a few steps off, and an exact comparison would fail at random spots.
bool Near(QColor a, QColor b, int tolerance = 24) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Bytes that cannot be read leave a null image of size 0 x 0, so callers see a failed decode in
// isNull() or in the size comparison.
QImage Decode(const QByteArray& jpeg) {
    QImage image;
    image.loadFromData(jpeg, "JPEG");
    return image;
}

// Sends pictures of several shapes through scaling and JPEG storage and then samples pixels of the
// result. Each case lists the input size, the size stored, and the area the picture fills on the
// canvas.
TEST(PupilPhoto, SizesAfterNormalisation) {
    struct Case {
        QSize in;
        QSize out;          // of the stored picture
        // Worked sizes: 800 x 600 scaled to width 413 gives a height of 309.75, so 310; 1000 x
        // 2000 scaled to height 531 gives a width of 265.5, so 266; 100 x 80 gives 330.4, so 330.
        // A default QSize counts as empty and marks the pictures that are kept as they are.
        QSize picture;      // the picture's part on a 413 x 531 canvas (empty: no canvas)
    } cases[] = {
        {{800, 600}, {413, 531}, {413, 310}},   // wider than high: width 413, centred
        {{1000, 2000}, {413, 531}, {266, 531}}, // higher than wide: height 531
        {{413, 600}, {413, 600}, {}},           // already 413 wide: kept
        {{300, 531}, {300, 531}, {}},           // already 531 high: kept
        {{100, 80}, {413, 531}, {413, 330}},    // small pictures grow
    };
    const QColor green(20, 160, 40);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.width() << "x" << c.in.height());
        // The canvas column doubles as the expected answer here: a picture needs resampling
        // exactly when the table names an area for it.
        EXPECT_EQ(kx::PupilPhotoNeedsResampling(c.in), !c.picture.isEmpty());
        // The check runs on the decoded JPEG and not on the scaled image, so a fault in either
        // step shows up.
        const QImage stored = Decode(kx::PupilPhotoJpeg(kx::NormalizePupilPhoto(Picture(c.in.width(), c.in.height()))));
        ASSERT_FALSE(stored.isNull());
        EXPECT_EQ(stored.size(), c.out);
        if (c.picture.isEmpty()) continue;
        // The picture is centred: green in the middle, white margins where
        // the picture does not reach.
        EXPECT_TRUE(Near(stored.pixelColor(206, 265), green));
        // For 800 x 600 the top margin is (531 - 310) / 2 = 110, so the samples lie at y = 55
        // (white), 114 (green) and 475 (white). The left margin is 0 there, and the horizontal
        // checks are skipped.
        const int top = (531 - c.picture.height()) / 2;
        const int left = (413 - c.picture.width()) / 2;
        if (top > 4) {
            EXPECT_TRUE(Near(stored.pixelColor(206, top / 2), Qt::white));
            // Four pixels inside the edge, because scaling and JPEG blur the border itself and a
            // sample right on it could be a mixture of both colours.
            EXPECT_TRUE(Near(stored.pixelColor(206, top + 4), green));
            EXPECT_TRUE(Near(stored.pixelColor(206, 530 - top / 2), Qt::white));
        }
        // Reached for 1000 x 2000: the left margin is (413 - 266) / 2 = 73, so white is expected
        // at x = 36 and green at x = 77.
        if (left > 4) {
            EXPECT_TRUE(Near(stored.pixelColor(left / 2, 265), Qt::white));
            EXPECT_TRUE(Near(stored.pixelColor(left + 4, 265), green));
        }
    }
}

TEST(PupilPhoto, StoredAsJpegAt300DpiWithoutMetaData) {
    // The source carries what must not survive: a text entry and a resolution of 72 dpi. PNG can
    // hold both, so they do reach the function under test.
    QImage source = Picture(800, 600);
    source.setText(QStringLiteral("Description"), QStringLiteral("Klassenfahrt 2023, Kamera XY"));
    // PNG and QImage count dots per metre: 2835 x 0.0254 is about 72 dots per inch.
    source.setDotsPerMeterX(2835);  // 72 dpi
    source.setDotsPerMeterY(2835);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(source.save(&buffer, "PNG"));

    const QByteArray jpeg = kx::NormalizePupilPhotoData(png);
    // A fatal check, because the next lines index the first two bytes and an empty result would be
    // read out of range.
    ASSERT_GT(jpeg.size(), 2);
    // FF D8 is the marker every JPEG stream begins with, so this proves the format independently
    // of Qt's decoder.
    EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[1]), 0xD8);
    const QImage stored = Decode(jpeg);
    EXPECT_EQ(stored.size(), QSize(413, 531));
    // 300 dpi is about 11811 dots per metre. The value goes through whole numbers on the way,
    // hence the tolerance of 1.
    EXPECT_NEAR(stored.dotsPerMeterX() * 0.0254, 300, 1);
    EXPECT_NEAR(stored.dotsPerMeterY() * 0.0254, 300, 1);
    EXPECT_TRUE(stored.textKeys().isEmpty()) << stored.textKeys().join(",").toStdString();
}

// Covers the ways in: bytes that are text, no bytes, a path that does not exist, and a null image.
// Each must end in an empty result rather than in a blank canvas stored as a photo.
TEST(PupilPhoto, BytesThatAreNoPictureGiveNothing) {
    EXPECT_TRUE(kx::NormalizePupilPhotoData(QByteArray("kein Bild, nur Text")).isEmpty());
    EXPECT_TRUE(kx::NormalizePupilPhotoData(QByteArray()).isEmpty());
    EXPECT_TRUE(kx::NormalizePupilPhotoFile(QStringLiteral("/nicht/da.jpg")).isEmpty());
    EXPECT_TRUE(kx::NormalizePupilPhoto(QImage()).isNull());
}

// ---- the editor -------------------------------------------------------------------

// A list tab as the editor sees it: records what it is asked.
class FakeListTab : public kx::PupilListTab {
public:
    // The widget is a child of the tab page, so Qt deletes it together with the page and this
    // class must not delete it.
    explicit FakeListTab(QWidget* page) : widget_(new QWidget(page)) {}
    QWidget* Widget() override { return widget_; }
    void Load(int pupilId) override { loads.push_back(pupilId); }
    void SetPeriodForDay(double day) override { periodDays.push_back(day); }
    bool DropFile(const QString& path) override {
        drops << path;
        // Accepting the path whatever it is lets a test tell a drop passed on to the tab from one
        // the editor handled or refused itself.
        return true;
    }
    QWidget* widget_;
    std::vector<int> loads;
    std::vector<double> periodDays;
    QStringList drops;
};

// The selection-list dialogs answering from a queue.
class ScriptedLists : public kx::SelectionListDialogs {
public:
    QString SelectFromList(const QString& category, const QString& current, bool multiple) override {
        // One entry reads "category|current value|mehrere" or "...|eins", so a single string
        // comparison checks what was asked, with which preset, and whether several choices were
        // allowed.
        asked << category + "|" + current + (multiple ? "|mehrere" : "|eins");
        // With the queue empty the current value comes back, as if the user had confirmed the list
        // without changing it.
        return answers.isEmpty() ? current : answers.takeFirst();
    }
    void EditList(const QString&, const QString&) override {}
    QStringList answers;
    QStringList asked;
};

// Base of the editor tests: a written school, a scripted user in "ui", scripted pickers in "lists"
// and the form on top. Answers are queued before the action that asks for them, and
// PendingAnswers() being 0 afterwards proves that the question really came.
class EditorTest : public kxtest::DataModuleFixture {
protected:
    void SetUp() override {
        DataModuleFixture::SetUp();
        // The setter hands back the dialogs installed before, which TearDown puts back so that
        // "lists" is not used after this object is gone.
        previousLists = kx::SetSelectionListDialogs(&lists);
        // The side views are shared by the whole process. They are reset here and again in
        // TearDown, because tests install lambdas that capture their own local variables by
        // reference.
        kx::SideViews() = kx::RecordSideViews();
    }
    void TearDown() override {
        // The form goes first: it works on the data module and holds the list tabs, so it must be
        // gone before the base class takes the data module down.
        form.reset();
        kx::SideViews() = kx::RecordSideViews();
        kx::SetSelectionListDialogs(previousLists);
        // Failures noted by the scripted user are checked for every test of this fixture, so a
        // test body that does not look at them still fails.
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
        DataModuleFixture::TearDown();
    }

    // Writes the school, opens it on the first pupil and makes the editor.
    void OpenEditor(const std::vector<FixturePupil>& pupils) {
        // The ids come back in the order of the pupils given, so ids[0] belongs to the first
        // entry. Tests rely on this when they compare labels and search results.
        ids = MakeSchool(pupils);
        ASSERT_TRUE(Open());
        dm->tbDaten.First();
        // The form is built on a table that is already open and positioned, and Prepare() follows
        // the constructor. Tests that make the form themselves keep the same order.
        form = std::make_unique<kx::TfrmDatenblatt>(*dm);
        form->Prepare();
    }
    void OpenEditor() {
        // The values are name, class, entry date, leaving date (0 for none), grade, and further
        // columns as text. The default school has a girl in 5a, on whom the editor opens, and a
        // boy in 6b.
        OpenEditor({{"Adam", "5a", Day(2020, 8, 1), 0, 5, {{"Vorname", "Anna"}, {"Geschlecht", "W"}}},
                    {"Berg", "6b", Day(2020, 8, 1), 0, 6, {{"Vorname", "Bernd"}, {"Geschlecht", "M"}}}});
    }

    // Controls are found by object name and type, so renaming one in the form breaks the tests
    // here.
    template <class T>
    T* Find(const char* name) {
        T* w = form->findChild<T*>(QString::fromLatin1(name));
        // A non-fatal check, because gtest's fatal ones need a function returning void. The name
        // is printed, and the caller gets null.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QTabWidget* Tabs() { return Find<QTabWidget>("pcDaten"); }
    QWidget* Page(const char* name) { return Find<QWidget>(name); }
    // Asks for the tab's own visibility and not the page widget's: a page that is merely not the
    // current one is hidden as well.
    bool TabShown(const char* page) { return Tabs()->isTabVisible(Tabs()->indexOf(Page(page))); }

    // A key as the user presses it on a control.
    void Press(QWidget* target, int key, const QString& text = {}) {
        // sendEvent delivers at once, so when Press returns the handlers have run, including any
        // question they put to the scripted user. For an ordinary letter the key code is 0 and
        // only the text counts.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &press);
    }
    // Typing into a line edit, as the user does it.
    void Type(const char* edit, const QString& text) {
        QLineEdit* e = Find<QLineEdit>(edit);
        // With everything selected the first letter replaces the old content. An empty text sends
        // no key and therefore leaves the field as it was; clearing a field needs the Delete key
        // instead.
        e->selectAll();
        for (const QChar c : text) Press(e, 0, QString(c));
        // Leaving the field writes it.
        emit e->editingFinished();
    }
    // Making the main window reads the installation settings, which name no
    // data folder here: the fixture's folder and school are put back.
    void KeepFixtureFolder() {
        prog->DataFolder = temp.FilePath(QStringLiteral("Daten")) + QStringLiteral("/");
        prog->DatabaseName = QStringLiteral("Schule");
    }
    // Reads the current record's buffer, including values not yet posted. Column() reads what is
    // stored, so comparing the two shows whether a change has been saved.
    std::string Field(const char* name) { return dm->tbDaten.FieldByName(name).AsString(); }
    kxplatform::TDataSetState State() { return dm->tbDaten.State(); }
    // A picture file of that size in the private folder.
    QString PictureFile(const QString& name, int width, int height) {
        // The content is PNG whatever the name's extension says.
        const QString path = temp.FilePath(name);
        EXPECT_TRUE(Picture(width, height).save(path, "PNG"));
        return path;
    }

    ScriptedLists lists;
    kx::SelectionListDialogs* previousLists = nullptr;
    // Ids of the school's pupils, in the order they were passed to MakeSchool.
    std::vector<int> ids;
    std::unique_ptr<kx::TfrmDatenblatt> form;
};

using kxplatform::TDataSetState;

// ---- record state, labels, tabs ------------------------------------------------------

TEST_F(EditorTest, NewRecordShowsOnlyHauptdatenAndNoSearchUntilPosted) {
    OpenEditor();
    // Starts on another page, so that the jump back to tabHauptdaten on inserting can be seen.
    Tabs()->setCurrentWidget(Page("tabLaufbahn"));
    Press(Find<QLineEdit>("dbWiederholungen"), Qt::Key_F4);

    EXPECT_EQ(State(), TDataSetState::dsInsert);
    EXPECT_EQ(Tabs()->currentWidget(), Page("tabHauptdaten"));
    for (const char* page : {"tabZusatzdaten", "tabEB", "tabLaufbahn", "tabUnterricht", "tabFehlzeiten", "tabAkte"})
        EXPECT_FALSE(TabShown(page)) << page;
    EXPECT_TRUE(TabShown("tabHauptdaten"));
    // Searching would move away from the unfinished record, so the button stays off until the
    // record is posted.
    EXPECT_FALSE(Find<QPushButton>("btSuchen")->isEnabled());
    EXPECT_EQ(Find<QLabel>("lbName")->text(), "** Neuer Schüler **");
    EXPECT_TRUE(Find<QLabel>("lbSNR")->text().isEmpty());
    // The navigator: post and cancel while inserting, no second insert.
    EXPECT_TRUE(Find<QAction>("actPost")->isEnabled());
    EXPECT_FALSE(Find<QAction>("actInsert")->isEnabled());

    Type("dbName", QStringLiteral("Zöllner"));
    Type("dbVorname", QStringLiteral("Jörg"));
    // F9 posts the record. The checks that follow are the mirror image of those made while
    // inserting.
    Press(Find<QLineEdit>("dbVorname"), Qt::Key_F9);

    EXPECT_EQ(State(), TDataSetState::dsBrowse);
    for (const char* page : {"tabZusatzdaten", "tabEB", "tabLaufbahn", "tabUnterricht", "tabFehlzeiten", "tabAkte"})
        EXPECT_TRUE(TabShown(page)) << page;
    EXPECT_TRUE(Find<QPushButton>("btSuchen")->isEnabled());
    const QString id = Find<QLabel>("lbSNR")->text();
    EXPECT_FALSE(id.isEmpty());
    EXPECT_EQ(Find<QLabel>("lbName")->text(), " Zöllner, Jörg     Klasse " + kx::CurrentKlasse);
    // Stored in Windows-1252, as every program reads it.
    const std::vector<std::string> names = Column("schueler", "Name");
    // Two pupils of the default school and the new one. The size is checked first because back()
    // must not run on an empty list.
    ASSERT_EQ(names.size(), 3u);
    // ö is the single byte F6 in Windows-1252. The escape ends before the "l", which is no
    // hexadecimal digit.
    EXPECT_EQ(names.back(), "Z\xF6llner");
}

TEST_F(EditorTest, RowsAreAsHighAsTheirFieldsThePhotoSpansRowsAndLongPagesScroll) {
    OpenEditor();
    // Sizes and positions are final only after the form is shown and the layout has run, which is
    // why processEvents comes before anything is measured.
    form->show();
    QCoreApplication::processEvents();
    // The birthplace's row is an edit's height, not the photo's.
    const int edit = Find<QLineEdit>("dbGeburtsort")->sizeHint().height();
    for (const char* label : {"lbLGeburtsdatum", "lbLGeburtsort", "lbLGeschlecht", "lbLStatus"})
        EXPECT_LE(Find<QLabel>(label)->height(), edit + 8) << label;
    QLabel* photo = Find<QLabel>("dbBild");
    // A third of the stored photo: 413 / 3 is about 138 and 531 / 3 is 177, so a normalised
    // picture fills the view without distortion.
    EXPECT_EQ(photo->size(), QSize(138, 177));
    // The status labels follow below the photo.
    EXPECT_GE(Find<QLabel>("lbLStatus")->mapTo(form.get(), QPoint(0, 0)).y(),
              photo->mapTo(form.get(), QPoint(0, photo->height())).y());
    // Every form page scrolls, so the editor needs little height of its own.
    for (const char* page : {"tabHauptdaten", "tabZusatzdaten", "tabEB", "tabLaufbahn", "tabUnterricht"})
        EXPECT_NE(Page(page)->findChild<QScrollArea*>(), nullptr) << page;
    // Without the scroll areas the tallest page would set the minimum height of the whole window.
    EXPECT_LT(form->minimumSizeHint().height(), 400);
    form->hide();
}

// The contrast ratio of two colours (1 to 21), as the accessibility rules
// measure it.
double Contrast(const QColor& a, const QColor& b) {
    // Each channel is turned from its stored value into linear light, then weighted: green counts
    // most and blue least.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. White on
    // black gives 1.05 / 0.05 = 21, equal colours give 1, and the added 0.05 keeps the divisor
    // above zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(EditorTest, TopPanelNamesThePupilAndIsColouredBySex) {
    // Berg has a leaving date that is still ahead of the fixed clock, so the leaving-date label
    // must appear for him and stay hidden for Adam.
    OpenEditor({{"Adam", "5a", Day(2020, 8, 1), 0, 5, {{"Vorname", "Anna"}, {"Geschlecht", "W"}}},
                {"Berg", "6b", Day(2020, 8, 1), Day(2030, 7, 31), 6, {{"Vorname", "Bernd"}, {"Geschlecht", "M"}}}});
    QWidget* top = Find<QWidget>("pnTop");
    EXPECT_EQ(Find<QLabel>("lbName")->text(), " Adam, Anna     Klasse 5a");
    EXPECT_EQ(Find<QLabel>("lbSNR")->text(), QString::number(ids[0]));
    // The status in words, not the bare "." of the calculated field.
    EXPECT_EQ(Find<QLabel>("txtStatus")->text(), "an der Schule");
    // A girl's panel is red, but not the glaring pure red, and the name on
    // it reads well (contrast of at least 4.5 to 1).
    const QColor girls = top->palette().color(QPalette::Window);
    EXPECT_NE(girls, QColor(255, 0, 0));
    EXPECT_GT(girls.red(), girls.green() + 60);
    EXPECT_GT(girls.red(), girls.blue() + 60);
    // Pure red has a saturation of 1.0, so this bound keeps the colour muted whatever exact shade
    // is chosen.
    EXPECT_LT(girls.hsvSaturationF(), 0.8);
    EXPECT_GE(Contrast(girls, Find<QLabel>("lbName")->palette().color(QPalette::WindowText)), 4.5);
    // isVisibleTo answers whether the label would show once the form does. The form is not shown
    // in this test, so isVisible() would be false for both pupils.
    EXPECT_FALSE(Find<QLabel>("lbAbgangsdatum")->isVisibleTo(form.get()));
    EXPECT_EQ(Find<QComboBox>("dbStufe")->currentText(), "5");

    // PageDown moves to the next pupil, and the label, panel colour, grade box and edits must all
    // follow the record.
    Press(Find<QLineEdit>("dbName"), Qt::Key_PageDown);
    EXPECT_EQ(Find<QLabel>("lbName")->text(), " Berg, Bernd     Klasse 6b");
    EXPECT_EQ(Find<QLabel>("lbSNR")->text(), QString::number(ids[1]));
    EXPECT_EQ(top->palette().color(QPalette::Window), QColor(0, 128, 192));
    // The bound is lower than for the red panel: white on this blue comes to about 4.3 to 1, which
    // would miss 4.5.
    EXPECT_GE(Contrast(QColor(0, 128, 192), Find<QLabel>("lbName")->palette().color(QPalette::WindowText)), 3.0);
    EXPECT_TRUE(Find<QLabel>("lbAbgangsdatum")->isVisibleTo(form.get()));
    EXPECT_EQ(Find<QComboBox>("dbStufe")->currentText(), "6");
    EXPECT_EQ(Find<QLineEdit>("dbName")->text(), "Berg");

    Press(Find<QLineEdit>("dbName"), Qt::Key_PageUp);
    EXPECT_EQ(Find<QLineEdit>("dbName")->text(), "Adam");
}

// "." becomes plain words, while AB and ZU keep their code in brackets. No status at all gives an
// empty text and not a made-up one.
TEST(EditorStatusText, TheCalculatedStatusReadsAsWords) {
    EXPECT_EQ(kx::PupilStatusText(QStringLiteral(".")), "an der Schule");
    EXPECT_EQ(kx::PupilStatusText(QStringLiteral("AB")), "abgegangen (AB)");
    EXPECT_EQ(kx::PupilStatusText(QStringLiteral("ZU")), "künftiger Zugang (ZU)");
    EXPECT_EQ(kx::PupilStatusText(QString()), "");
}

TEST_F(EditorTest, AGradeRangeBeyondThePossibleGradesIsClampedWithAMessage) {
    // Runs the same editor on schools whose grade range is absurd, at the limits of int, or
    // ordinary. Both absurd ranges must shrink to 1 to 13 with a message, while 5 to 10 passes
    // unchanged and silently.
    struct Case {
        const char* von;
        const char* bis;
        int shownVon;  // the grades offered: "0", then shownVon..shownBis
        int shownBis;
        bool message;
    };
    const Case cases[] = {
        {"1", "30000000", 1, 13, true},
        {"-2147483648", "2147483647", 1, 13, true},
        {"5", "10", 5, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bis);
        // The order matters: the form uses the open table, so it goes first, then the database is
        // closed, and only then can the folder be removed.
        form.reset();
        // In the first round nothing has been opened yet, so there is nothing to close.
        if (dm->tbDaten.Active()) {
            ASSERT_TRUE(dm->CloseSchoolDatabase());
        }
        QDir(SchoolFolder()).removeRecursively();
        // The school's master data come from an old "schule.ini".
        QDir().mkpath(SchoolFolder());
        {
            // The block closes the file, and thereby writes it out, before the school is opened
            // below.
            QFile ini(SchoolFolder() + QStringLiteral("/schule.ini"));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write(QStringLiteral("[SCHULE]\r\nStufeVon=%1\r\nStufeBis=%2\r\n").arg(c.von, c.bis).toLatin1());
        }
        // The message is scripted only where it is expected. The third case queues nothing, so an
        // unwanted message has no answer waiting for it.
        if (c.message) ui.AnswerMessage(kx::mrOk, QStringLiteral("auf %1 bis %2 begrenzt").arg(c.shownVon).arg(c.shownBis));
        OpenEditor({{"Adam", "5a", Day(2020, 8, 1), 0, 5}});
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        // Grade 0 is offered in addition to the range. For 5 to 10 the box must read 0, 5, 6, 7,
        // 8, 9, 10.
        QStringList expected = {QStringLiteral("0")};
        for (int g = c.shownVon; g <= c.shownBis; ++g) expected << QString::number(g);
        QComboBox* grades = Find<QComboBox>("dbStufe");
        QStringList shown;
        for (int i = 0; i < grades->count(); ++i) shown << grades->itemText(i);
        EXPECT_EQ(shown, expected);
        // The clamped limit must also stand in the shared school data, not just in this drop-down,
        // because other code reads it from there.
        EXPECT_EQ(kx::QVSchule().StufeBis, c.shownBis);
    }
}

TEST_F(EditorTest, NavigatorShowsSixButtonsOnlyOnHauptdaten) {
    OpenEditor();
    QWidget* nav = Find<QWidget>("dbNav");
    // Collects the buttons that would show, in the navigator's order, so that one comparison
    // covers both which buttons and how many.
    auto shown = [&] {
        QStringList names;
        for (const char* b : {"nbPrior", "nbNext", "nbInsert", "nbDelete", "nbPost", "nbCancel"})
            if (Find<QToolButton>(b)->isVisibleTo(form.get())) names << b;
        return names;
    };
    EXPECT_EQ(shown().size(), 6);
    // Six buttons of 32 pixels. With two buttons left the navigator shrinks to 64, so no gap
    // remains where the hidden ones were.
    EXPECT_EQ(nav->width(), 192);
    Tabs()->setCurrentWidget(Page("tabZusatzdaten"));
    EXPECT_EQ(shown(), (QStringList{"nbPrior", "nbNext"}));
    EXPECT_EQ(nav->width(), 64);
    Tabs()->setCurrentWidget(Page("tabHauptdaten"));
    EXPECT_EQ(shown().size(), 6);
}

TEST_F(EditorTest, ReadOnlySchoolShowsTheSuffixDisablesDataTabsAndIgnoresDrops) {
    ids = MakeSchool({{"Adam", "5a", Day(2020, 8, 1), 0, 5, {{"Vorname", "Anna"}}}});
    ASSERT_TRUE(Open());
    // Set once the school is written and open, but before the form is made, so that the
    // constructor and Prepare() already see it.
    prog->ReadOnly = true;
    form = std::make_unique<kx::TfrmDatenblatt>(*dm);
    form->Prepare();

    EXPECT_EQ(form->windowTitle(), " Datenblatt Schüler  (schreibgeschützt)");
    for (const char* page : {"tabHauptdaten", "tabZusatzdaten", "tabLaufbahn", "tabEB", "tabUnterricht"})
        EXPECT_FALSE(Page(page)->isEnabled()) << page;
    // These two pages are not disabled as a whole, so their lists can still be looked at.
    EXPECT_TRUE(Page("tabFehlzeiten")->isEnabled());
    EXPECT_TRUE(Page("tabAkte")->isEnabled());
    for (const char* picker : {"btStaat", "btHS", "btPF", "btWPF", "btWF", "btAG", "btFU"})
        EXPECT_FALSE(Find<QToolButton>(picker)->isVisibleTo(form.get())) << picker;
    EXPECT_FALSE(Find<QPushButton>("btAnschrift")->isEnabled());
    EXPECT_FALSE(Find<QAction>("actInsert")->isEnabled());

    // A dropped picture changes nothing and asks nothing.
    EXPECT_FALSE(form->DropFile(PictureFile("foto.png", 800, 600)));
    EXPECT_TRUE(Column("schueler", "Bild").front().empty());
    // F4 inserts nothing.
    form->HandleKey(Qt::Key_F4);
    EXPECT_EQ(State(), TDataSetState::dsBrowse);
    // No dialog of any kind: a read-only school refuses silently.
    EXPECT_TRUE(ui.Calls().empty());
}

// ---- closing and keys --------------------------------------------------------------------------

TEST_F(EditorTest, EscIsIgnoredWhileEditingAndClosesAfterF9) {
    OpenEditor();
    // Counts how often the dialog really closes. A key that is merely ignored leaves it at 0.
    int finished = 0;
    QObject::connect(form.get(), &QDialog::finished, [&] { ++finished; });
    QLineEdit* vorname = Find<QLineEdit>("dbVorname");

    Type("dbVorname", QStringLiteral("Annika"));
    ASSERT_EQ(State(), TDataSetState::dsEdit);
    Press(vorname, Qt::Key_Escape);
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(State(), TDataSetState::dsEdit);

    Press(vorname, Qt::Key_F9);
    EXPECT_EQ(State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Column("schueler", "Vorname").front(), "Annika");
    // Esc in the open photo menu closes the menu, not the editor.
    form->PhotoMenu()->popup(QPoint(10, 10));
    Press(form->PhotoMenu(), Qt::Key_Escape);
    EXPECT_FALSE(form->PhotoMenu()->isVisible());
    EXPECT_EQ(finished, 0);
    Press(vorname, Qt::Key_Escape);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(ui.Calls().empty());
}

TEST_F(EditorTest, F8EditsAndEnterMovesOnExceptInTheMemo) {
    OpenEditor();
    Press(Find<QLineEdit>("dbName"), Qt::Key_F8);
    EXPECT_EQ(State(), TDataSetState::dsEdit);
    // Enter in the memo is a new line of the memo, nothing else.
    auto* memo = Find<QPlainTextEdit>("dbBemerkung");
    // The text "\r" goes along as a keyboard would send it. The memo turns it into one line break,
    // and the record stays in edit.
    Press(memo, Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(memo->toPlainText(), "\n");
    // Elsewhere it does not reach the control (no default button fires).
    int finished = 0;
    QObject::connect(form.get(), &QDialog::finished, [&] { ++finished; });
    // A QDialog normally lets Enter press its default button, which here could close the editor in
    // the middle of data entry.
    Press(Find<QLineEdit>("dbName"), Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(finished, 0);
    Press(Find<QLineEdit>("dbName"), Qt::Key_F9);
    EXPECT_EQ(State(), TDataSetState::dsBrowse);
}

TEST_F(EditorTest, SaveQuestionOnClosePostsOrCancels) {
    // The rounds build on each other: the first stores "Annika", and the second answers No to
    // "Anke", so "Annika" must still be stored afterwards.
    struct Case {
        bool yes;
        QString typed;
        std::string stored;
    } cases[] = {{true, "Annika", "Annika"}, {false, "Anke", "Annika"}};
    OpenEditor();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yes ? "Ja" : "Nein");
        // A dialog that has been closed is not used again; each round gets a new form on the same
        // open table.
        form = std::make_unique<kx::TfrmDatenblatt>(*dm);
        form->Prepare();
        // This runs while Execute() has the dialog open. The save question comes up inside done(),
        // so its answer is queued before Execute() is called.
        ui.AnswerDialog([&](QDialog& dialog) {
            Type("dbVorname", c.typed);
            EXPECT_EQ(State(), TDataSetState::dsEdit);
            dialog.done(kx::mrOk);  // " Schließen"
            return dialog.result();
        });
        ui.AnswerConfirm(c.yes, QStringLiteral("Möchten Sie die geänderten Daten speichern?"));
        // Execute() reports true after No as well: discarding the input counts as a proper close.
        EXPECT_TRUE(form->Execute());
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        EXPECT_EQ(State(), TDataSetState::dsBrowse);
        EXPECT_EQ(Column("schueler", "Vorname").front(), c.stored);
        const std::vector<kx::UiCall> questions = ui.CallsOf(kx::UiCallKind::Confirm);
        ASSERT_FALSE(questions.empty());
        EXPECT_EQ(questions.back().caption, "Kladdix");
    }
    // One beep for each question, over two rounds.
    EXPECT_EQ(ui.CallsOf(kx::UiCallKind::Beep).size(), 2u);
}

TEST_F(EditorTest, SavingAPupilWithoutEntryDateWarnsOnceAndKeepsHimInTheList) {
    OpenEditor();
    // The user clears Adam's entry date and saves.
    QLineEdit* date = Find<QLineEdit>("dbZugangdatum");
    date->selectAll();
    // Delete on the selected text empties the field. Type() with an empty text would send no key
    // at all.
    Press(date, Qt::Key_Delete);
    emit date->editingFinished();
    ui.AnswerMessage(kx::mrOk, QStringLiteral("kein Zugangsdatum eingetragen"));
    Press(Find<QLineEdit>("dbName"), Qt::Key_F9);
    EXPECT_EQ(State(), TDataSetState::dsBrowse);
    EXPECT_TRUE(Column("schueler", "Zugangdatum").front().empty());
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    // Saved again, and moved on from with a change: no second warning.
    Type("dbVorname", QStringLiteral("Annika"));
    Press(Find<QLineEdit>("dbName"), Qt::Key_F9);
    Type("dbVorname", QStringLiteral("Anja"));
    // Moving on posts the pending change, so "Anja" is stored without F9. That is the second way
    // of saving on which the warning must not come again.
    Press(Find<QLineEdit>("dbName"), Qt::Key_PageDown);
    EXPECT_EQ(Column("schueler", "Vorname").front(), "Anja");
    EXPECT_EQ(ui.CallsOf(kx::UiCallKind::MessageBox).size(), 1u);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
    // He still counts among the pupils of the list.
    dm->SetPupilFilter(kx::QVDBStatus.CurrentPupilsFilter());
    EXPECT_EQ(dm->tbDaten.RecordCount(), 2);
}

TEST_F(EditorTest, AFailedPostOnCloseKeepsTheEditorOpenAndTheInput) {
    OpenEditor();
    int finished = 0;
    QObject::connect(form.get(), &QDialog::finished, [&] { ++finished; });
    // A new pupil whose record the engine refuses: the same ID as another.
    form->HandleKey(Qt::Key_F4);
    // Taking Adam's id makes the post fail in the engine itself, after the editor's own checks
    // have passed.
    dm->tbDaten.FieldByName("ID").SetAsInteger(ids[0]);
    Type("dbName", QStringLiteral("Doppelt"));
    // Two answers in a row: Yes to saving, then the message about the failed post. With the post
    // refused, done() must not close the dialog.
    ui.AnswerConfirm(true, QStringLiteral("speichern"));
    ui.AnswerMessage(kx::mrOk);  // the pupil table tells why the post failed
    form->done(kx::mrOk);
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(State(), TDataSetState::dsInsert);
    EXPECT_EQ(Find<QLineEdit>("dbName")->text(), "Doppelt");
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    // Ends the open insert, which could never be posted with this id, before TearDown takes the
    // form away.
    dm->tbDaten.Cancel();
}

TEST_F(EditorTest, AnInvalidDateIsNamedReadablyAtEverySaveAndTheRecordStaysEditableAtTheDate) {
    OpenEditor();
    QLineEdit* birth = Find<QLineEdit>("dbGeburtsdatum");
    const QString said = QStringLiteral("'31.02.2018' ist kein gültiges Datum");
    // Leaving the field, F9 from another page, and the navigator's save
    // button: each says why and takes the user back to the date.
    ui.AnswerMessage(kx::mrOk, said).AnswerMessage(kx::mrOk, said).AnswerMessage(kx::mrOk, said);
    Type("dbGeburtsdatum", QStringLiteral("31.02.2018"));
    EXPECT_EQ(State(), TDataSetState::dsEdit);

    // Saving from another page proves that the editor turns back to the page holding the date, and
    // does not just move the focus to a hidden field.
    Tabs()->setCurrentWidget(Page("tabLaufbahn"));
    Find<QLineEdit>("dbWiederholungen")->setFocus();
    Press(Find<QLineEdit>("dbWiederholungen"), Qt::Key_F9);
    EXPECT_EQ(State(), TDataSetState::dsEdit);
    EXPECT_EQ(Tabs()->currentWidget(), Page("tabHauptdaten"));
    // The form's own focus widget is asked, which works without the window being active on a
    // screen.
    EXPECT_EQ(form->focusWidget(), birth);

    Find<QLineEdit>("dbName")->setFocus();
    Find<QToolButton>("nbPost")->click();
    EXPECT_EQ(State(), TDataSetState::dsEdit);
    EXPECT_EQ(form->focusWidget(), birth);
    // The impossible date stays in the field as typed, so the user can correct it instead of
    // entering it anew.
    EXPECT_EQ(birth->text(), "31.02.2018");
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    const std::vector<kx::UiCall> messages = ui.CallsOf(kx::UiCallKind::MessageBox);
    ASSERT_EQ(messages.size(), 3u);
    for (const kx::UiCall& m : messages) EXPECT_EQ(m.text, said) << m.text.toStdString();

    // Corrected, the record saves.
    Type("dbGeburtsdatum", QStringLiteral("28.02.2018"));
    Press(birth, Qt::Key_F9);
    EXPECT_EQ(State(), TDataSetState::dsBrowse);
    EXPECT_FALSE(Column("schueler", "Geburtsdatum").front().empty());
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

// ---- two workstations on one pupil ----------------------------------------------------------------

// Workstation A is a second process; this editor is workstation B.
TEST_F(EditorTest, AChangeFromAnotherWorkstationIsKeptUnlessTypedOverAfterTheRefresh) {
    OpenEditor();
    QLineEdit* street = Find<QLineEdit>("dbStrasse");
    const std::string id = std::to_string(ids[0]);
    // A real second process, so the locks and changes met here come from another user of the files
    // and not from the same session.
    kxtest::ChildProcess a("pupillock_helper", {SchoolPath(), kx::SchoolPasswords().tablePassword});
    // Types without selecting first and without leaving the field, unlike Type(). The first letter
    // alone must start the edit, since that is the moment the lock and the changed record are
    // noticed.
    auto typeAtEnd = [&](const QString& text) {
        street->setFocus();
        street->end(false);
        for (const QChar c : text) Press(street, 0, QString(c));
    };

    // A has the pupil in edit: B's keystroke is refused and B waits.
    ASSERT_EQ(a.Ask("lock " + id), "OK");
    // No gives up the attempt. The record stays in browse state, and the "x" must not remain in
    // the field, where it would look like input.
    ui.AnswerMessage(kx::mrNo, QStringLiteral("Der Datensatz ist zur Zeit gesperrt"));
    typeAtEnd(QStringLiteral("x"));
    EXPECT_EQ(State(), TDataSetState::dsBrowse);
    EXPECT_TRUE(street->text().isEmpty());

    // A saves; B types one letter on the values from before A's change: B
    // is told, and the editor shows A's street, without B's letter.
    ASSERT_EQ(a.Ask("set Strasse Amselweg 1"), "OK");
    ASSERT_EQ(a.Ask("post"), "OK");
    ui.AnswerMessage(kx::mrOk, QStringLiteral("von einem anderen Benutzer geändert"));
    // The letter that triggers the refresh is dropped. Had it been kept, it would have been added
    // to a value the user had not seen.
    typeAtEnd(QStringLiteral("y"));
    // The editor left the edit state: nothing to save, nothing selected.
    EXPECT_EQ(State(), TDataSetState::dsBrowse);
    EXPECT_EQ(street->text(), QStringLiteral("Amselweg 1"));
    for (QLineEdit* e : form->findChildren<QLineEdit*>())
        EXPECT_FALSE(e->hasSelectedText()) << e->objectName().toStdString();
    // F9 in browse state must write nothing: the other workstation's street is still the stored
    // one.
    Press(street, Qt::Key_F9);
    EXPECT_EQ(State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Column("schueler", "Strasse").front(), "Amselweg 1");

    // A changes the street again; B's letter after the refresh is B's own.
    ASSERT_EQ(a.Ask("lock " + id), "OK");
    ASSERT_EQ(a.Ask("set Strasse Amselweg 2"), "OK");
    ASSERT_EQ(a.Ask("post"), "OK");
    ui.AnswerMessage(kx::mrOk, QStringLiteral("von einem anderen Benutzer geändert"));
    typeAtEnd(QStringLiteral("z"));
    EXPECT_EQ(street->text(), QStringLiteral("Amselweg 2"));
    // After the refresh the same keystroke path works normally: "Amselweg 2" plus "a" is stored as
    // "Amselweg 2a".
    typeAtEnd(QStringLiteral("a"));
    Press(street, Qt::Key_F9);
    EXPECT_EQ(State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Column("schueler", "Strasse").front(), "Amselweg 2a");

    // A corrects the birth date while B tabs into it (all selected) and
    // types: B sees A's date, in browse state, with nothing selected, so the
    // next key cannot overwrite the date.
    QLineEdit* birth = Find<QLineEdit>("dbGeburtsdatum");
    ASSERT_EQ(a.Ask("lock " + id), "OK");
    ASSERT_EQ(a.Ask("set Geburtsdatum 06.05.2014"), "OK");
    ASSERT_EQ(a.Ask("post"), "OK");
    ui.AnswerMessage(kx::mrOk, QStringLiteral("von einem anderen Benutzer geändert"));
    birth->setFocus();
    birth->selectAll();
    // The most dangerous case: with all text selected, a single digit would replace the whole
    // date.
    Press(birth, 0, QStringLiteral("1"));
    EXPECT_EQ(State(), TDataSetState::dsBrowse);
    EXPECT_EQ(birth->text(), QStringLiteral("06.05.2014"));
    EXPECT_FALSE(birth->hasSelectedText());
    a.SendLine("quit");
    // The helper must also end cleanly. Waiting for it ensures that it no longer holds the
    // school's files when the fixture is taken down.
    EXPECT_EQ(a.Wait(), 0);
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

// ---- input the columns can store -----------------------------------------------------------------

TEST_F(EditorTest, PastedTextIsKeptToTheColumnAndItsCharactersWithReplacementsNamed) {
    OpenEditor();
    // Goes through the clipboard and Ctrl+V, because setText() would bypass the handling of
    // keyboard input that is being tested.
    auto paste = [&](const char* edit, const QString& text) {
        QLineEdit* e = Find<QLineEdit>(edit);
        e->setFocus();
        e->selectAll();
        QGuiApplication::clipboard()->setText(text);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
        QCoreApplication::sendEvent(e, &press);
        emit e->editingFinished();
    };
    // The limit is read from the table and not written down here, so the test follows the column
    // if its size changes.
    const int nameSize = dm->tbDaten.FieldByName("Name").Size();
    ASSERT_GT(nameSize, 0);
    // 196 characters for a column of 40: the field takes what it can hold.
    QString longName;
    while (longName.size() < 196) longName += QStringLiteral("Müller-");
    longName.truncate(196);
    paste("dbName", longName);
    EXPECT_EQ(Find<QLineEdit>("dbName")->text(), longName.left(nameSize));
    EXPECT_EQ(ui.CallsOf(kx::UiCallKind::MessageBox).size(), 0u);

    // An emoji and a Turkish letter: both replaced in the field at once, and
    // named in one message.
    ui.AnswerMessage(kx::mrOk, QStringLiteral("😀 → ?"));
    paste("dbVorname", QStringLiteral("Ayşe 😀"));
    // The emoji takes two QChars but is replaced by a single "?", and ş falls back to the plain
    // letter it resembles.
    EXPECT_EQ(Find<QLineEdit>("dbVorname")->text(), QStringLiteral("Ayse ?"));
    const std::vector<kx::UiCall> told = ui.CallsOf(kx::UiCallKind::MessageBox);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].text.contains(QStringLiteral("ş → s"))) << told[0].text.toStdString();

    Press(Find<QLineEdit>("dbVorname"), Qt::Key_F9);
    EXPECT_EQ(State(), TDataSetState::dsBrowse);
    // The stored bytes are Windows-1252, so they are converted before comparing; the ü would not
    // match otherwise.
    EXPECT_EQ(kx::Cp1252ToQString(Column("schueler", "Name").front()), longName.left(nameSize));
    EXPECT_EQ(Column("schueler", "Vorname").front(), "Ayse ?");
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

TEST_F(EditorTest, AnUnlikelyDateOfBirthIsAskedAboutOncePerPupilAndDate) {
    OpenEditor();  // today is 10 March 2024
    QLineEdit* birth = Find<QLineEdit>("dbGeburtsdatum");
    // The cases sit on both sides of each limit. Born 10.03.1994 is exactly 30 years before today
    // and passes, one day earlier is asked about; today's date passes, tomorrow's is asked about.
    struct Case {
        const char* typed;
        const char* asked;  // fragment of the question; null: none
    } cases[] = {
        {"01.05.2030", "in der Zukunft"},
        {"09.03.1994", "mehr als 30 Jahre zurück"},
        {"10.03.1994", nullptr},  // exactly 30 years
        {"11.03.2024", "in der Zukunft"},
        {"10.03.2024", nullptr},
        {"15.06.2016", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Questions add up over the rounds, so each round compares with the count before it.
        const std::size_t before = ui.CallsOf(kx::UiCallKind::Confirm).size();
        if (c.asked != nullptr) ui.AnswerConfirm(true, QString::fromUtf8(c.asked));
        Type("dbGeburtsdatum", QString::fromLatin1(c.typed));
        Press(birth, Qt::Key_F9);
        EXPECT_EQ(State(), TDataSetState::dsBrowse);
        EXPECT_EQ(ui.CallsOf(kx::UiCallKind::Confirm).size(), before + (c.asked != nullptr ? 1u : 0u));
        EXPECT_EQ(ui.PendingAnswers(), 0u);
    }

    // "No" keeps the record in edit at the date; "Yes" saves it, and the
    // same date is not asked about again for this pupil.
    ui.AnswerConfirm(false, QStringLiteral("01.01.2030"));
    Type("dbGeburtsdatum", QStringLiteral("01.01.2030"));
    Find<QLineEdit>("dbName")->setFocus();
    Press(Find<QLineEdit>("dbName"), Qt::Key_F9);
    EXPECT_EQ(State(), TDataSetState::dsEdit);
    EXPECT_EQ(form->focusWidget(), birth);
    // The refusal was not remembered: the same date is asked about again. Only Yes settles it, as
    // the save with a new birthplace shows, which asks nothing.
    ui.AnswerConfirm(true, QStringLiteral("01.01.2030"));
    Press(birth, Qt::Key_F9);
    EXPECT_EQ(State(), TDataSetState::dsBrowse);
    Type("dbGeburtsort", QStringLiteral("Bremen"));
    Press(birth, Qt::Key_F9);
    EXPECT_EQ(State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Field("Geburtsort"), "Bremen");
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

// ---- search ----------------------------------------------------------------------------------------

TEST_F(EditorTest, SearchMovesToThePupilOfTheMainWindowsList) {
    OpenEditor({{"Adam", "5a", Day(2020, 8, 1), 0, 5, {}},
                {"Berg", "6b", Day(2020, 8, 1), 0, 6, {}},
                {"Alt", "9a", Day(2015, 8, 1), Day(2020, 7, 31), 9, {}}});
    // The scripted search dialog returns this id as the user's choice.
    dialogs.searchResult = ids[1];
    form->HandleKey(Qt::Key_F7);
    EXPECT_EQ(Find<QLabel>("lbSNR")->text(), QString::number(ids[1]));

    // A former pupil is not in the list of present pupils.
    dialogs.searchResult = ids[2];
    ui.AnswerMessage(kx::mrOk, QStringLiteral("gehört nicht zu der im Hauptfenster ausgewählten Klasse"));
    form->btSuchenClick();
    // The refused search leaves the editor on Berg, where it was.
    EXPECT_EQ(Find<QLabel>("lbSNR")->text(), QString::number(ids[1]));

    // Editing first: the save question titled "Datenbank".
    Type("dbName", QStringLiteral("Bergmann"));
    dialogs.searchResult = ids[0];
    ui.AnswerConfirm(true, QStringLiteral("speichern"));
    form->HandleKey(Qt::Key_F7);
    EXPECT_EQ(ui.CallsOf(kx::UiCallKind::Confirm).back().caption, "Datenbank");
    EXPECT_EQ(Find<QLabel>("lbSNR")->text(), QString::number(ids[0]));
    // Bergmann was stored before the move. Had the search moved first, the input would have been
    // lost or written to the wrong pupil.
    EXPECT_EQ(Column("schueler", "Name")[1], "Bergmann");
}

// ---- guardians, class and grade, pickers, e-mail ----------------------------------------------------

TEST_F(EditorTest, AddressCopyReachesGuardianTwoOnlyWhenNamed) {
    const std::map<std::string, std::string> address = {{"Strasse", "Ringweg 3"}, {"PLZ", "24103"},
                                                        {"Ort", "Kiel"},          {"Telefon1", "0431 1"},
                                                        {"Fax", "0431 2"},        {"EMail", "adam@example.org"}};
    // Takes a copy of the address, so the two pupils differ in nothing but the name of the second
    // guardian.
    auto withGuardian = [&](const std::string& eb2Name) {
        auto texts = address;
        texts["EB2Name"] = eb2Name;
        return texts;
    };
    OpenEditor({{"Adam", "5a", Day(2020, 8, 1), 0, 5, withGuardian("")},
                {"Berg", "5a", Day(2020, 8, 1), 0, 5, withGuardian("Muster")}});
    // No: nothing changes.
    ui.AnswerConfirm(false);
    form->btAnschriftClick();
    EXPECT_EQ(State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Field("EB1Strasse"), "");

    // The loop value matches the current record: Adam has no second guardian, and the PageDown at
    // the end of the round leads to Berg, who has one.
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second ? "zwei" : "eine");
        ui.AnswerConfirm(true, QStringLiteral("die Anschrift des Schülers (Hauptdaten) übernehmen?"));
        form->btAnschriftClick();
        // The record is left being edited, not posted.
        EXPECT_EQ(State(), TDataSetState::dsEdit);
        EXPECT_EQ(Field("EB1Strasse"), "Ringweg 3");
        // The guardian has one field for the town, so postcode and town are joined with a space.
        EXPECT_EQ(Field("EB1Ort"), "24103 Kiel");
        EXPECT_EQ(Field("EB1Telefon"), "0431 1");
        EXPECT_EQ(Field("EB1Fax"), "0431 2");
        EXPECT_EQ(Field("EB1EMail"), "adam@example.org");
        EXPECT_EQ(Field("EB2Strasse"), second ? "Ringweg 3" : "");
        EXPECT_EQ(Field("EB2Ort"), second ? "24103 Kiel" : "");
        EXPECT_EQ(Field("EB2Telefon"), second ? "0431 1" : "");
        EXPECT_EQ(Field("EB2EMail"), second ? "adam@example.org" : "");
        EXPECT_EQ(Find<QLineEdit>("dbEB1Ort")->text(), "24103 Kiel");
        // The stored row is still empty, which proves that the copy exists in the edit buffer
        // alone.
        EXPECT_TRUE(Column("schueler", "EB1Strasse")[second ? 1 : 0].empty());
        // Cancelled before moving on, because PageDown would otherwise post the copied address.
        dm->tbDaten.Cancel();
        form->HandleKey(Qt::Key_PageDown);
    }
    // One beep for the refused question and two for the accepted ones.
    EXPECT_EQ(ui.CallsOf(kx::UiCallKind::Beep).size(), 3u);
}

TEST_F(EditorTest, ClickOnTheClassSetsAnEmptyGradeFromTheClass) {
    OpenEditor({{"Adam", "10b", Day(2020, 8, 1), 0, 0, {}}, {"Berg", "7a", Day(2020, 8, 1), 0, 0, {}}});
    {
        // The fixture writes grade 0, which is a value. Clearing makes Adam's grade truly empty,
        // while Berg keeps his 0 for the second half of the test.
        kxdb::TKXDBTable& t = dm->tbDaten;
        t.Edit();
        t.FieldByName("Stufe").Clear();
        t.Post();
    }
    form->dbKlasseClick();
    EXPECT_EQ(State(), TDataSetState::dsEdit);
    // The leading digits count as a whole: "10b" gives 10, not 1.
    EXPECT_EQ(dm->tbDaten.FieldByName("Stufe").AsInteger(), 10);
    form->HandleKey(Qt::Key_F9);
    // A grade already set stays.
    form->HandleKey(Qt::Key_PageDown);
    form->dbKlasseClick();
    // A 0 counts as a grade that is set, so the click does not even start an edit.
    EXPECT_EQ(State(), TDataSetState::dsBrowse);
    EXPECT_EQ(dm->tbDaten.FieldByName("Stufe").AsInteger(), 0);
}

TEST_F(EditorTest, ANewPupilsGradeFollowsTheClassChosenForHerAtOnce) {
    OpenEditor();
    // The new record takes its class from this shared variable, and the grade 5 checked below is
    // derived from it.
    kx::CurrentKlasse = QStringLiteral("5a");
    form->HandleKey(Qt::Key_F4);
    ASSERT_EQ(State(), TDataSetState::dsInsert);
    EXPECT_EQ(Field("Stufe"), "5");
    QComboBox* klasse = Find<QComboBox>("dbKlasse");
    QComboBox* stufe = Find<QComboBox>("dbStufe");
    // "6b" is in the list because Berg is in that class. "7c" further down is not, so it is
    // entered as text, which must have the same effect.
    klasse->setCurrentIndex(klasse->findText("6b"));
    EXPECT_EQ(Field("Klasse"), "6b");
    EXPECT_EQ(Field("Stufe"), "6");
    EXPECT_EQ(Field("ZugangStufe"), "6");
    EXPECT_EQ(Field("Schulform"), "GS");  // the school's one form (its pupils have none)
    EXPECT_EQ(stufe->currentText(), "6");  // shown before she is saved
    // A grade the user chooses stays when the class changes again.
    dm->tbDaten.FieldByName("Stufe").SetAsInteger(9);
    klasse->setEditText(QStringLiteral("7c"));
    // The grade chosen by hand is kept, but the entry grade goes on following the class. The two
    // are tracked separately.
    EXPECT_EQ(Field("Stufe"), "9");
    EXPECT_EQ(Field("ZugangStufe"), "7");
    Type("dbName", QStringLiteral("Neu"));
    form->HandleKey(Qt::Key_F9);
    EXPECT_EQ(State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Field("Klasse"), "7c");
    EXPECT_EQ(Field("Stufe"), "9");
    EXPECT_EQ(Field("ZugangStufe"), "7");
    // An existing pupil's grade stays when his class changes.
    form->HandleKey(Qt::Key_F8);
    // Now the record is in edit and not in insert, so a change of class no longer derives
    // anything.
    klasse->setEditText(QStringLiteral("8a"));
    EXPECT_EQ(Field("Stufe"), "9");
    form->HandleKey(Qt::Key_F9);
}

TEST_F(EditorTest, NationalityPickerWritesBothCodesAndPosts) {
    OpenEditor({{"Adam", "5a", Day(2020, 8, 1), 0, 5, {{"Staat", "D"}}}});
    // One answer for each of the two clicks below.
    lists.answers = {QStringLiteral("D,TR"), QStringLiteral("{EMPTY}")};
    form->btStaatClick();
    // The preset joins both nationality columns with a comma. The second is empty, hence "D," with
    // nothing after it.
    EXPECT_EQ(lists.asked.front(), "STAAT|D,|mehrere");
    EXPECT_EQ(State(), TDataSetState::dsBrowse);
    // "D,TR" is split at the comma into the two columns and posted without F9.
    EXPECT_EQ(Column("schueler", "Staat").front(), "D");
    EXPECT_EQ(Column("schueler", "Staat2").front(), "TR");
    // "{EMPTY}" changes nothing.
    form->btStaatClick();
    EXPECT_EQ(Column("schueler", "Staat2").front(), "TR");
}

TEST_F(EditorTest, CodePickersWriteTheirColumn) {
    OpenEditor({{"Adam", "5a", Day(2020, 8, 1), 0, 5, {{"PF", "DE"}}}});
    // The same click handler serves all these buttons. The table checks that each reaches its own
    // column and its own list, and that the mother tongue allows one choice while the others allow
    // several.
    struct Case {
        const char* button;
        const char* column;
        QString answer;
        QString asked;
    } cases[] = {
        {"btPF", "PF", "DE,MA", "FACH-PF|DE|mehrere"},
        {"btHS", "Muttersprache", "TR", "FACH-HS||eins"},
        {"btFU", "FUnterricht", "LRS", "FACH-FU||mehrere"},
        {"btGanztagsangebote", "Ganztagsangebote", "FB,CH", "FACH-GTA||mehrere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        lists.asked.clear();
        lists.answers = {c.answer};
        form->CodePickerClick(QString::fromLatin1(c.button));
        // Comparing the whole list also proves that one click opens the dialog once.
        EXPECT_EQ(lists.asked, QStringList{c.asked});
        EXPECT_EQ(State(), TDataSetState::dsBrowse);
        EXPECT_EQ(QString::fromStdString(Column("schueler", c.column).front()), c.answer);
    }
}

TEST_F(EditorTest, EmailGoesToTheMailProgramOrAsksForAnAddress) {
    OpenEditor({{"Adam", "5a", Day(2020, 8, 1), 0, 5, {{"Vorname", "Anna"}}},
                {"Berg", "6b", Day(2020, 8, 1), 0, 6, {{"Vorname", "Bernd"}, {"EMail", "berg@example.org"}}}});
    kx::ClearSeamCalls();
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Keine E-Mail-Adresse vorhanden"));
    form->btEmailClick();
    // Without an address the mail program must not be called at all.
    EXPECT_TRUE(kx::SeamCalls().empty());

    form->HandleKey(Qt::Key_PageDown);
    kx::ClearSeamCalls();
    ui.AnswerMessage(kx::mrOk);  // the mail program's stand-in says it is not there yet
    form->btEmailClick();
    ASSERT_EQ(kx::SeamCalls().size(), 1u);
    const kx::SeamCall& mail = kx::SeamCalls().front();
    EXPECT_EQ(mail.function, "SendMapiMail");
    // Fatal, because the lines below index the arguments.
    ASSERT_EQ(mail.arguments.size(), 6);
    EXPECT_EQ(mail.arguments[0], "Post aus dem Schulbüro");
    // Greeting, then first name, surname and class of the current pupil.
    EXPECT_EQ(mail.arguments[1], "Hallo,\r\nBernd Berg, 6b");
    EXPECT_TRUE(mail.arguments[2].isEmpty());
    EXPECT_EQ(mail.arguments[4], "berg@example.org");
}

TEST_F(EditorTest, TypedValuesJoinTheDropDowns) {
    OpenEditor();
    QComboBox* klasse = Find<QComboBox>("dbKlasse");
    EXPECT_GE(klasse->findText("5a"), 0);
    // findText gives -1 for a missing entry. This makes sure that "7z" comes from the typing below
    // and not from the school.
    EXPECT_EQ(klasse->findText("7z"), -1);
    form->HandleKey(Qt::Key_F8);
    klasse->setEditText(QStringLiteral("7z"));
    form->HandleKey(Qt::Key_F9);
    EXPECT_EQ(Column("schueler", "Klasse").front(), "7z");
    EXPECT_GE(klasse->findText("7z"), 0);
    EXPECT_EQ(klasse->currentText(), "7z");
}

// ---- career -----------------------------------------------------------------------------------------

TEST_F(EditorTest, CareerTableListsTheEntriesAndOpensTheChosenYear) {
    // The column holds a binary stream, so the test lets the career class write it instead of
    // spelling out bytes.
    kx::TSchullaufbahn career;
    kx::TSchullaufbahndaten first;
    first.Schuljahr = 2021;
    first.Schulform = "GS";
    first.Stufe = 3;
    first.Klasse = "3a";
    first.Schule = "Grundschule Nord";
    kx::TSchullaufbahndaten second = first;
    second.Schuljahr = 2022;
    second.Stufe = 4;
    second.Klasse = "4a";
    career.Add(first);
    career.Add(second);
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    career.SaveToStream(out);
    // toStdString keeps the full length, so zero bytes inside the stream do not cut it short. Berg
    // gets no career and serves for the empty table.
    OpenEditor({{"Adam", "5a", Day(2020, 8, 1), 0, 5, {{"Laufbahn", bytes.toStdString()}}},
                {"Berg", "6b", Day(2020, 8, 1)}});

    std::vector<int> years;
    // Takes the place of the dialog for one entry and records the year it was asked for.
    kx::SideViews().ShowCareerEntry = [&](kx::TdmData&, QWidget* parent, int year) {
        EXPECT_EQ(parent, form.get());
        years.push_back(year);
        return true;
    };
    Tabs()->setCurrentWidget(Page("tabLaufbahn"));
    auto* grid = Find<QTableWidget>("sgLaufbahn");
    ASSERT_EQ(grid->rowCount(), 2);
    // Row 1 is the second entry. The stored year 2022 stands for the school year 2022/2023.
    const QStringList row = {grid->item(1, 0)->text(), grid->item(1, 1)->text(), grid->item(1, 2)->text(),
                             grid->item(1, 3)->text(), grid->item(1, 4)->text()};
    EXPECT_EQ(row, (QStringList{"2022/2023", "GS", "4", "4a", "Grundschule Nord"}));
    grid->setCurrentCell(1, 0);
    form->btLaufbahnClick();
    EXPECT_EQ(years, std::vector<int>{2022});

    // A pupil without career: an empty table.
    form->HandleKey(Qt::Key_PageDown);
    EXPECT_EQ(grid->rowCount(), 0);
    // With no row to choose, the button must not open anything, so the count stays at 1.
    form->btLaufbahnClick();
    EXPECT_EQ(years.size(), 1u);
}

// ---- photo -----------------------------------------------------------------------------------------

TEST_F(EditorTest, DroppedPictureIsNormalisedAndPosted) {
    OpenEditor();
    EXPECT_TRUE(form->DropFile(PictureFile("foto.png", 800, 600)));
    EXPECT_EQ(State(), TDataSetState::dsBrowse);
    const std::string stored = Column("schueler", "Bild").front();
    // The length is passed on explicitly, because JPEG data contains zero bytes that would end a
    // plain C string.
    const QImage photo = Decode(QByteArray(stored.data(), static_cast<qsizetype>(stored.size())));
    EXPECT_EQ(photo.size(), QSize(413, 531));
    // The photo view shows it.
    EXPECT_FALSE(Find<QLabel>("dbBild")->pixmap().isNull());

    // A missing file, or one that holds no picture: the message, nothing stored.
    const QString text = temp.FilePath("notiz.txt");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keine Grafik");
    }
    // Both failures must look the same to the user, and the photo stored before must survive them.
    for (const QString& path : {temp.FilePath("fehlt.jpg"), text}) {
        ui.AnswerMessage(kx::mrOk, QStringLiteral("Keine gültige Grafikdatei"));
        EXPECT_FALSE(form->DropFile(path));
    }
    EXPECT_EQ(Column("schueler", "Bild").front(), stored);
}

TEST_F(EditorTest, PhotoMenuInsertsSavesAndDeletes) {
    OpenEditor({{"Adam", "5a", Day(2020, 8, 1), 0, 5,
                 {{"Vorname", "Anna"}, {"Geburtsdatum", "02.03.2014"}}}});
    // Saving without a photo.
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Kein Bild vorhanden"));
    form->mnuBildSpeichernClick();

    // 413 x 600 is a size that normalisation keeps, so the same size in the saved file shows that
    // the stored picture was written out.
    ui.AnswerOpenFile(PictureFile("pass.png", 413, 600));
    form->mnuBildEinfuegenClick();
    EXPECT_EQ(ui.CallsOf(kx::UiCallKind::OpenFile).back().caption, "Bilddatei auswählen");
    ASSERT_FALSE(Column("schueler", "Bild").front().empty());

    const QString target = temp.FilePath("gespeichert.jpg");
    ui.AnswerSaveFile(target);
    form->mnuBildSpeichernClick();
    const kx::UiCall save = ui.CallsOf(kx::UiCallKind::SaveFile).back();
    EXPECT_EQ(save.caption, "Bilddatei speichern unter");
    // The "folder" of the call carries the suggested file name: surname, first name, and the birth
    // date 02.03.2014 without its dots.
    EXPECT_EQ(save.folder, "Adam_Anna_02032014.jpg");
    QImage written(target, "JPEG");
    EXPECT_EQ(written.size(), QSize(413, 600));

    form->mnuBildLoeschenClick();
    // Deleting posts at once, and no question is scripted for it.
    EXPECT_EQ(State(), TDataSetState::dsBrowse);
    EXPECT_TRUE(Column("schueler", "Bild").front().empty());
    EXPECT_TRUE(Find<QLabel>("dbBild")->pixmap().isNull());
}

// ---- the list tabs and the way in ------------------------------------------------------------------

TEST_F(EditorTest, ListTabsArePreparedLoadedAndTakeDrops) {
    FakeListTab* absences = nullptr;
    FakeListTab* file = nullptr;
    // The makers must be installed before OpenEditor, because the editor creates its tabs while it
    // is being set up.
    kx::SideViews().MakeAbsencesTab = [&](kx::TdmData&, QWidget* page) {
        auto tab = std::make_unique<FakeListTab>(page);
        // The editor takes ownership; the plain pointer is good for looking in as long as the form
        // lives.
        absences = tab.get();
        return tab;
    };
    kx::SideViews().MakePupilFileTab = [&](kx::TdmData&, QWidget* page) {
        auto tab = std::make_unique<FakeListTab>(page);
        file = tab.get();
        return tab;
    };
    OpenEditor();
    ASSERT_NE(absences, nullptr);
    ASSERT_NE(file, nullptr);
    // The period is set exactly once, to the day of the fixed clock, and no pupil is loaded while
    // the page is not showing.
    EXPECT_EQ(absences->periodDays, std::vector<double>{Day(2024, 3, 10)});
    EXPECT_TRUE(absences->loads.empty());

    Tabs()->setCurrentWidget(Page("tabFehlzeiten"));
    EXPECT_EQ(absences->loads, std::vector<int>{ids[0]});
    form->HandleKey(Qt::Key_PageDown);
    // While its page is showing, the tab follows the record. The other tab has loaded nothing up
    // to here, so hidden lists cost no reading.
    EXPECT_EQ(absences->loads.back(), ids[1]);
    EXPECT_TRUE(file->loads.empty());

    Tabs()->setCurrentWidget(Page("tabAkte"));
    EXPECT_EQ(file->loads.back(), ids[1]);
    // On this page a drop belongs to the tab and not to the photo. The path need not exist, since
    // the fake only notes it.
    EXPECT_TRUE(form->DropFile(QStringLiteral("/tmp/brief.pdf")));
    EXPECT_EQ(file->drops, QStringList{"/tmp/brief.pdf"});

    // The tab's save question is the editor's.
    ASSERT_TRUE(file->AskSaveChanges);
    form->HandleKey(Qt::Key_F8);
    ui.AnswerConfirm(false, QStringLiteral("speichern"));
    // True means that the tab may go on. It comes after No too: the edit was cancelled, and
    // nothing is pending any more.
    EXPECT_TRUE(file->AskSaveChanges());
    EXPECT_EQ(State(), TDataSetState::dsBrowse);
}

TEST_F(EditorTest, TheInstalledListTabsFillTheirPagesWhenChosen) {
    // Uses the real tabs in place of the fakes, and like them they must be installed before the
    // editor is made.
    kx::InstallRecordListTabs();
    OpenEditor();
    auto* absences = Find<QLabel>("lbFehlzeiten");
    auto* file = Find<QLabel>("lbAkteAnzahl");
    ASSERT_NE(absences, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(Page("tabFehlzeiten")->isAncestorOf(absences));
    EXPECT_TRUE(Page("tabAkte")->isAncestorOf(file));
    Tabs()->setCurrentWidget(Page("tabFehlzeiten"));
    // The text for an empty list appears once the page is chosen, which is when the tab loads its
    // pupil.
    EXPECT_EQ(absences->text(), "Keine Schulversäumnisse");
    EXPECT_EQ(Find<QLabel>("lbFTG")->text(), "0 (0/0)");
    Tabs()->setCurrentWidget(Page("tabAkte"));
    EXPECT_EQ(file->text(), "Kein Eintrag in Schülerakte vorhanden");
}

TEST_F(EditorTest, InstalledEditorOpensOnANewPupil) {
    ids = MakeSchool({{"Adam", "5a", Day(2020, 8, 1), 0, 5, {}}});
    ASSERT_TRUE(Open());
    kx::TfrmMain window;
    // Must follow the construction of the main window, which changes these settings, and precede
    // the editor's work on the school.
    KeepFixtureFolder();
    kx::InstallEditorCommands(window.Commands(), *dm, window);
    ASSERT_TRUE(kx::SideViews().OpenRecordEditor);
    ui.AnswerDialog([&](QDialog& dialog) {
        auto* editor = dynamic_cast<kx::TfrmDatenblatt*>(&dialog);
        EXPECT_NE(editor, nullptr);
        EXPECT_EQ(State(), TDataSetState::dsInsert);
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("dbName"));
        name->selectAll();
        // The editor was made by the command, so the fixture's "form" is empty and Type() cannot
        // be used. The control is looked up in the dialog itself.
        for (const QChar c : QStringLiteral("Neu")) Press(name, 0, QString(c));
        Press(name, Qt::Key_F9);
        // Esc closes here only because F9 has ended the insert; during an insert or edit it would
        // be ignored.
        Press(name, Qt::Key_Escape);
        return dialog.result();
    });
    // The last argument asks for a new pupil, which is why the dialog above starts in insert
    // state.
    EXPECT_TRUE(kx::SideViews().OpenRecordEditor(*dm, nullptr, true));
    EXPECT_EQ(Column("schueler", "Name"), (std::vector<std::string>{"Adam", "Neu"}));
}

TEST_F(EditorTest, TheMainWindowsSchuelerOpensTheEditorOnTheCurrentPupil) {
    ids = MakeSchool({{"Adam", "5a", Day(2020, 8, 1), 0, 5, {}}, {"Berg", "6b", Day(2020, 8, 1), 0, 6, {}}});
    ASSERT_TRUE(Open());
    // Moves off the first pupil, so that opening on "Berg" proves the position was kept and not
    // reset.
    dm->tbDaten.Last();
    kx::TfrmMain window;
    KeepFixtureFolder();
    kx::InstallEditorCommands(window.Commands(), *dm, window);
    QString shownName;
    ui.AnswerDialog([&](QDialog& dialog) {
        EXPECT_NE(dynamic_cast<kx::TfrmDatenblatt*>(&dialog), nullptr);
        EXPECT_EQ(dialog.parentWidget(), &window);
        EXPECT_EQ(State(), TDataSetState::dsBrowse);
        shownName = dialog.findChild<QLineEdit*>(QStringLiteral("dbName"))->text();
        Press(dialog.findChild<QLineEdit*>(QStringLiteral("dbName")), Qt::Key_Escape);
        return dialog.result();
    });
    // The command is run by its name, the way the main window's button reaches the editor.
    EXPECT_TRUE(window.Commands().Run(QStringLiteral("btSchueler")));
    EXPECT_EQ(shownName, "Berg");
    // Opening and closing must leave the table as it was, without a stray new record.
    EXPECT_EQ(Column("schueler", "Name"), (std::vector<std::string>{"Adam", "Berg"}));
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

}  // namespace frm_datenblatt_test
}  // namespace
