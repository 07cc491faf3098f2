/*
 * Makes and frees the shared domain objects in one fixed order and records whether they currently
 * exist.
 */
#include "core/domain_unit.h"

#include "core/faecher.h"
#include "core/qvkollegion.h"
#include "core/qvschueler.h"
#include "core/qvschule.h"
#include "core/qvzeugnis.h"

namespace kx {

namespace {
bool gInitialized = false;
}  // namespace

void InitializeDomainUnit() {
    // Frees the old set in reverse order first, so no new object is created while old ones are
    // still around.
    if (gInitialized) FinalizeDomainUnit();
    CreateQVZeugnisnoten();
    CreateQVZeugnis();
    CreateQVSchule();
    CreateQVSchueler();
    CreateCodeLists();
    CreateQVKollegion();
    gInitialized = true;
}

void FinalizeDomainUnit() {
    FreeQVKollegion();
    FreeCodeLists();
    FreeQVSchueler();
    FreeQVSchule();
    FreeQVZeugnis();
    FreeQVZeugnisnoten();
    gInitialized = false;
}

bool DomainUnitInitialized() { return gInitialized; }

}  // namespace kx
