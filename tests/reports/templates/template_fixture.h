#pragma once
// The template reports' tests: the fixture school of the data module's tests
// (opened, so that the program's session and database are set), the pupil
// and report-card objects, and small templates written by the test.
#include <gtest/gtest.h>

#include <QDir>
#include <QStringList>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/domain/qvschueler.h"
#include "core/domain/qvzeugnis.h"
#include "platform/reports/kxr_format.h"
#include "platform/reports/page_store.h"
#include "records/dm_data_fixture.h"
#include "reports/templates/template_values.h"

namespace kxtest {

class TemplateFixture : public DataModuleFixture {
protected:
    void SetUp() override {
        DataModuleFixture::SetUp();
        kx::CreateQVSchueler();
        kx::CreateQVZeugnis();
        kx::ReportSelection() = {};
        forms = temp.FilePath(QStringLiteral("Vorlagen"));
        QDir().mkpath(forms);
    }
    void TearDown() override {
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        kx::ReportSelection() = {};
        kx::FreeQVZeugnis();
        kx::FreeQVSchueler();
        DataModuleFixture::TearDown();
    }

    // Opens the school with the pupils; the shared query then holds the
    // statement's rows.
    void OpenSchoolWith(const std::vector<FixturePupil>& pupils) {
        MakeSchool(pupils);
        ASSERT_TRUE(Open());
    }
    void Select(const QString& sql) {
        dm->Qy.Close();
        dm->Qy.SetSQL(sql.toStdString());
        dm->Qy.Open();
    }

    // A template file in the test's template folder.
    QString WriteTemplate(const QString& fileName, const kx::reports::ReportTemplate& report) {
        const QString path = forms + QLatin1Char('/') + fileName;
        QString error;
        EXPECT_TRUE(kx::reports::WriteKxrFile(report, path, &error)) << error.toStdString();
        return path;
    }

    static kx::reports::TemplateObject Memo(const QString& name, const QString& text, double top = 0) {
        kx::reports::TemplateObject o;
        o.kind = kx::reports::TemplateObjectKind::Memo;
        o.name = name;
        o.text = text;
        o.top = top;
        o.width = 150;
        o.height = 6;
        return o;
    }
    static kx::reports::TemplateObject FieldMemo(const QString& name, const QString& dataset, const QString& field) {
        kx::reports::TemplateObject o = Memo(name, QString());
        o.dataset = dataset;
        o.field = field;
        return o;
    }
    static kx::reports::TemplateObject CheckBox(const QString& name, double left, int tag) {
        kx::reports::TemplateObject o;
        o.kind = kx::reports::TemplateObjectKind::CheckBox;
        o.name = name;
        o.left = left;
        o.width = 4;
        o.height = 4;
        o.tag = tag;
        return o;
    }
    // A template of one master band of that name.
    static kx::reports::ReportTemplate OneBand(const QString& bandName, std::vector<kx::reports::TemplateObject> objects,
                                               double height = 8) {
        kx::reports::TemplateBand band;
        band.kind = kx::reports::TemplateBandKind::Master;
        band.name = bandName;
        band.height = height;
        band.objects = std::move(objects);
        kx::reports::ReportTemplate report;
        report.name = QStringLiteral("Test");
        report.bands.push_back(std::move(band));
        return report;
    }

    // The texts of a prepared page, in drawing order.
    static QStringList PageTexts(const kx::reports::PageStore& store, int pageIndex) {
        QStringList out;
        for (const auto& p : store.PageAt(pageIndex).Primitives())
            if (p.kind == kx::reports::PrimitiveKind::Text) out << p.text;
        return out;
    }
    // The first text primitive of the page drawn by the named object.
    static const kx::reports::PagePrimitive* TextOf(const kx::reports::PageStore& store, int pageIndex,
                                                    const QString& objectName, int occurrence = 0) {
        for (const auto& p : store.PageAt(pageIndex).Primitives())
            if (p.kind == kx::reports::PrimitiveKind::Text && p.objectName == objectName && occurrence-- == 0) return &p;
        return nullptr;
    }

    // A control of a form by its object name.
    template <class T>
    static T& Control(QObject& form, const char* name) {
        T* control = form.findChild<T*>(QString::fromLatin1(name));
        if (control == nullptr) throw std::runtime_error(std::string("no control ") + name);
        return *control;
    }

    QString forms;
};

}  // namespace kxtest
