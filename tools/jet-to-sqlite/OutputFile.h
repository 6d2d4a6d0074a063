// The register being written: a temporary file beside OUT, renamed into place only when it is
// complete, so that OUT is either untouched or the whole new register.
//
// The temporary file is named ".<OUT's name>.XXXXXX" in OUT's directory (the same file system,
// so the rename is atomic). It is removed when the object goes without Publish, and also when
// the process is stopped by SIGINT, SIGTERM or SIGHUP while it exists.
#pragma once

#include <QString>

namespace jet2sqlite {

class OutputFile {
public:
    // Creates the temporary file. Raises tv::Exception when `out` exists and `replace` is false,
    // when `out` is a directory, or when the temporary file cannot be made.
    OutputFile(const QString& out, bool replace);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The temporary file's path, for SQLite to write.
    const QString& TempPath() const { return temp_; }
    // Syncs the finished file to disk, gives it the permissions a new file gets (umask) and
    // moves it to OUT: without `replace`, never over a file that appeared meanwhile. Raises
    // tv::Exception; the temporary file is then removed.
    void Publish();

private:
    QString out_;
    QString temp_;
    bool replace_;
    bool published_ = false;
};

}  // namespace jet2sqlite
