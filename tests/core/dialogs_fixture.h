#pragma once
// Set-up of the dialog tests: the settings fixture's program object, school
// folder, data module status and scripted user, plus the program-wide
// settings store opened on the school, the school master data and the code
// lists; helpers to put rows into a list category and read them back, and
// to work a form's controls by name.
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <string>
#include <vector>

#include "core/domain/faecher.h"
#include "core/settings/program_settings.h"
#include "core/settings/qvoptions.h"
#include "core/domain/qvschule.h"
#include "core/settings/settings_fixture.h"
#include "engine/components/query_component.h"
#include "engine/components/table_component.h"
#include "platform/dataset/db_variant.h"
#include "platform/system/clock.h"

namespace kxtest {

// One stored list row.
struct ListRow {
    QString code;
    QString text;
    int nr = 0;
    int statistik = 0;
    bool operator==(const ListRow& o) const {
        return code == o.code && text == o.text && nr == o.nr && statistik == o.statistik;
    }
};

inline std::ostream& operator<<(std::ostream& os, const ListRow& r) {
    return os << r.code.toStdString() << "=" << r.text.toStdString() << " Nr " << r.nr << " Statistik "
              << r.statistik;
}

class DialogsFixture : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        kx::CreateQVOptions();
        kx::CreateQVSchule();
        kx::CreateCodeLists();
        kx::ProgramWide() = {};
        PointProgramAt(school);
        ASSERT_TRUE(kx::QVOptions().OpenSettingsTable(school, 1, 36));
    }
    void TearDown() override {
        kx::QVOptions().Close();
        kx::FreeQVOptions();
        kx::FreeQVSchule();
        kx::FreeCodeLists();
        SettingsFixture::TearDown();
    }

    // Appends rows to the category: code, text, Nr, statistics key.
    void AddListRows(const QString& category, const std::vector<ListRow>& rows) {
        kxdb::TKXDBTable& t = kx::QVOptions().Table();
        for (const ListRow& r : rows) {
            t.Append();
            t.FieldByName("Kategorie").SetAsString(category.toStdString());
            t.FieldByName("Name").SetAsString(r.code.toStdString());
            t.FieldByName("VS").SetAsString(r.text.toStdString());
            t.FieldByName("Nr").SetAsInteger(r.nr);
            t.FieldByName("Statistik").SetAsInteger(r.statistik);
            t.Post();
        }
    }

    // The stored rows of the category in list order (Nr, Name).
    std::vector<ListRow> StoredRows(const QString& category) {
        kxdb::TKXDBQuery q;
        q.SetSessionName(prog->SessionName.toStdString());
        q.SetDatabaseName(prog->EngineDatabaseName.toStdString());
        q.SetSQL("SELECT Name, VS, Nr, Statistik FROM einstellungen WHERE Kategorie = '" + category.toStdString() +
                 "' ORDER BY Nr,Name");
        q.Open();
        std::vector<ListRow> rows;
        for (q.First(); !q.Eof(); q.Next()) {
            const auto& st = q.FieldByName("Statistik");
            rows.push_back({QString::fromStdString(q.FieldByName("Name").AsString()),
                            QString::fromStdString(q.FieldByName("VS").AsString()),
                            q.FieldByName("Nr").AsInteger(), st.IsNull() ? 0 : st.AsInteger()});
        }
        q.Close();
        return rows;
    }

    template <typename W>
    static W& Child(QDialog& dialog, const char* name) {
        W* w = dialog.findChild<W*>(QString::fromLatin1(name));
        if (w == nullptr) throw std::logic_error(std::string("no control ") + name);
        return *w;
    }
    static void Press(QWidget& target, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&target, &press);
    }
    static void SetCell(QTableWidget& grid, int row, int column, const QString& text) {
        if (grid.item(row, column) == nullptr)
            grid.setItem(row, column, new QTableWidgetItem(text));
        else
            grid.item(row, column)->setText(text);
    }
    static QString Cell(const QTableWidget& grid, int row, int column) {
        const QTableWidgetItem* item = grid.item(row, column);
        return item != nullptr ? item->text() : QString();
    }
    static bool Checked(const QTableWidget& grid, int row) {
        return grid.item(row, 0) != nullptr && grid.item(row, 0)->checkState() == Qt::Checked;
    }
    // Ticks the row's box as a click does.
    static void Tick(QTableWidget& grid, int row, bool on = true) {
        grid.item(row, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }

    // 10 March 2024: school year 2023/2024, half-year 2.
    kx::FixedClock clock{kxplatform::EncodeDate(2024, 3, 10)};
    kx::ScopedClock clockGuard{clock};
};

}  // namespace kxtest
