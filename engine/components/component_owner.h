#pragma once
// TKXDBComponentOwner: a form or data module as far as the engine's
// components care. It makes and owns session, database and dataset
// components and frees them with itself, and it is the "owner" an
// auto-named session looks at: such a session is the only session of its
// owner, and it names the owner's databases and datasets after itself.
//
// Invariants:
//  1. The owner frees its components itself, datasets first, then
//     databases, then sessions, each kind newest first, so no component
//     outlives one it points to.
//  2. A database or dataset made while the owner holds an auto-named
//     session joins that session at once (a database is bound to it, a
//     dataset takes its SessionName).
//  3. No session can be made in an owner that holds an auto-named session
//     ("This auto-session already exists"); nothing is added then.
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/components/database_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"

namespace kxdb {

class TKXDBComponentOwner {
public:
    TKXDBComponentOwner() = default;
    ~TKXDBComponentOwner();
    TKXDBComponentOwner(const TKXDBComponentOwner&) = delete;
    TKXDBComponentOwner& operator=(const TKXDBComponentOwner&) = delete;

    // A session component of this owner with the component name given.
    TKXDBSession& CreateSession(const std::string& name = {});
    // A database component of this owner (bound to the default session, or
    // to the owner's auto-named session).
    TKXDBDatabase& CreateDatabase();
    // A dataset of this owner (a table or a query) with the component name
    // given.
    template <class DataSet>
    DataSet& CreateDataSet(const std::string& name = {}) {
        static_assert(std::is_base_of_v<TKXDBDBDataSet, DataSet>, "a dataset bound to a database");
        auto owned = std::make_unique<DataSet>();
        DataSet& dataSet = *owned;
        dataSet.SetName(name);
        dataSets_.push_back(std::move(owned));
        if (TKXDBSession* session = AutoSession()) session->ComponentInserted(dataSet);
        return dataSet;
    }

    // Frees one component of this owner at once (nothing for another's).
    void Free(TKXDBSession* session);
    void Free(TKXDBDatabase* database);
    void Free(TKXDBDBDataSet* dataSet);

    // The components, oldest first.
    std::vector<TKXDBSession*> Sessions() const;
    std::vector<TKXDBDatabase*> Databases() const;
    std::vector<TKXDBDBDataSet*> DataSets() const;
    // The auto-named session among the sessions; null when none.
    TKXDBSession* AutoSession() const;

private:
    std::vector<std::unique_ptr<TKXDBSession>> sessions_;
    std::vector<std::unique_ptr<TKXDBDatabase>> databases_;
    std::vector<std::unique_ptr<TKXDBDBDataSet>> dataSets_;
};

}  // namespace kxdb
