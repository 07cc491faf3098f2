/*
 * Owns components in three lists, one per kind, and hands out plain references and pointers to
 * them. Creation adds the component to its list and, for databases, then lets an auto-named
 * session adopt it. Freeing takes the component out of its list before its destructor runs, both
 * for single components and when the owner itself goes.
 */
#include "engine/components/component_owner.h"

#include <algorithm>

namespace kxdb {

namespace {

// The component leaves the list before it is destroyed, so code run by its destructor no longer
// finds it there. A pointer that is not in the list, null included, changes nothing.
template <class T, class Base>
void FreeOne(std::vector<std::unique_ptr<T>>& list, Base* component) {
    auto it = std::find_if(list.begin(), list.end(),
                           [component](const std::unique_ptr<T>& c) { return c.get() == component; });
    if (it == list.end()) return;
    std::unique_ptr<T> doomed = std::move(*it);
    list.erase(it);
    doomed.reset();
}

template <class T>
void FreeNewestFirst(std::vector<std::unique_ptr<T>>& list) {
    while (!list.empty()) {
        std::unique_ptr<T> doomed = std::move(list.back());
        list.pop_back();
        doomed.reset();
    }
}

// The result is a snapshot: later additions do not appear in it, and freeing a component leaves
// its pointer dangling.
template <class T>
std::vector<T*> Pointers(const std::vector<std::unique_ptr<T>>& list) {
    std::vector<T*> out;
    out.reserve(list.size());
    for (const std::unique_ptr<T>& c : list) out.push_back(c.get());
    return out;
}

}  // namespace

// The vectors' own destructors would not guarantee newest first within a kind, so the lists are
// emptied by hand.
TKXDBComponentOwner::~TKXDBComponentOwner() {
    FreeNewestFirst(dataSets_);
    FreeNewestFirst(databases_);
    FreeNewestFirst(sessions_);
}

TKXDBSession& TKXDBComponentOwner::CreateSession(const std::string& name) {
    // The constructor refuses a second session beside an auto-named one.
    auto owned = std::make_unique<TKXDBSession>(this);
    TKXDBSession& session = *owned;
    session.SetName(name);
    sessions_.push_back(std::move(owned));
    return session;
}

TKXDBDatabase& TKXDBComponentOwner::CreateDatabase() {
    auto owned = std::make_unique<TKXDBDatabase>();
    TKXDBDatabase& database = *owned;
    // Moving the unique_ptr does not move the component, so the reference stays valid when the
    // list grows.
    databases_.push_back(std::move(owned));
    if (TKXDBSession* session = AutoSession()) session->ComponentInserted(database);
    return database;
}

void TKXDBComponentOwner::Free(TKXDBSession* session) { FreeOne(sessions_, session); }
void TKXDBComponentOwner::Free(TKXDBDatabase* database) { FreeOne(databases_, database); }
void TKXDBComponentOwner::Free(TKXDBDBDataSet* dataSet) { FreeOne(dataSets_, dataSet); }

std::vector<TKXDBSession*> TKXDBComponentOwner::Sessions() const { return Pointers(sessions_); }
std::vector<TKXDBDatabase*> TKXDBComponentOwner::Databases() const { return Pointers(databases_); }
std::vector<TKXDBDBDataSet*> TKXDBComponentOwner::DataSets() const { return Pointers(dataSets_); }

TKXDBSession* TKXDBComponentOwner::AutoSession() const {
    for (const std::unique_ptr<TKXDBSession>& s : sessions_)
        if (s->AutoSessionName()) return s.get();
    return nullptr;
}

}  // namespace kxdb
