// Second process for the engine module's end: runs a few statements through
// the query component on the database folder given as the first argument
// (a sorted SELECT builds its result in the session's private folder),
// writes "OK <rows>" and ends normally, leaving the module to end at exit.
#include <iostream>
#include <string>

#include "engine/components/query_component.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    try {
        kxdb::TKXDBQuery q;
        q.SetDatabaseName(argv[1]);
        q.SetSQL("CREATE TABLE Namen (Nr INTEGER, Name VARCHAR(20))");
        q.ExecSQL();
        for (const char* row : {"2, 'Bert'", "1, 'Anna'", "3, 'Carl'"}) {
            q.SetSQL(std::string("INSERT INTO Namen (Nr, Name) VALUES (") + row + ")");
            q.ExecSQL();
        }
        q.SetSQL("SELECT Name FROM Namen ORDER BY Name DESC");
        q.Open();
        int rows = 0;
        for (q.First(); !q.Eof(); q.Next()) ++rows;
        std::cout << "OK " << rows << std::endl;
    } catch (const std::exception& e) {
        std::cout << "ERR " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
