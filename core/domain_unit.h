#pragma once
// The domain objects every part of the program shares, made in one fixed
// order at start-up and freed in the reverse order at the end:
//
//   1. QVZeugnisnoten   grade settings of the legacy school file (qvzeugnis.h)
//   2. QVZeugnis        report-card context (qvzeugnis.h)
//   3. QVSchule         school master data (qvschule.h)
//   4. QVSchueler       current pupil (qvschueler.h)
//   5. SchulformList    pick list of the school forms in use (filled by the
//                       data module when a school opens)
//   6. the eighteen code lists, in the order of CodeListSections() (faecher.h)
//   7. QVKollegion      staff record of the text modules (qvkollegion.h)
//
// main() calls InitializeDomainUnit once, after the program object and the
// settings store and before the data module; nothing is made in a static
// initialiser. Calling it again replaces every object by a fresh one.
#include <QStringList>

namespace kx {

// Creates the objects above in that order.
void InitializeDomainUnit();
// Frees them in the reverse order (nothing happens for objects not made).
void FinalizeDomainUnit();
// True between InitializeDomainUnit and FinalizeDomainUnit.
bool DomainUnitInitialized();

// The school forms of the open school's pupils ("GS", "HS" ...), one per
// line, no duplicates. Throws std::logic_error outside the unit's lifetime.
QStringList& SchulformList();

// Initializes the unit for a scope (tests, tools) and finalizes it at its end.
class DomainUnitScope {
public:
    DomainUnitScope() { InitializeDomainUnit(); }
    ~DomainUnitScope() { FinalizeDomainUnit(); }
    DomainUnitScope(const DomainUnitScope&) = delete;
    DomainUnitScope& operator=(const DomainUnitScope&) = delete;
};

}  // namespace kx
