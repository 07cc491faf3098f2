// The dialogs of the code lists, kept beside their forms.
#include "core/domain/frm_faecher_auswahl.h"
#include "core/domain/frm_faecherliste_bearbeiten.h"
#include "core/domain/faecher.h"

namespace kx {

QString TQVFaecher::SelectFromList(const TQVFaecher& list, const QString& current, bool singleChoice) {
    TfrmFaecherAuswahl form;
    form.SingleChoice = singleChoice;
    return form.Execute(list, current);
}

bool TQVFaecher::EditList(const QString& caption) {
    TfrmFaecherlisteBearbeiten form;
    form.List = this;
    if (!form.Execute(caption)) return false;
    SaveToIni();
    return true;
}

}  // namespace kx
