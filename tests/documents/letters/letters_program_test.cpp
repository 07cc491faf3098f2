// The letters in the whole program on the sample school, in its real
// message loop: the record editor's e-mail button reaches the user's mail
// program, "Briefkopf bearbeiten..." of the main window opens the
// letterhead editor beside the window and stores the school's letterhead,
// and "Brief/Text" and the chooser's "Elternbrief" open the letter editor
// on the current pupil.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>

#include "app/program_entry.h"
#include "app/program_modules.h"
#include "core/program/qvprog.h"
#include "core/seams/letter_services.h"
#include "core/settings/program_settings.h"
#include "documents/letters/frm_wp_db_text.h"
#include "documents/letters/frm_wp_text_briefkopf.h"
#include "engine/components/engine_component.h"
#include "platform/system/desktop.h"
#include "platform/system/private_temp.h"
#include "platform/text/cp1252_codec.h"
#include "platform/wordproc/wp_document.h"
#include "platform/wordproc/wp_editor.h"
#include "platform/wordproc/wp_formats.h"
#include "records/main_window/frm_main.h"
#include "records/school_db/dm_data.h"
#include "records/school_db/sample_school.h"
#include "reports/chooser/dbprint_frm.h"
#include "support_app/program_test_helpers.h"
#include "support_app/whole_program.h"
#include "support_app/scripted_ui_services.h"

namespace {
namespace letters_program_test {

using kxtest::Registry;

class LettersProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        kxdb::FinalizeEngineComponents();
        ASSERT_TRUE(temp.IsValid());
        QFile::remove(Registry().FileName());
        dataFolder = temp.FilePath(QStringLiteral("Daten"));
        ASSERT_TRUE(kx::HasSampleSchool());
        kx::UnpackSampleSchoolInto(dataFolder);
        auto reg = Registry();
        reg.WriteString("Datei", "DO", "A");
        reg.WriteString("Datei", "DatenordnerA", dataFolder);
        reg.WriteString("Datei", "Datenbank", QStringLiteral("Musterschule"));
        reg.WriteBool("Programm", "AutoBackup", false);
        previousDesktop = kx::SetDesktopServices(&desktop);
    }
    void TearDown() override {
        kx::SetDesktopServices(previousDesktop);
        kxdb::FinalizeEngineComponents();
        QFile::remove(Registry().FileName());
        kx::ProgramWide() = {};
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
    }

    // Starts the program; in its message loop the steps work the main
    // window, which then closes. The exit code.
    int RunProgram(const std::function<void(kx::TfrmMain&)>& steps) {
        return kxtest::RunWholeProgram(temp.FilePath(QStringLiteral("kladdix")), steps);
    }

    static void Type(QWidget* widget, const QString& text) {
        widget->setFocus();
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(widget, &press);
        }
    }

    kx::PrivateTempDir temp;
    QString dataFolder;
    kx::FakeDesktopServices desktop;
    kx::DesktopServices* previousDesktop = nullptr;
    kx::ScriptedUiServices ui;
    kx::ScopedUiServices uiGuard{ui};
};

TEST_F(LettersProgramTest, TheRecordEditorsMailButtonReachesTheMailProgram) {
    QString pupil;
    const int rc = RunProgram([&](kx::TfrmMain& w) {
        ui.AnswerDialog(
            [&](QDialog& d) {
                auto* address = d.findChild<QLineEdit*>(QStringLiteral("dbEmail"));
                auto* first = d.findChild<QLineEdit*>(QStringLiteral("dbVorname"));
                auto* name = d.findChild<QLineEdit*>(QStringLiteral("dbName"));
                auto* button = d.findChild<QToolButton*>(QStringLiteral("btEmail"));
                EXPECT_TRUE(address && first && name && button);
                if (!(address && first && name && button)) return int(QDialog::Rejected);
                pupil = first->text() + QLatin1Char(' ') + name->text();
                address->selectAll();
                Type(address, QStringLiteral("eltern@example.org"));
                button->click();
                QKeyEvent save(QEvent::KeyPress, Qt::Key_F9, Qt::NoModifier);
                QCoreApplication::sendEvent(address, &save);
                return int(QDialog::Accepted);
            },
            QStringLiteral("TfrmDatenblatt"));
        w.Commands().Run(QStringLiteral("btSchueler"));
    });
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(desktop.opened.size(), 1);
    const QUrl url = desktop.opened[0];
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(), QStringLiteral("eltern@example.org"));
    const QString query = url.query(QUrl::FullyDecoded);
    EXPECT_TRUE(query.startsWith(QStringLiteral("subject=Post aus dem Schulbüro&body=Hallo,\r\n") + pupil))
        << query.toStdString();
}

TEST_F(LettersProgramTest, BriefkopfBearbeitenOpensTheEditorBesideTheWindowAndStoresTheLetterhead) {
    const QString letterhead = dataFolder + QStringLiteral("/Musterschule/Briefkopf.xqv");
    QFile::remove(letterhead);
    QPoint windowCorner, editorCorner;
    bool waitShownInside = true;
    const int rc = RunProgram([&](kx::TfrmMain& w) {
        EXPECT_EQ(kx::LetterheadFileName(), letterhead);
        ui.AnswerDialog(
            [&](QDialog& d) {
                editorCorner = d.pos();
                waitShownInside = kx::QVProg->WaitInfo() != nullptr;
                auto* form = dynamic_cast<kx::TfrmWPTextBriefkopf*>(&d);
                EXPECT_NE(form, nullptr);
                if (form == nullptr) return int(QDialog::Rejected);
                Type(form->Editor(), QStringLiteral("Grundschule Musterstadt"));
                d.findChild<QPushButton*>(QStringLiteral("btSave"))->click();
                return d.result();
            },
            QStringLiteral("Briefkopf bearbeiten"));
        windowCorner = w.frameGeometry().topLeft();
        EXPECT_TRUE(w.Commands().Run(QStringLiteral("mnuBriefkopf")));
        EXPECT_EQ(kx::QVProg->WaitInfo(), nullptr);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(editorCorner, windowCorner + QPoint(20, 20));
    EXPECT_FALSE(waitShownInside);
    kx::TWPDocument stored;
    ASSERT_TRUE(kx::WPLoadFile(stored, letterhead));
    EXPECT_EQ(kx::WPPlainText(stored), QStringLiteral("Grundschule Musterstadt"));
}

// The letter editor as the main window opens it: what it shows.
struct EditorSeen {
    bool opened = false;
    bool waitShown = true;
    QString caption;
    QString name;
    QString text;
};

void AnswerLetterEditor(kx::ScriptedUiServices& ui, EditorSeen& seen) {
    ui.AnswerDialog(
        [&seen](QDialog& d) {
            auto* editor = dynamic_cast<kx::TfrmWPDBText*>(&d);
            EXPECT_NE(editor, nullptr);
            if (editor == nullptr) return int(QDialog::Rejected);
            seen.opened = true;
            seen.waitShown = kx::QVProg->WaitInfo() != nullptr;
            seen.caption = d.windowTitle();
            seen.name = d.findChild<QLabel*>(QStringLiteral("lbName"))->text();
            editor->Editor()->ApplyToModel();
            seen.text = kx::WPPlainText(editor->Document());
            return int(QDialog::Rejected);
        },
        QStringLiteral("TfrmWPDBText"));
}

QString CurrentPupilLine(kx::TfrmMain&) {
    const auto& t = kx::dmData().tbDaten;
    return kx::Cp1252ToQString(t.FieldByName("Name").AsString()) + QStringLiteral(", ") +
           kx::Cp1252ToQString(t.FieldByName("Vorname").AsString()) + QStringLiteral("   ") +
           kx::Cp1252ToQString(t.FieldByName("Klasse").AsString());
}

TEST_F(LettersProgramTest, BriefTextOpensTheEditorOnTheCurrentPupil) {
    EditorSeen seen;
    QString pupil;
    const int rc = RunProgram([&](kx::TfrmMain& w) {
        pupil = CurrentPupilLine(w);
        AnswerLetterEditor(ui, seen);
        EXPECT_TRUE(w.Commands().Run(QStringLiteral("btBriefText")));
        EXPECT_EQ(kx::QVProg->WaitInfo(), nullptr);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(seen.opened);
    EXPECT_FALSE(seen.waitShown);
    EXPECT_EQ(seen.caption, QStringLiteral("Briefe und Drucksachen [neuer Text]"));
    EXPECT_FALSE(pupil.isEmpty());
    EXPECT_EQ(seen.name, pupil);
    EXPECT_TRUE(seen.text.trimmed().isEmpty()) << "an empty sheet";
}

TEST_F(LettersProgramTest, TheChoosersElternbriefOpensTheSampleLetterMergedForTheCurrentPupil) {
    EditorSeen seen;
    QString pupil, firstName;
    const int rc = RunProgram([&](kx::TfrmMain& w) {
        pupil = CurrentPupilLine(w);
        firstName = kx::Cp1252ToQString(kx::dmData().tbDaten.FieldByName("Vorname").AsString());
        ui.AnswerDialog(
            [](QDialog& d) {
                auto& chooser = dynamic_cast<kx::TDBPrintFRM&>(d);
                auto* tree = d.findChild<QTreeWidget*>(QStringLiteral("tvFormu"));
                for (QTreeWidgetItem* node : chooser.Nodes())
                    if (node->text(0) == QLatin1String("Elternbrief")) tree->setCurrentItem(node);
                d.findChild<QPushButton*>(QStringLiteral("btPrint"))->click();
                return d.result();
            },
            QStringLiteral("TDBPrintFRM"));
        AnswerLetterEditor(ui, seen);
        EXPECT_TRUE(w.Commands().Run(QStringLiteral("btDrucken")));
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(seen.opened);
    EXPECT_EQ(seen.name, pupil);
    EXPECT_TRUE(seen.text.contains(QStringLiteral("Einladung zum Elternsprechtag"))) << seen.text.toStdString();
    EXPECT_TRUE(seen.text.contains(firstName)) << seen.text.toStdString();
    EXPECT_FALSE(seen.text.contains(QStringLiteral("Vorname"))) << "every field merged";
}

}  // namespace letters_program_test
}  // namespace
