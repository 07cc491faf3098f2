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
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <map>
#include <memory>

#include "app/program_entry.h"
#include "app/program_modules.h"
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
#include "reports/lists/list_dispatcher.h"
#include "reports/previews/frm_qvqr_preview.h"
#include "reports/templates/frm_preview_fr.h"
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
};

// A user who answers every form as it is offered: the chooser by the
// action the test sets, a class chooser with kClass, every preview looked
// at and closed, every message confirmed, every other form with OK.
class OfferedUser : public kx::UiServices {
public:
    std::function<int(QDialog&)> chooser;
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
            return QDialog::Rejected;
        }
        if (auto* drawn = dynamic_cast<kx::TfrmQVGmPreview*>(&d)) {
            now.previews << QStringLiteral("drawn");
            now.pages += drawn->Store().PageCount();
            return QDialog::Rejected;
        }
        if (auto* templ = dynamic_cast<kx::TfrmPreviewFR*>(&d)) {
            now.previews << QStringLiteral("template");
            now.pages += templ->Report().Pages().PageCount();
            return QDialog::Rejected;
        }
        now.forms << d.objectName();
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
            EXPECT_EQ(text, caption) << "a list is offered under its own caption";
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

}  // namespace chooser_reach_test
}  // namespace
