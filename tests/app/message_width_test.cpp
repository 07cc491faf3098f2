// The program's result messages that name where a file went (a backup, a
// restore, the exchange-file export, the Excel export) on the sample school
// in a data folder with a long path: each is shown in the real task dialog
// (offscreen, on a screen of 800 x 600) and must be at least as wide as its
// text, so that no word of the path is cut at the right edge.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>

#include "app/program_entry.h"
#include "app/program_modules.h"
#include "core/program/qvprog.h"
#include "core/seams/exchange_services.h"
#include "core/seams/seam_calls.h"
#include "exchange/exchange_file/exchange_file.h"
#include "exchange/exchange_file/exchange_file_services.h"
#include "core/settings/program_settings.h"
#include "engine/components/engine_component.h"
#include "platform/system/clock.h"
#include "platform/system/private_temp.h"
#include "platform/ui/qt_ui_services.h"
#include "platform/ui/user_interface.h"
#include "records/main_window/frm_main.h"
#include "records/school_db/dm_data.h"
#include "records/school_db/sample_school.h"
#include "support_app/program_test_helpers.h"

namespace {
namespace message_width_test {

// One task dialog as the user saw it.
struct ShownMessage {
    QString instruction;
    QString content;
    int needed = 0;    // the width its text needs (its widest word, at least 460 px)
    int visible = 0;   // the width the content is shown in
    int label = 0;     // the content label's width
    bool sideways = false;
    bool onScreen = false;
};

// The widest word of the content as the label lays it out, measured by a
// document of our own.
int Needed(const QString& html, const QFont& font) {
    QTextDocument doc;
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    QTextOption option = doc.defaultTextOption();
    option.setWrapMode(QTextOption::WordWrap);
    doc.setDefaultTextOption(option);
    doc.setHtml(html);
    doc.setTextWidth(1);
    return std::max(kx::kTaskDialogContentWidth, static_cast<int>(std::ceil(doc.idealWidth())));
}

// A user who shows every task dialog in the real dialog before answering
// it: the restore's question with "Datenbank wiederherstellen", every other
// with OK. The program's own forms are worked by the next action; file
// dialogs take the next path.
class ShowingUser : public kx::UiServices {
public:
    std::vector<ShownMessage> shown;
    QStringList messages;
    std::deque<QString> files;
    std::deque<std::function<int(QDialog&)>> forms;

    int MessageBox(const QString& text, const QString&, kx::UiIcon, unsigned) override {
        messages << text;
        return kx::mrOk;
    }
    bool Confirm(const QString& text, const QString&) override {
        messages << text;
        return true;
    }
    int TaskDialog(const kx::TaskDialogSpec& spec) override {
        std::unique_ptr<QDialog> d(kx::BuildTaskDialog(spec, nullptr));
        d->show();
        QApplication::processEvents();
        auto* label = d->findChild<QLabel*>(QStringLiteral("lbContent"));
        auto* scroll = d->findChild<QScrollArea*>(QStringLiteral("saContent"));
        ShownMessage m;
        m.instruction = spec.instruction;
        m.content = spec.content;
        m.needed = Needed(spec.content, label->font());
        m.visible = scroll->viewport()->width();
        m.label = label->width();
        m.sideways = scroll->horizontalScrollBar()->maximum() > 0;
        m.onScreen = d->frameGeometry().width() <= d->screen()->availableGeometry().width();
        d->hide();
        shown.push_back(m);
        for (const kx::TaskDialogButton& b : spec.buttons)
            if (b.id == 100) return 100;
        return kx::mrOk;
    }
    std::optional<QString> AskPassword(const kx::PasswordPromptSpec&) override { return std::nullopt; }
    QString OpenFileName(const kx::FileDialogSpec&) override { return Next(); }
    QStringList OpenFileNames(const kx::FileDialogSpec&) override { return {Next()}; }
    QString SaveFileName(const kx::FileDialogSpec&) override { return Next(); }
    QString ChooseFolder(const QString&, const QString&) override { return Next(); }
    void Beep() override {}

protected:
    int RunDialog(QDialog& d) override {
        if (forms.empty()) return QDialog::Rejected;
        auto action = std::move(forms.front());
        forms.pop_front();
        return action(d);
    }

private:
    QString Next() {
        if (files.empty()) return {};
        QString f = files.front();
        files.pop_front();
        return f;
    }
};

// Presses a button of a form and closes it.
std::function<int(QDialog&)> Press(const char* button, const char* close = nullptr) {
    return [button, close](QDialog& d) {
        auto* b = d.findChild<QAbstractButton*>(QString::fromLatin1(button));
        EXPECT_NE(b, nullptr) << d.objectName().toStdString() << ": no " << button;
        if (b != nullptr) b->click();
        if (close != nullptr)
            if (auto* c = d.findChild<QAbstractButton*>(QString::fromLatin1(close))) c->click();
        return int(QDialog::Accepted);
    };
}

class MessageWidthTest : public ::testing::Test {
protected:
    void SetUp() override {
        kxdb::FinalizeEngineComponents();
        ASSERT_TRUE(temp.IsValid());
        QFile::remove(kxtest::Registry().FileName());
        kx::ClearSeamCalls();
        // A data folder as a school's administrator names it: one long word
        // (a path wraps after each "/", not inside a folder's name).
        dataFolder = temp.FilePath(QStringLiteral("Schulverwaltung_der_Grundschule_am_Bach_in_Musterdorf_2026"));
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
        // The exchange module, which the program entry makes after the main
        // window.
        kx::Exchange().CreateTdmQVSDatenaustausch(kx::QVProg->SessionName, kx::QVProg->EngineDatabaseName);
        if (kx::TdmQVSDatenaustausch* exchange = kx::QVSDatenaustausch()) exchange->SignalSound = [] {};
    }
    void TearDown() override {
        kx::Exchange().FreeTdmQVSDatenaustausch();
        modules.FreeMainWindow();
        modules.FreeDataModule();
        units.reset();
        kxdb::FinalizeEngineComponents();
        QFile::remove(kxtest::Registry().FileName());
        kx::ProgramWide() = {};
    }

    bool Run(const char* command) { return modules.MainWindow()->Commands().Run(QString::fromLatin1(command)); }

    // The one message whose instruction is given, as shown.
    const ShownMessage* Shown(const QString& instruction) const {
        for (const ShownMessage& m : user.shown)
            if (m.instruction == instruction) return &m;
        return nullptr;
    }

    kx::PrivateTempDir temp;
    QString dataFolder;
    kx::FixedClock clock{kxplatform::EncodeDate(2026, 9, 1) + 0.5};
    kx::ScopedClock clockGuard{clock};
    ShowingUser user;
    kx::ScopedUiServices uiGuard{user};
    kx::KladdixModules modules;
    std::unique_ptr<kx::ProgramUnits> units;
};

TEST_F(MessageWidthTest, EveryResultWithAPathIsAsWideAsItsText) {
    const QString backups = dataFolder + QStringLiteral("/Sicherungskopien_Sekretariat");
    ASSERT_TRUE(QDir().mkpath(backups));
    const QString zip = backups + QStringLiteral("/KDX_Musterschule_20260901_1230.zip");
    const QString exports = temp.FilePath(QStringLiteral("Weitergabe_an_die_weiterfuehrenden_Schulen_Musterdorf_2026"));
    ASSERT_TRUE(QDir().mkpath(exports));

    // A backup and its restore from the database administration.
    user.forms.push_back(Press("btBackup"));
    user.files.push_back(zip);
    ASSERT_TRUE(Run("btDatensicherung"));
    ASSERT_TRUE(QFile::exists(zip));
    user.forms.push_back([](QDialog& d) {
        Press("btDataRestore")(d);
        return int(QDialog::Accepted);
    });
    user.files.push_back(zip);
    ASSERT_TRUE(Run("btDatensicherung"));
    // The exchange file and the Excel file from the export window.
    user.forms.push_back(Press("btExportQVSAustausch", "btClose"));
    user.files.push_back(exports + QStringLiteral("/KDX1_Schuelerdaten_Musterschule.qvsdat"));
    ASSERT_TRUE(Run("btExport"));
    user.forms.push_back(Press("btExportXLS", "btClose"));
    user.files.push_back(exports + QStringLiteral("/Schuelerdaten_Musterschule.xls"));
    ASSERT_TRUE(Run("btExport"));

    const struct {
        const char* instruction;
        QString path;  // what the text must name
    } results[] = {
        {"Datensicherung durchgeführt", backups},
        {"Datenbank aus Sicherungsdatei wiederherstellen?", dataFolder},
        {"Wiederherstellung durchgeführt", dataFolder},
        {"Datenexport ausgeführt", exports},
        {"Datenexport abgeschlossen", exports},
    };
    for (const auto& r : results) {
        SCOPED_TRACE(r.instruction);
        const ShownMessage* m = Shown(QString::fromUtf8(r.instruction));
        ASSERT_NE(m, nullptr) << "shown: " << user.shown.size() << "; messages: "
                              << user.messages.join(" | ").toStdString();
        EXPECT_TRUE(m->content.contains(QDir::toNativeSeparators(r.path)) || m->content.contains(r.path))
            << m->content.toStdString();
        EXPECT_GE(m->label, m->needed) << "the text is wrapped narrower than its longest path";
        EXPECT_GE(m->visible, m->label) << "the content is cut at the dialog's right edge";
        EXPECT_FALSE(m->sideways);
        EXPECT_TRUE(m->onScreen);
    }
}

}  // namespace message_width_test
}  // namespace
