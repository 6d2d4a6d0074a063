// One command of an SQLite connection: its transaction and its time limit (see the checks in
// SqliteConnection.h). Private to the SQLite engine.
#pragma once

#include "data/sqlite/SqliteConnection.h"

#include <type_traits>

namespace tv {

class SqliteConnection::Command {
public:
    // Starts the time limit; waits for locks end with it from now on.
    Command(SqliteConnection& connection, std::chrono::milliseconds limit);
    // Rolls back unless committed; ends the time limit.
    ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // Begins the transaction (a write transaction when `write`, taken at once so that another
    // writer's lock is waited for), then makes the checks. Raises EEngineError ("database is
    // locked" after the time limit), ERegisterChanged.
    void Begin(bool write);
    // Runs `f` and commits. A failure rolls back; one caused by the time limit raises the
    // time-out's message instead of SQLite's.
    template <class F>
    auto Run(F f) {
        try {
            if constexpr (std::is_void_v<decltype(f())>) {
                f();
                Commit();
            } else {
                auto result = f();
                Commit();
                return result;
            }
        } catch (const EEngineError& e) {
            RaiseTimedOut(e);
            throw;
        }
    }

private:
    void Commit();
    void Rollback();
    // Raises the time-out's message when the time limit ended the command; else returns.
    void RaiseTimedOut(const EEngineError& e) const;

    SqliteConnection& c_;
    bool open_ = false;
};

}  // namespace tv
