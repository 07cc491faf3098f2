/*
 * Sets up and takes down the surroundings for tests that file, edit, open and delete entries of
 * the pupil file. SetUp installs the services, swaps in the recording desktop and creates and
 * opens the school; TearDown restores the desktop and uninstalls the services before the base
 * class goes down. A test queues the user's answers on ui, acts through File() or the letters'
 * services, and then checks what was stored through Rows() or RowOf(). Answers have to be queued
 * before the call that opens the dialog, and one left over fails the test in TearDown.
 */
#pragma once
// A school with two pupils, opened by the data module, with the program's
// letters' services and the pupil file installed as the program installs
// them; the user is scripted, the desktop is a recording stand-in.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <functional>
#include <string>
#include <vector>

#include "documents/letters/program_letter_services.h"
#include "documents/pupil_file/pupil_file.h"
#include "platform/system/desktop.h"
#include "records/dm_data_fixture.h"

namespace kxtest {

// One row of the table dokumente, copied out so that it outlives the table object. A null status
// reads as 0, so a test can't tell it from a stored 0.
struct PupilFileRow {
    int id = 0;
    std::string guid;
    int sid = 0;
    int status = 0;
    double datumE = 0;  // 0: empty
    double datumB = 0;
    double datumV = 0;
    std::string bezeichnung;
    std::string kategorie;
    std::string typ;
    std::string bearbeiter;
    std::string daten;
};

class PupilFileFixture : public DataModuleFixture {
protected:
    void SetUp() override {
        DataModuleFixture::SetUp();
        kx::InstallProgramLetterServices();
        kx::InstallPupilFile(*dm);
        // The lambda holds this, so the pupil file is uninstalled in TearDown while the fixture
        // still exists.
        kx::PupilFile()->SignalSound = [this] { ++sounds; };
        previousDesktop = kx::SetDesktopServices(&desktop);
        // The order matters to the tests: ids[0] is Anna Adam in 5a, ids[1] is Bernd Berg in 6b.
        ids = MakeSchool({{"Adam", "5a", Day(2020, 8, 1), 0, 5, {{"Vorname", "Anna"}, {"Geschlecht", "W"}}},
                          {"Berg", "6b", Day(2020, 8, 1), 0, 6, {{"Vorname", "Bernd"}, {"Geschlecht", "M"}}}});
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(Open());
        ASSERT_TRUE(dm->tbDaten.Locate("ID", {kxplatform::TVariant(ids[0])}, {}));
    }
    void TearDown() override {
        // Put back first, because the program must not keep a pointer to the member desktop once
        // the fixture is destroyed.
        kx::SetDesktopServices(previousDesktop);
        kx::UninstallPupilFile();
        kx::UninstallProgramLetterServices();
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
        // An answer still pending means that a dialog or message the test expected never came.
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        DataModuleFixture::TearDown();
    }

    kx::TQVAkte& File() { return *kx::PupilFile(); }

    template <class T>
    static T* Child(QWidget& parent, const char* name) {
        // The search goes through all levels below parent. A missing name is recorded as a failure
        // and null is returned, since ASSERT can't be used in a function that returns a value.
        T* w = parent.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Typing into a line edit as the user does it.
    static void TypeInto(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        for (const QChar c : text) {
            // Only the text of the event carries the character; the key code stays 0.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(edit, &press);
        }
    }

    // A file of the private folder with these bytes.
    QString WriteFile(const QString& name, const QByteArray& bytes) {
        // The file is closed, and so flushed, when f goes out of scope at the return, before the
        // caller uses the path.
        const QString path = temp.FilePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // The new-entry dialog answered: the action may change the fields.
    void AnswerEntryDialog(std::function<void(QDialog&)> action = {}, int result = QDialog::Accepted) {
        ui.AnswerDialog(
            [action, result](QDialog& d) {
                if (action) action(d);
                return result;
            },
            QStringLiteral("TfrmAkteEintrag"));
    }

    // Files an entry through the letters' services as the record editor
    // does (a file, or a type and text without one); its ID.
    int FileEntry(const QString& path, const QString& type = {}, const QString& text = {}, int entryId = -1) {
        // Accepts the dialog as it is preset, so the stored details are those the program
        // proposed. With entryId -1 a new row is made; an existing ID saves over that row.
        AnswerEntryDialog();
        kx::PupilFileEntry e;
        e.entryId = entryId;
        e.pupilId = ids[0];
        e.filePath = path;
        e.type = type;
        e.text = text;
        e.title = QStringLiteral("Eintrag");
        return kx::Letters().TQVAkte_SaveEntry(e);
    }

    std::vector<PupilFileRow> Rows() {
        kxdb::TKXDBTable t;
        Bind(t, "dokumente");
        t.Open();
        std::vector<PupilFileRow> out;
        // A null date becomes 0, which is how the tests recognise a date that was taken away.
        const auto date = [&t](const char* f) { return t.FieldByName(f).IsNull() ? 0.0 : t.FieldByName(f).AsDateTime(); };
        for (t.First(); !t.Eof(); t.Next()) {
            PupilFileRow r;
            r.id = t.FieldByName("ID").AsInteger();
            r.guid = t.FieldByName("GUID").AsString();
            r.sid = t.FieldByName("SID").AsInteger();
            r.status = t.FieldByName("Status").IsNull() ? 0 : t.FieldByName("Status").AsInteger();
            r.datumE = date("DatumE");
            r.datumB = date("DatumB");
            r.datumV = date("DatumV");
            r.bezeichnung = t.FieldByName("Bezeichnung").AsString();
            r.kategorie = t.FieldByName("Kategorie").AsString();
            r.typ = t.FieldByName("Typ").AsString();
            r.bearbeiter = t.FieldByName("Bearbeiter").AsString();
            r.daten = t.FieldByName("Daten").AsString();
            out.push_back(r);
        }
        return out;
    }

    // Reads the table anew at each call. For an unknown ID it records a failure and returns an
    // empty row, so the caller's checks go on against zeros and empty strings.
    PupilFileRow RowOf(int id) {
        for (const PupilFileRow& r : Rows())
            if (r.id == id) return r;
        ADD_FAILURE() << "no row " << id;
        return {};
    }

    std::vector<int> ids;
    int sounds = 0;
    kx::FakeDesktopServices desktop;
    kx::DesktopServices* previousDesktop = nullptr;
};

}  // namespace kxtest
