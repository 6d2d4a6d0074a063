#include "data/jet/format/JetPassStore.h"

namespace tv {

QByteArray JetPassStore::ReadPage(uint32_t number) {
    // The page read last is asked for again and again (a data page's long values lie together).
    if (ring_[lastHit_].number == number && !ring_[lastHit_].page.isEmpty()) return ring_[lastHit_].page;
    for (size_t i = 0; i < kRing; ++i) {
        if (ring_[i].number != number || ring_[i].page.isEmpty()) continue;
        lastHit_ = i;
        return ring_[i].page;
    }
    if (number != 0 && (number == afterPage_ || number == afterRun_)) {
        ReadInto(number, kRun);
        return ring_[(next_ + kRing - kRun) % kRing].page;
    }
    // The entry is empty while its page is read: a failed read leaves no stale page behind.
    Entry& e = ring_[next_];
    QByteArray spare = std::move(e.page);
    e.page = disk_.ReadPassPage(number, spare);
    e.number = number;
    next_ = (next_ + 1) % kRing;
    afterPage_ = number + 1;
    return e.page;
}

size_t JetPassStore::ReadInto(uint32_t first, size_t count) {
    // The run's entries are emptied first and their buffers reused; the entries after the
    // pages read stay empty, so a failed or short read leaves no stale page behind.
    run_.resize(count);
    for (size_t i = 0; i < count; ++i) {
        Entry& e = ring_[(next_ + i) % kRing];
        run_[i] = std::move(e.page);
        e.page = QByteArray();
    }
    const size_t read = disk_.ReadPassRun(first, run_);
    for (size_t i = 0; i < read; ++i) {
        Entry& e = ring_[(next_ + i) % kRing];
        e.number = first + uint32_t(i);
        e.page = std::move(run_[i]);
    }
    next_ = (next_ + count) % kRing;
    afterRun_ = first + uint32_t(read);
    return read;
}

void JetPassStore::WritePage(uint32_t, const QByteArray&) {
    throw EJetError(QStringLiteral("the file is open for reading only"));
}

uint32_t JetPassStore::AllocatePage() { throw EJetError(QStringLiteral("the file is open for reading only")); }

void JetPassStore::FreePage(uint32_t) { throw EJetError(QStringLiteral("the file is open for reading only")); }

}  // namespace tv
