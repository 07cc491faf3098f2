/*
 * Runs the create and free functions of the shared domain objects in mirrored order and remembers
 * in one flag whether they exist.
 */
#include "core/domain/domain_unit.h"

#include "core/domain/faecher.h"
#include "core/domain/qvkollegion.h"
#include "core/domain/qvschueler.h"
#include "core/domain/qvschule.h"
#include "core/domain/qvzeugnis.h"

namespace kx {

namespace {
bool gInitialized = false;
}  // namespace

void InitializeDomainUnit() {
    // A repeated call frees the old set in reverse order before the creation sequence starts
    // again.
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
