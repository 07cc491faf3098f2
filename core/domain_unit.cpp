#include "core/domain_unit.h"

#include <memory>
#include <stdexcept>

#include "core/faecher.h"
#include "core/qvkollegion.h"
#include "core/qvschueler.h"
#include "core/qvschule.h"
#include "core/qvzeugnis.h"

namespace kx {

namespace {
std::unique_ptr<QStringList> gSchulformList;
bool gInitialized = false;
}  // namespace

void InitializeDomainUnit() {
    if (gInitialized) FinalizeDomainUnit();
    CreateQVZeugnisnoten();
    CreateQVZeugnis();
    CreateQVSchule();
    CreateQVSchueler();
    gSchulformList = std::make_unique<QStringList>();
    CreateCodeLists();
    CreateQVKollegion();
    gInitialized = true;
}

void FinalizeDomainUnit() {
    FreeQVKollegion();
    FreeCodeLists();
    gSchulformList.reset();
    FreeQVSchueler();
    FreeQVSchule();
    FreeQVZeugnis();
    FreeQVZeugnisnoten();
    gInitialized = false;
}

bool DomainUnitInitialized() { return gInitialized; }

QStringList& SchulformList() {
    if (!gSchulformList) throw std::logic_error("SchulformList is not created");
    return *gSchulformList;
}

}  // namespace kx
