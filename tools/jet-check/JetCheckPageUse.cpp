/*
 * Walks the file's pages once and lists those that nothing accounts for although their kind is one
 * a writer frees. The two lookups by page number come first, so a page is read and classified only
 * when it is neither claimed nor marked free. The text FreeableKind returns is also its verdict:
 * empty means the page is passed over.
 */
#include "JetCheckPageUse.h"

#include "data/jet/format/JetPage.h"
#include "data/jet/index/JetIndexPage.h"

#include <algorithm>

namespace tv {

namespace {

constexpr uint32_t kLvalOwner = 0x4C41564C;  // "LVAL"
constexpr int kMaxListed = 20;

// A page with no slots at all counts as holding no live row, just like one whose slots all carry
// the deleted flag.
bool HoldsLiveRow(JetBytes page) {
    int count = JetRowCount(page);
    for (int i = 0; i < count; ++i)
        if (!(page.U16(jetpage::kSlots + size_t(i) * 2) & jetpage::kDeletedFlag)) return true;
    return false;
}

// What kind of page a writer frees `page` is, or an empty string when it is not one.
QString FreeableKind(JetBytes page, const std::set<uint32_t>& tables) {
    uint8_t type = page.U8(0);
    uint32_t owner = page.U32(jetpage::kOwner);
    bool index = type == jetindexpage::kLeaf || type == jetindexpage::kIntermediate;
    // A table's page counts only when that table is in `tables`: for one not checked whole, the
    // claims may lack pages that it does use.
    if ((!index && type != jetpage::kDataPage) || (owner != kLvalOwner && !tables.count(owner))) return {};
    if (index) return owner == kLvalOwner ? QString() : QStringLiteral("an index page");
    if (HoldsLiveRow(page)) return {};
    return owner == kLvalOwner ? QStringLiteral("a long-value page without live rows")
                                    : QStringLiteral("a data page without live rows");
}

}  // namespace

QStringList JetCheckLostPages(const JetFile& file, const std::unordered_map<uint32_t, QString>& claims,
                              const std::vector<uint32_t>& freePages, const std::set<uint32_t>& tables) {
    QStringList lines;
    int lost = 0;
    for (uint32_t n = 2; n < file.PageCount(); ++n) {
        // The binary search relies on `freePages` being ascending; in another order it could miss
        // a free page and report it as lost.
        if (claims.count(n) || std::binary_search(freePages.begin(), freePages.end(), n)) continue;
        QString kind;
        try {
            kind = FreeableKind(file.Page(n), tables);
        } catch (const EJetError&) {
            continue;  // a damaged page is reported by the check of what uses it
        }
        if (kind.isEmpty()) continue;
        // Counting goes on past the limit so that the closing line is right: 23 lost pages give 20
        // lines and then "3 more pages".
        if (++lost <= kMaxListed)
            lines.append(QStringLiteral("page %1 is %2 that nothing uses, but the map of free pages does not mark it free")
                             .arg(n)
                             .arg(kind));
    }
    if (lost > kMaxListed) lines.append(QStringLiteral("%1 more pages that nothing uses are not marked free").arg(lost - kMaxListed));
    return lines;
}

}  // namespace tv
