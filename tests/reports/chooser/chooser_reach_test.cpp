// Every list of the program reachable from the print chooser, on the sample
// school in the whole program: the composition root's modules register the
// lists, the main window's "Drucken" opens the real chooser, and a user who
// takes each dialog as it comes (one class where a class is asked for, the
// rest as offered) chooses every entry of the tree in turn. Each registered
// caption of the list dispatcher is offered exactly once, and each one
// chosen shows pages in its preview or says why there is nothing to print.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <map>
#include <memory>

#include "app/program_entry.h"
#include "app/program_modules.h"
#include "core/domain/qvschule.h"
#include "core/program/qvprog.h"
#include "core/settings/program_settings.h"
#include "core/seams/seam_calls.h"
#include "engine/components/engine_component.h"
#include "platform/reports/template_report.h"
#include "platform/settings/installation_settings.h"
#include "platform/system/clock.h"
#include "platform/system/private_temp.h"
#include "platform/ui/user_interface.h"
#include "records/main_window/frm_main.h"
#include "records/school_db/dm_data.h"
#include "records/school_db/sample_school.h"
#include "reports/chooser/dbprint_frm.h"
#include "reports/drawn/frm_qv_gm_preview.h"
#include "reports/drawn/qv_gm_print.h"
#include "reports/lists/list_dispatcher.h"
#include "reports/previews/frm_qvqr_preview.h"
#include "reports/templates/frm_preview_fr.h"
#include "platform/text/cp1252_codec.h"
#include "reports/test_photo.h"
#include "support_app/program_test_helpers.h"

namespace {
namespace chooser_reach_test {

// The class chosen wherever a list asks for one (a class of the sample
// school).
const QString kClass = QStringLiteral("3a");

// What one choice in the chooser led to.
struct Outcome {
    QStringList previews;  // "list", "drawn", "template": one per preview shown
    int pages = 0;         // pages of all previews
    QStringList messages;  // message boxes, confirmations and task dialogs
    QStringList forms;     // object names of the other forms, in order
    QStringList inputs;    // input boxes: "prompt=offered text"
    QStringList texts;     // the texts printed on the previews' pages
};

void AddPageTexts(const kx::reports::PageStore& store, QStringList& texts) {
    for (int i = 0; i < store.PageCount(); ++i)
        for (const kx::reports::PagePrimitive& p : store.PageAt(i).Primitives())
            if (p.kind == kx::reports::PrimitiveKind::Text) texts << p.text;
}

// A user who answers every form as it is offered: the chooser by the
// action the test sets, a class chooser with kClass, every preview looked
// at and closed, every message confirmed, every other form with OK.
class OfferedUser : public kx::UiServices {
public:
    std::function<int(QDialog&)> chooser;
    // Forms answered otherwise, by object name (they return the result).
    std::map<QString, std::function<int(QDialog&)>> answers;
    // Every question (the class chooser, an input box, any other form) is
    // cancelled.
    bool cancelQuestions = false;
    Outcome now;

    int MessageBox(const QString& text, const QString&, kx::UiIcon, unsigned) override {
        now.messages << text;
        return kx::mrOk;
    }
    bool Confirm(const QString& text, const QString&) override {
        now.messages << text;
        return false;
    }
    int TaskDialog(const kx::TaskDialogSpec& spec) override {
        now.messages << spec.instruction + QLatin1Char(' ') + spec.content;
        return kx::mrCancel;
    }
    std::optional<QString> AskPassword(const kx::PasswordPromptSpec&) override { return std::nullopt; }
    QString OpenFileName(const kx::FileDialogSpec&) override { return {}; }
    QStringList OpenFileNames(const kx::FileDialogSpec&) override { return {}; }
    QString SaveFileName(const kx::FileDialogSpec&) override { return {}; }
    QString ChooseFolder(const QString&, const QString&) override { return {}; }
    void Beep() override {}

protected:
    int RunDialog(QDialog& d) override {
        if (dynamic_cast<kx::TDBPrintFRM*>(&d) != nullptr) return chooser ? chooser(d) : int(QDialog::Rejected);
        if (auto* list = dynamic_cast<kx::TfrmQVQRPreview*>(&d)) {
            now.previews << QStringLiteral("list");
            now.pages += list->Pages() != nullptr ? list->Pages()->PageCount() : 0;
            if (list->Pages() != nullptr) AddPageTexts(*list->Pages(), now.texts);
            return QDialog::Rejected;
        }
        if (auto* drawn = dynamic_cast<kx::TfrmQVGmPreview*>(&d)) {
            now.previews << QStringLiteral("drawn");
            now.pages += drawn->Store().PageCount();
            AddPageTexts(drawn->Store(), now.texts);
            return QDialog::Rejected;
        }
        if (auto* templ = dynamic_cast<kx::TfrmPreviewFR*>(&d)) {
            now.previews << QStringLiteral("template");
            now.pages += templ->Report().Pages().PageCount();
            AddPageTexts(templ->Report().Pages(), now.texts);
            return QDialog::Rejected;
        }
        now.forms << d.objectName();
        if (d.objectName() == QLatin1String("frmInputBox"))
            now.inputs << d.findChild<QLabel*>(QStringLiteral("lbPrompt"))->text().remove(QLatin1Char('&')) + QLatin1Char('=') +
                              d.findChild<QLineEdit*>(QStringLiteral("edValue"))->text();
        if (cancelQuestions) return QDialog::Rejected;
        if (const auto answer = answers.find(d.objectName()); answer != answers.end()) return answer->second(d);
        if (d.objectName() == QLatin1String("TfrmKlassenSelect")) {
            d.findChild<QRadioButton*>(QStringLiteral("rbKlasse"))->setChecked(true);
            d.findChild<QComboBox*>(QStringLiteral("cbKlassen"))->setCurrentText(kClass);
        }
        return QDialog::Accepted;
    }
};

class ChooserReachTest : public ::testing::Test {
protected:
    void SetUp() override {
        kxdb::FinalizeEngineComponents();
        ASSERT_TRUE(temp.IsValid());
        QFile::remove(kxtest::Registry().FileName());
        kx::ClearSeamCalls();
        const QString dataFolder = temp.FilePath(QStringLiteral("Daten"));
        ASSERT_TRUE(kx::HasSampleSchool());
        kx::UnpackSampleSchoolInto(dataFolder);
        auto reg = kxtest::Registry();
        reg.WriteString("Datei", "DO", "A");
        reg.WriteString("Datei", "DatenordnerA", dataFolder);
        reg.WriteString("Datei", "Datenbank", QString::fromLatin1(kx::kSampleSchoolName));
        reg.WriteBool("Programm", "AutoBackup", false);
        units = std::make_unique<kx::ProgramUnits>(modules, temp.FilePath(QStringLiteral("kladdix")));
        ASSERT_TRUE(units->StartAllowed());
        modules.CreateDataModule();
        modules.CreateMainWindow();
        ASSERT_TRUE(kx::QVDBStatus.DatabaseOpen);
        modules.DataModule()->SignalSound = [] {};
    }
    void TearDown() override {
        modules.FreeMainWindow();
        modules.FreeDataModule();
        units.reset();
        kxdb::FinalizeEngineComponents();
        QFile::remove(kxtest::Registry().FileName());
        kx::ProgramWide() = {};
    }

    // The main window's "Drucken" with the chooser answered by the action.
    Outcome Print(std::function<int(QDialog&)> action) {
        user.now = {};
        user.chooser = std::move(action);
        EXPECT_TRUE(modules.MainWindow()->Commands().Run(QStringLiteral("btDrucken")));
        user.chooser = nullptr;
        return user.now;
    }

    // Every printable entry of the chooser as the main window opens it: the
    // node's text and what "Drucken" would hand on.
    std::vector<std::pair<QString, QString>> PrintableEntries() {
        std::vector<std::pair<QString, QString>> out;
        Print([&](QDialog& d) {
            auto& chooser = dynamic_cast<kx::TDBPrintFRM&>(d);
            auto* tree = d.findChild<QTreeWidget*>(QStringLiteral("tvFormu"));
            auto* print = d.findChild<QPushButton*>(QStringLiteral("btPrint"));
            for (QTreeWidgetItem* node : chooser.Nodes()) {
                tree->setCurrentItem(node);
                if (print->isEnabled()) out.emplace_back(node->text(0), chooser.ChosenCaption);
            }
            return int(QDialog::Rejected);
        });
        return out;
    }

    // The user selects the entry that hands on the caption (a template by
    // its file name) and presses "Drucken".
    static std::function<int(QDialog&)> Choose(const QString& caption) {
        return [caption](QDialog& d) {
            auto& chooser = dynamic_cast<kx::TDBPrintFRM&>(d);
            auto* tree = d.findChild<QTreeWidget*>(QStringLiteral("tvFormu"));
            bool found = false;
            for (QTreeWidgetItem* node : chooser.Nodes()) {
                tree->setCurrentItem(node);
                if (node->childCount() == 0 && chooser.ChosenCaption == caption) {
                    found = true;
                    break;
                }
            }
            if (!found) return int(QDialog::Rejected);
            d.findChild<QPushButton*>(QStringLiteral("btPrint"))->click();
            return d.result();
        };
    }

    kx::PrivateTempDir temp;
    kx::FixedClock clock{kxplatform::EncodeDate(2026, 9, 1) + 0.5};
    kx::ScopedClock clockGuard{clock};
    OfferedUser user;
    kx::ScopedUiServices uiGuard{user};
    kx::KladdixModules modules;
    std::unique_ptr<kx::ProgramUnits> units;
};

// The entries of the tree that hand on no caption of the list dispatcher,
// each with its reason. Every other printable entry is a dispatcher caption
// or a template file of the forms folder.
const std::map<QString, const char*> kNotDispatched = {
    {QStringLiteral("Elternbrief"), "a letter: the main window opens the letter editor on its template"},
    {QStringLiteral("Unfallmeldung"), "a letter: the main window opens the letter editor on its template"},
    {QStringLiteral("Briefe und Drucksachen"), "the letters command of the main window"},
    {kx::TDBPrintFRM::kInstallCaption, "installs forms; shown only for an empty template folder"},
};

// Registered captions the tree does not offer, each with its reason. None:
// every list the program can print is offered.
const std::map<QString, const char*> kNotOffered = {};

// Captions that print nothing on the sample school, with what they say
// instead. Every other caption shows at least one page.
const std::map<QString, const char*> kNothingOnTheSampleSchool = {
    // The sample school has no resettlers, no remedial lessons, no
    // repeaters and no career recommendations.
    {QStringLiteral("Schülerliste Aussiedler"), "Keine passenden Schüler gefunden"},
    {QStringLiteral("Schülerliste Förderunterricht"), "Keine passenden Schüler gefunden"},
    {QStringLiteral("Schülerliste Wiederholer"), "Keine passenden Schüler gefunden"},
    {QStringLiteral("Anzahl Schullaufbahnempfehlungen"), "Keine passenden Schüler gefunden"},
    // Nobody left on the day the dialog offers (today).
    {QStringLiteral("Liste Abgänge"), "Keine passenden Schüler gefunden"},
    // The sample school has no groups in the settings categories.
    {QStringLiteral("Teilnehmerliste AG/Gruppen/Projekte"), "Für \"AG/Gruppen/Projekte\" sind keine Gruppen eingetragen."},
    {QStringLiteral("Teilnehmerliste Förderunterricht"), "Für \"Förderunterricht\" sind keine Gruppen eingetragen."},
    {QStringLiteral("Teilnehmerliste Ganztagsangebote"), "Für \"Ganztagsangebote\" sind keine Gruppen eingetragen."},
    // The sample school keeps no photos.
    {QStringLiteral("Schülerfotos"), "Für die ausgewählten Schüler ist kein Foto gespeichert."},
};

TEST_F(ChooserReachTest, EveryRegisteredListIsOfferedOnceAndPrintsOnTheSampleSchool) {
    const QStringList registered = kx::RegisteredPrintListCaptions();
    // Every caption of the dispatcher's table has its routine in the program.
    EXPECT_EQ(registered, kx::PrintListCaptions());

    const auto entries = PrintableEntries();
    std::map<QString, int> offered;
    QStringList templates;
    for (const auto& [text, caption] : entries) {
        ++offered[caption];
        if (registered.contains(caption)) {
            EXPECT_EQ(text, kx::ChooserCaption(caption)) << "a list is offered under its own caption";
        } else if (caption.endsWith(QLatin1String(".kxr"))) {
            templates << caption;
        } else {
            EXPECT_TRUE(kNotDispatched.count(caption) > 0) << caption.toStdString() << " runs nothing";
        }
    }
    for (const QString& caption : registered) {
        SCOPED_TRACE(caption.toStdString());
        if (kNotOffered.count(caption) > 0) {
            EXPECT_EQ(offered[caption], 0);
            continue;
        }
        EXPECT_EQ(offered[caption], 1) << "offered exactly once";
    }
    EXPECT_FALSE(templates.isEmpty()) << "the sample forms of the forms folder";

    for (const QString& caption : registered) {
        SCOPED_TRACE(caption.toStdString());
        if (kNotOffered.count(caption) > 0) continue;
        const Outcome out = Print(Choose(caption));
        const auto nothing = kNothingOnTheSampleSchool.find(caption);
        if (nothing != kNothingOnTheSampleSchool.end()) {
            EXPECT_TRUE(out.previews.isEmpty());
            ASSERT_EQ(out.messages.size(), 1) << out.messages.join(" | ").toStdString();
            EXPECT_TRUE(out.messages.first().startsWith(QString::fromUtf8(nothing->second)))
                << out.messages.first().toStdString();
            continue;
        }
        EXPECT_FALSE(out.previews.isEmpty()) << "forms: " << out.forms.join(", ").toStdString()
                                             << "; messages: " << out.messages.join(" | ").toStdString();
        EXPECT_GE(out.pages, 1);
        EXPECT_TRUE(out.messages.isEmpty()) << out.messages.join(" | ").toStdString();
    }
}

// The sample forms of the forms folder run their template when chosen, a
// file whose extension is written in capitals as well.
TEST_F(ChooserReachTest, TheSampleFormsOfTheFormsFolderPrint) {
    const QString lists = temp.FilePath(QStringLiteral("Daten/Formulare/Schuelerlisten/"));
    ASSERT_TRUE(QFile::exists(lists + QStringLiteral("Klassenliste A.kxr")));
    ASSERT_TRUE(QFile::copy(lists + QStringLiteral("Klassenliste A.kxr"), lists + QStringLiteral("KLASSENLISTE C.KXR")));
    QStringList chosen;
    for (const auto& [text, caption] : PrintableEntries()) {
        if (!caption.endsWith(QLatin1String(".kxr"))) continue;
        chosen << caption;
        SCOPED_TRACE(caption.toStdString());
        const Outcome out = Print(Choose(caption));
        const bool nothing = out.messages.size() == 1 &&
                             out.messages.first() == QStringLiteral("Keine zur Auswahl passenden Daten vorhanden.");
        EXPECT_TRUE((out.previews == QStringList{"template"} && out.pages >= 1) || nothing)
            << "forms: " << out.forms.join(", ").toStdString() << "; messages: "
            << out.messages.join(" | ").toStdString();
    }
    EXPECT_TRUE(chosen.contains(QStringLiteral("KLASSENLISTE C.kxr"))) << chosen.join(", ").toStdString();
    EXPECT_TRUE(chosen.contains(QStringLiteral("Klassenliste A.kxr")));
}

// What the user reads in the chooser: every printable entry under a caption
// of its own (a sample form and a built-in list of the same name print
// differently, so they are told apart), and the drawn forms under German
// captions, never under the names of the drawing index.
TEST_F(ChooserReachTest, EveryEntryHasACaptionOfItsOwnInGerman) {
    const auto entries = PrintableEntries();
    std::map<QString, QStringList> byText;
    for (const auto& [text, caption] : entries) byText[text] << caption;
    for (const auto& [text, captions] : byText)
        EXPECT_EQ(captions.size(), 1) << text.toStdString() << " stands for " << captions.join(", ").toStdString();
    // The sample forms named as built-in lists.
    for (const char* twin : {"Klassenliste A", "Klassenliste B", "Adressenliste", "Telefonliste"}) {
        SCOPED_TRACE(twin);
        const QString name = QString::fromUtf8(twin);
        ASSERT_EQ(byText.count(name), 1u) << "the built-in list";
        EXPECT_EQ(byText[name], QStringList{name});
        ASSERT_EQ(byText.count(name + kx::kTemplateTwinSuffix), 1u) << "the sample form";
        EXPECT_EQ(byText[name + kx::kTemplateTwinSuffix], QStringList{name + QStringLiteral(".kxr")});
    }
    // The drawing index's names that the dispatcher opens under them.
    const QStringList indexNames = {
        "Jahreskalender", "KalenderHaushaltsjahr", "Monatskalender", "Wochenplan", "Fotokalender",
        "allgemeine Zensurenliste A (Halbjahr)", "allgemeine Zensurenliste A (Schuljahr)",
        "allgemeine Zensurenliste B (Halbjahr)", "allgemeine Zensurenliste B (Schuljahr)", "Zensurenliste GS NI",
        "Zensurenliste OS NI", "Zensurenliste HS NI", "Zensurenliste SOS 5-6 NI", "Zensurenliste SOS 7-10 NI",
        "Versäumnisliste (Fehltage)"};
    for (const QString& name : indexNames) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(kx::GmFormNames().contains(name));
        EXPECT_EQ(byText.count(name), 0u) << "shown under its index name";
        const QString shown = kx::ChooserCaption(name);
        ASSERT_EQ(byText.count(shown), 1u);
        EXPECT_EQ(byText[shown], QStringList{name}) << "the entry still prints the drawn form";
    }
    EXPECT_EQ(kx::ChooserCaption(QStringLiteral("KalenderHaushaltsjahr")), "Kalender Haushaltsjahr (Vordruck)");
}

// A user who cancels the first question of a list (the class, the year, the
// pupils) gets no preview at all, neither an empty one.
TEST_F(ChooserReachTest, ACancelledQuestionPrintsNothing) {
    user.cancelQuestions = true;
    int asked = 0;
    for (const QString& caption : kx::RegisteredPrintListCaptions()) {
        SCOPED_TRACE(caption.toStdString());
        const Outcome out = Print(Choose(caption));
        if (out.forms.isEmpty()) continue;
        ++asked;
        EXPECT_TRUE(out.previews.isEmpty()) << "asked " << out.forms.join(", ").toStdString();
        EXPECT_EQ(out.pages, 0);
    }
    EXPECT_GT(asked, 40);
}

// The calendars offer the year of the day the user prints on (1 September
// 2026), the school-year sheet the school year that began then, and print it.
TEST_F(ChooserReachTest, TheCalendarsOfferTheCurrentYear) {
    const struct {
        const char* caption;
        const char* printed;
    } cases[] = {
        {"Jahreskalender", "2026"},
        {"Kalender Schuljahr", "Schuljahr 2026/2027"},
        {"KalenderHaushaltsjahr", "2026"},
        {"Fotokalender", "2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        const Outcome out = Print(Choose(QString::fromUtf8(c.caption)));
        ASSERT_FALSE(out.inputs.isEmpty());
        EXPECT_EQ(out.inputs.first(), QStringLiteral("Jahr (JJJJ)=2026"));
        EXPECT_EQ(out.previews, QStringList{"drawn"});
        EXPECT_TRUE(out.texts.contains(QString::fromUtf8(c.printed))) << out.texts.mid(0, 5).join(" | ").toStdString();
    }
    // In January the school year is the one that began the August before.
    kx::FixedClock january{kxplatform::EncodeDate(2027, 1, 15) + 0.5};
    kx::ScopedClock januaryGuard{january};
    const Outcome out = Print(Choose(QStringLiteral("Kalender Schuljahr")));
    ASSERT_FALSE(out.inputs.isEmpty());
    EXPECT_EQ(out.inputs.first(), QStringLiteral("Jahr (JJJJ)=2026"));
}

// The sheet-2 labels carry the sender line; the sample school leaves the
// letter's address line empty, so its name and town stand there.
TEST_F(ChooserReachTest, TheSenderLineOfTheLabelsNamesTheSchool) {
    const kx::TQVSchule& school = kx::QVSchule();
    ASSERT_TRUE(school.BriefAdresszeile.isEmpty()) << "the sample school sets its own sender line";
    ASSERT_FALSE(school.Schulname1.isEmpty());
    const QString sender = school.Schulname1 + QLatin1Char(' ') + school.PLZ + QLatin1Char(' ') + school.Ort;
    for (const char* caption : {"Adressetiketten 2 (Schüler)", "Adressetiketten 2 (Eltern)"}) {
        SCOPED_TRACE(caption);
        const Outcome out = Print(Choose(QString::fromUtf8(caption)));
        ASSERT_EQ(out.previews, QStringList{"list"});
        EXPECT_TRUE(out.texts.contains(sender)) << sender.toStdString();
    }
}

// Margins that would put the labels off the sheet are named, and the sheet
// dialog comes again; the labels then print with the margin corrected.
TEST_F(ChooserReachTest, LabelMarginsStayOnTheSheet) {
    QStringList typed = {"300", "-20", "13,3"};
    user.answers[QStringLiteral("TfrmQVEtiketten")] = [&typed](QDialog& d) {
        auto* top = d.findChild<QDoubleSpinBox*>(QStringLiteral("eRandoben"));
        top->setValue(top->locale().toDouble(typed.takeFirst()));
        return int(QDialog::Accepted);
    };
    const Outcome out = Print(Choose(QStringLiteral("Adressetiketten 1 (Schüler)")));
    EXPECT_EQ(out.forms.count(QStringLiteral("TfrmQVEtiketten")), 3);
    ASSERT_EQ(out.messages.size(), 2) << out.messages.join(" | ").toStdString();
    for (const QString& m : out.messages) EXPECT_TRUE(m.startsWith(QStringLiteral("Der obere Rand muss zwischen 0 und "))) << m.toStdString();
    EXPECT_EQ(out.previews, QStringList{"list"});
    EXPECT_GE(out.pages, 1);
}

// The photo list of a class whose pupils have no photo (the sample school
// keeps none) says so instead of printing a page that holds its footer
// alone; once a pupil of the class has a photo, it prints her card.
TEST_F(ChooserReachTest, ThePhotoListOfAClassWithoutPhotosSaysSo) {
    const Outcome without = Print(Choose(QStringLiteral("Schülerfotos")));
    EXPECT_TRUE(without.previews.isEmpty());
    EXPECT_EQ(without.messages, QStringList{"Für die ausgewählten Schüler ist kein Foto gespeichert."});

    kxdb::TKXDBTable& pupils = modules.DataModule()->tbDaten;
    QString photographed;
    for (pupils.First(); !pupils.Eof() && photographed.isEmpty(); pupils.Next()) {
        if (QString::fromStdString(pupils.FieldByName("Klasse").AsString()) != kClass) continue;
        photographed = kx::Cp1252ToQString(pupils.FieldByName("Name").AsString()) + QStringLiteral(", ") +
                       kx::Cp1252ToQString(pupils.FieldByName("Vorname").AsString());
        pupils.Edit();
        pupils.FieldByName("Bild").SetAsString(kxtest::TestPhotoJpeg(Qt::darkCyan).toStdString());
        pupils.Post();
    }
    ASSERT_FALSE(photographed.isEmpty());
    const Outcome with = Print(Choose(QStringLiteral("Schülerfotos")));
    EXPECT_TRUE(with.messages.isEmpty()) << with.messages.join(" | ").toStdString();
    EXPECT_EQ(with.previews, QStringList{"list"});
    EXPECT_EQ(with.pages, 1);
    EXPECT_TRUE(with.texts.contains(photographed)) << with.texts.join(" | ").toStdString();
}

}  // namespace chooser_reach_test
}  // namespace
