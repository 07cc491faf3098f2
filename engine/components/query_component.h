#pragma once
// TKXDBQuery: a dataset over the result of SQL run against the database
// named by DatabaseName.
//
// The SQL text is a single statement or a script of statements separated by
// semicolons. Each statement is cut off the text by the parameter scan
// (its :Name parameters become "?" markers), prepared by a statement manager
// with the line and column where it starts (so errors name places in the
// whole text), executed with the parameter values, and unprepared before the
// next one. The result of a final SELECT becomes the dataset's cursor; it
// belongs to the statement and goes with it when the query closes.
//
// OnQueryError decides per failed statement: continue with the next one,
// retry the same one (at most KXDB_MAX_QUERY_RETRIES times in a row, then
// the error is raised), or abort the script silently. Without a handler the
// first error ends the script and is raised.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/kxdb_params.h"
#include "engine/components/table_component.h"

namespace kxdb {

class TKXDBStatementManager;
class TKXDBQuery;

// The detail link of a query to its DataSource: when the master opens or
// closes, and when it moves to another record or its record changes as a
// whole (not a single field being edited), an open query is run again with
// the parameter values of the master's current record. Browse-mode checks
// of the master reach the open query.
class TKXDBQueryDataLink : public kxplatform::TDataLink {
public:
    explicit TKXDBQueryDataLink(TKXDBQuery& query) : query_(query) {}

protected:
    void ActiveChanged() override;
    void RecordChanged(const kxplatform::TField* field) override;
    void CheckBrowseMode() override;

private:
    TKXDBQuery& query_;
};

enum class TKXDBQueryAction { aaContinue, aaRetry, aaAbort };

// Retries of one statement in a row before its error is raised anyway.
constexpr int KXDB_MAX_QUERY_RETRIES = 16;

class TKXDBQuery : public TKXDBDBDataSet {
public:
    TKXDBQuery();
    ~TKXDBQuery() override;

    const char* EngineVersion() const { return KXDB_ENGINE_VERSION; }

    // The SQL text as lines; changing it disconnects the query and, with
    // ParamCheck, rebuilds Params from the first statement (values kept by
    // name).
    const std::vector<std::string>& SQL() const { return sql_; }
    void SetSQL(const std::vector<std::string>& lines);
    void SetSQL(const std::string& text);
    // The lines joined as the statements read them (each line ends in CR LF).
    std::string SQLText() const;

    TKXDBParams& Params() { return params_; }
    // Copies values by name; parameters without a namesake keep theirs.
    void SetParams(const TKXDBParams& params) { params_.AssignValues(params); }
    TKXDBParam& ParamByName(const std::string& name) { return params_.ParamByName(name); }
    bool ParamCheck() const { return paramCheck_; }
    void SetParamCheck(bool on) { paramCheck_ = on; }

    bool RequestLive() const { return requestLive_; }
    void SetRequestLive(bool on) { requestLive_ = on; }
    std::int32_t MaxRowCount() const { return maxRowCount_; }
    void SetMaxRowCount(std::int32_t n);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool on);
    bool CanModify() const override { return TKXDBDBDataSet::CanModify() && !readOnly_; }

    // Parameters without a value take the master's field of the same name
    // at every run (they stay unbound, so each run takes the master's
    // current record); the data link runs an open query again when the
    // master moves.
    // The source as the data link holds it: a source that goes away first
    // leaves the query without one.
    kxplatform::TDataSource* DataSource() const { return dataLink_.DataSource(); }
    void SetDataSource(kxplatform::TDataSource* source);
    kxplatform::TDataSource* GetDataSource() const override { return dataLink_.DataSource(); }
    // Closes and opens the query again when its master is open and not
    // setting a key (the data link's refresh); controls are disabled
    // meanwhile.
    void RefreshFromMaster();

    // Sums over the statements of the last execution.
    std::int32_t RowsAffected() const { return rowsAffected_; }
    double ExecutionTime() const { return executionTime_; }
    // Plan text of the statement executed last (only with the plan request).
    const std::string& Plan() const { return plan_; }
    bool GeneratePlan() const { return generatePlan_; }
    void SetGeneratePlan(bool on) { generatePlan_ = on; }
    // The current statement as parsed ("?" for each parameter).
    const std::string& StatementText() const { return statementText_; }

    bool Prepared() const { return statement_ != nullptr; }
    // Preparing holds the database (the prepared use) until UnPrepare,
    // Disconnect or a change of the SQL text lets it go.
    void Prepare() { SetPrepared(true); }
    void UnPrepare() { SetPrepared(false); }
    void SetPrepared(bool on);

    // Runs the SQL; a final SELECT opens the dataset on its result, any other
    // final statement leaves the query closed and its database released.
    void ExecSQL();
    void Disconnect() override;
    bool SetDBFlag(TDBFlag flag, bool on) override;

    // ---- data transfer on the open result ----
    // Each needs an open query ("Operation bei geschlossener Datenmenge
    // nicht ausführbar") and works on its result cursor as the table's
    // methods of the same names do on the table's; importing and loading
    // refuse a result that cannot be changed ("Eine schreibgeschützte
    // Datenmenge kann nicht geändert werden"). Afterwards the query shows
    // the result as it now stands. Progress goes to the dataset's events
    // and, for import and export, to the query's OnImportProgress and
    // OnExportProgress as well.
    void ImportTable(const std::string& fileName, char delimiter, bool withHeaders, const std::string& fieldNames,
                     const std::string& dateFormat, const std::string& timeFormat, char decimalSeparator);
    void ExportTable(const std::string& fileName, char delimiter, bool withHeaders, const std::string& fieldNames,
                     const std::string& dateFormat, const std::string& timeFormat, char decimalSeparator);
    void LoadFromStream(const std::vector<std::uint8_t>& stream);
    void SaveToStream(std::vector<std::uint8_t>& stream);

    std::function<void()> OnSQLChanged;
    std::function<void(int, bool&)> OnQueryProgress;
    std::function<void()> OnGetParams;
    std::function<void()> BeforeExecute;
    std::function<void()> AfterExecute;
    std::function<void(const std::exception&, TKXDBQueryAction&)> OnQueryError;

    // Maintenance statements report through these (percent done; the
    // stepped ones with the step's text first).
    using TProgressEvent = std::function<void(int percentDone)>;
    using TSteppedProgressEvent = std::function<void(const std::string& step, int percentDone)>;
    using TLogEvent = std::function<void(const std::string& logMessage)>;
    // ALTER TABLE and CREATE INDEX: (cause, context, continue, stop asking).
    using TDataLostEvent = std::function<void(int cause, const std::string& context, bool& Continue, bool& StopAsking)>;
    TProgressEvent OnAlterProgress, OnOptimizeProgress, OnExportProgress, OnImportProgress, OnIndexProgress;
    TSteppedProgressEvent OnVerifyProgress, OnRepairProgress, OnUpgradeProgress;
    TLogEvent OnVerifyLog, OnRepairLog, OnUpgradeLog;
    TDataLostEvent OnDataLost;

protected:
    TKXDBCursor* CreateCursorHandle() override;

    // ---- live results ----
    // A live result is the source table's own cursor: closing the dataset
    // frees the statement, which closes that cursor with its table.
    void DestroyCursorHandle() override;
    // The open result is the table's own cursor (RequestLive was granted).
    bool LiveResult() const;

private:
    void SQLChanged();
    // SetSQL for lines of its own making: they are taken over, not copied.
    void TakeSQL(std::vector<std::string>&& lines);
    void ParseStatement(bool rebuild);
    // A statement manager for the current statement text on the held database.
    void PrepareStatement();
    // After a failed or aborted run: a transaction the script started is
    // rolled back, and the text is parsed again from its first statement.
    void EndFailedRun(bool scriptTransaction);
    TKXDBParamRecords ParamRecordsForStatement() const;
    TKXDBCursor* ExecuteStatements();
    void TakeMasterValues();
    // Hands the events of the statement's kind to the prepared statement.
    void RelayStatementEvents(std::uint8_t kind);
    bool AtEndOfText() const;

    std::vector<std::string> sql_;
    TKXDBParams params_;
    std::unique_ptr<TKXDBStatementManager> statement_;
    TKXDBParsePosition position_;
    TKXDBParsePosition savedPosition_;
    std::string statementText_;
    std::string plan_;
    TKXDBQueryDataLink dataLink_{*this};
    TKXDBCursor* executedResult_ = nullptr;
    bool openingFromExecution_ = false;
    bool paramCheck_ = true;
    bool requestLive_ = false;
    bool readOnly_ = false;
    bool generatePlan_ = false;
    std::int32_t maxRowCount_ = -1;
    std::int32_t rowsAffected_ = 0;
    double executionTime_ = 0.0;
};

}  // namespace kxdb
