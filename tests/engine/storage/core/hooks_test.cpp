/*
 * Checks the hooks an engine manager offers: filters for text index words, triggers run around
 * record, transaction and SQL work, and custom SQL functions. Most tests put a lambda into one of
 * the manager's hook members, call the matching manager method and compare what the hook saw with
 * what the caller got back. Word extraction writes into a list the test owns, and trigger calls
 * carry a fake session that records its mode changes, so the effects can be read without a
 * database. Function definitions flow from a vector in the fixture through a load hook into the
 * manager, and lookups see them only after a load.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/core/engine_manager.h"
#include "engine/base/errors.h"
#include "engine/storage/core/hooks.h"

using namespace kxdb;

namespace {

// A sorted word list that ignores case and keeps one entry per word, like the
// engine's locale string list with locale 0.
class SortedWordList : public TKXDBWordList {
public:
    // Word keeps the spelling that was added first, because a later word that differs only in case
    // finds this entry and does not replace it. Value is a position or a count, depending on the
    // extraction mode.
    struct Entry {
        std::string Word;
        std::int64_t Value;
    };

    void Clear() override { entries.clear(); }
    // Returns the index of the entry whether it was found or inserted, and leaves the value of a
    // found entry alone. Counting therefore has to go through WordValue and SetWordValue. An index
    // holds only until an insertion in front of it: adding "rot" gives 0, and adding "blau"
    // afterwards moves "rot" to 1.
    std::size_t AddWord(const std::string& word, std::int64_t value) override {
        const std::string key = Upper(word);
        // The binary search needs the entries ordered by their upper-case form. Inserting at the
        // position it finds keeps that order, so no sort is needed.
        auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                   [](const Entry& e, const std::string& k) { return Upper(e.Word) < k; });
        if (it != entries.end() && Upper(it->Word) == key) return std::size_t(it - entries.begin());
        it = entries.insert(it, Entry{word, value});
        return std::size_t(it - entries.begin());
    }
    // The checked access throws on a wrong index, so a bad index fails the test instead of reading
    // past the vector.
    std::int64_t WordValue(std::size_t index) const override { return entries.at(index).Value; }
    void SetWordValue(std::size_t index, std::int64_t value) override { entries.at(index).Value = value; }

    // "word=value" per entry, in list order.
    std::vector<std::string> Dump() const {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.Word + "=" + std::to_string(e.Value));
        return out;
    }

    std::vector<Entry> entries;

private:
    // Folds only a to z, by subtracting 32 ('a' 97 becomes 'A' 65). High letters such as code 0xFC
    // stay as they are, so their upper and lower forms would count as different words here.
    static std::string Upper(std::string s) {
        for (auto& c : s)
            if (c >= 'a' && c <= 'z') c = char(c - 32);
        return s;
    }
};

using Words = std::vector<std::string>;

class TextIndexWordsTest : public ::testing::Test {
protected:
    TKXDBEngineManager manager;
    SortedWordList list;

    // Does not clear the list itself; the extraction has to do that, which ListIsClearedFirst
    // relies on. The text goes in with its length, so a NUL inside it does not end it.
    Words Extract(const std::string& text, bool countMode, bool wildcard = false) {
        manager.ExtractTextIndexWords("Schueler", "Bemerkung", text.data(), text.size(), list,
                                      manager.GetDefaultSpaceChars(), manager.GetDefaultIncludeChars(),
                                      countMode, wildcard);
        return list.Dump();
    }
};

struct WordCase {
    const char* name;
    std::string text;
    bool countMode;
    bool wildcard;
    Words expected;
};

// Googletest picks this up when it prints a parameter, so a failing case shows its name instead of
// the raw bytes of the struct.
void PrintTo(const WordCase& c, std::ostream* os) { *os << c.name; }

class WordSplitting : public TextIndexWordsTest, public ::testing::WithParamInterface<WordCase> {};

TEST_P(WordSplitting, GivesWordsWithPositionsOrCounts) {
    const auto& c = GetParam();
    EXPECT_EQ(Extract(c.text, c.countMode, c.wildcard), c.expected);
}

// The letters change exactly at the cut, so the expected word is 60 times x. Had the rest of the
// run been taken as a second word, an entry made of y would appear.
const std::string k75Letters = std::string(60, 'x') + std::string(15, 'y');

// Positions are zero-based byte offsets of the first kept character: in "Hallo, Welt" the comma is
// 5, the blank 6 and W is 7. Dropped characters still count, so "[Klasse]? {5a}" gives 1 and 11.
// Expected lists are in sorted order, not text order. The letter e after 0xDF is written as \x65,
// because a hex escape would swallow a plain e as another digit. The NUL case passes its length of
// 7, as the literal would otherwise end after "ab".
INSTANTIATE_TEST_SUITE_P(
    TextIndex, WordSplitting,
    ::testing::Values(
        WordCase{"PositionsAfterCommaAndBlank", "Hallo, Welt", false, false, {"Hallo=0", "Welt=7"}},
        WordCase{"CountsRepeatedWords", "rot blau ROT", true, false, {"blau=1", "rot=2"}},
        WordCase{"PositionModeKeepsFirstOccurrence", "rot blau rot", false, false, {"blau=4", "rot=0"}},
        WordCase{"RunCutAfter60Characters", k75Letters + " ende", false, false,
                 {"ende=76", std::string(60, 'x') + "=0"}},
        WordCase{"StarEndsWordWithoutWildcard", "Sch*ule", false, false, {"Sch=0", "ule=4"}},
        WordCase{"StarStaysWithWildcard", "Sch* gut", false, true, {"gut=5", "Sch*=0"}},
        WordCase{"LeadingStarWithWildcard", "*ule", false, true, {"*ule=0"}},
        WordCase{"EmptyText", "", false, false, {}},
        WordCase{"OnlySpaces", " ,;. \t\r\n", true, false, {}},
        WordCase{"ApostropheDroppedWithoutSplitting", "O'Neil", false, false, {"ONeil=0"}},
        WordCase{"DroppedLeadingCharacterMovesStart", "('Abitur')", false, false, {"Abitur=2"}},
        WordCase{"BracketsAndQuestionMarkDropped", "[Klasse]? {5a}", false, false, {"5a=11", "Klasse=1"}},
        WordCase{"HighLettersIncludedCode255Dropped", "M\xFCller Stra\xDF\x65 x\xFFy", false, false,
                 {"M\xFCller=0", "Stra\xDF\x65=7", "xy=14"}},
        WordCase{"NulAndDelDroppedNotSplitting", std::string("ab\0cd\x7F\x65", 7), false, false, {"abcde=0"}},
        WordCase{"DigitsAndUnderscore", "Raum_12 2024-03-07", false, false,
                 {"03=13", "07=16", "2024=8", "Raum_12=0"}}));

TEST_F(TextIndexWordsTest, CountStopsAt65535) {
    std::string text;
    // 65540 words are five more than the largest 16-bit number. A count that wrapped would end at
    // 4, so the expected 65535 shows that it stops at the limit.
    for (int i = 0; i < 65540; ++i) text += "a ";
    EXPECT_EQ(Extract(text, true), Words{"a=65535"});
}

TEST_F(TextIndexWordsTest, ListIsClearedFirst) {
    // The first result is ignored; the call only leaves "alt" in the list. Without clearing, the
    // second result would hold two entries.
    Extract("alt", false);
    EXPECT_EQ(Extract("neu", false), Words{"neu=0"});
}

TEST_F(TextIndexWordsTest, TokenFilterDecidesPerWordAndSeesNames) {
    std::vector<std::string> seen;
    manager.OnTextIndexTokenFilter = [&](const std::string& table, const std::string& field,
                                         const std::string& word, bool& include) {
        seen.push_back(table + "." + field + ":" + word);
        // The decision goes out through the reference, and it counts for this one occurrence only.
        include = word != "rot";
    };
    EXPECT_EQ(Extract("rot blau rot", true), Words{"blau=1"});
    // "rot" appears twice: the filter is asked for each occurrence in text order, not once per
    // distinct word.
    EXPECT_EQ(seen, (Words{"Schueler.Bemerkung:rot", "Schueler.Bemerkung:blau", "Schueler.Bemerkung:rot"}));
}

TEST_F(TextIndexWordsTest, RaisingTokenFilterLeavesEveryWordIncluded) {
    manager.OnTextIndexTokenFilter = [](const std::string&, const std::string&, const std::string&, bool& include) {
        // The flag is set to false before the throw, so the test can tell that the half-made
        // decision is discarded along with the exception.
        include = false;
        throw std::runtime_error("filter broken");
    };
    EXPECT_EQ(Extract("rot blau", false), (Words{"blau=4", "rot=0"}));
    manager.OnTextIndexTokenFilter = [](const std::string&, const std::string&, const std::string&, bool&) {
        // An engine error must be swallowed like the plain exception above; otherwise a broken
        // filter would stop the indexing.
        RaiseError(KXDB_LOCKED);
    };
    EXPECT_EQ(Extract("gruen", false), Words{"gruen=0"});
}

TEST(TextIndexFilter, ReplacesTextOrLeavesItOnFailure) {
    TKXDBEngineManager manager;
    // With no filter installed the text comes back as given.
    EXPECT_EQ(manager.DoTextIndexFilter("T", "F", "Original"), "Original");

    manager.OnTextIndexFilter = [](const std::string& table, const std::string& field, std::string& text) {
        text = table + "/" + field + "/" + text + " ergaenzt";
    };
    EXPECT_EQ(manager.DoTextIndexFilter("T", "F", "Original"), "T/F/Original ergaenzt");

    // A filter that changes the text and then raises: the given text counts.
    manager.OnTextIndexFilter = [](const std::string&, const std::string&, std::string& text) {
        text = "halb geaendert";
        throw std::runtime_error("filter broken");
    };
    EXPECT_EQ(manager.DoTextIndexFilter("T", "F", "Original"), "Original");
}

TEST(TextIndexDefaults, StopWordsAreAppendedInOrder) {
    TKXDBEngineManager manager;
    // The list already holds an entry, so the test shows that the defaults go behind the caller's
    // own words instead of replacing them.
    std::vector<std::string> stopWords{"EIGENES"};
    TKXDBCharSet space, include;
    manager.GetDefaultTextIndexParams(stopWords, space, include);
    const Words expected{"EIGENES", "A",  "AN", "AND",  "BE",  "FOR",  "HOW",  "IN",   "IS",    "IT",  "OF", "ON",
                         "OR",      "THAT", "THE", "THIS", "TO", "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};
    EXPECT_EQ(stopWords, expected);
    EXPECT_EQ(space, manager.GetDefaultSpaceChars());
    EXPECT_EQ(include, manager.GetDefaultIncludeChars());
}

TEST(TextIndexDefaults, CharacterSetsHoldTheDocumentedCodes) {
    const TKXDBCharSet space = DefaultSpaceChars(), include = DefaultIncludeChars();
    // The two flags give three treatments: a space code ends a word, an include code belongs to
    // it, and a code in neither set is dropped without splitting. That last group is why "O'Neil"
    // becomes "ONeil".
    struct Case {
        int code;
        bool isSpace;
        bool isInclude;
    };
    // The codes sit at the edges of the ranges, where an error by one would show: 0 and 1, 'A' and
    // 'Z' with their neighbours '@' and '[', and 127, 128, 254 and 255.
    const Case cases[] = {
        {0, false, false},    {1, true, false},     {9, true, false},     {32, true, false},
        {'!', false, false},  {'"', false, false},  {'\'', false, false}, {'(', false, false},
        {')', false, false},  {'*', true, false},   {'+', true, false},   {'-', true, false},
        {'/', true, false},   {'0', false, true},   {'9', false, true},   {':', true, false},
        {'>', true, false},   {'?', false, false},  {'@', false, false},  {'A', false, true},
        {'Z', false, true},   {'[', false, false},  {'\\', true, false},  {']', false, false},
        {'^', false, false},  {'_', false, true},   {'`', true, false},   {'a', false, true},
        {'z', false, true},   {'{', false, false},  {'|', false, false},  {'~', false, false},
        {127, false, false},  {128, false, true},   {0xE4, false, true},  {254, false, true},
        {255, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(space.Contains(std::uint8_t(c.code)), c.isSpace);
        EXPECT_EQ(include.Contains(std::uint8_t(c.code)), c.isInclude);
    }
    // Stored layout: bit (c mod 8) of byte (c div 8).
    EXPECT_EQ(space.Bits[0], 0xFE);     // codes 1..7
    // 32 div 8 is 4 and 32 mod 8 is 0, hence bit 0. The seven clear bits say that codes 33 to 39
    // do not split words.
    EXPECT_EQ(space.Bits[4], 0x01);     // code 32
    EXPECT_EQ(include.Bits[31], 0x7F);  // 248..254, not 255
}

// ---------------------------------------------------------------------------
// Trigger brackets
// ---------------------------------------------------------------------------

class FakeSession : public TKXDBTriggerSession {
public:
    bool LocalMode() const override { return local; }
    // Records every call, even one that sets the mode it already has, so tests can check the
    // number and order of switches and not just the final state.
    void SetLocalMode(bool on) override {
        local = on;
        changes.push_back(on);
    }
    bool local = false;
    std::vector<bool> changes;
};

// One entry per trigger kind: installs a hook that runs body, and fires it.
struct TriggerKind {
    const char* name;
    // The body is copied into the hook and so outlives this call. Whatever it captures by
    // reference must still live when fire runs.
    std::function<void(TKXDBEngineManager&, std::function<void()>)> install;
    std::function<void(TKXDBEngineManager&, FakeSession*)> fire;
};

// One table for all five kinds, so each bracket test below covers them all. A new trigger kind
// needs an entry here to be tested.
std::vector<TriggerKind> TriggerKinds() {
    return {
        {"record",
         [](TKXDBEngineManager& m, std::function<void()> body) {
             m.OnRecordTrigger = [body](const TKXDBRecordTriggerCall&) { body(); };
         },
         [](TKXDBEngineManager& m, FakeSession* s) {
             // Only the fields the test needs are set; the others keep their defaults.
             TKXDBRecordTriggerCall call;
             call.Kind = rtBeforeUpdate;
             call.Session = s;
             m.DoRecordTrigger(call);
         }},
        {"record error",
         [](TKXDBEngineManager& m, std::function<void()> body) {
             // The body takes no arguments, so the action stays as the manager set it. The bracket
             // tests look only at the session.
             m.OnRecordError = [body](const TKXDBRecordErrorCall&, TKXDBRecordErrorAction&) { body(); };
         },
         [](TKXDBEngineManager& m, FakeSession* s) {
             TKXDBRecordErrorCall call;
             call.Session = s;
             m.DoRecordError(call);
         }},
        {"record lock",
         [](TKXDBEngineManager& m, std::function<void()> body) {
             m.OnRecordLockTrigger = [body](const TKXDBRecordLockCall&) { body(); };
         },
         [](TKXDBEngineManager& m, FakeSession* s) {
             TKXDBRecordLockCall call;
             call.Session = s;
             m.DoRecordLockTrigger(call);
         }},
        {"transaction",
         [](TKXDBEngineManager& m, std::function<void()> body) {
             m.OnTransactionTrigger = [body](const TKXDBTransactionCall&) { body(); };
         },
         [](TKXDBEngineManager& m, FakeSession* s) {
             TKXDBTransactionCall call;
             call.Kind = tkCommit;
             call.Session = s;
             m.DoTransactionTrigger(call);
         }},
        {"sql",
         [](TKXDBEngineManager& m, std::function<void()> body) {
             m.OnSQLTrigger = [body](const TKXDBSQLTriggerCall&) { body(); };
         },
         [](TKXDBEngineManager& m, FakeSession* s) {
             TKXDBSQLTriggerCall call;
             call.Session = s;
             call.SQL = "SELECT 1";
             m.DoSQLTrigger(call);
         }},
    };
}

TEST(TriggerBracket, LocalModeIsOnDuringHookAndRestoredAfter) {
    for (const auto& kind : TriggerKinds()) {
        SCOPED_TRACE(kind.name);
        // Both starting modes are needed: a bracket that simply switched local mode off at the end
        // would pass with false and fail with true.
        for (bool before : {false, true}) {
            SCOPED_TRACE(before);
            TKXDBEngineManager manager;
            FakeSession session;
            session.local = before;
            // Starts as false, so a hook that was not called at all fails the test too.
            bool during = false;
            kind.install(manager, [&] { during = session.local; });
            kind.fire(manager, &session);
            EXPECT_TRUE(during);
            EXPECT_EQ(session.local, before);
        }
    }
}

TEST(TriggerBracket, HookExceptionPassesOnAfterLocalModeIsRestored) {
    for (const auto& kind : TriggerKinds()) {
        SCOPED_TRACE(kind.name);
        TKXDBEngineManager manager;
        FakeSession session;
        kind.install(manager, [] { RaiseError(KXDB_TRIGGERERROR); });
        // Stays 0 if nothing is thrown, so a swallowed exception fails the comparison below.
        std::uint16_t code = 0;
        try {
            kind.fire(manager, &session);
        } catch (const EKXDBEngineError& e) {
            code = e.ErrorCode();
        }
        EXPECT_EQ(code, KXDB_TRIGGERERROR);
        EXPECT_FALSE(session.local);
        // Exactly one switch on and one back off, even though the hook was left by an exception.
        EXPECT_EQ(session.changes, (std::vector<bool>{true, false}));
    }
}

TEST(TriggerBracket, WithoutHookNothingHappens) {
    for (const auto& kind : TriggerKinds()) {
        SCOPED_TRACE(kind.name);
        TKXDBEngineManager manager;
        FakeSession session;
        kind.fire(manager, &session);
        // Without a hook the session is not touched at all; a bracket that switched on and off
        // again would leave two entries here.
        EXPECT_TRUE(session.changes.empty());
    }
}

TEST(RecordErrorHook, ActionComesFromHookAndDefaultsToFail) {
    TKXDBEngineManager manager;
    TKXDBRecordErrorCall call;
    call.Kind = reDelete;
    call.RecordNumber = 17;
    call.Error = std::make_exception_ptr(std::runtime_error("disk full"));
    // No hook is installed yet, so the failing operation is not retried or skipped.
    EXPECT_EQ(manager.DoRecordError(call), raFail);

    manager.OnRecordError = [](const TKXDBRecordErrorCall& c, TKXDBRecordErrorAction& action) {
        EXPECT_EQ(action, raFail);  // starts as fail
        EXPECT_EQ(c.Kind, reDelete);
        EXPECT_EQ(c.RecordNumber, 17);
        // The error travels as an exception pointer. A plain std::runtime_error carries no engine
        // code, so it maps to this general one.
        EXPECT_EQ(GetErrorCode(c.Error), KXDB_OSUNKNOWN);
        action = raRetry;
    };
    // Also proves that the hook ran: without it the action would still be raFail.
    EXPECT_EQ(manager.DoRecordError(call), raRetry);
}

// ---------------------------------------------------------------------------
// Custom functions
// ---------------------------------------------------------------------------

TKXDBFunctionDefinition Definition(const std::string& name, EngineFieldType result,
                                   std::vector<TKXDBFunctionParam> params = {}) {
    // The parameters are taken by value and moved in, so callers can pass a braced list or a
    // shared vector.
    TKXDBFunctionDefinition d;
    d.Name = name;
    d.ResultType = result;
    d.Params = std::move(params);
    return d;
}

class CustomFunctionTest : public ::testing::Test {
protected:
    TKXDBEngineManager manager;
    std::vector<TKXDBFunctionDefinition> table;

    void SetUp() override {
        // Copies the fixture's table on each load. A test changes what the manager knows by
        // editing the vector and loading again; editing alone has no effect.
        manager.OnLoadFunctionTable = [this](std::vector<TKXDBFunctionDefinition>& out) { out = table; };
    }
};

TEST_F(CustomFunctionTest, StartupLoadsTableAndShutdownFreesIt) {
    table = {Definition("Notenschnitt", kxftFloat, {{kxftInteger, 0}, {kxftString, 0}}),
             Definition("Alter", kxftInteger, {{kxftDate, 0}})};
    EXPECT_EQ(manager.FindFunction("ALTER"), nullptr);  // nothing before start-up
    manager.Startup("kxdb.lck");
    ASSERT_EQ(manager.FunctionCount(), 2u);
    const auto* f = manager.FindFunction("NOTENSCHNITT");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Name, "Notenschnitt");
    EXPECT_EQ(f->ResultType, kxftFloat);
    EXPECT_EQ(f->ParamCount(), 2u);
    // Comparing addresses shows that the lookup ignores case, that load order is kept, and that it
    // returns the manager's own entry and not a copy. Such a pointer must not be used after
    // Shutdown, which empties the table.
    EXPECT_EQ(manager.FindFunction("alter"), &manager.Function(1));
    // The beginning of a name is not a match.
    EXPECT_EQ(manager.FindFunction("Alte"), nullptr);

    // Functions added while active count from the next start.
    table.push_back(Definition("Neu", kxftBoolean));
    EXPECT_EQ(manager.FindFunction("NEU"), nullptr);
    manager.Shutdown();
    EXPECT_EQ(manager.FunctionCount(), 0u);
    EXPECT_EQ(manager.FindFunction("NOTENSCHNITT"), nullptr);
    manager.Startup("kxdb.lck");
    EXPECT_NE(manager.FindFunction("NEU"), nullptr);
    manager.Shutdown();
}

TEST_F(CustomFunctionTest, FirstOfEqualNamesWins) {
    table = {Definition("Doppelt", kxftInteger), Definition("DOPPELT", kxftString)};
    manager.LoadFunctions();
    // Names that differ only in case are no load error; the later definition just cannot be
    // reached by name.
    EXPECT_EQ(manager.FindFunction("doppelt")->ResultType, kxftInteger);
}

TEST_F(CustomFunctionTest, BadDefinitionsAreRefusedAndLeaveNoTable) {
    const std::vector<TKXDBFunctionParam> tooMany(65, TKXDBFunctionParam{kxftInteger, 0});
    // Each case fills either message or code. A code of 0 marks the definitions refused with a
    // plain std::runtime_error.
    struct Case {
        const char* name;
        TKXDBFunctionDefinition bad;
        std::string message;  // for plain errors
        std::uint16_t code;   // for engine errors
    };
    const Case cases[] = {
        {"no result type", Definition("Leer", kxftNone), "No function result type for function 'Leer'", 0},
        {"parameter without type", Definition("Halb", kxftInteger, {{kxftInteger, 0}, {kxftNone, 0}}),
         "Function parameter data type missing for function 'Halb'", 0},
        {"65 parameters", Definition("Viele", kxftInteger, tooMany), "", KXDB_INTERNALLIMIT},
        {"name of 129 characters", Definition(std::string(129, 'n'), kxftInteger), "", KXDB_INTERNALLIMIT},
        {"empty name", Definition("", kxftInteger), "", KXDB_INTERNALLIMIT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A good table is loaded first, so the checks at the end show that a failed load also
        // removes the functions that were there before.
        table = {Definition("Gut", kxftInteger)};
        manager.LoadFunctions();
        ASSERT_EQ(manager.FunctionCount(), 1u);
        table.push_back(c.bad);
        try {
            manager.LoadFunctions();
            ADD_FAILURE() << "accepted";
        } catch (const EKXDBEngineError& e) {
            // The engine error handler stands first, so an engine error is judged by its code and
            // does not reach the message check.
            EXPECT_EQ(e.ErrorCode(), c.code);
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(c.code, 0);
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_EQ(manager.FunctionCount(), 0u);
        // "Gut" was valid and stood in front of the bad entry, yet it is gone as well: a load
        // takes the whole table or nothing.
        EXPECT_EQ(manager.FindFunction("GUT"), nullptr);
    }
}

TEST_F(CustomFunctionTest, LimitsAreAcceptedAndTableIsCutAt1023) {
    const std::vector<TKXDBFunctionParam> sixtyFour(64, TKXDBFunctionParam{kxftString, 0});
    table = {Definition(std::string(128, 'n'), kxftInteger, sixtyFour)};
    manager.LoadFunctions();
    ASSERT_EQ(manager.FunctionCount(), 1u);
    EXPECT_EQ(manager.Function(0).ParamCount(), 64u);

    table.clear();
    // The names run from F0 to F1029. The first 1023 are kept, F0 to F1022, and the last seven are
    // dropped without an error, unlike the limits on names and parameters.
    for (int i = 0; i < 1030; ++i) table.push_back(Definition("F" + std::to_string(i), kxftInteger));
    manager.LoadFunctions();
    EXPECT_EQ(manager.FunctionCount(), 1023u);
    EXPECT_NE(manager.FindFunction("F1022"), nullptr);
    EXPECT_EQ(manager.FindFunction("F1023"), nullptr);
}

TEST_F(CustomFunctionTest, DoCustomFunctionPassesCallAndResult) {
    // One argument as the hook receives it: an indicator byte, then the value 42 as four
    // little-endian bytes.
    const std::uint8_t record[] = {1, 42, 0, 0, 0};
    // The contents do not matter here; the hook compares only the address, to show that the
    // descriptor is handed through.
    const std::uint8_t desc[768] = {};
    const std::uint8_t* descs[] = {desc};

    EXPECT_FALSE(manager.DoCustomFunction("DOPPEL", 1, 0, kxftInteger, record, 1023, descs).has_value());

    manager.OnCustomFunction = [&](const TKXDBFunctionCall& call, std::optional<std::vector<std::uint8_t>>& result) {
        EXPECT_EQ(call.Name, "DOPPEL");
        EXPECT_EQ(call.ArgCount, 1);
        EXPECT_EQ(call.ResultType, kxftInteger);
        EXPECT_EQ(call.DescCapacity, 1023u);
        EXPECT_EQ(call.ArgDescs[0], desc);
        // A failed assertion leaves the lambda before the result is set, so the check for a value
        // after the call fails as well.
        ASSERT_EQ(call.ArgRecord[0], 1);  // indicator: not NULL
        // Doubles the low byte, 42 to 84, and returns it in the same little-endian form. The cast
        // is needed because the product is an int, which braces would not narrow.
        result = std::vector<std::uint8_t>{std::uint8_t(call.ArgRecord[1] * 2), 0, 0, 0};
    };
    const auto value = manager.DoCustomFunction("DOPPEL", 1, 0, kxftInteger, record, 1023, descs);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, (std::vector<std::uint8_t>{84, 0, 0, 0}));

    // A hook that gives no value is a NULL result; its exceptions pass on.
    manager.OnCustomFunction = [](const TKXDBFunctionCall&, std::optional<std::vector<std::uint8_t>>&) {};
    EXPECT_FALSE(manager.DoCustomFunction("DOPPEL", 1, 0, kxftInteger, record, 1023, descs).has_value());
    manager.OnCustomFunction = [](const TKXDBFunctionCall&, std::optional<std::vector<std::uint8_t>>&) {
        throw std::runtime_error("Division durch null");
    };
    EXPECT_THROW(manager.DoCustomFunction("DOPPEL", 1, 0, kxftInteger, record, 1023, descs),
                 std::runtime_error);
}

}  // namespace
