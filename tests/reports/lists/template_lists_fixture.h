/*
 * Supplies the steps that template-list tests repeat: editing rows of the open school, queuing a
 * scripted answer for the template preview, and copying what the preview laid out into a plain
 * record. The database helpers open a table object of their own on the session and database of
 * DM().tbDaten, so they write into the same data the program shows. Dialog answers have to be
 * queued before the code that opens the dialogs runs, in the order in which the dialogs appear.
 * The report selection is shared program state and is therefore emptied around each test.
 */
#pragma once
// The template lists on the whole program (print_program_fixture.h): pupils
// changed and absences written through the program's own session, and the
// template preview answered with what its pages show.
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QToolButton>
#include <functional>
#include <map>
#include <string>
#include <memory>

#include "engine/components/table_component.h"
#include "platform/system/desktop.h"
#include "reports/print_program_fixture.h"
#include "reports/templates/frm_preview_fr.h"
#include "reports/templates/template_values.h"

namespace kxtest {

// What the template preview showed.
struct SeenTemplate {
    // Stays false if the answer went to another kind of dialog or was never used; the other fields
    // then still hold their defaults, so check this one first.
    bool shown = false;
    QString path;
    int dataMode = -1;
    int pages = 0;
    QStringList texts;  // every page's texts and barcodes, pages separated by "|page|"
    // For substring checks across all entries; texts.contains() in contrast needs one whole entry
    // to be equal.
    QString Joined() const { return texts.join(QLatin1Char('\n')); }
};

class TemplateListsTest : public PrintProgramTest {
protected:
    void SetUp() override {
        PrintProgramTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before going on.
        if (HasFatalFailure()) return;
        kx::ReportSelection() = {};
    }
    void TearDown() override {
        kx::ReportSelection() = {};
        PrintProgramTest::TearDown();
    }

    // A table of the open school through the program's session.
    void Bind(kxdb::TKXDBTable& t, const char* table) {
        t.SetSessionName(DM().tbDaten.SessionName());
        t.SetDatabaseName(DM().tbDaten.DatabaseName());
        t.SetTableName(table);
    }
    // Sets text (or, for "M0", boolean) columns of the fixture pupil of the
    // name; returns its ID.
    int Change(const char* name, const std::map<std::string, std::string>& values) {
        // Walks the whole table, so each pupil of that name is changed and the ID of the last one
        // counts; with no match the result is -1.
        kxdb::TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        int id = -1;
        for (t.First(); !t.Eof(); t.Next()) {
            if (t.FieldByName("Name").AsString() != name) continue;
            t.Edit();
            for (const auto& [column, value] : values) {
                // Columns not named here are written as text, so another typed column needs its
                // own branch. SNR must be numeric, because std::stoi throws otherwise.
                if (column == "M0")
                    t.FieldByName(column).SetAsBoolean(value == "1");
                else if (column == "SNR")
                    t.FieldByName(column).SetAsInteger(std::stoi(value));
                else if (column == "Geburtsdatum" || column == "Zugangdatum" || column == "Abgangdatum")
                    t.FieldByName(column).SetAsDateTime(kxplatform::TextToDateTime(value));
                else
                    t.FieldByName(column).SetAsString(value);
            }
            t.Post();
            id = t.FieldByName("ID").AsInteger();
        }
        t.Close();
        // The edit went through a separate table object; the program's own table has to be
        // refreshed to show it.
        DM().tbDaten.Refresh();
        return id;
    }
    void AddAbsence(int pupil, double day, double days, double lessons = 0) {
        kxdb::TKXDBTable t;
        Bind(t, "fehlzeiten");
        t.Open();
        t.Append();
        t.FieldByName("SchuelerID").SetAsInteger(pupil);
        t.FieldByName("Datum").SetAsDateTime(day);
        t.FieldByName("FTG_E").SetAsFloat(days);
        t.FieldByName("FST_UE").SetAsFloat(lessons);
        t.Post();
        t.Close();
    }

    // Answers the next template preview; more runs on the window before it
    // closes.
    void AnswerTemplate(std::shared_ptr<SeenTemplate> seen, std::function<void(kx::TfrmPreviewFR&)> more = {}) {
        // Both arguments are copied into the answer, because it runs only when the dialog opens,
        // after this function has returned.
        ui.AnswerDialog([seen, more](QDialog& d) {
            auto* w = dynamic_cast<kx::TfrmPreviewFR*>(&d);
            if (w == nullptr) return int(QDialog::Rejected);
            seen->shown = true;
            seen->path = w->TemplatePath();
            seen->dataMode = w->DataMode();
            // This is a reference into the window's report, so everything needed is copied out
            // while the window is still open and before more can act on it.
            const auto& store = w->Report().Pages();
            seen->pages = store.PageCount();
            for (int i = 0; i < store.PageCount(); ++i) {
                // The mark stands between pages only: two pages give one mark, a single page none.
                if (i > 0) seen->texts << QStringLiteral("|page|");
                for (const auto& p : store.PageAt(i).Primitives())
                    if (p.kind == kx::reports::PrimitiveKind::Text || p.kind == kx::reports::PrimitiveKind::Barcode)
                        seen->texts << p.text;
            }
            if (more) more(*w);
            return int(kx::mrOk);
        });
    }

    template <class T>
    static T& Control(QObject& form, const char* name) {
        // Searches children at any depth by object name and type. A missing one throws, since
        // gtest's ASSERT macros cannot be used in a function that returns a reference.
        T* control = form.findChild<T*>(QString::fromLatin1(name));
        if (control == nullptr) throw std::runtime_error(std::string("no control ") + name);
        return *control;
    }
    static void Choose(QDialog& d, const char* box, const QString& text) {
        QComboBox& combo = Control<QComboBox>(d, box);
        const int at = combo.findText(text);
        // A missing entry gives -1; the failure is recorded, the test goes on and the box ends up
        // with nothing chosen.
        EXPECT_GE(at, 0) << box << " has no " << text.toStdString();
        combo.setCurrentIndex(at);
    }
    // A template file with one pupil band and a line of text.
    static QByteArray SmallTemplate(const QString& text) {
        // The text is put into the XML unescaped, so it must not contain characters such as "<" or
        // "&".
        return QStringLiteral(
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kxr version=\"1\" name=\"T\">\n"
                   "  <title name=\"Titel\" height=\"8\"><memo name=\"MemoT\" left=\"0\" top=\"0\" width=\"100\" "
                   "height=\"6\">%1</memo></title>\n"
                   "  <master name=\"Schueler\" dataset=\"rptDBDataset1\" height=\"6\"><memo name=\"MemoN\" left=\"0\" "
                   "top=\"0\" width=\"100\" height=\"6\" dataset=\"rptDBDataset1\" field=\"Name\"/></master>\n</kxr>\n")
            .arg(text)
            .toUtf8();
    }
    static void WriteFile(const QString& path, const QByteArray& bytes) {
        // Missing folders are created and an existing file is overwritten. A failing ASSERT ends
        // only this helper, not the calling test.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QString SchoolFolder() const { return dataFolder + QStringLiteral("/Musterschule/"); }
};

}  // namespace kxtest
