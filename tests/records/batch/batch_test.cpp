// Changes of many pupils at once, driven through their dialogs as a user
// would: one field for a class, the marked pupils or everyone; subjects with
// "0" clearing a column and the religion condition; the textbook-lending
// data of a class under a German locale; the data check over the pupil
// table's photos; the read-only guard and the refusal of values that cannot
// be read.
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <clocale>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/batch/batch.h"
#include "records/batch/frm_daten_check.h"
#include "records/batch/frm_schuelerdaten_update.h"
#include "records/batch/frm_set_faecher_klasse.h"
#include "records/batch/frm_set_lma_daten_klasse.h"
#include "records/editor/datenblatt_photo.h"
#include "records/editor/record_side_views.h"
#include "records/dm_data_fixture.h"

using kx::UiCallKind;
using kxtest::Day;
using kxtest::FixturePupil;

namespace {
namespace batch_test {

// Takes any QObject as the parent, so it serves dialogs and pickers alike. A wrong name or class
// throws with the name in the text, before a null pointer can be used.
template <class W>
W& Child(QObject& parent, const char* name) {
    W* w = parent.findChild<W*>(QString::fromLatin1(name));
    if (w == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return *w;
}

// findText compares the whole text with its case. Index -1 is refused because setCurrentIndex(-1)
// would quietly clear the selection, and the test would go on with no class or field.
void Choose(QObject& dialog, const char* combo, const QString& text) {
    auto& c = Child<QComboBox>(dialog, combo);
    const int index = c.findText(text);
    if (index < 0) throw std::runtime_error("no entry " + text.toStdString() + " in " + combo);
    c.setCurrentIndex(index);
}

// setText replaces the whole content and emits textChanged, but not textEdited as real typing
// does.
void Type(QObject& dialog, const char* edit, const QString& text) { Child<QLineEdit>(dialog, edit).setText(text); }
// click() does nothing on a disabled button, so the script must have filled in what the dialog
// needs first.
void Click(QObject& dialog, const char* button) { Child<QPushButton>(dialog, button).click(); }

const double kEntered = Day(2020, 8, 1);
const QString kDone = QStringLiteral("Schülerdaten wurden bei allen Schülern der Klasse geändert.");
// Only a fragment of the message; the guard test looks for it inside the text shown.
const QString kReadOnly = QStringLiteral("schreibgeschützt");

// The tests share one sequence: MakeSchool writes the pupils, Set and SetFlag adjust single
// columns, Open starts the data module on the school, and a scripted dialog makes the change.
// Texts, Dates and Flags then read the result from a table of their own, so they see what is
// stored and not what the program's filtered table shows.
class ClassBatchTest : public kxtest::DataModuleFixture {
protected:
    void SetUp() override {
        DataModuleFixture::SetUp();
        // Runs after the base SetUp, which provides dm. The tests expect one signal for each
        // completed batch and none for a refused, declined or failed one.
        dm->SignalSound = [this] { ++signalCount; };
    }

    // Values of one column by pupil name.
    template <class T>
    std::map<std::string, T> ByName(const std::string& column, const std::function<T(kxplatform::TField&)>& get) {
        // Opens a table without a filter, so former pupils are read as well. Pupils with equal
        // names would fall into one map entry, so the names in a test must be unique.
        kxdb::TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        std::map<std::string, T> out;
        for (t.First(); !t.Eof(); t.Next()) out[t.FieldByName("Name").AsString()] = get(t.FieldByName(column));
        return out;
    }
    // NULL becomes "<null>", so a cleared column can be told from one that holds an empty text.
    std::map<std::string, std::string> Texts(const std::string& column) {
        return ByName<std::string>(column, [](kxplatform::TField& f) {
            return f.IsNull() ? std::string("<null>") : f.AsString();
        });
    }
    // NULL becomes 0, the value the expectations use for "no date".
    std::map<std::string, double> Dates(const std::string& column) {
        return ByName<double>(column, [](kxplatform::TField& f) { return f.IsNull() ? 0.0 : f.AsDateTime(); });
    }
    // NULL and False both read as false here; a test that must tell them apart needs Texts or its
    // own reader.
    std::map<std::string, bool> Flags(const std::string& column) {
        return ByName<bool>(column, [](kxplatform::TField& f) { return !f.IsNull() && f.AsBoolean(); });
    }

    // Sets one column of the named pupil through the test's own session.
    void Set(const std::string& name, const std::string& column, const std::function<void(kxplatform::TField&)>& set) {
        // Changes the first pupil of that name and stops there. An unknown name fails the test
        // instead of passing without a change. The callback runs between Edit and Post, so it only
        // has to set the value.
        kxdb::TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) {
            if (t.FieldByName("Name").AsString() != name) continue;
            t.Edit();
            set(t.FieldByName(column));
            t.Post();
            return;
        }
        FAIL() << "no pupil " << name;
    }
    void SetFlag(const std::string& name, const std::string& column, bool value) {
        Set(name, column, [value](kxplatform::TField& f) { f.SetAsBoolean(value); });
    }

    // The field dialog run once: class entry, field, value; then " Ausführen"
    // with the answers the script queues after the dialog's.
    void RunFieldDialog(const QString& klasse, const QString& field, const QString& value,
                        const std::function<void()>& answers) {
        // Makes a new form for each run, so no entry is left over from the run before. Nothing is
        // clicked until Execute opens the dialog and the script plays its part.
        kx::TfrmSchuelerdatenUpdate form(*dm);
        ui.AnswerDialog([&](QDialog& d) {
            Choose(d, "cbKlassen", klasse);
            Choose(d, "cbFeldname", field);
            Type(d, "eData", value);
            Click(d, "btExecute");
            return int(QDialog::Rejected);
        });
        // Queued behind the dialog's own answer, because the question and the message come up
        // while the dialog is open.
        answers();
        form.Execute();
    }

    int signalCount = 0;
};

// ---- one field for many pupils -----------------------------------------------------------

TEST_F(ClassBatchTest, FieldDialogSetsTheFieldForTheClassTheMarkedPupilsOrEveryRecord) {
    // A row gives name, class, entry date, leaving date, Stufe and further columns, and may stop
    // early; a leaving date of 0 means the pupil is still there. Weg left in 2022 but keeps class
    // 5a.
    MakeSchool({{"A5", "5a", kEntered},
                {"B5", "5a", kEntered},
                {"C6", "6a", kEntered},
                {"Weg", "5a", kEntered, Day(2022, 7, 31)}});
    // Marked in the other class, so that "<M>" and "5a" reach different pupils.
    SetFlag("C6", "M0", true);
    ASSERT_TRUE(Open());
    struct Case {
        QString klasse;
        QString value;
        std::vector<std::string> changed;
    };
    // The class includes its former pupil; "<alle>" reaches every record.
    const std::vector<Case> cases = {{"5a", "O'Brien", {"A5", "B5", "Weg"}},
                                     {"<M>", "Meier", {"C6"}},
                                     {"<alle>", "Schulz", {"A5", "B5", "C6", "Weg"}}};
    for (const Case& c : cases) {
        RunFieldDialog(c.klasse, QStringLiteral("Klassenlehrer"), c.value, [&] {
            // The question separates its lines with \r alone and repeats class, field and value,
            // so the text expected here is built from the same three.
            ui.AnswerConfirm(true, QStringLiteral("Klasse ") + c.klasse +
                                       QStringLiteral("\rim Feld \"Klassenlehrer\"\rden Wert \"") + c.value +
                                       QStringLiteral("\" eintragen?"))
                .AnswerMessage(kx::mrOk, kDone);
        });
        const auto teachers = Texts("Klassenlehrer");
        for (const auto& [name, teacher] : teachers) {
            // Compared in both directions: a listed pupil must have the new value and an unlisted
            // one must not.
            const bool expected = std::find(c.changed.begin(), c.changed.end(), name) != c.changed.end();
            EXPECT_EQ(teacher == c.value.toStdString(), expected) << c.klasse.toStdString() << " " << name;
        }
    }
    EXPECT_EQ(signalCount, 3);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

TEST_F(ClassBatchTest, FieldDialogEnablesExecuteOnlyWithFieldAndClassAndStopsOnNo) {
    // The pupil starts with Stufe 5. The script enters 7 and the question is answered with No, so
    // 5 must still be stored at the end.
    MakeSchool({{"A5", "5a", kEntered, 0, 5}});
    ASSERT_TRUE(Open());
    kx::TfrmSchuelerdatenUpdate form(*dm);
    ui.AnswerDialog([&](QDialog& d) {
          auto& execute = Child<QPushButton>(d, "btExecute");
          EXPECT_EQ(Child<QComboBox>(d, "cbFeldname").count(), 25);
          // The two special entries stand before the classes, so class names start at index 2.
          EXPECT_EQ(Child<QComboBox>(d, "cbKlassen").itemText(0), "<M>");
          EXPECT_EQ(Child<QComboBox>(d, "cbKlassen").itemText(1), "<alle>");
          EXPECT_FALSE(execute.isEnabled());
          // A field alone is not enough; the button is released only once a class is chosen as
          // well.
          Choose(d, "cbFeldname", "Stufe");
          EXPECT_FALSE(execute.isEnabled());
          Choose(d, "cbKlassen", "5a");
          EXPECT_TRUE(execute.isEnabled());
          Type(d, "eData", "7");
          Click(d, "btExecute");
          return int(QDialog::Rejected);
      })
        .AnswerConfirm(false);
    // The No makes Execute return false, and no signal is given.
    EXPECT_FALSE(form.Execute());
    EXPECT_EQ(Texts("Stufe").at("A5"), "5");
    EXPECT_EQ(signalCount, 0);
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

TEST_F(ClassBatchTest, StufeThatIsNoNumberIsRefusedBeforeAnyStatement) {
    MakeSchool({{"A5", "5a", kEntered, 0, 5}, {"B5", "5a", kEntered, 0, 5}});
    ASSERT_TRUE(Open());
    // Taken after Open, so that whatever opening the school writes does not count as a change.
    const std::map<std::string, std::string> before = Snapshot(SchoolPath());
    // The inputs are a letter, a number followed by SQL text, and an empty text. Empty is refused
    // here, while a date field takes it as "clear".
    for (const QString& typed : {QStringLiteral("x"), QStringLiteral("5; DELETE FROM schueler"), QString()}) {
        RunFieldDialog(QStringLiteral("5a"), QStringLiteral("Stufe"), typed,
                       [&] { ui.AnswerMessage(kx::mrOk, QStringLiteral("keine ganze Zahl")); });
    }
    // Has to come before the valid run below, which asks a question of its own.
    EXPECT_TRUE(ui.CallsOf(UiCallKind::Confirm).empty());
    EXPECT_EQ(Texts("Stufe"), (std::map<std::string, std::string>{{"A5", "5"}, {"B5", "5"}}));
    EXPECT_EQ(Snapshot(SchoolPath()), before);
    // A number is written.
    RunFieldDialog(QStringLiteral("5a"), QStringLiteral("Stufe"), QStringLiteral(" 6 "),
                   [&] { ui.AnswerConfirm(true).AnswerMessage(kx::mrOk, kDone); });
    // The blanks around " 6 " are dropped before the number is read.
    EXPECT_EQ(Texts("Stufe"), (std::map<std::string, std::string>{{"A5", "6"}, {"B5", "6"}}));
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

TEST_F(ClassBatchTest, DateFieldsTakeReadableDatesClearOnEmptyAndRefuseTheRest) {
    MakeSchool({{"A5", "5a", kEntered}});
    ASSERT_TRUE(Open());
    struct Case {
        QString typed;
        bool refused;
        double stored;  // 0: NULL
    };
    // Each case builds on the one before. The first stores 15 August 2023, and the two refused
    // texts must leave exactly that date. A year alone, "2022", becomes 1 January 2022, and the
    // empty text at the end sets the column to NULL.
    const std::vector<Case> cases = {{"15.08.2023", false, Day(2023, 8, 15)},
                                     {"31.02.2023", true, Day(2023, 8, 15)},
                                     {"gestern", true, Day(2023, 8, 15)},
                                     {"2022", false, Day(2022, 1, 1)},
                                     {"", false, 0}};
    for (const Case& c : cases) {
        // A refused text brings one message and no question; a readable one brings the question
        // and then the final message.
        RunFieldDialog(QStringLiteral("5a"), QStringLiteral("LM-Ausleihe Datum"), c.typed, [&] {
            if (c.refused) ui.AnswerMessage(kx::mrOk, QStringLiteral("kein gültiges Datum"));
            else ui.AnswerConfirm(true).AnswerMessage(kx::mrOk, kDone);
        });
        EXPECT_EQ(Dates("LMADatumAusleihe").at("A5"), c.stored) << c.typed.toStdString();
    }
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

TEST_F(ClassBatchTest, EngineErrorIsShownAndTheDialogStaysUsable) {
    MakeSchool({{"A5", "5a", kEntered}});
    ASSERT_TRUE(Open());
    // Another session holds the pupil's record.
    kxdb::TKXDBTable holder;
    Bind(holder, "schueler");
    holder.Open();
    holder.First();
    // Edit keeps the record locked until Cancel below, so the UPDATE of the dialog meets an engine
    // error on A5.
    holder.Edit();
    kx::TfrmSchuelerdatenUpdate form(*dm);
    ui.AnswerDialog([&](QDialog& d) {
          Choose(d, "cbKlassen", "5a");
          Choose(d, "cbFeldname", "Klassenlehrer");
          Type(d, "eData", "Neu");
          Click(d, "btExecute");
          // These checks run after the click has returned, so they show that the controls are
          // usable again after the error.
          EXPECT_TRUE(Child<QPushButton>(d, "btExecute").isEnabled());
          EXPECT_TRUE(Child<QPushButton>(d, "btClose").isEnabled());
          EXPECT_TRUE(Child<QWidget>(d, "gbDaten").isEnabled());
          return int(QDialog::Rejected);
      })
        .AnswerConfirm(true)
        .AnswerMessage(kx::mrOk);
    EXPECT_FALSE(form.Execute());
    // The lock is given up before the column is read back.
    holder.Cancel();
    holder.Close();
    const std::vector<kx::UiCall> messages = ui.CallsOf(UiCallKind::MessageBox);
    // The text of the engine's message is not fixed here, only that there is exactly one and that
    // it carries the error icon.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, kx::UiIcon::Error);
    EXPECT_EQ(signalCount, 0);
    EXPECT_EQ(Texts("Klassenlehrer").at("A5"), "<null>");
}

TEST_F(ClassBatchTest, EveryDialogStopsOnAReadOnlySchoolBeforeItAsks) {
    MakeSchool({{"A5", "5a", kEntered}});
    ASSERT_TRUE(Open());
    // Set after Open, so the school is opened normally and only the dialogs meet the guard.
    prog->ReadOnly = true;
    const std::map<std::string, std::string> before = Snapshot(SchoolPath());
    // Each run shows the read-only message and asks nothing.
    auto expectGuard = [&](const std::function<void()>& run) {
        // The services record calls over the whole test, so the position is noted first and only
        // the calls of this run are looked at.
        const std::size_t first = ui.Calls().size();
        run();
        std::vector<kx::UiCall> calls(ui.Calls().begin() + static_cast<std::ptrdiff_t>(first), ui.Calls().end());
        // Two calls also rule out a question between the dialog and the message. The check
        // protects the access to calls[1]; it leaves only the lambda, so the remaining dialogs are
        // still tried.
        ASSERT_EQ(calls.size(), 2u);  // the dialog and the message
        EXPECT_EQ(calls[1].kind, UiCallKind::MessageBox);
        EXPECT_TRUE(calls[1].text.contains(kReadOnly));
    };
    // Each script fills in its dialog completely, so that it is the guard that stops it and not a
    // missing entry.
    expectGuard([&] {
        kx::TfrmSchuelerdatenUpdate form(*dm);
        ui.AnswerDialog([&](QDialog& d) {
              Choose(d, "cbKlassen", "5a");
              Choose(d, "cbFeldname", "Klassenlehrer");
              Type(d, "eData", "X");
              Click(d, "btExecute");
              return int(QDialog::Rejected);
          })
            .AnswerMessage(kx::mrOk, kReadOnly);
        form.Execute();
    });
    expectGuard([&] {
        kx::TfrmSetFaecherKlasse form(*dm);
        ui.AnswerDialog([&](QDialog& d) {
              Choose(d, "cbKlassen", "5a");
              Type(d, "ePF", "DE");
              Click(d, "btExecute");
              return int(QDialog::Rejected);
          })
            .AnswerMessage(kx::mrOk, kReadOnly);
        form.Execute();
    });
    expectGuard([&] {
        kx::TfrmSetLMADatenKlasse form(*dm);
        ui.AnswerDialog([&](QDialog& d) {
              // The paid box alone already gives the lending dialog something to write.
              Child<QCheckBox>(d, "eAlleBezahlt").setChecked(true);
              Click(d, "btExecute");
              return int(QDialog::Rejected);
          })
            .AnswerMessage(kx::mrOk, kReadOnly);
        form.Execute(QStringLiteral("5a"));
    });
    expectGuard([&] {
        kx::TfrmDatenCheck form(*dm);
        ui.AnswerDialog([&](QDialog& d) {
              Click(d, "btStart");
              return int(QDialog::Rejected);
          })
            .AnswerMessage(kx::mrOk, kReadOnly);
        form.Execute();
    });
    EXPECT_EQ(Snapshot(SchoolPath()), before);
    EXPECT_EQ(signalCount, 0);
}

// ---- subjects ------------------------------------------------------------------------------

TEST_F(ClassBatchTest, SubjectsZeroClearsAColumnAndTextIsQuotedInColumnOrder) {
    // C6 has the same PF as A5 but is in another class, so it shows whether the WHERE part holds.
    MakeSchool({{"A5", "5a", kEntered, 0, 5, {{"PF", "DE,MA"}, {"WPF", "IF"}}},
                {"C6", "6a", kEntered, 0, 6, {{"PF", "DE,MA"}}}});
    ASSERT_TRUE(Open());
    kx::TfrmSetFaecherKlasse form(*dm);
    ui.AnswerDialog([&](QDialog& d) {
          EXPECT_FALSE(Child<QPushButton>(d, "btExecute").isEnabled());
          EXPECT_EQ(Child<QComboBox>(d, "cbReligion").currentText(), "<alle>");
          Choose(d, "cbKlassen", "5a");
          // Here the class alone releases the button, unlike the field dialog; whether any subject
          // was entered is decided only after the click.
          EXPECT_TRUE(Child<QPushButton>(d, "btExecute").isEnabled());
          Type(d, "ePF", " 0 ");
          Type(d, "eFS", "EN,FR ");
          // PF is typed first, yet Fremdsprachen comes first, so the order follows the columns and
          // not the typing. " 0 " is trimmed and becomes NULL, and "EN,FR " loses its blank and is
          // quoted.
          EXPECT_EQ(form.SetParts(), "Fremdsprachen='EN,FR',PF=NULL");
          Click(d, "btExecute");
          return int(QDialog::Rejected);
      })
        .AnswerConfirm(true, QStringLiteral("Möchten Sie  allen Schülern der Klasse 5a\rdie ausgewählten Fächer"))
        .AnswerMessage(kx::mrOk, kDone);
    EXPECT_TRUE(form.Execute());
    EXPECT_EQ(Texts("Fremdsprachen"), (std::map<std::string, std::string>{{"A5", "EN,FR"}, {"C6", "<null>"}}));
    EXPECT_EQ(Texts("PF"), (std::map<std::string, std::string>{{"A5", "<null>"}, {"C6", "DE,MA"}}));
    EXPECT_EQ(Texts("WPF").at("A5"), "IF");  // an empty edit leaves its column alone
    EXPECT_EQ(signalCount, 1);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

TEST_F(ClassBatchTest, SubjectsWithAReligionReachOnlyThoseMarkedPupilsOfIt) {
    // The four pupils separate the conditions: mark and religion fit, only the mark fits, only the
    // religion fits, and both fit in another class. Only the first and the last may be changed.
    MakeSchool({{"RkMarked", "5a", kEntered, 0, 5, {{"Religion", "RK"}}},
                {"EvMarked", "5a", kEntered, 0, 5, {{"Religion", "EV"}}},
                {"RkFree", "5a", kEntered, 0, 5, {{"Religion", "RK"}}},
                {"RkOther", "6b", kEntered, 0, 6, {{"Religion", "RK"}}}});
    SetFlag("RkMarked", "M0", true);
    SetFlag("EvMarked", "M0", true);
    SetFlag("RkOther", "M0", true);
    ASSERT_TRUE(Open());
    kx::TfrmSetFaecherKlasse form(*dm);
    ui.AnswerDialog([&](QDialog& d) {
          Choose(d, "cbKlassen", "<M>");
          Choose(d, "cbReligion", "RK");
          // Typed into the editable combo, so the text does not depend on the entries of its list.
          Child<QComboBox>(d, "cbRelikurs").setEditText("RK");
          Click(d, "btExecute");
          return int(QDialog::Rejected);
      })
        .AnswerConfirm(true)
        .AnswerMessage(kx::mrOk, kDone);
    form.Execute();
    // Marked, of the religion, in any class.
    const std::map<std::string, std::string> expected = {
        {"RkMarked", "RK"}, {"EvMarked", "<null>"}, {"RkFree", "<null>"}, {"RkOther", "RK"}};
    EXPECT_EQ(Texts("Relikurs"), expected);
}

TEST_F(ClassBatchTest, SubjectsWithNothingTypedDoNothing) {
    MakeSchool({{"A5", "5a", kEntered}});
    ASSERT_TRUE(Open());
    kx::TfrmSetFaecherKlasse form(*dm);
    ui.AnswerDialog([&](QDialog& d) {
        Choose(d, "cbKlassen", "<alle>");
        // Blanks count as nothing typed. The class is chosen, so the button is enabled and the
        // click does reach the dialog's code.
        Type(d, "ePF", "   ");
        Click(d, "btExecute");
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(form.Execute());
    EXPECT_EQ(ui.Calls().size(), 1u);  // the dialog alone: no question, no message
}

TEST_F(ClassBatchTest, SubjectPickersReplaceTheEditTextAndAnEmptyListChangesNothing) {
    MakeSchool({{"A5", "5a", kEntered}});
    ASSERT_TRUE(Open());
    // Opening the school loaded its lists; the pickers get three subjects
    // and an empty list.
    kx::TQVFaecher* pf = kx::CodeList(QStringLiteral("F-PF"));
    ASSERT_NE(pf, nullptr);
    // The lists are changed after Open, because loading the school fills them and would replace
    // these entries.
    pf->Clear();
    kx::CodeList(QStringLiteral("F-WPF"))->Clear();
    pf->Add(QStringLiteral("DE"), QStringLiteral("Deutsch"));
    pf->Add(QStringLiteral("MA"), QStringLiteral("Mathematik"));
    pf->Add(QStringLiteral("SU"), QStringLiteral("Sachunterricht"));
    kx::TfrmSetFaecherKlasse form(*dm);
    ui.AnswerDialog([&](QDialog& d) {
        Type(d, "ePF", "DE");
        Type(d, "eWPF", "IF");
        // Queued from inside the running script: the two clicks on btPF and btWPF each open a
        // picker and fetch these answers in order.
        ui.AnswerDialog([](QDialog& picker) {
              auto& sg = Child<QTableWidget>(picker, "sg");
              // Row 2 is the third entry, SU. DE is already ticked from the text in the edit, so
              // accepting gives "DE,SU" in place of "DE".
              emit sg.cellDoubleClicked(2, 0);  // ticks SU besides the preset DE
              return int(QDialog::Accepted);
          })
            .AnswerDialog([](QDialog&) { return int(QDialog::Accepted); });
        Click(d, "btPF");
        EXPECT_EQ(Child<QLineEdit>(d, "ePF").text(), "DE,SU");
        Click(d, "btWPF");  // "F-WPF" has no entries
        // Even an accepted picker keeps the text when its list has nothing to offer.
        EXPECT_EQ(Child<QLineEdit>(d, "eWPF").text(), "IF");
        return int(QDialog::Rejected);
    });
    // btExecute is not clicked, so no question is asked and none is queued.
    form.Execute();
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

// ---- the statements by text ----------------------------------------------------------------

TEST(BatchStatements, FieldStatementForEachClassChooserEntry) {
    const kx::TBatchField* teacher = nullptr;
    for (const kx::TBatchField& f : kx::BatchFieldChoices())
        if (f.caption == "Klassenlehrer") teacher = &f;
    ASSERT_NE(teacher, nullptr);
    // The value comes back as finished SQL: O'Brien turns into 'O''Brien' with the outer quotes,
    // and the statement puts it in as it is.
    const std::string value = *kx::BatchFieldValueSQL(*teacher, QStringLiteral("O'Brien"));
    struct Case {
        QString klasse;
        std::vector<std::string> lines;
    };
    // The "5'a OR 1=1" entry shows that a class name stays a text value: its quote is doubled, and
    // the rest remains inside the quotes instead of becoming a condition.
    const std::vector<Case> cases = {
        {"5a", {"UPDATE schueler", "SET Klassenlehrer='O''Brien'", "WHERE (Klasse ='5a')"}},
        {"<M>", {"UPDATE schueler", "SET Klassenlehrer='O''Brien'", "WHERE (M0=True)"}},
        {"<alle>", {"UPDATE schueler", "SET Klassenlehrer='O''Brien'"}},
        {"5'a OR 1=1", {"UPDATE schueler", "SET Klassenlehrer='O''Brien'", "WHERE (Klasse ='5''a OR 1=1')"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kx::BatchFieldStatement(*teacher, value, c.klasse), c.lines) << c.klasse.toStdString();
}

TEST(BatchStatements, SubjectsStatementNarrowsByClassAndReligion) {
    struct Case {
        QString klasse;
        std::optional<QString> religion;
        std::vector<std::string> tail;  // after "WHERE ID IS NOT NULL"
    };
    // The fixed condition on ID lets each further condition start with AND. With "<alle>" and no
    // religion nothing follows; "<M>" with RK adds two lines, the class choice before the
    // religion.
    const std::vector<Case> cases = {
        {"<alle>", std::nullopt, {}},
        {"<M>", QStringLiteral("RK"), {"AND (M0=True)", "AND (Religion ='RK')"}},
        {"6b", std::nullopt, {"AND (Klasse ='6b')"}},
        {"6'b", QStringLiteral("E'V"), {"AND (Klasse ='6''b')", "AND (Religion ='E''V')"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> expected = {"UPDATE schueler", "SET PF=NULL", "WHERE ID IS NOT NULL"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(kx::SubjectsStatement("PF=NULL", c.klasse, c.religion), expected) << c.klasse.toStdString();
    }
}

TEST(BatchStatements, LendingStatementsOnlyForWhatWasChosen) {
    using Statements = std::vector<std::vector<std::string>>;
    // The quote in 5'a is doubled here too. This condition adds LMATeilnahme=True to the class.
    const std::string participants = "WHERE (Klasse ='5''a') AND LMATeilnahme=True";
    kx::TLendingChange none;
    none.klasse = QStringLiteral("5'a");
    // A class without any chosen change gives an empty list, not an UPDATE with an empty SET.
    EXPECT_EQ(kx::LendingStatements(none), Statements{});
    kx::TLendingChange all = none;
    all.setPart = "LMAZahlung=80";
    all.allPaid = true;
    all.lendingDate = Day(2023, 9, 1);
    all.returnDate = Day(2024, 7, 15);
    // The SET part applies to the whole class, while paid box and dates reach only the
    // participants. It stands first in the list, and it can itself write LMATeilnahme, on which
    // the other three depend.
    EXPECT_EQ(kx::LendingStatements(all),
              (Statements{{"UPDATE schueler", "SET LMAZahlung=80", "WHERE (Klasse ='5''a')"},
                          {"UPDATE schueler", "SET LMABezahlt=True", participants},
                          {"UPDATE schueler", "SET LMADatumAusleihe='2023-09-01'", participants},
                          {"UPDATE schueler", "SET LMADatumRueckgabe='2024-07-15'", participants}}));
    kx::TLendingChange returnOnly = none;
    returnOnly.returnDate = Day(2024, 7, 15);
    EXPECT_EQ(kx::LendingStatements(returnOnly),
              (Statements{{"UPDATE schueler", "SET LMADatumRueckgabe='2024-07-15'", participants}}));
}

// ---- textbook lending of a class ----------------------------------------------------------

// A German number locale for the scope: Qt's default and, when the system
// has it, the C library's LC_NUMERIC.
class GermanNumbers {
public:
    // setlocale with a null name only asks for the current setting. The result is copied into a
    // string, because a later setlocale call may overwrite the memory it points to.
    GermanNumbers() : previousQt_(QLocale()) {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        if (const char* current = std::setlocale(LC_NUMERIC, nullptr)) previousC_ = current;
        // Stops at the first name the system knows. If it knows none, LC_NUMERIC stays as it was
        // and only Qt's default is German.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
            if (std::setlocale(LC_NUMERIC, name) != nullptr) break;
    }
    // Both settings belong to the whole process, so they are put back even when a test leaves
    // early.
    ~GermanNumbers() {
        std::setlocale(LC_NUMERIC, previousC_.c_str());
        QLocale::setDefault(previousQt_);
    }

private:
    QLocale previousQt_;
    std::string previousC_ = "C";
};

TEST(LendingFeeTest, ReadsPointOrCommaAndWritesAPoint) {
    const GermanNumbers german;
    // Fees are whole numbers of ten-thousandths: "25,50" is 25.5 * 10000 = 255000. "0.00005" is
    // half a unit and is rounded up to 1. Two separators as in "1.234,50", an exponent, letters
    // and an empty text give no value.
    const std::vector<std::pair<QString, std::optional<std::int64_t>>> reads = {
        {"25.50", 255000}, {"25,50", 255000}, {" 12 ", 120000}, {"0,125", 1250}, {"0.00005", 1},
        {"1.234,50", std::nullopt}, {"", std::nullopt}, {"abc", std::nullopt}, {"2e3", std::nullopt}};
    for (const auto& [text, expected] : reads) EXPECT_EQ(kx::ReadLendingFee(text), expected) << text.toStdString();
    // Trailing zeros are dropped, so 255000 becomes "25.5" and 120000 becomes "12". The point has
    // to stay under a German locale, since a comma would split the SET list.
    const std::vector<std::pair<std::int64_t, std::string>> writes = {
        {255000, "25.5"}, {120000, "12"}, {1250, "0.125"}, {0, "0"}, {5, "0.0005"}, {-5000, "-0.5"}};
    for (const auto& [value, expected] : writes) EXPECT_EQ(kx::FeeSQLNumber(value), expected) << value;
}

TEST_F(ClassBatchTest, LendingShareAndFeeGiveEachPupilHisPartUnderAGermanLocale) {
    const GermanNumbers german;
    MakeSchool({{"A5", "5a", kEntered}, {"B5", "5a", kEntered}, {"C6", "6a", kEntered}});
    // C6 gets a share but no fee; a statement that missed its class condition would work out a fee
    // for it.
    Set("C6", "LMAZahlung", [](kxplatform::TField& f) { f.SetAsInteger(100); });
    ASSERT_TRUE(Open());
    kx::TfrmSetLMADatenKlasse form(*dm);
    ui.AnswerDialog([&](QDialog& d) {
          EXPECT_EQ(Child<QLabel>(d, "lbTitel").text(), "Lernmittelausleihe Klasse 5a");
          Child<QComboBox>(d, "eZahlung").setCurrentText("80");
          Type(d, "eLMEntgelt", "25.50");
          Child<QCheckBox>(d, "eAlleTeilnahme").setChecked(true);
          // The fee is worked out from the share set in the same statement: 80 * 0.01 * 25.5 =
          // 20.4, stored as 204000. Both pupils had no share before, so the result depends on the
          // engine using the new one.
          EXPECT_EQ(form.SetPart(), "LMAZahlung=80, LMATeilnahme=True, LMAEntgelt=LMAZahlung*0.01*25.5");
          Click(d, "btExecute");
          return int(QDialog::Rejected);
      })
        .AnswerConfirm(true, QStringLiteral("Lernmittelausleihe bei allen Schülern der Klasse 5a eintragen?"))
        .AnswerMessage(kx::mrOk, kDone);
    EXPECT_TRUE(form.Execute(QStringLiteral("5a")));
    // NULL becomes -1, so "no fee" differs from a fee of 0.
    const auto fee = ByName<std::int64_t>("LMAEntgelt", [](kxplatform::TField& f) {
        return f.IsNull() ? std::int64_t(-1) : f.AsCurrency();
    });
    EXPECT_EQ(fee, (std::map<std::string, std::int64_t>{{"A5", 204000}, {"B5", 204000}, {"C6", -1}}));
    EXPECT_EQ(Flags("LMATeilnahme"), (std::map<std::string, bool>{{"A5", true}, {"B5", true}, {"C6", false}}));
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

TEST_F(ClassBatchTest, LendingPaidBoxAloneMarksOnlyTheParticipantsOfTheClass) {
    // In5 takes part, Out5 is in the class but does not, and In6 takes part in another class. Only
    // In5 meets both conditions.
    MakeSchool({{"In5", "5a", kEntered}, {"Out5", "5a", kEntered}, {"In6", "6a", kEntered}});
    SetFlag("In5", "LMATeilnahme", true);
    SetFlag("In6", "LMATeilnahme", true);
    Set("Out5", "LMAZahlung", [](kxplatform::TField& f) { f.SetAsInteger(50); });
    ASSERT_TRUE(Open());
    kx::TfrmSetLMADatenKlasse form(*dm);
    ui.AnswerDialog([&](QDialog& d) {
          Child<QCheckBox>(d, "eAlleBezahlt").setChecked(true);
          Type(d, "eAusleihdatum", "1.9.2023");
          // The paid box and the dates are not in the SET part; they have statements of their own
          // for the participants.
          EXPECT_EQ(form.SetPart(), "");
          Click(d, "btExecute");
          return int(QDialog::Rejected);
      })
        .AnswerConfirm(true)
        .AnswerMessage(kx::mrOk, kDone);
    form.Execute(QStringLiteral("5a"));
    EXPECT_EQ(Flags("LMABezahlt"), (std::map<std::string, bool>{{"In5", true}, {"Out5", false}, {"In6", false}}));
    EXPECT_EQ(Dates("LMADatumAusleihe"),
              (std::map<std::string, double>{{"In5", Day(2023, 9, 1)}, {"Out5", 0}, {"In6", 0}}));
    EXPECT_EQ(Texts("LMAZahlung").at("Out5"), "50");  // no SET part: the share stays
}

TEST_F(ClassBatchTest, LendingRefusesADateThatCannotBeRead) {
    MakeSchool({{"In5", "5a", kEntered}});
    SetFlag("In5", "LMATeilnahme", true);
    ASSERT_TRUE(Open());
    const std::map<std::string, std::string> before = Snapshot(SchoolPath());
    kx::TfrmSetLMADatenKlasse form(*dm);
    ui.AnswerDialog([&](QDialog& d) {
          Child<QCheckBox>(d, "eAlleBezahlt").setChecked(true);
          // The box and the first date are valid on purpose of the check: one unreadable date must
          // hold back everything, including the entries that could have been written.
          Type(d, "eAusleihdatum", "1.9.2023");
          Type(d, "eRueckgabedatum", "32.7.2024");
          Click(d, "btExecute");
          return int(QDialog::Rejected);
      })
        .AnswerMessage(kx::mrOk, QStringLiteral("\"32.7.2024\" ist kein gültiges Datum"));
    EXPECT_FALSE(form.Execute(QStringLiteral("5a")));
    EXPECT_TRUE(ui.CallsOf(UiCallKind::Confirm).empty());
    EXPECT_EQ(Snapshot(SchoolPath()), before);
    // 0 stands for NULL, so no return date was stored.
    EXPECT_EQ(Dates("LMADatumRueckgabe").at("In5"), 0);
}

TEST_F(ClassBatchTest, LendingDeleteAllClearsTheBoxesAndTheLendingDataOfTheClass) {
    MakeSchool({{"In5", "5a", kEntered}, {"In6", "6a", kEntered}});
    // Both classes start with the same lending data, so In6 shows what must remain.
    for (const std::string name : {"In5", "In6"}) {
        SetFlag(name, "LMATeilnahme", true);
        SetFlag(name, "LMABezahlt", true);
        Set(name, "LMAPaket", [](kxplatform::TField& f) { f.SetAsInteger(3); });
    }
    ASSERT_TRUE(Open());
    kx::TfrmSetLMADatenKlasse form(*dm);
    ui.AnswerDialog([&](QDialog& d) {
          Type(d, "eLMEntgelt", "10");
          Type(d, "eLMPaket", "2");
          Child<QCheckBox>(d, "eAlleTeilnahme").setChecked(true);
          Child<QCheckBox>(d, "eAlleBezahlt").setChecked(true);
          // click() emits clicked as a user's mouse would, while setChecked would only emit
          // toggled. It comes after the other entries, because the checks below are about clearing
          // what was already filled in.
          Child<QCheckBox>(d, "eDeleteAll").click();
          EXPECT_TRUE(Child<QLineEdit>(d, "eLMEntgelt").text().isEmpty());
          EXPECT_TRUE(Child<QLineEdit>(d, "eLMPaket").text().isEmpty());
          EXPECT_FALSE(Child<QCheckBox>(d, "eAlleTeilnahme").isChecked());
          EXPECT_FALSE(Child<QCheckBox>(d, "eAlleBezahlt").isChecked());
          Click(d, "btExecute");
          return int(QDialog::Rejected);
      })
        .AnswerConfirm(true)
        .AnswerMessage(kx::mrOk, kDone);
    form.Execute(QStringLiteral("5a"));
    // Flags cannot tell NULL from False, so these two checks accept either for In5. LMAPaket is
    // read as text and must really be NULL.
    EXPECT_EQ(Flags("LMATeilnahme"), (std::map<std::string, bool>{{"In5", false}, {"In6", true}}));
    EXPECT_EQ(Flags("LMABezahlt"), (std::map<std::string, bool>{{"In5", false}, {"In6", true}}));
    EXPECT_EQ(Texts("LMAPaket"), (std::map<std::string, std::string>{{"In5", "<null>"}, {"In6", "3"}}));
}

TEST_F(ClassBatchTest, TheLendingWindowOpensTheClassDialogThroughTheSideViews) {
    MakeSchool({{"In5", "5a", kEntered}});
    ASSERT_TRUE(Open());
    // The side views are shared by the whole process, so they are copied before the commands are
    // installed and put back at the end.
    const kx::RecordSideViews saved = kx::SideViews();
    kx::InstallClassBatchCommands();
    ASSERT_TRUE(kx::SideViews().SetClassLendingData);
    ui.AnswerDialog([](QDialog& d) {
        EXPECT_EQ(d.objectName(), "TfrmSetLMADatenKlasse");
        EXPECT_EQ(Child<QLabel>(d, "lbTitel").text(), "Lernmittelausleihe Klasse 5a");
        return int(QDialog::Rejected);
    });
    // The dialog is closed without a click on its button, so the call reports that nothing was
    // changed.
    EXPECT_FALSE(kx::SideViews().SetClassLendingData(*dm, nullptr, QStringLiteral("5a")));
    kx::SideViews() = saved;
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

// ---- the data check ---------------------------------------------------------------------------

QSize JpegSize(const std::string& bytes) {
    // Bytes that cannot be decoded leave the image null, and its size is then 0 x 0, which matches
    // no expected photo.
    QImage image;
    image.loadFromData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return image.size();
}

// Encodes a plain picture in memory. The format is named because a buffer has no file name from
// which Qt could derive it.
std::string Jpeg(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

TEST_F(ClassBatchTest, DataCheckNormalisesOnlyPhotosOfTheWrongSizeAndStoresNoneWhereThereWasNone) {
    // One pupil for each outcome: Gross has a photo of the wrong size, Hoch a fitting one, Ohne
    // none, Kaputt bytes that are no picture. Weg has left and is not in the list the check walks,
    // so four records are counted and not five.
    const std::vector<int> ids = MakeSchool({{"Gross", "5a", kEntered, 0, 5, {{"Vorname", "Gina"}}},
                                             {"Hoch", "5a", kEntered, 0, 5, {{"Vorname", "Hans"}}},
                                             {"Ohne", "5a", kEntered, 0, 5, {{"Vorname", "Olga"}}},
                                             {"Kaputt", "5a", kEntered, 0, 5, {{"Vorname", "Kai"}}},
                                             {"Weg", "5a", kEntered, Day(2023, 7, 31)}});
    // Kept in a variable, because the stored photo is later compared with these exact bytes.
    const std::string tall = Jpeg(413, 600);
    Set("Gross", "Bild", [](kxplatform::TField& f) { f.SetAsString(Jpeg(800, 600)); });
    Set("Hoch", "Bild", [&](kxplatform::TField& f) { f.SetAsString(tall); });
    Set("Kaputt", "Bild", [](kxplatform::TField& f) { f.SetAsString("kein Bild"); });
    Set("Weg", "Bild", [](kxplatform::TField& f) { f.SetAsString(Jpeg(800, 600)); });
    ASSERT_TRUE(Open());
    kx::TfrmDatenCheck form(*dm);
    QStringList report;
    ui.AnswerDialog([&](QDialog& d) {
          Click(d, "btStart");
          report = form.Report();
          EXPECT_EQ(Child<QPlainTextEdit>(d, "Bericht").toPlainText(), report.join('\n'));
          return int(QDialog::Rejected);
      })
        .AnswerConfirm(true, QStringLiteral("Möchten Sie die Datenprüfung starten?"))
        .AnswerMessage(kx::mrOk, QStringLiteral("Datenprüfung ausgeführt.\r\n(4 Datensätze geprüft)"));
    EXPECT_TRUE(form.Execute());
    // Builds the expected start of a line from the pupil's real ID, padded with zeros to six
    // digits and followed by two blanks; ID 7 would give "000007  ".
    auto line = [&](std::size_t i, const char* rest) {
        return QStringLiteral("%1  ").arg(ids[i], 6, 10, QLatin1Char('0')) + QString::fromUtf8(rest);
    };
    EXPECT_EQ(report, QStringList({line(0, "Gross, Gina (Bild geändert)"), line(1, "Hoch, Hans"),
                                   line(2, "Ohne, Olga"), line(3, "Kaputt, Kai (Fehler)")}));
    const auto photos = Texts("Bild");
    EXPECT_EQ(JpegSize(photos.at("Gross")), QSize(kx::kPupilPhotoWidth, kx::kPupilPhotoHeight));
    // Compared byte by byte and not by size, since encoding the photo again would keep the size
    // but change the content.
    EXPECT_EQ(photos.at("Hoch"), tall);
    EXPECT_EQ(photos.at("Ohne"), "<null>");
    // A photo that cannot be read is reported as an error but stays stored as it was, and the
    // check goes on to the end.
    EXPECT_EQ(photos.at("Kaputt"), "kein Bild");
    EXPECT_EQ(JpegSize(photos.at("Weg")), QSize(800, 600));  // outside the current filter
    // One signal for the whole run, not one for each pupil.
    EXPECT_EQ(signalCount, 1);
    EXPECT_EQ(dm->tbDaten.FieldByName("ID").AsInteger(), ids[0]);  // back on the first record
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

}  // namespace batch_test
}  // namespace
