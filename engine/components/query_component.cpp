#include "engine/components/query_component.h"

#include <algorithm>
#include <cstring>

#include "engine/components/database_component.h"
#include "engine/cursor/cursor.h"
#include "engine/sql/statement_manager.h"
#include "platform/dataset/db_common.h"
#include "platform/dataset/db_dataset.h"

namespace kxdb {

using kxplatform::EAbort;
using kxplatform::EDatabaseError;

namespace {
constexpr const char* NoSQLStatement = "No SQL statement available";

// A text without a statement (empty, blanks, or semicolons only) is the
// statement's fault as every other one is: an engine error (KXDB_SQLPARSE)
// at the place where the statement should start, so that callers decide
// by its code.
[[noreturn]] void RaiseNoStatement(std::int32_t line, std::int32_t column) {
    TKXDBErrorItems items;
    items.Message = NoSQLStatement;
    items.Line = line;
    items.Column = column;
    RaiseError(KXDB_SQLPARSE, items);
}
}  // namespace

TKXDBQuery::TKXDBQuery() = default;

TKXDBQuery::~TKXDBQuery() {
    try {
        Disconnect();
    } catch (...) {
    }
}

std::string TKXDBQuery::SQLText() const {
    std::size_t length = 0;
    for (const std::string& line : sql_) length += line.size() + 2;
    std::string text;
    text.reserve(length);
    for (const std::string& line : sql_) text.append(line).append("\r\n");
    return text;
}

void TKXDBQuery::SetSQL(const std::string& text) {
    // Lines end at CR, LF or CR LF; a last line without an end counts when
    // it is not empty.
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The next CR and the next LF at or after `start`, each found by a
    // search for that one character (a long line is passed in big steps).
    const auto next = [&text](char c, std::size_t from) {
        const void* at = from < text.size() ? std::memchr(text.data() + from, c, text.size() - from) : nullptr;
        return at == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(at) - text.data());
    };
    std::size_t nextCR = next('\r', 0);
    std::size_t nextLF = next('\n', 0);
    while (start < text.size()) {
        if (nextCR < start) nextCR = next('\r', start);
        if (nextLF < start) nextLF = next('\n', start);
        const std::size_t end = std::min(nextCR, nextLF);
        if (end == text.size()) {
            lines.emplace_back(text, start);
            break;
        }
        lines.emplace_back(text, start, end - start);
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
    TakeSQL(std::move(lines));
}

void TKXDBQuery::SetSQL(const std::vector<std::string>& lines) {
    if (lines == sql_) return;
    Disconnect();
    sql_ = lines;
    SQLChanged();
}

void TKXDBQuery::TakeSQL(std::vector<std::string>&& lines) {
    if (lines == sql_) return;
    Disconnect();
    sql_ = std::move(lines);
    SQLChanged();
}

void TKXDBQuery::SQLChanged() {
    position_ = TKXDBParsePosition{};
    Disconnect();
    ParseStatement(paramCheck_);
    if (OnSQLChanged) OnSQLChanged();
}

void TKXDBQuery::ParseStatement(bool rebuild) {
    savedPosition_ = position_;
    const std::string text = SQLText();
    if (rebuild) {
        TKXDBParams fresh;
        statementText_ = fresh.ParseSQL(text, position_, true);
        fresh.AssignValues(params_);
        params_.Assign(fresh);
    } else {
        statementText_ = params_.ParseSQL(text, position_, false);
    }
}

bool TKXDBQuery::AtEndOfText() const {
    // The length of SQLText() without building it.
    std::size_t length = 0;
    for (const std::string& line : sql_) length += line.size() + 2;
    return static_cast<std::size_t>(position_.Pos) > length;
}

void TKXDBQuery::SetMaxRowCount(std::int32_t n) {
    maxRowCount_ = n;
    if (statement_) statement_->SetMaxRowCount(n);
}

void TKXDBQuery::SetReadOnly(bool on) {
    if (on != readOnly_) CheckInactive();
    readOnly_ = on;
}

void TKXDBQuery::SetDataSource(kxplatform::TDataSource* source) {
    if (source && source->IsLinkedTo(this)) throw EDatabaseError(kxplatform::msg::CircularDataLink);
    dataLink_.SetDataSource(source);
}

void TKXDBQuery::RefreshFromMaster() {
    DisableControls();
    try {
        kxplatform::TDataSet* master = dataLink_.DataSet();
        if (master != nullptr && master->Active() && master->State() != kxplatform::TDataSetState::dsSetKey) {
            Close();
            Open();
        }
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
}

void TKXDBQueryDataLink::ActiveChanged() {
    if (query_.Active()) query_.RefreshFromMaster();
}

void TKXDBQueryDataLink::RecordChanged(const kxplatform::TField* field) {
    // A field being edited in the master is no new record.
    if (field == nullptr && query_.Active()) query_.RefreshFromMaster();
}

void TKXDBQueryDataLink::CheckBrowseMode() {
    if (query_.Active()) query_.CheckBrowseMode();
}

void TKXDBQuery::SetPrepared(bool on) {
    CheckInactive();
    if (on == Prepared() && on == DBFlag(TDBFlag::dbfPrepared)) return;
    if (!on) {
        statement_.reset();
        if (DBFlag(TDBFlag::dbfPrepared)) SetDBFlag(TDBFlag::dbfPrepared, false);
        return;
    }
    // A prepared query holds its database until it is unprepared.
    const bool held = SetDBFlag(TDBFlag::dbfPrepared, true);
    try {
        if (!statement_) PrepareStatement();
    } catch (...) {
        if (!held) SetDBFlag(TDBFlag::dbfPrepared, false);
        throw;
    }
}

void TKXDBQuery::PrepareStatement() {
    // Blank text and comments only: nothing to run.
    if (statementText_.find_first_not_of(" \t\r\n") == std::string::npos)
        RaiseNoStatement(position_.StartLine, position_.StartColumn);
    if (Database() == nullptr || Database()->EngineDatabase() == nullptr) throw EDatabaseError(NoSQLStatement);
    auto s = std::make_unique<TKXDBStatementManager>(Database()->EngineDatabase());
    s->RequestLive = requestLive_;
    s->SetMaxRowCount(maxRowCount_);
    s->Prepare(statementText_, position_.StartLine, position_.StartColumn);
    statement_ = std::move(s);
}

void TKXDBQuery::Disconnect() {
    Close();
    if (statement_) statement_.reset();
    if (DBFlag(TDBFlag::dbfPrepared)) SetDBFlag(TDBFlag::dbfPrepared, false);
}

bool TKXDBQuery::SetDBFlag(TDBFlag flag, bool on) {
    // The last use of the database going away frees the statement (and a
    // result table with it) before the database is released.
    if (!on && DBFlag(flag)) {
        bool last = true;
        for (TDBFlag f : {TDBFlag::dbfOpened, TDBFlag::dbfPrepared, TDBFlag::dbfExecute, TDBFlag::dbfFieldList,
                          TDBFlag::dbfIndexList})
            if (f != flag && DBFlag(f)) last = false;
        if (last) statement_.reset();
    }
    return TKXDBDBDataSet::SetDBFlag(flag, on);
}

void TKXDBQuery::TakeMasterValues() {
    if (dataLink_.DataSet() == nullptr) return;
    kxplatform::TDataSet& master = *dataLink_.DataSet();
    for (int i = 0; i < params_.Count(); ++i) {
        TKXDBParam& p = params_[i];
        if (p.Bound()) continue;
        kxplatform::TField& field = master.FieldByName(p.Name());
        if (p.DataType() == TFieldType::ftUnknown) p.SetDataType(field.DataType());
        p.SetValue(field.IsNull() ? kxplatform::TVariant::Null() : field.GetAsVariant());
        // The value is the master's current record's, not the caller's: the
        // next run takes the master's value again.
        p.SetBound(false);
    }
}

void TKXDBQuery::RelayStatementEvents(std::uint8_t kind) {
    TKXDBStatementManager& s = *statement_;
    s.OnProgress = nullptr;
    s.OnStatusProgress = nullptr;
    s.OnLog = nullptr;
    s.OnDataLost = nullptr;
    auto progress = [&s](const TProgressEvent& event) {
        if (event) s.OnProgress = [&event](int percent) { if (event) event(percent); };
    };
    auto stepped = [&s](const TSteppedProgressEvent& event, const TLogEvent& log) {
        if (event) s.OnStatusProgress = [&event](const std::string& step, int percent) { if (event) event(step, percent); };
        if (log) s.OnLog = [&log](const std::string& line) { if (log) log(line); };
    };
    auto dataLost = [this, &s] {
        if (OnDataLost)
            s.OnDataLost = [this](int cause, const std::string& context, bool& go, bool& stop) {
                if (OnDataLost) OnDataLost(cause, context, go, stop);
            };
    };
    switch (kind) {
        case sqlkind::AlterTable: progress(OnAlterProgress); dataLost(); break;
        case sqlkind::OptimizeTable: progress(OnOptimizeProgress); break;
        case sqlkind::ExportTable: progress(OnExportProgress); break;
        case sqlkind::ImportTable: progress(OnImportProgress); break;
        case sqlkind::VerifyTable: stepped(OnVerifyProgress, OnVerifyLog); break;
        case sqlkind::RepairTable: stepped(OnRepairProgress, OnRepairLog); break;
        case sqlkind::UpgradeTable: stepped(OnUpgradeProgress, OnUpgradeLog); break;
        case sqlkind::CreateIndex: progress(OnIndexProgress); dataLost(); break;
        default: break;
    }
}

TKXDBCursor* TKXDBQuery::ExecuteStatements() {
    // The text as parsed must start at the first statement.
    if (statement_ && !AtEndOfText()) statement_.reset();
    rowsAffected_ = 0;
    executionTime_ = 0.0;
    TKXDBCursor* result = nullptr;
    TKXDBQueryAction action = TKXDBQueryAction::aaContinue;
    bool script = false;
    // A transaction the script itself started and still holds.
    bool scriptTransaction = false;
    int retries = 0;
    for (;;) {
        bool retried = false;
        try {
            result = nullptr;
            // More parameters than a statement may have: it cannot run
            // whatever values they get, and is not parsed first.
            if (params_.Count() > KXDB_MAX_PARAMS) ParamRecordsForStatement();
            if (!statement_) PrepareStatement();
            if (!AtEndOfText()) script = true;
            const std::uint8_t kind = statement_->StatementKind;
            if (kind >= sqlkind::Select && kind <= sqlkind::Delete) {
                statement_->OnQueryProgress = [this](int percent, bool& abort) {
                    if (OnQueryProgress) OnQueryProgress(percent, abort);
                };
                if (OnGetParams && statement_->ParamCount > 0) OnGetParams();
                TakeMasterValues();
            }
            RelayStatementEvents(kind);
            if (BeforeExecute) BeforeExecute();
            plan_.clear();
            const TKXDBParamRecords records = ParamRecordsForStatement();
            std::string planText;
            // A canned result kept read-only by the run before is filled
            // again by this one.
            if (statement_->QueryManager && statement_->QueryManager->ResultCursor != nullptr &&
                !statement_->ResultIsSourceCursor)
                statement_->QueryManager->ResultCursor->SetReadOnly(false);
            statement_->Execute(result, records.Count(), records.Descriptors.data(), records.Values.data(),
                                generatePlan_, planText);
            if (kind == sqlkind::StartTransaction) scriptTransaction = true;
            if (kind == sqlkind::Commit || kind == sqlkind::Rollback) scriptTransaction = false;
            rowsAffected_ += statement_->RowsAffected;
            executionTime_ += statement_->ExecutionTime;
            plan_ = planText;
            statement_->OnQueryProgress = nullptr;
            RelayStatementEvents(sqlkind::None);
            retries = 0;
        } catch (const std::exception& e) {
            result = nullptr;
            if (statement_) {
                statement_->OnQueryProgress = nullptr;
                RelayStatementEvents(sqlkind::None);
            }
            if (!OnQueryError) {
                EndFailedRun(scriptTransaction);
                throw;
            }
            action = TKXDBQueryAction::aaContinue;
            try {
                OnQueryError(e, action);
            } catch (...) {
                EndFailedRun(scriptTransaction);
                throw;
            }
            if (action == TKXDBQueryAction::aaAbort) {
                EndFailedRun(scriptTransaction);
                throw EAbort();
            }
            if (action == TKXDBQueryAction::aaRetry) {
                if (++retries > KXDB_MAX_QUERY_RETRIES) {
                    EndFailedRun(scriptTransaction);
                    throw;
                }
                position_ = savedPosition_;
                retried = true;
            } else {
                retries = 0;
            }
        }
        if (AfterExecute) AfterExecute();
        if (retried) {
            statement_.reset();
            ParseStatement(paramCheck_);
            continue;
        }
        if (AtEndOfText()) break;
        const TKXDBParsePosition before = position_;
        ParseStatement(paramCheck_);
        if (statementText_.find_first_not_of(" \t\r\n") == std::string::npos) {
            position_ = before;
            break;
        }
        statement_.reset();
        result = nullptr;
    }
    if (result && result->ReadOnly()) readOnly_ = true;
    // A live result was asked for and the statement needed a result table
    // of its own: edits of that copy would never reach the table, so the
    // result can only be read.
    if (result && requestLive_ && statement_ && statement_->StatementKind == sqlkind::Select &&
        !statement_->ResultIsSourceCursor)
        result->SetReadOnly(true);
    if (script) {
        // Ready to run the script once more; the last statement stays
        // prepared while its result is open.
        std::unique_ptr<TKXDBStatementManager> keep = std::move(statement_);
        position_ = TKXDBParsePosition{};
        ParseStatement(paramCheck_);
        statement_ = std::move(keep);
    }
    // A canned result belongs to its statement; a live one is the table's
    // cursor, read and written as the table's.
    if (result && !LiveResult()) result->SetResultTable(true);
    return result;
}

TKXDBParamRecords TKXDBQuery::ParamRecordsForStatement() const {
    // A parameter without a value (or too many of them) fails the statement
    // as every other fault of it does: an engine error of the execution,
    // its message naming the parameter.
    try {
        return params_.WriteParamRecords();
    } catch (const kxplatform::EDatabaseError& e) {
        TKXDBErrorItems items;
        items.Message = e.what();
        RaiseError(KXDB_SQLEXEC, items);
    }
}

void TKXDBQuery::EndFailedRun(bool scriptTransaction) {
    statement_.reset();
    if (scriptTransaction) {
        try {
            TKXDBDatabase* database = Database();
            if (database != nullptr && database->InTransaction()) database->Rollback();
        } catch (...) {
        }
    }
    // The next run starts again at the first statement. When the statement
    // that failed was the first, its parse stands as the next run needs it
    // (parsing it again would cost as much as the parse before, for every
    // one of its parameters).
    if (savedPosition_ == TKXDBParsePosition{}) return;
    position_ = TKXDBParsePosition{};
    try {
        ParseStatement(paramCheck_);
    } catch (...) {
    }
}

bool TKXDBQuery::LiveResult() const {
    return statement_ != nullptr && statement_->ResultIsSourceCursor;
}

void TKXDBQuery::DestroyCursorHandle() {
    if (cursor_ != nullptr && LiveResult()) {
        cursor_ = nullptr;
        // The statement goes with its tables; the next open prepares it
        // again.
        statement_.reset();
        return;
    }
    TKXDBDataSet::DestroyCursorHandle();
}

TKXDBCursor* TKXDBQuery::CreateCursorHandle() {
    if (openingFromExecution_) return executedResult_;
    if (sql_.empty()) RaiseNoStatement(1, 1);
    TKXDBCursor* result = ExecuteStatements();
    if (!result) throw EDatabaseError(dsmsg::NoTableHandle);
    return result;
}

void TKXDBQuery::ExecSQL() {
    CheckInactive();
    SetDBFlag(TDBFlag::dbfExecute, true);
    try {
        if (sql_.empty()) RaiseNoStatement(1, 1);
        TKXDBCursor* result = ExecuteStatements();
        if (statement_ && statement_->StatementKind == sqlkind::Select && result) {
            executedResult_ = result;
            openingFromExecution_ = true;
            try {
                Open();
            } catch (...) {
                openingFromExecution_ = false;
                executedResult_ = nullptr;
                throw;
            }
            openingFromExecution_ = false;
            executedResult_ = nullptr;
            // The open dataset now holds the database.
            SetDBFlag(TDBFlag::dbfExecute, false);
            return;
        }
    } catch (...) {
        SetDBFlag(TDBFlag::dbfExecute, false);
        throw;
    }
    SetDBFlag(TDBFlag::dbfExecute, false);
}

// ---------------------------------------------------------------------------
// Data transfer on the open result
// ---------------------------------------------------------------------------

namespace {

// The open result of the query for a transfer; changes: the transfer writes
// into it.
TKXDBCursor& ResultForTransfer(const TKXDBQuery& query, bool changes) {
    if (!query.Active() || query.Handle() == nullptr) throw EDatabaseError(kxplatform::msg::DataSetClosed);
    if (changes && !query.CanModify()) throw EDatabaseError(kxplatform::msg::DataSetReadOnly);
    return *query.Handle();
}

// For the length of one transfer the query's own import or export event (the
// one its IMPORT and EXPORT statements report to) hears the progress too.
class TTransferProgressBridge {
public:
    TTransferProgressBridge(TKXDBDataSetProgressEvent& event, const TKXDBQuery::TProgressEvent& own)
        : event_(event), saved_(event) {
        if (!own) return;
        event_ = [saved = saved_, &own](TKXDBDataSet& sender, std::uint16_t percent) {
            if (saved) saved(sender, percent);
            if (own) own(percent);
        };
    }
    ~TTransferProgressBridge() { event_ = saved_; }
    TTransferProgressBridge(const TTransferProgressBridge&) = delete;
    TTransferProgressBridge& operator=(const TTransferProgressBridge&) = delete;

private:
    TKXDBDataSetProgressEvent& event_;
    TKXDBDataSetProgressEvent saved_;
};

}  // namespace

void TKXDBQuery::ImportTable(const std::string& fileName, char delimiter, bool withHeaders,
                             const std::string& fieldNames, const std::string& dateFormat,
                             const std::string& timeFormat, char decimalSeparator) {
    TTransferProgressBridge bridge(TKXDBDataSet::OnImportProgress, OnImportProgress);
    TKXDBDataSet::ImportTable(ResultForTransfer(*this, true), fileName, delimiter, withHeaders, fieldNames, dateFormat,
                              timeFormat, decimalSeparator);
}

void TKXDBQuery::ExportTable(const std::string& fileName, char delimiter, bool withHeaders,
                             const std::string& fieldNames, const std::string& dateFormat,
                             const std::string& timeFormat, char decimalSeparator) {
    TTransferProgressBridge bridge(TKXDBDataSet::OnExportProgress, OnExportProgress);
    TKXDBDataSet::ExportTable(ResultForTransfer(*this, false), fileName, delimiter, withHeaders, fieldNames, dateFormat,
                              timeFormat, decimalSeparator);
}

void TKXDBQuery::LoadFromStream(const std::vector<std::uint8_t>& stream) {
    TKXDBDataSet::LoadFromStream(ResultForTransfer(*this, true), stream);
}

void TKXDBQuery::SaveToStream(std::vector<std::uint8_t>& stream) {
    TKXDBDataSet::SaveToStream(ResultForTransfer(*this, false), stream);
}

}  // namespace kxdb
