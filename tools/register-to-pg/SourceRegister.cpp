#include "SourceRegister.h"

#include "data/jet/format/JetDatabase.h"
#include "data/jet/index/JetIndexDef.h"
#include "data/jet/sql/EngineEntry.h"
#include "data/sqlite/SqliteConnection.h"
#include "data/sqlite/SqliteStatement.h"

#include <QFile>
#include <QStringList>

namespace register2pg {

using tv::BoundParam;
using tv::FieldKind;

namespace {

QByteArray Head(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw tv::Exception(QStringLiteral("Cannot read '%1': %2").arg(path, f.errorString()));
    return f.read(64);
}

std::vector<BoundParam> One(const QString& name, const QVariant& value) { return {{name, value}}; }

}  // namespace

bool IsTextKind(FieldKind k) { return k == FieldKind::String || k == FieldKind::FixedChar || k == FieldKind::Memo; }

bool IsWholeKind(FieldKind k) {
    return k == FieldKind::Smallint || k == FieldKind::Integer || k == FieldKind::Word || k == FieldKind::Largeint ||
           k == FieldKind::AutoInc;
}

SourceRegister::SourceRegister(const QString& path) : path_(path) {
    tv::RegisterEngine(tv::SqliteEngine());
    tv::RegisterEngine(tv::JetEngine());
    const QByteArray head = Head(path);
    const bool sqlite = tv::SqliteEngine().recognizes(head);
    if (!sqlite && !tv::JetEngine().recognizes(head))
        throw tv::Exception(QStringLiteral("'%1' is not a register: neither an SQLite nor a Jet database").arg(path));
    engine_ = tv::OpenDatabase(path);
    if (sqlite) ListSqliteTables();
    else ListJetTables(path);
}

SourceRegister::~SourceRegister() = default;

// SQLite's catalog through the engine: the tables in the order made, each column's declared type
// and place in the primary key, and the indexes on plain columns (an index on an expression or
// with a WHERE clause cannot be said in column terms, and the primary key's own is the key).
void SourceRegister::ListSqliteTables() {
    const auto names = engine_->Execute(
        QStringLiteral("select name from sqlite_master where type = 'table' and substr(name, 1, 7) <> 'sqlite_' "
                       "order by rowid"),
        {});
    for (int t = 0; t < names->RowCount(); ++t) {
        SourceTable table{names->Value(t, 0).toString(), {}, {}, {}};
        const auto columns = engine_->Execute(QStringLiteral("select type, pk from pragma_table_info(:t) order by cid"),
                                              One(QStringLiteral("t"), table.name));
        std::vector<std::pair<qlonglong, int>> key;
        for (int c = 0; c < columns->RowCount(); ++c) {
            table.declared.push_back(columns->Value(c, 0).toString());
            if (columns->Value(c, 1).toLongLong() > 0) key.emplace_back(columns->Value(c, 1).toLongLong(), c);
        }
        std::sort(key.begin(), key.end());
        for (const auto& k : key) table.primaryKey.push_back(k.second);
        const auto indexes = engine_->Execute(
            QStringLiteral("select name, \"unique\" from pragma_index_list(:t) where origin <> 'pk' and not partial "
                           "order by seq desc"),
            One(QStringLiteral("t"), table.name));
        for (int i = 0; i < indexes->RowCount(); ++i) {
            SourceIndex index{indexes->Value(i, 0).toString(), {}, indexes->Value(i, 1).toLongLong() != 0};
            const auto parts =
                engine_->Execute(QStringLiteral("select cid, \"desc\" from pragma_index_xinfo(:i) where key order by seqno"),
                                 One(QStringLiteral("i"), index.name));
            bool plain = parts->RowCount() > 0;
            for (int p = 0; p < parts->RowCount(); ++p) {
                const int column = parts->Value(p, 0).toInt();
                plain = plain && column >= 0;
                index.parts.push_back({column, parts->Value(p, 1).toLongLong() == 0});
            }
            if (plain) table.indexes.push_back(std::move(index));
        }
        tables_.push_back(std::move(table));
    }
}

// The Jet reader's catalog: the engine declares a table's columns in its definition's order, so
// the definition's column places are the snapshot's. A foreign key's index is the referencing
// side of a relationship, which the copy does not carry; it is left out.
void SourceRegister::ListJetTables(const QString& path) {
    jet_ = std::make_unique<tv::JetDatabase>(path);
    for (const QString& name : jet_->TableNames()) {
        const tv::JetTableDef def = jet_->Table(name);
        SourceTable table{name, {}, {}, {}};
        for (const tv::JetIndexDef& d : tv::JetReadIndexes(jet_->File(), def)) {
            if (d.foreignKey) continue;
            SourceIndex index{d.name, {}, d.unique};
            bool known = !d.columns.empty();
            for (const tv::JetIndexColumn& c : d.columns) {
                index.parts.push_back({tv::JetColumnIndex(def, c.columnNumber), c.ascending});
                known = known && index.parts.back().column >= 0;
            }
            if (!known) continue;
            if (d.primary && table.primaryKey.empty()) {
                for (const SourceIndex::Part& p : index.parts) table.primaryKey.push_back(p.column);
            } else {
                table.indexes.push_back(std::move(index));
            }
        }
        tables_.push_back(std::move(table));
    }
}

std::unique_ptr<tv::Snapshot> SourceRegister::Rows(const SourceTable& table) const {
    return engine_->Execute(QStringLiteral("select * from %1").arg(tv::QuoteIdentifier(table.name)), {});
}

qint64 SourceRegister::Count(const SourceTable& table) const {
    return engine_->Execute(QStringLiteral("select count(*) from %1").arg(tv::QuoteIdentifier(table.name)), {})
        ->Value(0, 0)
        .toLongLong();
}

// One pass over the table for every column at once, in the engine's SQL: the longest value of a
// text column (a number or bytes in it count by their text or bytes, as they will be sent), the
// least and greatest value of a whole-number column (a text among them makes the greatest a
// text, which the server then refuses as a number anyway).
std::vector<ColumnRange> SourceRegister::Ranges(const SourceTable& table) const {
    const auto engine = tv::OpenDatabase(path_);
    const QString from = tv::QuoteIdentifier(table.name);
    const auto head = engine->Execute(QStringLiteral("select * from %1 limit 1").arg(from), {});
    QStringList terms;
    std::vector<int> asked;
    for (int c = 0; c < head->ColumnCount(); ++c) {
        const tv::ColumnInfo& info = head->Columns()[size_t(c)];
        const QString column = tv::QuoteIdentifier(info.name);
        if (IsTextKind(info.kind)) terms << QStringLiteral("max(length(%1))").arg(column);
        else if (IsWholeKind(info.kind)) terms << QStringLiteral("min(%1), max(%1)").arg(column);
        else continue;
        asked.push_back(c);
    }
    std::vector<ColumnRange> ranges(size_t(head->ColumnCount()));
    if (asked.empty() || head->RowCount() == 0) return ranges;
    const auto r = engine->Execute(QStringLiteral("select %1 from %2").arg(terms.join(QStringLiteral(", ")), from), {});
    int at = 0;
    for (int c : asked) {
        ColumnRange& range = ranges[size_t(c)];
        if (IsTextKind(head->Columns()[size_t(c)].kind)) {
            range.longestText = r->Value(0, at++).toLongLong();
        } else {
            range.least = r->Value(0, at++).toLongLong();
            range.greatest = r->Value(0, at++).toLongLong();
        }
    }
    return ranges;
}

}  // namespace register2pg
