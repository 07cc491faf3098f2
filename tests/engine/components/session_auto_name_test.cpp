// Sessions that name themselves: the names several owners' sessions get in
// one process, the engine session's name when one starts, the owner's
// databases and datasets following the name, and the misuse refused.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components_fixture.h"
#include "engine/components/component_owner.h"
#include "engine/components/query_component.h"
#include "engine/components/table_component.h"
#include "engine/storage/session/session_manager.h"
#include "platform/dataset/db_common.h"

using namespace kxdb;

namespace {
namespace session_auto_name_test {

class SessionAutoNameTest : public kxtest::ComponentsFixture {
protected:
    // A data module: its session (auto-named) and a query on the test folder.
    struct Module {
        TKXDBComponentOwner owner;
        TKXDBSession* session = nullptr;
        TKXDBQuery* query = nullptr;
    };
    std::unique_ptr<Module> MakeModule(const std::string& sessionComponentName) {
        auto m = std::make_unique<Module>();
        m->session = &m->owner.CreateSession(sessionComponentName);
        m->session->SetAutoSessionName(true);
        m->query = &m->owner.CreateDataSet<TKXDBQuery>("Qy");
        m->query->SetDatabaseName(dir.path());
        return m;
    }
};

TEST_F(SessionAutoNameTest, EverySessionOfTheProcessGetsANameOfItsOwn) {
    CreateSchoolTable(GetDefaultSession().OpenDatabase(dir.path()), "Schueler");
    auto first = MakeModule("Session");
    auto second = MakeModule("Session");
    auto other = MakeModule("Sitzung");
    EXPECT_EQ(first->session->SessionName(), "Session_1");
    EXPECT_EQ(second->session->SessionName(), "Session_2");
    EXPECT_EQ(other->session->SessionName(), "Sitzung_3");
    EXPECT_EQ(GetEngineInstance().FindSession("session_2"), second->session);

    // Each module's query runs in its own session; the engine session of a
    // started one is named after the session and its number.
    for (auto* m : {first.get(), second.get(), other.get()}) {
        EXPECT_EQ(m->query->SessionName(), m->session->SessionName());
        m->query->SetSQL("SELECT COUNT(*) FROM Schueler");
        m->query->Open();
        EXPECT_TRUE(m->session->Active());
        EXPECT_EQ(m->query->Database()->Session(), m->session);
        m->query->Close();
    }
    EXPECT_EQ(first->session->EngineSession()->SessionName(), "Session_1_0");
    EXPECT_EQ(second->session->EngineSession()->SessionName(), "Session_2_1");
    EXPECT_EQ(other->session->EngineSession()->SessionName(), "Sitzung_3_2");

    // A module that goes gives its number back: the next one takes the
    // lowest free number.
    first.reset();
    auto again = MakeModule("Session");
    EXPECT_EQ(again->session->SessionName(), "Session_1");
    EXPECT_EQ(again->session->AutoSessionNumber(), 0);
    auto fourth = MakeModule("Session");
    EXPECT_EQ(fourth->session->SessionName(), "Session_4");
}

TEST_F(SessionAutoNameTest, TheOwnersDatabasesAndDatasetsFollowTheName) {
    TKXDBComponentOwner owner;
    // Made before the session names itself ...
    TKXDBDatabase& early = owner.CreateDatabase();
    TKXDBTable& table = owner.CreateDataSet<TKXDBTable>("tbDaten");
    TKXDBSession& session = owner.CreateSession("Session");
    EXPECT_EQ(early.SessionName(), "Default");
    session.SetAutoSessionName(true);
    EXPECT_EQ(session.SessionName(), "Session_1");
    EXPECT_EQ(early.SessionName(), "Session_1");
    EXPECT_EQ(early.Session(), &session);
    EXPECT_EQ(table.SessionName(), "Session_1");
    // ... and after.
    TKXDBDatabase& late = owner.CreateDatabase();
    TKXDBQuery& query = owner.CreateDataSet<TKXDBQuery>("Qy");
    EXPECT_EQ(late.Session(), &session);
    EXPECT_EQ(query.SessionName(), "Session_1");

    // A new component name renames the session and everything with it.
    session.SetName("dmData");
    EXPECT_EQ(session.SessionName(), "dmData_1");
    for (TKXDBDatabase* d : owner.Databases()) EXPECT_EQ(d->SessionName(), "dmData_1");
    for (TKXDBDBDataSet* d : owner.DataSets()) EXPECT_EQ(d->SessionName(), "dmData_1");

    // The database of the owner works in that session.
    early.SetDatabaseName("Data");
    early.SetDirectory(dir.path());
    early.SetConnected(true);
    CreateSchoolTable(early, "Schueler");
    EXPECT_TRUE(session.Active());
    table.SetDatabaseName("Data");
    table.SetTableName("Schueler");
    table.Open();
    EXPECT_EQ(table.Database(), &early);
    table.Close();

    // Switched off, the session keeps its name and may be renamed again.
    session.SetActive(false);
    session.SetAutoSessionName(false);
    EXPECT_EQ(session.AutoSessionNumber(), -1);
    EXPECT_EQ(session.SessionName(), "dmData_1");
    session.SetSessionName("Session_7");
    EXPECT_EQ(session.SessionName(), "Session_7");
    session.SetName("Anders");
    EXPECT_EQ(session.SessionName(), "Session_7");
}

TEST_F(SessionAutoNameTest, MisuseIsRefusedAndChangesNothing) {
    // Switching on while active.
    {
        TKXDBComponentOwner owner;
        TKXDBSession& s = owner.CreateSession("Session");
        s.SetSessionName("Aktiv");
        s.SetActive(true);
        EXPECT_EQ(ErrorText([&] { s.SetAutoSessionName(true); }), "Cannot perform this operation on an active session");
        EXPECT_FALSE(s.AutoSessionName());
        EXPECT_EQ(s.SessionName(), "Aktiv");
    }
    // A second session in the owner, either way round.
    {
        TKXDBComponentOwner owner;
        TKXDBSession& s = owner.CreateSession("Session");
        owner.CreateSession("Zweite");
        EXPECT_EQ(ErrorText([&] { s.SetAutoSessionName(true); }),
                  "The active auto-session can be the only active session");
        EXPECT_FALSE(s.AutoSessionName());
    }
    {
        TKXDBComponentOwner owner;
        owner.CreateSession("Session").SetAutoSessionName(true);
        EXPECT_EQ(ErrorText([&] { owner.CreateSession("Zweite"); }), "This auto-session already exists");
        EXPECT_EQ(owner.Sessions().size(), 1u);
    }
    // Renaming from outside, and a new component name while active.
    {
        TKXDBComponentOwner owner;
        TKXDBSession& s = owner.CreateSession("Session");
        s.SetAutoSessionName(true);
        EXPECT_EQ(ErrorText([&] { s.SetSessionName("Anders"); }),
                  "Cannot perform this operation on the active auto-session");
        EXPECT_NO_THROW(s.SetSessionName("Session_1"));  // unchanged
        s.SetActive(true);
        EXPECT_EQ(ErrorText([&] { s.SetName("Neu"); }), "Cannot perform this operation on an active session");
        EXPECT_EQ(s.Name(), "Session");
        EXPECT_EQ(s.SessionName(), "Session_1");
    }
    // A name another session has already: nothing changes and the number
    // is given back.
    {
        TKXDBSession plain;
        plain.SetSessionName("Session_1");
        TKXDBComponentOwner owner;
        TKXDBSession& s = owner.CreateSession("Session");
        EXPECT_EQ(ErrorText([&] { s.SetAutoSessionName(true); }), "Session name 'Session_1' already exists");
        EXPECT_FALSE(s.AutoSessionName());
        EXPECT_EQ(s.AutoSessionNumber(), -1);
        EXPECT_EQ(s.SessionName(), "");
        TKXDBComponentOwner next;
        TKXDBSession& n = next.CreateSession("Andere");
        n.SetAutoSessionName(true);
        EXPECT_EQ(n.SessionName(), "Andere_1");
        // Renaming into a taken name keeps the old component name.
        plain.SetSessionName("Taken_1");
        EXPECT_EQ(ErrorText([&] { n.SetName("Taken"); }), "Session name 'Taken_1' already exists");
        EXPECT_EQ(n.Name(), "Andere");
        EXPECT_EQ(n.SessionName(), "Andere_1");
    }
    // A database of the owner connected in another session cannot follow:
    // the session keeps its own name.
    {
        TKXDBComponentOwner owner;
        TKXDBDatabase& db = owner.CreateDatabase();
        db.SetDatabaseName("Data");
        db.SetDirectory(dir.path());
        db.SetConnected(true);
        TKXDBSession& s = owner.CreateSession("Session");
        s.SetSessionName("Eigene");
        EXPECT_EQ(ErrorText([&] { s.SetAutoSessionName(true); }), "Cannot perform this operation on an open database");
        EXPECT_FALSE(s.AutoSessionName());
        EXPECT_EQ(s.SessionName(), "Eigene");
        EXPECT_EQ(db.Session(), &GetDefaultSession());
        EXPECT_TRUE(db.Connected());
    }
}

// A refused switch or rename is refused before anything moves: the session,
// every database and every dataset of the owner stay where they were, and
// they go on working there.
TEST_F(SessionAutoNameTest, ARefusedSwitchOrRenameLeavesEverythingWhereItWas) {
    CreateSchoolTable(GetDefaultSession().OpenDatabase(dir.path()), "Schueler");
    {
        // Two databases: the first could follow, the second is connected
        // in the default session and cannot.
        TKXDBComponentOwner owner;
        TKXDBDatabase& first = owner.CreateDatabase();
        first.SetDatabaseName("Erste");
        first.SetDirectory(dir.path());
        TKXDBDatabase& second = owner.CreateDatabase();
        second.SetDatabaseName("Zweite");
        second.SetDirectory(dir.path());
        second.SetConnected(true);
        TKXDBQuery& query = owner.CreateDataSet<TKXDBQuery>("Qy");
        query.SetDatabaseName("Erste");
        TKXDBSession& s = owner.CreateSession("Session");
        s.SetSessionName("Eigene");
        const std::string querySession = query.SessionName();
        EXPECT_EQ(ErrorText([&] { s.SetAutoSessionName(true); }), "Cannot perform this operation on an open database");
        EXPECT_FALSE(s.AutoSessionName());
        EXPECT_EQ(s.AutoSessionNumber(), -1);
        EXPECT_EQ(s.SessionName(), "Eigene");
        for (TKXDBDatabase* d : {&first, &second}) {
            EXPECT_EQ(d->SessionName(), "Default");
            EXPECT_EQ(d->Session(), &GetDefaultSession());
        }
        EXPECT_EQ(query.SessionName(), querySession);
        EXPECT_TRUE(second.Connected());
        // The owner's query still finds its database in its session.
        query.SetSQL("SELECT COUNT(*) FROM Schueler");
        query.Open();
        EXPECT_EQ(query.Database(), &first);
        query.Close();
        first.SetConnected(false);
        second.SetConnected(false);
        // The number was given back.
        TKXDBComponentOwner next;
        TKXDBSession& n = next.CreateSession("Andere");
        n.SetAutoSessionName(true);
        EXPECT_EQ(n.SessionName(), "Andere_1");
    }
    {
        // A rename while a dataset of the owner is open in another session.
        TKXDBComponentOwner owner;
        TKXDBSession& s = owner.CreateSession("Session");
        s.SetAutoSessionName(true);
        TKXDBDatabase& db = owner.CreateDatabase();
        TKXDBQuery& own = owner.CreateDataSet<TKXDBQuery>("Qy");
        TKXDBQuery& elsewhere = owner.CreateDataSet<TKXDBQuery>("QyDefault");
        elsewhere.SetSessionName("Default");
        elsewhere.SetDatabaseName(dir.path());
        elsewhere.SetSQL("SELECT COUNT(*) FROM Schueler");
        elsewhere.Open();
        EXPECT_EQ(ErrorText([&] { s.SetName("dmData"); }), kxplatform::msg::DataSetOpen);
        EXPECT_EQ(s.Name(), "Session");
        EXPECT_EQ(s.SessionName(), "Session_1");
        EXPECT_EQ(db.SessionName(), "Session_1");
        EXPECT_EQ(db.Session(), &s);
        EXPECT_EQ(own.SessionName(), "Session_1");
        EXPECT_EQ(elsewhere.SessionName(), "Default");
        EXPECT_EQ(GetEngineInstance().FindSession("dmData_1"), nullptr);
        elsewhere.Close();
        // Once nothing stands in the way, the rename goes through.
        s.SetName("dmData");
        EXPECT_EQ(s.SessionName(), "dmData_1");
        EXPECT_EQ(elsewhere.SessionName(), "dmData_1");
    }
}

}  // namespace session_auto_name_test
}  // namespace
