// Second process for the pupil-table lock tests: a session of its own on the
// school folder given as the first argument (the table password as the
// second), one table component on "schueler.dat". Reads one command per
// line and answers each with one line: "OK" or "ERR <engine code>".
//
//   lock ID      puts the pupil with this ID into edit state (the engine
//                locks his record until release)
//   release      cancels the edit (the lock goes)
//   set C TEXT   sets column C of the pupil in edit state to TEXT (the rest
//                of the line, as Windows-1252 bytes)
//   post         writes the pupil in edit state (the lock goes)
//   lockrow T ID puts the row with this ID of table T (file name) into edit
//                state; "release" lets it go as well
//   quit
#include <iostream>
#include <sstream>
#include <string>

#include "engine/base/errors.h"
#include "engine/components/engine_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    int status = 0;
    {
        kxdb::TKXDBSession session;
        session.SetSessionName("Helfer");
        session.SetActive(true);
        session.AddPassword(argv[2]);
        kxdb::TKXDBTable table;
        table.SetSessionName("Helfer");
        table.SetDatabaseName(argv[1]);
        table.SetTableName("schueler.dat");
        kxdb::TKXDBTable other;
        other.SetSessionName("Helfer");
        other.SetDatabaseName(argv[1]);

        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream in(line);
            std::string command;
            in >> command;
            std::string answer = "OK";
            try {
                if (command == "quit") break;
                if (command == "lock") {
                    int id = 0;
                    in >> id;
                    // The record as stored now, also when this process read
                    // it before another one changed it.
                    if (!table.Active()) table.Open();
                    else table.Refresh();
                    if (!table.Locate("ID", {kxplatform::TVariant(id)}, {})) answer = "ERR 0";
                    else table.Edit();
                } else if (command == "lockrow") {
                    std::string name;
                    int id = 0;
                    in >> name >> id;
                    if (other.Active()) other.Close();
                    other.SetTableName(name);
                    other.Open();
                    if (!other.Locate("ID", {kxplatform::TVariant(id)}, {})) answer = "ERR 0";
                    else other.Edit();
                } else if (command == "set") {
                    std::string column;
                    in >> column;
                    std::string text;
                    std::getline(in, text);
                    if (!text.empty() && text.front() == ' ') text.erase(0, 1);
                    table.FieldByName(column).SetAsString(text);
                } else if (command == "post") {
                    table.Post();
                } else if (command == "release") {
                    if (table.Active()) table.Cancel();
                    if (other.Active()) other.Cancel();
                } else {
                    answer = "ERR 0";
                }
            } catch (const kxdb::EKXDBEngineError& e) {
                answer = "ERR " + std::to_string(e.ErrorCode());
            } catch (const std::exception&) {
                answer = "ERR 0";
            }
            std::cout << answer << std::endl;
        }
        if (table.Active()) table.Close();
        if (other.Active()) other.Close();
        session.SetActive(false);
    }
    kxdb::FinalizeEngineComponents();
    return status;
}
