#include "data/jet/JetVirtualTable.h"

#include "core/Format.h"
#include "core/TextRules.h"
#include "data/jet/JetIndexKey.h"
#include "data/jet/JetValueText.h"
#include "data/sqlite/SqliteStatement.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <sqlite3.h>

namespace tv {

namespace {

constexpr const char* kModule = "jet";

QString CreateTableSql(const JetTableDef& table) {
    QStringList columns;
    for (const JetColumn& c : table.columns) columns.append(QuoteIdentifier(c.name) + u' ' + JetDeclaredType(c));
    return QStringLiteral("CREATE TABLE x(%1)").arg(columns.join(QStringLiteral(", ")));
}

// Hands text to SQLite with its terminator when it holds no zero byte, so that a function
// that reads it as C text (LIKE) need not copy it once more to terminate it.
void ResultText(sqlite3_context* ctx, const QByteArray& text) {
    const bool terminated = std::memchr(text.constData(), 0, size_t(text.size())) == nullptr;
    sqlite3_result_text(ctx, text.constData(), terminated ? -1 : int(text.size()), SQLITE_TRANSIENT);
}

// Hands one cell to SQLite as the column's kind is held (see the header).
void ResultCell(sqlite3_context* ctx, const JetColumn& c, const JetCell& cell) {
    if (cell.null) return sqlite3_result_null(ctx);
    switch (c.type) {
    case JetType::Currency: return sqlite3_result_double(ctx, double(cell.i) / 10000.0);
    case JetType::Single:
    case JetType::Double: return sqlite3_result_double(ctx, cell.d);
    case JetType::DateTime: {
        QByteArray text;
        if (!JetDateTimeText(cell.d, ' ', text)) return sqlite3_result_null(ctx);
        return sqlite3_result_text(ctx, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    case JetType::Text:
    case JetType::Memo:
    case JetType::Guid:
    case JetType::Numeric: return ResultText(ctx, cell.text);
    case JetType::Binary:
    case JetType::Ole: return sqlite3_result_blob(ctx, cell.bytes.constData(), int(cell.bytes.size()), SQLITE_TRANSIENT);
    default: return sqlite3_result_int64(ctx, cell.i);
    }
}

// Runs `f`; a failure becomes the virtual table's error message and an SQLite error code.
// No exception crosses SQLite's C frames.
template <class F>
int Protect(sqlite3_vtab* vtab, const QString& path, F f) {
    auto fail = [&](const QString& message) {
        sqlite3_free(vtab->zErrMsg);
        vtab->zErrMsg = sqlite3_mprintf("%s", message.toUtf8().constData());
        return SQLITE_ERROR;
    };
    try {
        return f();
    } catch (const EJetError& e) {
        return fail(QStringLiteral("Cannot open database '%1': %2").arg(path, e.Message()));
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    } catch (const Exception& e) {
        return fail(e.Message());
    } catch (...) {
        return fail(QStringLiteral("unexpected failure while reading '%1'").arg(path));
    }
}

}  // namespace

QString JetDeclaredType(const JetColumn& c) {
    switch (c.type) {
    case JetType::Boolean: return QStringLiteral("BOOLEAN");
    case JetType::Byte: return QStringLiteral("TINYINT");
    case JetType::Integer: return QStringLiteral("SMALLINT");
    case JetType::Long: return c.autoLong ? QStringLiteral("COUNTER") : QStringLiteral("INTEGER");
    case JetType::Currency: return QStringLiteral("CURRENCY");
    case JetType::Single:
    case JetType::Double: return QStringLiteral("DOUBLE");
    case JetType::DateTime: return QStringLiteral("DATETIME");
    case JetType::Binary: return QStringLiteral("VARBINARY(%1)").arg(c.length);
    case JetType::Text: return QStringLiteral("%1(%2) COLLATE NOCASE").arg(c.fixed ? u"CHAR" : u"VARCHAR").arg(c.length / 2);
    case JetType::Ole: return QStringLiteral("BLOB");
    case JetType::Memo: return QStringLiteral("LONGTEXT COLLATE NOCASE");
    case JetType::Guid: return QStringLiteral("GUID");
    case JetType::Numeric: return QStringLiteral("NUMERIC(%1,%2)").arg(c.precision).arg(c.scale);
    }
    return QStringLiteral("BLOB");
}

// One virtual table: the Jet table's definition, read when SQLite connects to it.
struct JetVirtualTables::Table {
    sqlite3_vtab base{};  // first, so that SQLite's pointer is this object's
    JetVirtualTables* owner = nullptr;
    JetTableDef def;
    std::vector<JetIndexDef> indexes;  // none when the definition's index blocks are damaged

    // Whether an index of one key column leads with column `index` (of def.columns).
    bool Indexed(size_t index) const {
        return std::any_of(indexes.begin(), indexes.end(), [&](const JetIndexDef& i) {
            return i.columns.size() == 1 && i.columns[0].columnNumber == def.columns[index].number;
        });
    }

    static int Connect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** error);
    static int Disconnect(sqlite3_vtab* vtab) {
        delete reinterpret_cast<Table*>(vtab);
        return SQLITE_OK;
    }
    static int BestIndex(sqlite3_vtab* vtab, sqlite3_index_info* info);
    static int Open(sqlite3_vtab* vtab, sqlite3_vtab_cursor** out);
};

// One pass of SQLite over a table: the row the scan is on, its cells decoded on demand.
struct JetVirtualTables::Cursor {
    sqlite3_vtab_cursor base{};  // first, as above
    Table* table = nullptr;
    JetRowDecoder decoder;
    std::unique_ptr<JetRowCursor> rows;
    bool atEnd = true;
    std::optional<JetRowDecoder::Layout> layout;  // of the current row, once a column was asked for
    std::vector<JetCell> cells;
    std::vector<uint64_t> decodedAt;  // the rowNumber each cell was decoded for
    uint64_t rowNumber = 1;           // counts the rows the pass settled on
    int filterColumn = -1;            // the pass keeps only the rows whose text here equals probe
    QByteArray probe;

    Cursor(Table* t, const JetFile& file) : table(t), decoder(file, t->def) {}
    const QString& Path() const { return table->owner->jet_.Path(); }

    // The layout of the current row, read the first time a column is asked for.
    const JetRowDecoder::Layout& Layout() {
        if (!layout) layout = decoder.ReadLayout(rows->Row());
        return *layout;
    }
    // The cell of the current row in `column`, decoded the first time it is asked for.
    const JetCell& Cell(size_t column) {
        JetCell& cell = cells[column];
        if (decodedAt[column] != rowNumber) {
            decoder.DecodeColumn(Layout(), column, cell);
            decodedAt[column] = rowNumber;
        }
        return cell;
    }
    bool Kept() {
        if (filterColumn < 0) return true;
        const JetCell& c = Cell(size_t(filterColumn));
        return !c.null && CompareText(c.text.constData(), int(c.text.size()), probe.constData(), int(probe.size())) == 0;
    }
    // Makes the pass visit only the rows the index of filterColumn names for probe, if it can.
    void RestrictToIndex() {
        const JetColumn& column = table->def.columns[size_t(filterColumn)];
        std::optional<std::vector<uint32_t>> keys;
        try {
            keys = JetFindByText(table->owner->jet_.File(), table->def, table->indexes, column.number,
                                 QString::fromUtf8(probe));
        } catch (const EJetError&) {
            return;  // the scan finds the rows without the index
        }
        if (keys) rows->RestrictTo(std::move(*keys));
    }
    // Settles on the row the scan stands on when `more`, or the next one the pass keeps.
    void Settle(bool more) {
        for (;; more = rows->Next()) {
            layout.reset();
            ++rowNumber;
            if (!more || Kept()) break;
        }
        atEnd = !more;
        table->owner->currentKey_ = more ? rows->Key() : 0;
    }

    static int Close(sqlite3_vtab_cursor* c) {
        delete reinterpret_cast<Cursor*>(c);
        return SQLITE_OK;
    }
    static int Filter(sqlite3_vtab_cursor* c, int, const char*, int, sqlite3_value**);
    static int Next(sqlite3_vtab_cursor* c);
    static int Eof(sqlite3_vtab_cursor* c) { return reinterpret_cast<Cursor*>(c)->atEnd; }
    static int Column(sqlite3_vtab_cursor* c, sqlite3_context* ctx, int column);
    static int Rowid(sqlite3_vtab_cursor* c, sqlite3_int64* rowid) {
        auto* self = reinterpret_cast<Cursor*>(c);
        *rowid = self->atEnd ? 0 : self->rows->Key();
        return SQLITE_OK;
    }
};

int JetVirtualTables::Table::Connect(sqlite3* db, void* aux, int, const char* const* argv, sqlite3_vtab** out,
                                     char** error) {
    auto* owner = static_cast<JetVirtualTables*>(aux);
    try {
        auto table = std::make_unique<Table>();
        table->owner = owner;
        table->def = owner->jet_.Table(QString::fromUtf8(argv[2]));
        try {
            table->indexes = JetReadIndexes(owner->jet_.File(), table->def);
        } catch (const EJetError&) {
            // The table stays readable by its scan.
        }
        int rc = sqlite3_declare_vtab(db, CreateTableSql(table->def).toUtf8().constData());
        if (rc != SQLITE_OK) return rc;
        *out = &table.release()->base;
        return SQLITE_OK;
    } catch (const Exception& e) {
        *error = sqlite3_mprintf("%s", e.Message().toUtf8().constData());
    } catch (...) {
        *error = sqlite3_mprintf("cannot read the table %s", argv[2]);
    }
    return SQLITE_ERROR;
}

// Every table is read in stored order. An equality of a text column under the register's
// text rule (the NOCASE the columns are declared with) is tested by the cursor itself,
// sparing SQLite the rows it drops; idxNum is then that column + 1, and the pass visits only
// the rows an index of that column names when there is one (see Filter). SQLite applies
// every other constraint.
int JetVirtualTables::Table::BestIndex(sqlite3_vtab* vtab, sqlite3_index_info* info) {
    const JetTableDef& def = reinterpret_cast<Table*>(vtab)->def;
    const double rows = std::max<double>(1, def.rowCount);
    info->idxNum = 0;
    info->estimatedRows = sqlite3_int64(rows);
    info->estimatedCost = rows;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ || c.iColumn < 0 || size_t(c.iColumn) >= def.columns.size() ||
            def.columns[size_t(c.iColumn)].type != JetType::Text ||
            sqlite3_stricmp(sqlite3_vtab_collation(info, i), "NOCASE") != 0)
            continue;
        info->aConstraintUsage[i].argvIndex = 1;
        info->aConstraintUsage[i].omit = 1;
        info->idxNum = c.iColumn + 1;
        info->estimatedRows = sqlite3_int64(rows / 10 + 1);
        info->estimatedCost = reinterpret_cast<Table*>(vtab)->Indexed(size_t(c.iColumn)) ? rows / 10 + 1 : rows * 0.9;
        break;
    }
    return SQLITE_OK;
}

int JetVirtualTables::Table::Open(sqlite3_vtab* vtab, sqlite3_vtab_cursor** out) {
    auto* table = reinterpret_cast<Table*>(vtab);
    return Protect(vtab, table->owner->jet_.Path(), [&] {
        auto cursor = std::make_unique<Cursor>(table, table->owner->jet_.File());
        cursor->cells.resize(table->def.columns.size());
        cursor->decodedAt.resize(table->def.columns.size(), 0);
        *out = &cursor.release()->base;
        return SQLITE_OK;
    });
}

// Starts a pass. With an equality to test, the value is compared as the column's text: a
// number as the text SQLite's affinity makes of it; null and bytes equal no text. Where an
// index of the column gives the candidate rows for the value, the pass visits only those
// (still in stored order, each still compared); where it cannot (no such index, a character
// its sort order has no code for, a damaged index page) the pass scans the whole table.
int JetVirtualTables::Cursor::Filter(sqlite3_vtab_cursor* c, int idxNum, const char*, int argc, sqlite3_value** argv) {
    auto* self = reinterpret_cast<Cursor*>(c);
    return Protect(c->pVtab, self->Path(), [&] {
        // Each pass is a reading of its own: what it may spend starts afresh.
        const JetFile& file = self->table->owner->jet_.File();
        self->rows.reset();
        self->decoder.Budget() = JetReadBudget(file);
        self->rows = std::make_unique<JetRowCursor>(file, self->table->def, self->decoder.Budget());
        self->filterColumn = idxNum > 0 && argc == 1 ? idxNum - 1 : -1;
        if (self->filterColumn >= 0) {
            const int type = sqlite3_value_type(argv[0]);
            if (type == SQLITE_NULL || type == SQLITE_BLOB) {
                self->Settle(false);
                return SQLITE_OK;
            }
            const char* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
            self->probe = QByteArray(text ? text : "", sqlite3_value_bytes(argv[0]));
            self->RestrictToIndex();
        }
        self->Settle(self->rows->Next());
        return SQLITE_OK;
    });
}

int JetVirtualTables::Cursor::Next(sqlite3_vtab_cursor* c) {
    auto* self = reinterpret_cast<Cursor*>(c);
    return Protect(c->pVtab, self->Path(), [&] {
        self->Settle(self->rows->Next());
        return SQLITE_OK;
    });
}

int JetVirtualTables::Cursor::Column(sqlite3_vtab_cursor* c, sqlite3_context* ctx, int column) {
    auto* self = reinterpret_cast<Cursor*>(c);
    return Protect(c->pVtab, self->Path(), [&] {
        if (self->atEnd || column < 0 || size_t(column) >= self->cells.size()) {
            sqlite3_result_null(ctx);
            return SQLITE_OK;
        }
        ResultCell(ctx, self->table->def.columns[size_t(column)], self->Cell(size_t(column)));
        return SQLITE_OK;
    });
}

JetVirtualTables::JetVirtualTables(sqlite3* db, const JetDatabase& jet) : db_(db), jet_(jet) {
    static const sqlite3_module module = [] {
        sqlite3_module m{};
        m.iVersion = 1;
        m.xCreate = &Table::Connect;
        m.xConnect = &Table::Connect;
        m.xBestIndex = &Table::BestIndex;
        m.xDisconnect = &Table::Disconnect;
        m.xDestroy = &Table::Disconnect;
        m.xOpen = &Table::Open;
        m.xClose = &Cursor::Close;
        m.xFilter = &Cursor::Filter;
        m.xNext = &Cursor::Next;
        m.xEof = &Cursor::Eof;
        m.xColumn = &Cursor::Column;
        m.xRowid = &Cursor::Rowid;
        return m;
    }();
    if (sqlite3_create_module_v2(db, kModule, &module, this, nullptr) != SQLITE_OK) RaiseSqliteError(db, QString());
}

void JetVirtualTables::Create(const QString& name) {
    const QString sql =
        QStringLiteral("CREATE VIRTUAL TABLE %1 USING %2").arg(QuoteIdentifier(name), QLatin1String(kModule));
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        const QString engine = QString::fromUtf8(message ? message : sqlite3_errmsg(db_));
        sqlite3_free(message);
        throw EEngineError(TrimEngineMessage(engine), engine, sql);
    }
}

}  // namespace tv
