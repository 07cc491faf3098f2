#pragma once
// Shared set-up of the SQL execution tests: the cursor tests' engine, session
// and database folder, small tables filled through a cursor, and statements
// parsed against that database.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_fixture.h"
#include "engine/sql/query_manager.h"
#include "engine/sql/statement_manager.h"

namespace kxtest {

// A value of a test row: an integer, a text, or NULL (nullopt).
using SqlValue = std::optional<std::variant<std::int32_t, std::string>>;
using SqlRow = std::vector<SqlValue>;

inline SqlValue I(std::int32_t v) { return SqlValue(v); }
inline SqlValue S(const std::string& v) { return SqlValue(v); }
inline const SqlValue N = std::nullopt;

class SqlExecFixture : public CursorFixture {
protected:
    // Appends the rows through a cursor of the table.
    void InsertRows(const std::string& table, const std::vector<SqlRow>& rows) {
        kxdb::TKXDBCursor* c = kxdb::TKXDBCursor::Create(*db);
        c->SetTableName(table);
        c->OpenCursor();
        std::vector<std::uint8_t> buf(c->RecordSize());
        for (const SqlRow& row : rows) {
            c->InitRecord(buf.data());
            for (std::size_t i = 0; i < row.size(); ++i) {
                const auto n = static_cast<std::int32_t>(i + 1);
                if (!row[i]) {
                    c->SetFieldData(n, buf.data(), nullptr);
                } else if (const auto* v = std::get_if<std::int32_t>(&*row[i])) {
                    c->SetFieldData(n, buf.data(), v);
                } else {
                    const std::string& s = std::get<std::string>(*row[i]);
                    c->SetFieldData(n, buf.data(), s.c_str());
                }
            }
            c->AppendRecord(buf.data(), false, true);
        }
        c->CloseCursor();
        c->Destroy();
    }

    // A table of integer and string columns ("I" or "S20" per column).
    void MakeTable(const std::string& name, const std::vector<std::pair<std::string, std::string>>& columns,
                   const std::vector<SqlRow>& rows, const std::vector<IndexSpec>& indexes = {}) {
        std::vector<FieldSpec> fields;
        for (const auto& [col, type] : columns) {
            if (type == "I")
                fields.emplace_back(col, kxdb::kxftInteger);
            else
                fields.emplace_back(col, kxdb::kxftString, static_cast<std::uint16_t>(std::stoi(type.substr(1))));
        }
        CreateTestTable(name, fields, indexes);
        InsertRows(name, rows);
    }

    // Prepares and runs a statement that gives no rows (CREATE TABLE ...),
    // in this session or in another one's database (on).
    void ExecuteSql(const std::string& sql, kxdb::TKXDBDatabaseManager* on = nullptr) {
        kxdb::TKXDBStatementManager s(on != nullptr ? on : db);
        s.Prepare(sql);
        kxdb::TKXDBCursor* none = nullptr;
        std::string plan;
        s.Execute(none, 0, nullptr, nullptr, false, plan);
    }

    // A private folder of its own below the test folder, as the program's
    // is, made the session's.
    std::filesystem::path UseOwnPrivateFolder() {
        const std::filesystem::path own = std::filesystem::path(dir.path()) / "privat";
        std::filesystem::create_directories(own);
        session->SetPrivateDir(own.string());
        return own;
    }

    std::unique_ptr<kxdb::TKXDBStatementManager> Parse(const std::string& sql) {
        auto s = std::make_unique<kxdb::TKXDBStatementManager>(db);
        s->Parse(sql);
        return s;
    }
};

// A field of a record buffer as text: "NULL", the number, or the text.
inline std::string FieldText(kxdb::TKXDBCursor& c, std::int32_t n, const std::uint8_t* record) {
    const kxdb::TKXDBFieldDescriptor* d = c.GetFieldDesc(n);
    std::vector<std::uint8_t> value(d->PhysicalSize + 8, 0);
    bool isNull = false;
    c.GetFieldData(n, record, value.data(), isNull);
    if (isNull) return "NULL";
    switch (d->FieldType) {
        case kxdb::kxftInteger: {
            std::int32_t v = 0;
            std::memcpy(&v, value.data(), 4);
            return std::to_string(v);
        }
        case kxdb::kxftLargeInt: {
            std::int64_t v = 0;
            std::memcpy(&v, value.data(), 8);
            return std::to_string(v);
        }
        case kxdb::kxftSmallInt: {
            std::int16_t v = 0;
            std::memcpy(&v, value.data(), 2);
            return std::to_string(v);
        }
        case kxdb::kxftFloat: {
            double v = 0;
            std::memcpy(&v, value.data(), 8);
            char text[64];
            std::snprintf(text, sizeof text, "%.6g", v);
            return text;
        }
        case kxdb::kxftBoolean: return value[0] ? "True" : "False";
        case kxdb::kxftString: return std::string(reinterpret_cast<const char*>(value.data()));
        case kxdb::kxftBLOB: {
            kxdb::TKXDBExprTreePtr t = kxdb::NewExprToken();
            t->Kind = kxdb::KXDB_EXPR_COLUMN;
            t->FieldNo = static_cast<std::int16_t>(n);
            t->DataType = kxdb::kxftBLOB;
            t->SubType = d->SubType;
            c.FilterColumnValue(record, *t);
            return t->IsNull ? std::string("NULL") : t->StringValue();
        }
        default: return "?";
    }
}

// The live records of a table in record order, their fields as text joined
// by "|"; with images also each whole record image.
inline std::vector<std::string> RecordRows(kxdb::TKXDBDatabaseManager& db, const std::string& table,
                                           std::vector<std::string>* images = nullptr) {
    std::vector<std::string> rows;
    kxdb::TKXDBCursor* c = kxdb::TKXDBCursor::Create(db);
    c->SetTableName(table);
    c->OpenCursor();
    c->SwitchIndex(kxdb::KXDB_RECORD_ORDER_INDEX);
    std::vector<std::uint8_t> record(c->RecordSize());
    c->SetToBegin();
    while (c->GetNextRecord(record.data()) == 0) {
        std::string fields;
        for (std::int32_t n = 1; n <= c->CursorFieldCount(); ++n)
            fields += (n > 1 ? "|" : "") + FieldText(*c, n, record.data());
        rows.push_back(fields);
        if (images) images->emplace_back(record.begin(), record.end());
    }
    c->Destroy();
    return rows;
}

inline std::string SqlValueText(const SqlValue& v) {
    if (!v) return "NULL";
    if (const auto* i = std::get_if<std::int32_t>(&*v)) return std::to_string(*i);
    const std::string& s = std::get<std::string>(*v);
    return s.empty() ? "NULL" : s;
}

}  // namespace kxtest

namespace kxtest {

// A SELECT run through preparation and execution: the visible result columns'
// names and the rows in result order ("|"-joined fields).
struct SelectResult {
    std::vector<std::string> Names;
    std::vector<std::string> Rows;
    bool Completed = true;
};

// A statement's plan as one line of words (the plan wraps its lines).
inline std::string PlanWords(const kxdb::TKXDBStatementManager& s) {
    std::string text;
    for (const std::string& line : s.Plan)
        for (const char c : line + "\n") {
            const char t = (c == '\r' || c == '\n') ? ' ' : c;
            if (t != ' ' || text.empty() || text.back() != ' ') text += t;
        }
    return text;
}

inline SelectResult RunSelect(kxdb::TKXDBStatementManager& s) {
    kxdb::TKXDBQueryManager& qm = *s.QueryManager;
    qm.PrepareSelect();
    kxdb::TKXDBCursor* out = nullptr;
    SelectResult r;
    r.Completed = qm.ExecuteStatement(out);
    std::vector<int> visible;
    for (const kxdb::TKXDBResultField* f : qm.ResultFields)
        if (!f->IsAggregatePart) {
            visible.push_back(f->ResultFieldNo);
            r.Names.push_back(out->GetFieldDesc(f->ResultFieldNo)->Name);
        }
    std::vector<std::uint8_t> rec(out->RecordSize());
    out->SetToBegin();
    while (out->GetNextRecord(rec.data()) == 0) {
        std::string row;
        for (std::size_t i = 0; i < visible.size(); ++i) {
            if (i) row += "|";
            row += FieldText(*out, visible[i], rec.data());
        }
        r.Rows.push_back(row);
    }
    return r;
}

}  // namespace kxtest
