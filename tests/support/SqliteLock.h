// Another program's connection to an SQLite register that holds its exclusive lock, for tests
// of what the engine does while it waits or gives up.
#pragma once

#include <QString>
#include <chrono>
#include <mutex>
#include <thread>

struct sqlite3;

namespace tv::test {

// Takes the file's exclusive lock when made (a failure fails the test) and lets it go at
// Release, at ReleaseAfter's time, or when destroyed, whichever comes first.
class LockHolder {
public:
    explicit LockHolder(const QString& path);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Lets go of the lock now; once only, later calls do nothing.
    void Release();
    // Lets go of the lock `after` from now, from another thread.
    void ReleaseAfter(std::chrono::milliseconds after);

private:
    sqlite3* db_ = nullptr;
    std::thread releaser_;
    std::once_flag released_;
};

}  // namespace tv::test
