/*
 * Rebuilds what a disk could hold after a power loss, from a recorded list of operations.
 * ReadIoLog parses the log, and Run replays its first k records into a State that keeps flushed
 * content and names apart from the records still pending. Image starts from the flushed part and
 * adds none, all or a random share of the pending one. Run starts afresh at each call, so crash
 * points can be asked for in any order.
 */
#include "support/IoReplay.h"

#include <QDir>
#include <QFile>
#include <cstring>

namespace tv::test {

namespace {

constexpr qint64 kSector = 512;

// Content is held apart from names, so a renamed file keeps its data and pending writes, and an
// unlinked one can still be found through durableNames. `pending` holds indexes into the operation
// list.
struct Inode {
    QByteArray durable;
    std::vector<size_t> pending;  // writes and truncations since the last flush, in order
};

// The state of the disk's model after the first k operations.
struct State {
    std::vector<Inode> inodes;
    std::map<QString, int> names, durableNames;
    std::vector<size_t> pendingFolder;  // creations, removals, renamings since the folder's flush
    std::map<size_t, int> inodeOf;      // of each such operation
};

// Serves the live names and the durable ones alike. A rename onto an existing name replaces that
// name's entry.
void ApplyFolderOp(std::map<QString, int>& names, const IoOp& op, int inode) {
    if (op.kind == IoOp::Create) names[op.name] = inode;
    else if (op.kind == IoOp::Unlink) names.erase(op.name);
    else if (op.kind == IoOp::Rename) {
        names.erase(op.name);
        names[op.to] = inode;
    }
}

// Applies a write, or those of its sectors that `keep` says.
void ApplyWrite(QByteArray& file, const IoOp& op, const std::vector<bool>* keep) {
    const qint64 end = op.offset + op.data.size();
    qint64 at = op.offset;
    for (size_t chunk = 0; at < end; ++chunk) {
        // Cuts fall on sector boundaries of the file, not of the write: 600 bytes at offset 500
        // make the chunks 500-511, 512-1023 and 1024-1099.
        const qint64 next = std::min(end, (at / kSector + 1) * kSector);
        if (!keep || (*keep)[chunk]) {
            // Only a kept chunk lengthens the file: past the old end, a lost chunk before it reads
            // as zeros, and a lost last one leaves the file short.
            if (file.size() < next) file.resize(next, '\0');
            std::memcpy(file.data() + at, op.data.constData() + (at - op.offset), size_t(next - at));
        }
        at = next;
    }
}

// Must count as ApplyWrite cuts, since `keep` is indexed by chunk: for 600 bytes at 500, 1099 /
// 512 - 500 / 512 + 1 = 3.
size_t Chunks(const IoOp& op) {
    if (op.data.isEmpty()) return 0;
    return size_t((op.offset + op.data.size() - 1) / kSector - op.offset / kSector + 1);
}

void Apply(QByteArray& file, const IoOp& op, const std::vector<bool>* keep) {
    if (op.kind == IoOp::Write) ApplyWrite(file, op, keep);
    else if (op.kind == IoOp::Truncate) file.resize(op.offset, '\0');
}

State Run(const std::map<QString, QByteArray>& initial, const std::vector<IoOp>& ops, size_t k) {
    State s;
    for (const auto& [name, content] : initial) {
        s.inodes.push_back({content, {}});
        s.names[name] = int(s.inodes.size() - 1);
    }
    s.durableNames = s.names;
    for (size_t i = 0; i < k && i < ops.size(); ++i) {
        const IoOp& op = ops[i];
        auto it = s.names.find(op.name);
        switch (op.kind) {
        case IoOp::Create:
            // A new inode even when the name exists: the old content must stay reachable through
            // durableNames until the folder is flushed.
            s.inodes.push_back({});
            s.inodeOf[i] = int(s.inodes.size() - 1);
            s.pendingFolder.push_back(i);
            ApplyFolderOp(s.names, op, s.inodeOf[i]);
            break;
        case IoOp::Unlink:
        case IoOp::Rename:
            // An unknown name is skipped before it reaches pendingFolder, so each index there has
            // its entry in inodeOf.
            if (it == s.names.end()) break;
            s.inodeOf[i] = it->second;
            s.pendingFolder.push_back(i);
            ApplyFolderOp(s.names, op, it->second);
            break;
        case IoOp::Write:
        case IoOp::Truncate:
            if (it != s.names.end()) s.inodes[size_t(it->second)].pending.push_back(i);
            break;
        case IoOp::Sync:
            if (it != s.names.end()) {
                Inode& inode = s.inodes[size_t(it->second)];
                // A flush applies the file's pending records in full and in log order; its name
                // stays pending until SyncFolder.
                for (size_t p : inode.pending) Apply(inode.durable, ops[p], nullptr);
                inode.pending.clear();
            }
            break;
        case IoOp::SyncFolder:
            for (size_t p : s.pendingFolder) ApplyFolderOp(s.durableNames, ops[p], s.inodeOf[p]);
            s.pendingFolder.clear();
            break;
        case IoOp::Mark:
            break;
        }
    }
    return s;
}

QString Text(const QByteArray& b) { return QString::fromUtf8(b); }

}  // namespace

std::vector<IoOp> ReadIoLog(const QString& path) {
    QFile f(path);
    std::vector<IoOp> ops;
    if (!f.open(QIODevice::ReadOnly)) return ops;
    const QByteArray b = f.readAll();
    qsizetype at = 0;
    auto take = [&](qsizetype n, QByteArray& out) {
        if (n < 0 || at + n > b.size()) return false;
        out = b.mid(at, n);
        at += n;
        return true;
    };
    auto number = [&](int size, qint64& out) {
        QByteArray raw;
        if (!take(size, raw)) return false;
        // The 2-byte fields fill only the low bytes (little-endian), so the rest must be zero
        // first.
        out = 0;
        std::memcpy(&out, raw.constData(), size_t(size));
        return true;
    };
    for (;;) {
        QByteArray kind, name, to, data;
        qint64 n = 0, m = 0, offset = 0, size = 0;
        // The order is the record's layout. Each length must be read before the bytes it counts,
        // and a record cut short at any field ends the loop without being added.
        if (!take(1, kind) || !number(2, n) || !take(n, name) || !number(2, m) || !take(m, to) || !number(8, offset) ||
            !number(8, size) || !take(size, data))
            break;
        ops.push_back({IoOp::Kind(uint8_t(kind[0])), Text(name), Text(to), offset, data});
    }
    return ops;
}

QString IoShimPath() { return QStringLiteral(TALVORENT_IOSHIM); }

QProcessEnvironment IoShimEnvironment(const QString& folder, const QString& log, const QString& fail) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), IoShimPath());
    // In a sanitizer build the shim comes before the sanitizer's runtime in the list of libraries,
    // which it would refuse; the shim only passes calls on, so the order does no harm.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               (asan.isEmpty() ? QString() : asan + u':') + QStringLiteral("verify_asan_link_order=0"));
    env.insert(QStringLiteral("TALVORENT_IOSHIM_DIR"), folder);
    if (!log.isEmpty()) env.insert(QStringLiteral("TALVORENT_IOSHIM_LOG"), log);
    if (!fail.isEmpty()) env.insert(QStringLiteral("TALVORENT_IOSHIM_FAIL"), fail);
    return env;
}

IoReplay::IoReplay(std::map<QString, QByteArray> initial, std::vector<IoOp> ops)
    : initial_(std::move(initial)), ops_(std::move(ops)) {}

std::map<QString, QByteArray> IoReplay::Image(size_t k, Choice choice, QRandomGenerator& random) const {
    State s = Run(initial_, ops_, k);
    const size_t n = s.pendingFolder.size();
    // bounded() excludes its limit, so n + 1 lets the random run be anything from 0 to n
    // operations.
    const size_t folderOps = choice == Choice::None ? 0 : choice == Choice::All ? n : size_t(random.bounded(int(n) + 1));
    std::map<QString, int> names = s.durableNames;
    for (size_t i = 0; i < folderOps; ++i) ApplyFolderOp(names, ops_[s.pendingFolder[i]], s.inodeOf[s.pendingFolder[i]]);
    std::map<QString, QByteArray> files;
    for (const auto& [name, id] : names) {
        const Inode& inode = s.inodes[size_t(id)];
        QByteArray content = inode.durable;
        for (size_t p : inode.pending) {
            if (choice == Choice::None) break;
            if (choice == Choice::All) {
                Apply(content, ops_[p], nullptr);
                continue;
            }
            // Each pending record is lost with chance 1/2, whole with 1/4 and torn with 1/4. A
            // truncation ignores `keep`, so drawn as torn it still applies whole.
            if (random.bounded(2) == 0) continue;
            if (random.bounded(2) == 0) {
                Apply(content, ops_[p], nullptr);
                continue;
            }
            std::vector<bool> keep(Chunks(ops_[p]));
            for (size_t c = 0; c < keep.size(); ++c) keep[c] = random.bounded(2) == 1;
            Apply(content, ops_[p], &keep);
        }
        files[name] = content;
    }
    return files;
}

int IoReplay::MarksBefore(size_t k) const {
    int marks = 0;
    for (size_t i = 0; i < k && i < ops_.size(); ++i) marks += ops_[i].kind == IoOp::Mark;
    return marks;
}

bool IoReplay::Unflushed(size_t k) const {
    State s = Run(initial_, ops_, k);
    if (!s.pendingFolder.empty()) return true;
    // An inode that has lost its name needs no look: while the removal is pending the test above
    // has returned, and after the folder's flush no image can show it.
    for (const auto& [name, id] : s.names)
        if (!s.inodes[size_t(id)].pending.empty()) return true;
    return false;
}

bool WriteImage(const QString& folder, const std::map<QString, QByteArray>& files) {
    if (!QDir().mkpath(folder)) return false;
    for (const auto& [name, content] : files) {
        QFile f(folder + u'/' + name);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size()) return false;
    }
    return true;
}

std::map<QString, QByteArray> ReadFolder(const QString& folder) {
    std::map<QString, QByteArray> files;
    // Hidden makes names with a leading dot count too. A file that cannot be opened is left out.
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        QFile f(folder + u'/' + name);
        if (f.open(QIODevice::ReadOnly)) files[name] = f.readAll();
    }
    return files;
}

}  // namespace tv::test
