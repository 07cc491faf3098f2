// Scanning into the pupil file on SANE's test device (a private SANE
// configuration that knows only the "test" backend), and filing a document
// by dropping it on the record editor's pupil-file tab.
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>
#include <dlfcn.h>

#include "documents/pupil_file/frm_scan_akte.h"
#include "documents/pupil_file/tiff_pages.h"
#include "platform/settings/installation_settings.h"
#include "pupil_file_fixture.h"
#include "records/editor/frm_datenblatt.h"
#include "records/editor/record_side_views.h"
#include "records/editor/record_tabs.h"

using kxtest::Day;

// SANE's test device now and then loses a 64 KiB read buffer when a scan is
// cancelled while its reader thread is still finishing. The leak is the
// device's, not ours: keep the device loaded, so that the leak checker can
// name it, and tell the checker to pass over it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-test.so\n"; }

namespace {
namespace scan_akte_test {

// The lambda fills a function-local static, so the paths are tried once per process, on the first
// SetUp, and later calls return at once. The first path that loads ends the search.
void KeepSaneTestDeviceLoaded() {
    static const bool kept = [] {
        // RTLD_NODELETE keeps the library mapped after SANE has closed its own handle, so the
        // handle returned here need not be stored.
        for (const char* path : {"/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1",
                                 "/usr/lib/aarch64-linux-gnu/sane/libsane-test.so.1", "/usr/lib64/sane/libsane-test.so.1",
                                 "/usr/lib/sane/libsane-test.so.1"})
            if (dlopen(path, RTLD_NOW | RTLD_NODELETE) != nullptr) return true;
        // Finding none of the libraries is no failure: the result is discarded and the tests go
        // on.
        return false;
    }();
    (void)kept;
}

// Gives each test its own SANE configuration inside the fixture's temporary directory and forgets
// any chosen scanner. A test that wants one preset writes the setting itself, as the one with the
// missing device does.
class ScanTest : public kxtest::PupilFileFixture {
protected:
    // The base SetUp runs first, because the rest relies on the fixture's temporary directory and
    // program object.
    void SetUp() override {
        PupilFileFixture::SetUp();
        KeepSaneTestDeviceLoaded();
        const QString dir = temp.FilePath(QStringLiteral("sane"));
        QDir().mkpath(dir);
        // SANE loads the backends named in this list. With "test" as the only entry, a real
        // scanner attached to the machine cannot turn up in the device list.
        WriteFile(QStringLiteral("sane/dll.conf"), "test\n");
        // Small pages, all black.
        WriteFile(QStringLiteral("sane/test.conf"),
                  "number_of_devices 2\nmode Gray\ndepth 8\nresolution 50.0\n"
                  "test-picture \"Solid black\"\ntl_x 0.0\ntl_y 0.0\nbr_x 20.0\nbr_y 10.0\n");
        // The path has no trailing colon. With one, SANE would search its default directories as
        // well.
        qputenv("SANE_CONFIG_DIR", dir.toLocal8Bit());
        // Stored settings could carry a scanner over from an earlier run, and the first test
        // expects to start with none chosen.
        Settings().DeleteValue(QStringLiteral("Scanner"), QStringLiteral("Geraet"));
        Settings().DeleteValue(QStringLiteral("Scanner"), QStringLiteral("Bezeichnung"));
    }
    // The environment belongs to the whole process. Without the reset, later tests would look for
    // SANE's configuration in this test's directory.
    void TearDown() override {
        qunsetenv("SANE_CONFIG_DIR");
        PupilFileFixture::TearDown();
    }
    // The settings are keyed by the product name, so the tests read and write the same values as
    // the dialog.
    kx::InstallationSettings Settings() const {
        return kx::InstallationSettings(kx::InstallationSettings::ProductKey(prog->ProductName));
    }
    // tiffinfo's report on the bytes.
    QString TiffInfo(const std::string& bytes) {
        // tiffinfo reads files, not memory, so the stored bytes are written out first.
        const QString path = WriteFile(QStringLiteral("gespeichert.tif"), QByteArray::fromStdString(bytes));
        QProcess p;
        p.start(QStringLiteral("tiffinfo"), {path});
        // waitForFinished is also false when the process never started, so a machine without
        // tiffinfo fails here and the caller then counts in an empty string.
        EXPECT_TRUE(p.waitForFinished(60000));
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }
};

TEST_F(ScanTest, TwoScannedPagesAreFiledAsOneTiffTwiceOver) {
    // The note belongs to another pupil than the scans. Its category still heads the list checked
    // below, so categories in use are offered across pupils.
    File().SaveNote(-1, ids[1], 0, 0, Day(2024, 3, 1), QStringLiteral("Verhalten"), QStringLiteral("x"),
                    QStringLiteral("Notiz"));
    QStringList categories;
    QString before, after, pupilLine;
    bool scanShownBefore = true;
    int pages = 0;
    // The answers are queued before the call that opens the dialog. This one runs while the dialog
    // is open and hands its findings out through the captured locals.
    ui.AnswerDialog(
        [&](QDialog& d) {
            auto& scan = static_cast<kx::TfrmScanAkte&>(d);
            EXPECT_EQ(d.windowTitle(), " Dokumente einscannen");
            pupilLine = Child<QLabel>(d, "lbSchueler")->text();
            auto* box = Child<QComboBox>(d, "cbKategorie");
            for (int i = 0; i < box->count(); ++i) categories << box->itemText(i);
            before = Child<QLabel>(d, "lbScanner")->text();
            // isVisibleTo asks whether the button would show together with its dialog, so the
            // check does not depend on the dialog being on screen.
            scanShownBefore = Child<QWidget>(d, "btScannen")->isVisibleTo(&d);
            // The click opens the source dialog on top of this one. The second answer queued below
            // is used up before click returns, so the label can be read at once.
            Child<QPushButton>(d, "btQuelle")->click();
            after = Child<QLabel>(d, "lbScanner")->text();
            EXPECT_TRUE(Child<QWidget>(d, "btScannen")->isVisibleTo(&d));

            Child<QLineEdit>(d, "edTitel")->setText(QStringLiteral("Attest"));
            EXPECT_FALSE(Child<QPushButton>(d, "btSpeichern")->isEnabled());  // nothing scanned yet
            Child<QComboBox>(d, "cbKategorie")->setEditText(QStringLiteral("Arztbericht"));
            // The ampersand marks the label's shortcut letter. Removing it keeps the check
            // independent of which letter that is.
            EXPECT_EQ(Child<QLabel>(d, "lbStatus")->text().remove(QLatin1Char('&')), "Status (0 = erledigt, 1 bis 4 = offen):");
            // Index and stored status coincide: index 1 comes back as status 1 in the rows.
            Child<QComboBox>(d, "cbStatus")->setCurrentIndex(1);
            Child<QPushButton>(d, "btScannen")->click();
            // The follow-on page joins the first in the same document, hence a page count of 2 and
            // later two directories in one TIFF.
            Child<QPushButton>(d, "btFolgeseite")->click();
            pages = scan.PageCount();
            EXPECT_TRUE(Child<QPushButton>(d, "btSpeichern")->isEnabled());
            // Saving neither closes the dialog nor drops the pages, so the second click files the
            // same two pages again as a separate row.
            Child<QPushButton>(d, "btSpeichern")->click();
            Child<QPushButton>(d, "btSpeichern")->click();
            return QDialog::Accepted;
        },
        QStringLiteral("TfrmScanAkte"));
    ui.AnswerDialog(
        [](QDialog& d) {
            auto* list = Child<QListWidget>(d, "lbGeraete");
            // The two entries are the two devices that test.conf asks for.
            EXPECT_EQ(list->count(), 2);
            list->setCurrentRow(0);
            return QDialog::Accepted;
        },
        QStringLiteral("TfrmScanQuelle"));
    kx::Letters().TfrmScanAkte_ScanForCurrentPupil();

    EXPECT_EQ(pupilLine, "Schülerakte:  Adam, Anna");
    ASSERT_GE(categories.size(), 11);
    EXPECT_EQ(categories.front(), "Verhalten");
    // Comparing everything after the first entry fixes the list at exactly eleven: the category in
    // use and the ten standard ones.
    EXPECT_EQ(categories.mid(1), QStringList({"Elternbrief", "Unfallmeldung", "Schülerbericht", "Zeugnis",
                                              "Laufbahnempfehlung", "Bescheinigung", "Krankmeldung", "Entschuldigung",
                                              "Urlaubsantrag", "Arztbericht"}));
    EXPECT_EQ(before, "Scanner auswählen!");
    EXPECT_FALSE(scanShownBefore);
    EXPECT_TRUE(after.contains(QStringLiteral("frontend-tester"))) << after.toStdString();
    EXPECT_EQ(pages, 2);

    // The filter on the type keeps the note saved at the start out of the count.
    std::vector<kxtest::PupilFileRow> scans;
    for (const kxtest::PupilFileRow& r : Rows())
        if (r.typ == "TIF") scans.push_back(r);
    ASSERT_EQ(scans.size(), 2u);
    EXPECT_NE(scans[0].id, scans[1].id);
    // Each save gets its own id and GUID, while the bytes are identical.
    EXPECT_NE(scans[0].guid, scans[1].guid);
    EXPECT_EQ(scans[0].daten, scans[1].daten);
    for (const kxtest::PupilFileRow& r : scans) {
        EXPECT_EQ(r.sid, ids[0]);
        EXPECT_EQ(r.bezeichnung, "Attest");
        EXPECT_EQ(r.kategorie, "Arztbericht");
        EXPECT_EQ(r.status, 1);
        // The script enters neither a date nor an editor, so these two values are what a scan is
        // filed with by default.
        EXPECT_EQ(r.datumE, Day(2024, 3, 10));
        EXPECT_EQ(r.bearbeiter, "");
    }

    const QString info = TiffInfo(scans[0].daten);
    // tiffinfo prints one directory per page, so a count of 2 in each line means that both pages
    // have the property. The device is configured for 8-bit gray at 50 dpi; 1 bit and 300 dpi
    // therefore do not come from its defaults.
    EXPECT_EQ(info.count(QStringLiteral("TIFF Directory at offset")), 2) << info.toStdString();
    EXPECT_EQ(info.count(QStringLiteral("Bits/Sample: 1")), 2) << info.toStdString();
    EXPECT_EQ(info.count(QStringLiteral("Resolution: 300, 300 pixels/inch")), 2) << info.toStdString();
    EXPECT_EQ(info.count(QStringLiteral("CCITT Group 4")), 2) << info.toStdString();

    // The pages are the scanner's: black, 20 x 10 mm at 300 dpi.
    const std::vector<QImage> read = kx::ReadImagePages(QByteArray::fromStdString(scans[0].daten));
    ASSERT_EQ(read.size(), 2u);
    // 20 mm / 25.4 * 300 gives 236 pixels and 10 mm gives 118. A scan at the configured 50 dpi
    // would be only about 39 pixels wide.
    EXPECT_NEAR(read[0].width(), 236, 2);
    EXPECT_NEAR(read[0].height(), 118, 2);
    EXPECT_EQ(QColor(read[1].pixel(10, 10)), QColor(Qt::black));
}

TEST_F(ScanTest, AScannerThatIsGoneIsToldAndNothingCanBeSaved) {
    // Only two devices are configured, so a device numbered 7 cannot be opened.
    Settings().WriteString(QStringLiteral("Scanner"), QStringLiteral("Geraet"), QStringLiteral("test:7"));
    ui.AnswerDialog(
        [&](QDialog& d) {
            // SetUp deleted the stored description, so the label falls back on the bare device
            // name.
            EXPECT_EQ(Child<QLabel>(d, "lbScanner")->text(), "test:7");
            Child<QLineEdit>(d, "edTitel")->setText(QStringLiteral("Attest"));
            // The error message appears during this click and is answered by the entry queued
            // below. Afterwards there is no page, and the title alone does not enable saving.
            Child<QPushButton>(d, "btScannen")->click();
            EXPECT_EQ(static_cast<kx::TfrmScanAkte&>(d).PageCount(), 0);
            EXPECT_FALSE(Child<QPushButton>(d, "btSpeichern")->isEnabled());
            return QDialog::Accepted;
        },
        QStringLiteral("TfrmScanAkte"));
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Das Dokument konnte nicht eingescannt werden."));
    kx::Letters().TfrmScanAkte_ScanForCurrentPupil();
    EXPECT_TRUE(Rows().empty());
}

TEST(ScanTiff, BlackAndWhitePagesSurviveTheRoundTrip) {
    QImage page(50, 20, QImage::Format_RGB32);
    page.fill(Qt::white);
    // Only the left half of row 5 is black, x from 0 to 24. Mirrored, the black run moves to 25 to
    // 49, so x = 40 is white on page one and black on page two, and swapped pages would be
    // noticed.
    for (int x = 0; x < 25; ++x) page.setPixel(x, 5, qRgb(0, 0, 0));
    const QByteArray tiff = kx::WriteBilevelTiff({page, page.mirrored(true, false)}, 300);
    ASSERT_TRUE(kx::LooksLikeTiff(tiff));
    const std::vector<QImage> pages = kx::ReadImagePages(tiff);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].size(), QSize(50, 20));
    EXPECT_EQ(QColor(pages[0].pixel(3, 5)), QColor(Qt::black));
    EXPECT_EQ(QColor(pages[0].pixel(40, 5)), QColor(Qt::white));
    EXPECT_EQ(QColor(pages[1].pixel(40, 5)), QColor(Qt::black));
    // Qt keeps the resolution as whole dots per metre: 300 dpi becomes 11811, which times 0.0254
    // is 299.9994. Hence the tolerance.
    EXPECT_NEAR(pages[0].dotsPerMeterX() * 0.0254, 300, 1);
    EXPECT_TRUE(kx::WriteBilevelTiff({}, 300).isEmpty());
    // The length is passed because the text contains a zero byte. The data opens like a
    // little-endian TIFF but has no usable directory, and the reader answers with no pages.
    EXPECT_TRUE(kx::ReadImagePages(QByteArray("II*\0kaputt", 10)).empty());
}

// ---- dropping a file on the record editor ---------------------------------------------------

TEST_F(ScanTest, AFileDroppedOnThePupilFileTabIsFiledAndConfirmed) {
    // The tabs are installed before the form is built, since the test looks for the pupil-file
    // page in the finished form.
    kx::InstallRecordListTabs();
    dm->tbDaten.First();
    kx::TfrmDatenblatt form(*dm);
    form.Prepare();
    auto* tabs = form.findChild<QTabWidget*>(QStringLiteral("pcDaten"));
    auto* page = form.findChild<QWidget*>(QStringLiteral("tabAkte"));
    ASSERT_NE(tabs, nullptr);
    ASSERT_NE(page, nullptr);
    tabs->setCurrentWidget(page);
    ASSERT_EQ(tabs->currentWidget(), page);
    const int pupil = dm->tbDaten.FieldByName("ID").AsInteger();

    const QString path = WriteFile(QStringLiteral("Einladung.odt"), "ODT-Inhalt");
    // Two answers are queued in the order they are needed: the entry dialog first, then the
    // confirmation.
    AnswerEntryDialog();
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Dokument wurde in der Akte gespeichert."));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    // The event keeps only a pointer to the mime data, so mime must outlive it. The cast to
    // QObject below is needed because QWidget declares event() as protected.
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Straight to the window's event handling (the application would hand
    // a drop only to a drag it started itself).
    static_cast<QObject&>(form).event(&drop);
    EXPECT_TRUE(drop.isAccepted());

    const std::vector<kxtest::PupilFileRow> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].sid, pupil);
    // The type is the file's suffix in upper case, and the title is the file name without it.
    EXPECT_EQ(rows[0].typ, "ODT");
    EXPECT_EQ(rows[0].bezeichnung, "Einladung");
    EXPECT_EQ(rows[0].daten, "ODT-Inhalt");
    EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("lbAkteAnzahl"))->text(), "1 Eintrag in Schülerakte");
    // The side views outlive the form, so they are set back to an empty set for the tests that
    // follow.
    kx::SideViews() = kx::RecordSideViews();
}

}  // namespace scan_akte_test
}  // namespace
