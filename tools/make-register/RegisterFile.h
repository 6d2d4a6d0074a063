#pragma once
// Writes a new SQLite 3 register file with the items table, all rows in one transaction
// through one prepared statement.
#include "Airframe.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace mkreg {

struct WriteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class RegisterFile {
public:
    // Creates the file (the caller makes sure it is new) with an empty items table and starts the
    // transaction. Throws WriteError naming the file when SQLite refuses.
    explicit RegisterFile(const std::string& path);
    // Rolls back and closes if commit() was not reached.
    ~RegisterFile();
    RegisterFile(const RegisterFile&) = delete;
    RegisterFile& operator=(const RegisterFile&) = delete;

    // Inserts one row; the id is given by the table. Throws WriteError.
    void insert(const Airframe& row);
    // Commits the transaction and closes the file. Throws WriteError.
    void commit();

private:
    void exec(const char* sql);
    void check(int rc, const char* what);
    void bindText(int column, const std::optional<std::string>& value);

    std::string path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
};

}  // namespace mkreg
