// The shared domain objects: made together at start-up, fresh after a second
// start, and gone after the end (their accessors refuse then).
#include "core/domain/domain_unit.h"

#include <gtest/gtest.h>
#include <stdexcept>

#include "core/domain/faecher.h"
#include "core/domain/qvkollegion.h"
#include "core/domain/qvschueler.h"
#include "core/domain/qvschule.h"
#include "core/domain/qvzeugnis.h"

namespace kx {
namespace {

TEST(DomainUnit, MakesEveryObjectAndFreesThemAtTheEnd) {
    InitializeDomainUnit();
    EXPECT_TRUE(DomainUnitInitialized());
    EXPECT_NO_THROW(QVZeugnisnoten());
    EXPECT_NO_THROW(QVZeugnis());
    EXPECT_NO_THROW(QVSchule());
    EXPECT_NO_THROW(QVSchueler());
    for (const QString& section : CodeListSections()) EXPECT_NE(CodeList(section), nullptr) << section.toStdString();
    EXPECT_EQ(QVKollegion().Geschlecht, "M");
    EXPECT_EQ(QVKollegion().Geburtsdatum, 0);
    EXPECT_EQ(QVSchueler().Geschlecht, "m");

    // A second start replaces the objects: nothing of the first run remains.
    QVSchueler().Name = QStringLiteral("Muster");
    CodeList(QStringLiteral("F-PF"))->Add(QStringLiteral("DE"), QStringLiteral("Deutsch"));
    QVZeugnisnoten().DNotenFormat = 3;
    InitializeDomainUnit();
    EXPECT_TRUE(QVSchueler().Name.isEmpty());
    EXPECT_EQ(CodeList(QStringLiteral("F-PF"))->Count(), 0);
    EXPECT_EQ(QVZeugnisnoten().DNotenFormat, 1);

    FinalizeDomainUnit();
    EXPECT_FALSE(DomainUnitInitialized());
    EXPECT_THROW(QVZeugnisnoten(), std::logic_error);
    EXPECT_THROW(QVZeugnis(), std::logic_error);
    EXPECT_THROW(QVSchule(), std::logic_error);
    EXPECT_THROW(QVSchueler(), std::logic_error);
    EXPECT_THROW(QVKollegion(), std::logic_error);
    EXPECT_EQ(CodeList(QStringLiteral("F-PF")), nullptr);
    FinalizeDomainUnit();  // a second end does nothing
}

}  // namespace
}  // namespace kx
