#pragma once
// The domain objects every part of the program shares, made in one fixed
// order at start-up and freed in the reverse order at the end:
//
//   1. QVZeugnisnoten   grade settings of the legacy school file (qvzeugnis.h)
//   2. QVZeugnis        report-card context (qvzeugnis.h)
//   3. QVSchule         school master data (qvschule.h)
//   4. QVSchueler       current pupil (qvschueler.h)
//   5. the eighteen code lists, in the order of CodeListSections() (faecher.h)
//   6. QVKollegion      staff record of the text modules (qvkollegion.h)
//
// The pick list of the school forms in use (SchulformList) stands between 4
// and 5 in the documented order; it is a plain list that the data module
// defines beside its other pick lists and fills when a school opens, so
// there is nothing to make for it here.
//
// main() calls InitializeDomainUnit once, after the program object and the
// settings store and before the data module; nothing is made in a static
// initialiser. Calling it again replaces every object by a fresh one.

namespace kx {

// Creates the objects above in that order.
void InitializeDomainUnit();
// Frees them in the reverse order (nothing happens for objects not made).
void FinalizeDomainUnit();
// True between InitializeDomainUnit and FinalizeDomainUnit.
bool DomainUnitInitialized();

// Initializes the unit for a scope (tests, tools) and finalizes it at its end.
class DomainUnitScope {
public:
    DomainUnitScope() { InitializeDomainUnit(); }
    ~DomainUnitScope() { FinalizeDomainUnit(); }
    DomainUnitScope(const DomainUnitScope&) = delete;
    DomainUnitScope& operator=(const DomainUnitScope&) = delete;
};

}  // namespace kx
