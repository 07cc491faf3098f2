/*
 * Registers the letterhead command; its handler keeps a reference to the window, which must
 * outlive it.
 */
#include "documents/letters/letters.h"

#include "core/seams/main_commands.h"
#include "documents/letters/frm_wp_text_briefkopf.h"

namespace kx {

void InstallLetterCommands(TMainCommands& commands, TdmData& /*dm*/, QWidget& window) {
    commands.Register(QStringLiteral("mnuBriefkopf"), [&window] { EditLetterheadOver(&window); });
}

}  // namespace kx
