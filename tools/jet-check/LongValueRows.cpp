/*
 * Scans the whole file for long-value pages by type and owner instead of following the values that
 * point to them, so a row is measured whether or not a value still refers to it. Problems are
 * gathered as text and the scan carries on after each.
 */
#include "LongValueRows.h"

#include "data/jet/format/JetPage.h"
#include "data/jet/write/JetUsageMapWrite.h"

namespace tv {

namespace {

constexpr uint32_t kLongValueOwner = 0x4C41564C;  // "LVAL"

}  // namespace

QStringList JetCheckLongValueRows(const JetFile& file) {
    QStringList problems;
    for (uint32_t n = 0; n < file.PageCount(); ++n) {
        JetBytes page = file.Page(n);
        if (page.U8(0) != jetpage::kDataPage || page.U32(jetpage::kOwner) != kLongValueOwner) continue;
        try {
            // Type and owner alone do not show that a page is in use, so the map of free pages
            // decides.
            if (JetGlobalIsFree(file.Store(), n)) continue;
            for (int slot = 0, count = JetRowCount(page); slot < count; ++slot) {
                JetRowSlot row = JetReadSlot(page, slot);
                // The limit itself is allowed: a live row of 4076 bytes passes and one of 4077 is
                // reported.
                if (!row.deleted && row.bytes.Size() > kJetMaxLongValueRow)
                    problems.append(QStringLiteral("long-value row %1:%2 holds %3 bytes, more than the %4 a long-value row may hold")
                                        .arg(n)
                                        .arg(slot)
                                        .arg(row.bytes.Size())
                                        .arg(kJetMaxLongValueRow));
            }
        } catch (const EJetError& e) {
            // An unreadable slot ends the work on this page only: lines already added for it stay,
            // and the loop goes on to the next page.
            problems.append(QStringLiteral("long-value page %1: %2").arg(n).arg(e.Message()));
        }
    }
    return problems;
}

}  // namespace tv
