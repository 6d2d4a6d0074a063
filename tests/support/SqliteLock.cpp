/*
 * Keeps an exclusive transaction open on a connection of its own until a rollback that runs once,
 * from whichever thread asks first.
 */
#include "support/SqliteLock.h"

#include <QTest>
#include <sqlite3.h>

namespace tv::test {

LockHolder::LockHolder(const QString& path) {
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db_), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
}

LockHolder::~LockHolder() {
    // The join comes first: the thread uses this object, and destroying a joinable std::thread
    // ends the program.
    if (releaser_.joinable()) releaser_.join();
    Release();
}

void LockHolder::Release() {
    std::call_once(released_, [this] {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    });
}

void LockHolder::ReleaseAfter(std::chrono::milliseconds after) {
    releaser_ = std::thread([this, after] {
        std::this_thread::sleep_for(after);
        Release();
    });
}

}  // namespace tv::test
