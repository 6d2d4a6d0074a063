// The I/O log of the test shim (tests/support/ioshim) read back, and the disk images a power
// loss could leave at each point of it.
//
// The model of the disk: a file's writes and truncations reach the disk in any order and any
// subset until the file is flushed (fsync or fdatasync); a write may reach it in part, whole
// 512-byte sectors of it each on its own ("torn"). A file's creation, removal or renaming
// reaches the disk when the folder is flushed, and in the order made, so any leading run of
// the ones not yet flushed may have. A file whose name did not reach the disk is gone, its
// content with it; one whose removal did not is there with what had reached the disk.
//
// Run: the test copies the folder's files (Initial), runs the program under the shim, reads
// the log (ReadIoLog), then asks for images at each crash point k (the first k operations
// done, the rest never): Image(k, choice) writes one into a folder.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QString>
#include <map>
#include <vector>

namespace tv::test {

struct IoOp {
    enum Kind { Create = 1, Write, Truncate, Sync, SyncFolder, Unlink, Rename, Mark } kind;
    QString name, to;  // to: the new name of a Rename
    qint64 offset = 0;  // of a Write; the size of a Truncate
    QByteArray data;
};

// The records of the log at `path`; raises nothing (a torn last record is dropped).
std::vector<IoOp> ReadIoLog(const QString& path);

// The path of the shim library, and the environment that runs a program under it.
QString IoShimPath();
// `fail`: "N:ERRNO" (see the shim), or empty.
QProcessEnvironment IoShimEnvironment(const QString& folder, const QString& log, const QString& fail = {});

class IoReplay {
public:
    // What reaches the disk of what was not flushed.
    enum class Choice { None, All, Random };

    // The folder's files before the run (name -> content) and the run's log.
    IoReplay(std::map<QString, QByteArray> initial, std::vector<IoOp> ops);

    size_t Size() const { return ops_.size(); }
    const std::vector<IoOp>& Ops() const { return ops_; }
    // The files on the disk after a power loss with the first `k` operations done.
    std::map<QString, QByteArray> Image(size_t k, Choice choice, QRandomGenerator& random) const;
    // How many marks the first `k` operations hold.
    int MarksBefore(size_t k) const;
    // Whether any operation after the first `k` (up to the next mark) was not flushed at k
    // (so that the images at k differ by choice).
    bool Unflushed(size_t k) const;

private:
    std::map<QString, QByteArray> initial_;
    std::vector<IoOp> ops_;
};

// Writes `files` into the empty folder `folder` (made when missing); false on a failure.
bool WriteImage(const QString& folder, const std::map<QString, QByteArray>& files);
// The files of `folder` (no subfolders), name -> content.
std::map<QString, QByteArray> ReadFolder(const QString& folder);

}  // namespace tv::test
