#include "data/jet/JetPassStore.h"

namespace tv {

QByteArray JetPassStore::ReadPage(uint32_t number) {
    for (const Entry& e : ring_)
        if (e.number == number && !e.page.isEmpty()) return e.page;
    // The entry is empty while its page is read: a failed read leaves no stale page behind.
    Entry& e = ring_[next_];
    QByteArray spare = std::move(e.page);
    e.page = disk_.ReadPassPage(number, spare);
    e.number = number;
    next_ = (next_ + 1) % kRing;
    return e.page;
}

void JetPassStore::WritePage(uint32_t, const QByteArray&) {
    throw EJetError(QStringLiteral("the file is open for reading only"));
}

uint32_t JetPassStore::AllocatePage() { throw EJetError(QStringLiteral("the file is open for reading only")); }

void JetPassStore::FreePage(uint32_t) { throw EJetError(QStringLiteral("the file is open for reading only")); }

}  // namespace tv
