// The stand-in for the letters, documents and text modules: windows tell the
// user that they are not there yet, quiet operations answer "nothing"
// without a word, every call is recorded with its arguments, and installed
// services take over.
#include <gtest/gtest.h>

#include "core/seams/letter_services.h"
#include "core/seams/seam_calls.h"
#include "support_app/scripted_ui_services.h"

namespace {

TEST(LetterServicesTest, StandInRecordsAndOnlyWindowsSpeak) {
    kx::ScriptedUiServices ui;
    kx::ScopedUiServices guard(ui);
    kx::ClearSeamCalls();
    kx::LetterServices& l = kx::Letters();

    // Quiet: no dialog, nothing found.
    l.TQVTextbausteine_LoadFromFile("/schule/textbausteine.tbs");
    EXPECT_EQ(l.TQVTextbausteine_ExpandAndSubstitute("V1+V2"), "");
    EXPECT_EQ(l.TQVAkte_GetEntryText(7), "");
    l.TQVAkte_DeletePupilEntries(12);
    EXPECT_TRUE(ui.Calls().empty());

    // Windows: the notice, and a cancelled result.
    ui.AnswerMessage(kx::mrOk, "noch nicht").AnswerMessage(kx::mrOk, "noch nicht");
    QString chosen = "alt";
    EXPECT_FALSE(l.TfrmWPTextFormularsammlung_SelectLetterTemplate("/f/Briefe und Drucksachen/", "xqv", true, chosen));
    EXPECT_TRUE(chosen.isEmpty());
    kx::PupilFileEntry entry;
    entry.pupilId = 3;
    entry.filePath = "/tmp/zeugnis.pdf";
    EXPECT_EQ(l.TQVAkte_SaveEntry(entry), -1);
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_TRUE(ui.Failures().isEmpty());

    const auto& calls = kx::SeamCalls();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].function, "TQVTextbausteine.LoadFromFile");
    EXPECT_EQ(calls[3].arguments, QStringList{"12"});
    EXPECT_EQ(calls[4].arguments, (QStringList{"/f/Briefe und Drucksachen/", "xqv", "1"}));
    EXPECT_EQ(calls[5].function, "TQVAkte.SaveEntry");
    EXPECT_EQ(calls[5].arguments, (QStringList{"-1", "3", "", "/tmp/zeugnis.pdf", "", ""}));

    kx::SetLetterheadFileName("/schule/Briefkopf.xqv");
    EXPECT_EQ(kx::LetterheadFileName(), "/schule/Briefkopf.xqv");
    kx::SetLetterheadFileName({});
    kx::ClearSeamCalls();
}

TEST(LetterServicesTest, InstalledServicesTakeOver) {
    struct Modules : kx::PlaceholderLetterServices {
        QString TQVTextbausteine_ExpandAndSubstitute(const QString& codeText) override { return "[" + codeText + "]"; }
    } modules;
    kx::LetterServices* previous = kx::SetLetterServices(&modules);
    EXPECT_EQ(kx::Letters().TQVTextbausteine_ExpandAndSubstitute("V1"), "[V1]");
    kx::SetLetterServices(previous);
    kx::ClearSeamCalls();
    EXPECT_EQ(kx::Letters().TQVTextbausteine_ExpandAndSubstitute("V1"), "");
    kx::ClearSeamCalls();
}

}  // namespace
