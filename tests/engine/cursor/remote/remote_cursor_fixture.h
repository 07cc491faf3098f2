#pragma once
// Remote cursors against a loopback server that carries every request out
// on a local session of the same engine.
//
// The fixture's local database ("db", from CursorFixture) is the server's
// database: tables are created there with CreateTestTable and checked
// through it. A second session ("client") is a remote session connected to
// the loopback server; "remoteDb" is its database "Schule".
//
// The server answers connect, login, session parameters, opening and closing
// the database, and creating, opening, closing and freeing cursors itself.
// A test adds the requests it needs with On(code, handler) before
// StartRemote; a handler works on the server-side cursor (ServerCursor) and
// builds its reply, usually ending with StateItems. Engine errors a handler
// raises go back to the client as error replies with their texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/cursor_fixture.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/remote/remote_cursor_format.h"
#include "engine/storage/remote/remote_client.h"
#include "engine/storage/remote/remote_requests.h"
#include "engine/storage/remote/remote_test_server.h"

namespace kxtest {

class RemoteCursorFixture : public CursorFixture {
protected:
    using Handler = std::function<RemoteTestReply(const RemoteTestRequest&)>;

    void TearDown() override {
        // The client's cursors say goodbye to the server while it still runs.
        if (client) engine.FreeSessionManager(client);
        client = nullptr;
        server.reset();
        for (auto& [handle, cursor] : serverCursors) cursor->Destroy();
        serverCursors.clear();
        CursorFixture::TearDown();
    }

    // Adds or replaces the server's handling of a request code.
    void On(std::uint16_t code, Handler handler) { handlers[code] = std::move(handler); }

    void StartRemote() {
        server = std::make_unique<RemoteTestServer>([this](const RemoteTestRequest& r) { return Serve(r); },
                                                    options.EncryptionPassword);
        client = engine.CreateSessionManager();
        kxdb::InstallDatabaseManagerFactory(*client);
        client->SetRemote(true);
        kxdb::TKXDBRemoteClient& link = client->RemoteClient();
        link.SetRemoteAddress("127.0.0.1");
        link.SetRemotePort(server->Port());
        link.SetRemoteTimeout(5);
        link.SetRemoteUser(options.User);
        link.SetRemotePassword(options.Password);
        link.Connect();
        link.Login();
        remoteDb = static_cast<kxdb::TKXDBDatabaseManager*>(client->OpenDataDir("Schule", "", false, false, false));
        remoteDb->TableManagerFactory = kxdb::TKXDBTableManager::Factory();
    }

    // The server's table "Schueler" (Nr primary, Name with the secondary
    // index "NameIdx") holding the given pupils in this order.
    void CreatePupils(const std::vector<std::pair<std::int32_t, std::string>>& pupils) {
        using namespace kxdb;
        CreateTestTable("Schueler", {{"Nr", kxftInteger}, {"Name", kxftString, 20}}, {{"NameIdx", {2}}},
                        {"", {1}});
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName("Schueler");
        c->OpenCursor();
        std::vector<std::uint8_t> r(c->RecordSize());
        for (const auto& [nr, name] : pupils) {
            c->InitRecord(r.data());
            std::int32_t value = nr;
            c->SetFieldData(1, r.data(), &value);
            c->SetFieldData(2, r.data(), name.c_str());
            c->AppendRecord(r.data(), true, true);
        }
        c->Destroy();
    }

    // A client cursor on the table, opened.
    kxdb::TKXDBCursor* OpenRemoteCursor(const std::string& table) {
        kxdb::TKXDBCursor* cursor = kxdb::TKXDBCursor::Create(*remoteDb);
        cursor->SetTableName(table);
        cursor->OpenCursor();
        return cursor;
    }

    // ---- server side ----

    // The server-side cursor a request names by its first item.
    kxdb::TKXDBCursor& ServerCursor(const RemoteTestRequest& r) {
        auto found = serverCursors.find(static_cast<std::uint32_t>(ItemValue(r.Items.at(0))));
        if (found == serverCursors.end()) kxdb::RaiseError(kxdb::KXDB_OSENOENT, {.Message = "unknown cursor"});
        return *found->second;
    }

    // The cursor state of a server-side cursor as a reply carries it.
    static void AppendState(kxdb::TKXDBCursor& cursor, std::vector<Bytes>& items) {
        kxdb::TKXDBRemoteCursorState state;
        state.Bof = cursor.Bof();
        state.Eof = cursor.Eof();
        state.RecordCount = cursor.GetRecordCount();
        if (!cursor.Bof() && !cursor.Eof()) {
            state.Key.resize(cursor.GetBookmarkSize());
            cursor.GetBookmark(state.Key.data());
            state.RecordNumber = cursor.GetCurrentRecordNumber();
        }
        state.LogicalRecNo = cursor.GetRecNo();
        kxdb::AppendRemoteCursorState(state, items);
    }
    static std::vector<Bytes> StateItems(kxdb::TKXDBCursor& cursor) {
        std::vector<Bytes> items;
        AppendState(cursor, items);
        return items;
    }
    // The current record buffer of a server-side cursor.
    static Bytes RecordItem(const kxdb::TKXDBCursor& cursor) {
        const kxdb::TKXDBRecord* record = cursor.GetCurrentRecord();
        return Bytes(record->Data(), record->Data() + cursor.RecordSize());
    }

    std::vector<RemoteTestRequest> RequestsOf(std::uint16_t code) {
        std::vector<RemoteTestRequest> found;
        for (const auto& r : server->Requests())
            if (r.Code == code) found.push_back(r);
        return found;
    }

    RemoteTestServerOptions options;
    kxdb::TKXDBSessionManager* client = nullptr;
    kxdb::TKXDBDatabaseManager* remoteDb = nullptr;
    std::unique_ptr<RemoteTestServer> server;
    std::map<std::uint16_t, Handler> handlers;
    std::map<std::uint32_t, kxdb::TKXDBCursor*> serverCursors;
    std::uint32_t nextHandle = 100;

private:
    RemoteTestReply Serve(const RemoteTestRequest& r) {
        try {
            auto custom = handlers.find(r.Code);
            if (custom != handlers.end()) return custom->second(r);
            return ServeBasic(r);
        } catch (const kxdb::EKXDBEngineError& e) {
            return RemoteTestReply::Error(e.ErrorCode(), {ItemText(e.User()), ItemText(e.Database()),
                                                          ItemText(e.Table()), ItemText(e.Field()),
                                                          ItemText(e.Index()), ItemText(e.Message()),
                                                          ItemText(e.Procedure()), ItemText(e.Event()),
                                                          ItemU32(0), ItemU32(0)});
        }
    }

    RemoteTestReply ServeBasic(const RemoteTestRequest& r) {
        using namespace kxdb;
        switch (r.Code) {
            case REQUEST_OPENDATADIR:
                return RemoteTestReply::Ok({ItemU32(1), ItemU8(0)});
            case REQUEST_CLOSEDATADIR:
                return RemoteTestReply::Ok();
            case REQUEST_CREATECURSOR: {
                TKXDBCursor* cursor = TKXDBCursor::Create(*db);
                const std::uint32_t handle = nextHandle++;
                serverCursors[handle] = cursor;
                return RemoteTestReply::Ok({ItemU32(handle)});
            }
            case REQUEST_OPENCURSOR: {
                TKXDBCursor& cursor = ServerCursor(r);
                cursor.SetTableName(std::string(r.Items.at(1).begin(), r.Items.at(1).end()));
                cursor.SetExclusive(ItemValue(r.Items.at(2)) != 0);
                cursor.SetReadOnly(ItemValue(r.Items.at(3)) != 0);
                cursor.OpenCursor();
                std::vector<Bytes> items;
                AppendRemoteTableDescription(Describe(cursor), items);
                AppendState(cursor, items);
                items.push_back(ItemU8(cursor.ActiveIndex()));
                items.push_back(ItemText(cursor.IndexName()));
                return RemoteTestReply::Ok(items);
            }
            case REQUEST_CLOSECURSOR:
                ServerCursor(r).CloseCursor();
                return RemoteTestReply::Ok();
            case REQUEST_FREECURSOR: {
                TKXDBCursor& cursor = ServerCursor(r);
                serverCursors.erase(static_cast<std::uint32_t>(ItemValue(r.Items.at(0))));
                cursor.Destroy();
                return RemoteTestReply::Ok();
            }
            default:
                return DefaultRemoteReply(r, options);
        }
    }

    static kxdb::TKXDBRemoteTableDescription Describe(kxdb::TKXDBCursor& cursor) {
        using namespace kxdb;
        TKXDBTableManager& table = *cursor.TableManager();
        TKXDBRemoteTableDescription d;
        table.GetDataHeader(d.DataHeader.data());
        for (std::int32_t n = 1; n <= table.GetFieldCount(); ++n) d.Fields.push_back(*table.GetFieldDesc(n));
        d.SecondaryIndexCount = table.GetSecondaryIndexCount();
        for (int slot = 0; slot <= d.SecondaryIndexCount; ++slot) d.Indexes.push_back(table.GetIndexDesc(slot));
        d.TextIndex = table.GetIndexDesc(kTextIndexSlot);
        d.ReadOnly = cursor.ReadOnly();
        d.Exclusive = cursor.Exclusive();
        return d;
    }
};

}  // namespace kxtest
