#include "RegisterFile.h"

namespace mkreg {

namespace {

// No index on the NOCASE text columns: the program replaces NOCASE per connection with a
// Unicode-aware rule, and an index ordered by another rule would disagree with it.
const char* const createItems =
    "CREATE TABLE items(id INTEGER PRIMARY KEY AUTOINCREMENT, producer VARCHAR(50) COLLATE NOCASE, "
    "reg VARCHAR(20) COLLATE NOCASE, serial VARCHAR(30) COLLATE NOCASE, "
    "reg_history VARCHAR(255) COLLATE NOCASE, state VARCHAR(50) COLLATE NOCASE, "
    "comment LONGTEXT COLLATE NOCASE, built DATE, seats INTEGER)";

const char* const insertItem =
    "INSERT INTO items(producer, reg, serial, reg_history, state, comment, built, seats) "
    "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

}  // namespace

RegisterFile::RegisterFile(const std::string& path) : path_(path) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    try {
        check(sqlite3_open_v2(path.c_str(), &db_, flags, nullptr), "cannot create");
        // The file is new and only complete after the commit, so the journal is not needed on
        // disk and nothing has to be synced before that point.
        exec("PRAGMA journal_mode=MEMORY");
        exec("PRAGMA synchronous=OFF");
        exec(createItems);
        exec("BEGIN");
        check(sqlite3_prepare_v2(db_, insertItem, -1, &insert_, nullptr), "cannot prepare the insert for");
    } catch (...) {
        // SQLite hands out a connection even when it cannot open the file; no destructor runs
        // for an object whose constructor failed, so it is closed here.
        sqlite3_finalize(insert_);
        sqlite3_close(db_);
        throw;
    }
}

RegisterFile::~RegisterFile() {
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
}

void RegisterFile::insert(const Airframe& row) {
    bindText(1, row.producer);
    bindText(2, row.reg);
    bindText(3, row.serial);
    bindText(4, row.regHistory);
    bindText(5, row.state);
    bindText(6, row.comment);
    bindText(7, row.built);
    if (row.seats) sqlite3_bind_int(insert_, 8, *row.seats);
    else sqlite3_bind_null(insert_, 8);
    const int rc = sqlite3_step(insert_);
    check(rc == SQLITE_DONE ? SQLITE_OK : rc, "cannot insert into");
    sqlite3_reset(insert_);
}

void RegisterFile::commit() {
    sqlite3_finalize(insert_);
    insert_ = nullptr;
    exec("COMMIT");
    check(sqlite3_close(db_), "cannot close");
    db_ = nullptr;
}

void RegisterFile::exec(const char* sql) { check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), "cannot write"); }

void RegisterFile::check(int rc, const char* what) {
    if (rc == SQLITE_OK) return;
    const char* why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    throw WriteError(std::string(what) + " " + path_ + ": " + why);
}

void RegisterFile::bindText(int column, const std::optional<std::string>& value) {
    if (value) sqlite3_bind_text(insert_, column, value->data(), static_cast<int>(value->size()), SQLITE_STATIC);
    else sqlite3_bind_null(insert_, column);
}

}  // namespace mkreg
