// The not-yet notice of the stand-ins is titled as the program's other
// messages: with the program object's product name while one exists, else
// with this build's. The seams learn that name without knowing the program
// object (core/helpers/version_info.h).
#include <gtest/gtest.h>

#include "core/helpers/version_info.h"
#include "core/program/qvprog.h"
#include "core/seams/main_commands.h"
#include "core/seams/seam_calls.h"
#include "support/temp_dir.h"
#include "support_app/scripted_ui_services.h"

namespace {

TEST(NotYetNoticeTest, TitledWithTheProgramObjectsNameElseTheBuildsName) {
    kx::ScriptedUiServices ui;
    kx::ScopedUiServices guard(ui);
    kxtest::TempDir tmp;
    ASSERT_EQ(kx::QVProg, nullptr);
    const QString buildName = kx::BuildVersionInfo().ProductName;
    ASSERT_FALSE(buildName.isEmpty());

    auto prog = std::make_unique<kx::TQVProg>(QString::fromStdString(tmp.file("kladdix")));
    prog->ProductName = QStringLiteral("Kladdix Schulbüro");
    struct ResetProgramObject {
        ~ResetProgramObject() { kx::QVProg = nullptr; }
    } reset;
    const struct {
        const char* what;
        kx::TQVProg* program;
        QString caption;
    } cases[] = {
        {"no program object", nullptr, buildName},
        {"program object", prog.get(), QStringLiteral("Kladdix Schulbüro")},
        {"program object gone again", nullptr, buildName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kx::QVProg = c.program;
        EXPECT_EQ(kx::MessageProductName(), c.caption);
        // The stand-ins' notice and the command registry's fallback.
        ui.AnswerMessage(kx::mrOk, QStringLiteral("Export ist in dieser Version noch nicht verfügbar."));
        kx::ShowNotYetAvailable(QStringLiteral("Export"));
        ui.AnswerMessage(kx::mrOk, QStringLiteral("Import ist in dieser Version noch nicht verfügbar."));
        EXPECT_FALSE(kx::TMainCommands().Run(QStringLiteral("btNirgends"), QStringLiteral("&Import")));
        const auto messages = ui.CallsOf(kx::UiCallKind::MessageBox);
        ASSERT_GE(messages.size(), 2u);
        EXPECT_EQ(messages[messages.size() - 2].caption, c.caption);
        EXPECT_EQ(messages.back().caption, c.caption);
    }
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

}  // namespace
