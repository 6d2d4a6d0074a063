// Writing and freeing long values (memo and OLE) on long-value pages.
//
// A value goes inline when it has at most 64 bytes and the row has room; up to 4076 bytes
// (Jet 3: 2028) it takes one row of a long-value page; a longer value is a chain of rows, each
// a row pointer to the next followed by up to 4072 bytes (Jet 3: 2024), one row per page.
// Long-value pages of a column are marked in the column's two maps (its pages, and those with
// free space); a new row goes to the last such page with room, or to a new page. When a value
// is freed its rows are deleted, and a page left without rows is taken out of the maps and
// given back to the database's free pages.
#pragma once

#include "data/jet/write/JetRowEncode.h"
#include "data/jet/format/JetPage.h"
#include "data/jet/write/JetTableDefWrite.h"

namespace tv {

// The bytes of column `column` in the stored row `row` (a long value's reference), empty when
// the column is null there; the row is laid out as rows of `file` are. Raises EJetError when
// the row's layout is damaged.
QByteArray JetStoredField(const JetFile& file, const JetTableDef& table, JetBytes row, const JetColumn& column);

class JetLongValueWriter : public JetLongValueSink {
public:
    JetLongValueWriter(JetPageStore& store, const JetTableHeader& header) : store_(store), header_(header) {}

    QByteArray Store(const JetColumn& column, const QByteArray& data, size_t roomInRow) override;
    // Frees what the reference `field` (a long-value column's bytes in a row) leads to.
    // Raises EJetError when the reference or a row of its chain is damaged.
    void Free(const JetColumn& column, const QByteArray& field);

private:
    JetRowPointer Place(const JetColumn& column, const QByteArray& row);
    void FreeRow(const JetColumn& column, JetRowPointer at);

    JetPageStore& store_;
    const JetTableHeader& header_;
};

}  // namespace tv
