#include "data/jet/sql/JetVirtualTable.h"

#include "core/Format.h"
#include "core/TextRules.h"
#include "data/jet/index/JetIndexKey.h"
#include "data/jet/format/JetPassStore.h"
#include "data/jet/format/JetText.h"
#include "data/jet/format/JetUsageMap.h"
#include "data/jet/format/JetValueText.h"
#include "data/jet/sql/JetAheadCells.h"
#include "data/jet/sql/JetDistinctRows.h"
#include "data/jet/sql/JetPassFilter.h"
#include "data/jet/sql/JetPassPlan.h"
#include "data/jet/sql/JetSnapshotCell.h"
#include "data/jet/sql/JetSqliteCell.h"
#include "data/jet/sql/JetSqlTypes.h"
#include "data/sqlite/SqliteStatement.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <system_error>
#include <sqlite3.h>

namespace tv {

namespace {

constexpr const char* kModule = "jet";

QString CreateTableSql(const JetTableDef& table, const JetFormat& format) {
    QStringList columns;
    for (const JetColumn& c : table.columns) columns.append(QuoteIdentifier(c.name) + u' ' + JetDeclaredType(c, format));
    return QStringLiteral("CREATE TABLE x(%1)").arg(columns.join(QStringLiteral(", ")));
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

// One virtual table: the Jet table's definition, read when SQLite connects to it.
struct JetVirtualTables::Table {
    sqlite3_vtab base{};  // first, so that SQLite's pointer is this object's
    JetVirtualTables* owner = nullptr;
    JetTableDef def;
    std::vector<JetIndexDef> indexes;  // none when the definition's index blocks are damaged
    JetPassPlans plans;                // the plans handed to SQLite, by the key idxStr holds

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

// One pass of SQLite over a table: the row the scan is on, its cells decoded on demand, or,
// for a pass read ahead, the worker's rows.
struct JetVirtualTables::Cursor {
    sqlite3_vtab_cursor base{};  // first, as above
    Table* table = nullptr;
    // What a worker reading the pass ahead uses (the fields up to atEnd), and what SQLite's
    // thread changes at every row meanwhile (from atEnd on), lie on cache lines of their own:
    // sharing one would make every row cost the cores a transfer.
    alignas(64) std::optional<JetRowDecoder> decoder;  // of the pass, over its file
    std::unique_ptr<JetRowCursor> rows;
    std::vector<JetCell> cells;
    JetPassFilter filter;                     // the rows the pass keeps
    std::vector<size_t> aheadColumns;         // the columns read ahead, in the order of a row's cells
    std::optional<JetDistinctRows> distinct;  // for a pass that omits repeated rows: those kept

    alignas(64) bool atEnd = true;
    std::optional<JetRowDecoder::Layout> layout;  // of the current row, once a column was asked for
    std::vector<uint64_t> decodedAt;              // the rowNumber each cell was decoded for
    uint64_t rowNumber = 1;                       // counts the rows the pass settled on
    uint64_t taken = 0, asked = 0;                // read ahead: the rows taken from the worker, the cells asked for
    std::vector<bool> used;                       // the columns the statement may ask for
    bool filteredBySqlite = false;                // SQLite tests the rows by other constraints as well
    bool distinctRows = false;                    // SQLite needs one row of each combination of the used cells
    bool omitsRows = false;                       // the pass omits rows that repeat (JetDistinctRows.h)
    uint64_t passRows = 0;                        // the rows the pass is expected to visit
    size_t passPages = 0;                         // the pages it reads
    // While set, the pass is read ahead: only the batches' filling uses rows, decoder and cells.
    std::unique_ptr<JetReadAhead> ahead;
    std::vector<int> aheadSlot;  // by column: its place among a row's cells, or -1
    // The columns AppendAhead appends, as it looks them up for a run of rows (kept for their room).
    struct AppendTarget {
        const JetColumn* def;
        FieldKind kind;
        size_t slot;
        bool holdsBytes;
    };
    std::vector<AppendTarget> appendTargets;

    // A large pass reads its pages through a store of its own (JetPassStore.h).
    std::unique_ptr<JetPassStore> passStore;
    std::unique_ptr<JetFile> passFile;

    explicit Cursor(Table* t) : table(t) {}
    ~Cursor() {
        ahead.reset();  // the worker stops before what it reads goes
        if (table->owner->moved_ == this) table->owner->moved_ = nullptr;
    }
    const QString& Path() const { return table->owner->jet_.Path(); }

    // The layout of the current row, read the first time a column is asked for.
    const JetRowDecoder::Layout& Layout() {
        if (!layout) layout = decoder->ReadLayout(rows->Row());
        return *layout;
    }
    // The cell of the current row in `column`, decoded the first time it is asked for.
    CellView CellAt(size_t column) { return ahead ? AheadCell(column) : View(Cell(column)); }
    const JetCell& Cell(size_t column) {
        JetCell& cell = cells[column];
        if (decodedAt[column] != rowNumber) {
            decoder->DecodeColumn(Layout(), column, cell);
            decodedAt[column] = rowNumber;
        }
        return cell;
    }
    bool Kept() {
        return filter.Keeps([this](size_t column) -> const JetCell& { return Cell(column); });
    }
    // The rows the index of the equality's column names for its value, if it can name them.
    std::optional<std::vector<uint32_t>> FindKeys() const {
        const JetColumn& column = table->def.columns[size_t(filter.equalColumn)];
        try {
            return JetFindByText(table->owner->jet_.File(), table->def, table->indexes, column.number,
                                 QString::fromUtf8(filter.probe));
        } catch (const EJetError&) {
            return std::nullopt;  // the scan finds the rows without the index
        }
    }
    // Starts the reading of a pass over `pages` pages: through a store of its own when it is
    // large, with a budget of its own (what one reading may spend starts afresh).
    void OpenPass(size_t pages) {
        rows.reset();
        decoder.reset();
        passFile.reset();
        passStore.reset();
        const JetFile& file = table->owner->jet_.File();
        if (file.Disk() && file.LargePass(pages)) {
            passStore = std::make_unique<JetPassStore>(*file.Disk());
            passFile = std::make_unique<JetFile>(file.Path(), *passStore);
        }
        const JetFile& pass = passFile ? *passFile : file;
        decoder.emplace(pass, table->def);
        rows = std::make_unique<JetRowCursor>(pass, table->def, decoder->Budget());
    }
    size_t TablePages() const { return JetReadUsageMap(table->owner->jet_.File(), table->def.usageMap).size(); }
    static size_t PagesOf(std::vector<uint32_t>& keys) {
        std::sort(keys.begin(), keys.end());
        return JetPagesHolding(keys);
    }
    // Settles on the row the scan stands on when `more`, or the next one the pass keeps.
    void Settle(bool more) {
        if (ahead) {
            more = ahead->Next();
            if (more) {
                WatchDemand();
            } else if (ahead->Drained()) {
                ahead.reset();  // the worker was stopped: the pass goes on in step
                more = rows->Next();
            }
        }
        if (!ahead) {
            for (;; more = rows->Next()) {
                layout.reset();
                ++rowNumber;
                if (!more || Kept()) break;
            }
        }
        atEnd = !more;
        table->owner->currentKey_ = more ? Key() : 0;
        table->owner->moved_ = this;
    }
    // Moves to the next row the pass keeps.
    void Advance() { Settle(ahead || rows->Next()); }
    uint32_t Key() const { return ahead ? ahead->Batch().keys[ahead->Row()] : rows->Key(); }

    // The current row's cell in `column` as the worker decoded it, or its failure.
    CellView AheadCell(size_t column) {
        ++asked;
        const int slot = aheadSlot[column];
        if (slot < 0) throw Exception(QStringLiteral("the column %1 was asked for but not read").arg(column));
        return JetAheadCellView(ahead->Batch(), ahead->Row(), size_t(slot), table->def.columns[column]);
    }
    // See JetVirtualTables::AppendRowsAhead.
    size_t AppendAhead(Snapshot& out, const std::vector<size_t>& columns, size_t most, int lengthLimit) {
        if (!ahead || atEnd) return 0;
        const JetAheadBatch& batch = ahead->Batch();
        // Where no cell of the batch failed or is longer than SQLite takes, its rows need no look
        // at each cell first.
        const bool everyRow = batch.errors.empty() && int64_t(batch.longest) <= lengthLimit && ReadAhead(columns);
        // Each column's definition, kind, slot and form of cell, looked up once for the run (a
        // column not read ahead stops the run at its first row: Appendable).
        appendTargets.clear();
        for (size_t i = 0; i < columns.size(); ++i) {
            const JetColumn& def = table->def.columns[columns[i]];
            const int slot = columns[i] < aheadSlot.size() ? aheadSlot[columns[i]] : -1;
            appendTargets.push_back({&def, out.Columns()[i].kind, size_t(slot), HoldsBytes(def)});
        }
        size_t n = 0;
        for (size_t row = ahead->Row() + 1; n < most && row < batch.Rows(); ++row, ++n) {
            if (!everyRow && !Appendable(batch, row, columns, lengthLimit)) break;
            for (const AppendTarget& t : appendTargets)
                JetAppendCell(out, t.kind, *t.def, JetAheadCellView(batch, row, t.slot, t.holdsBytes));
            out.EndRow(batch.keys[row]);
            ahead->NextInBatch();
        }
        // As many rows taken and cells asked for as SQLite's steps would have counted.
        taken += n;
        asked += n * columns.size();
        table->owner->currentKey_ = Key();
        return n;
    }
    bool ReadAhead(const std::vector<size_t>& columns) const {
        return std::all_of(columns.begin(), columns.end(),
                           [&](size_t c) { return c < aheadSlot.size() && aheadSlot[c] >= 0; });
    }
    // Whether every cell of `row` in `columns` was read ahead and SQLite would take it.
    bool Appendable(const JetAheadBatch& batch, size_t row, const std::vector<size_t>& columns, int lengthLimit) const {
        for (size_t column : columns) {
            if (column >= aheadSlot.size() || aheadSlot[column] < 0) return false;
            const size_t slot = size_t(aheadSlot[column]);
            if (!batch.errors.empty() && batch.ErrorOf(row, slot)) return false;
            const JetAheadCell& c = batch.cells[row * batch.width + slot];
            if (HoldsBytes(table->def.columns[column]) && !c.null && int64_t(c.size) > lengthLimit) return false;
        }
        return true;
    }
    // Read-ahead: worth a thread when the pass visits many rows of a file that may be read
    // from two threads, and hands out most of them (no constraint of SQLite's may drop them).
    bool WorthReadingAhead() const {
        const JetReadAheadPolicy& policy = table->owner->readAhead_;
        return policy.enabled && passRows >= policy.minRows && !filteredBySqlite &&
               table->owner->jet_.File().ConcurrentReads();
    }
    // Stops the worker when SQLite asks for less than half of the cells it decodes: SQLite then
    // drops most rows by a test the table does not see (`+producer = ?`), and the cells of the
    // rows it drops would be decoded for nothing. Looked at every kDemandRows rows.
    void WatchDemand() {
        constexpr uint64_t kDemandRows = 512;
        if (++taken % kDemandRows != 0 || aheadColumns.empty()) return;
        if (asked * 2 < taken * aheadColumns.size()) ahead->Stop();
    }
    void StartReadAhead() {
        taken = asked = 0;
        aheadColumns.clear();
        aheadSlot.assign(cells.size(), -1);
        for (size_t i = 0; i < used.size(); ++i) {
            if (!used[i]) continue;
            aheadSlot[i] = int(aheadColumns.size());
            aheadColumns.push_back(i);
        }
        // Batches of at most a 64th of the pass: a small pass needs no large ring to be ahead.
        JetReadAhead::Options ring = table->owner->readAhead_.ring;
        ring.batchRows = std::max<size_t>(1, ring.batchRows);
        const size_t batchRows =
            std::clamp<size_t>(size_t(passRows / 64), std::min<size_t>(256, ring.batchRows), ring.batchRows);
        ring.batchBytes = std::max<size_t>(1, ring.batchBytes / ring.batchRows * batchRows);
        ring.batchRows = batchRows;
        // Repeated rows are omitted only where the statement reads no rowid: rows equal in the used
        // cells may differ in it.
        distinct.reset();
        omitsRows = distinctRows && table->owner->rowidsUnread_;
        if (omitsRows) {
            std::vector<bool> holdsBytes;
            for (size_t column : aheadColumns) holdsBytes.push_back(HoldsBytes(table->def.columns[column]));
            distinct.emplace(std::move(holdsBytes));
        }
        // Where the batches are filled is measured only on a pass that hands out every row it
        // visits (JetReadAhead.h), over at most an 8th of its batches, and at least 2.
        constexpr uint64_t kMeasuresPerPass = 8;
        const uint64_t measured = std::min<uint64_t>(ring.measuredBatches, passRows / batchRows / kMeasuresPerPass);
        if (ring.filling == JetReadAhead::Options::Filling::Measured) {
            if (!HandsOutEveryRow() || measured < 2) ring.filling = JetReadAhead::Options::Filling::OnWorker;
            ring.measuredBatches = size_t(measured);
        }
        try {
            ahead = std::make_unique<JetReadAhead>([this](JetAheadBatch& batch) { return Produce(batch); },
                                                   aheadColumns.size(), ring);
        } catch (const std::system_error&) {
            // No thread to be had: the pass is read in step, every row.
            omitsRows = false;
        }
    }
    // Whether the pass hands out every row it visits: no equality, no LIKE that some text fails,
    // no repeated rows omitted.
    bool HandsOutEveryRow() const {
        return !omitsRows && filter.equalColumn < 0 && (!filter.like || filter.like->MatchesAll());
    }
    // Where the batches are filled (on the worker, or in step): appends the next row the pass keeps, as Settle and Cell would read it,
    // unless it repeats a row kept before in a pass that omits those. A failure of the pass or of
    // the filter's cell ends the pass; one of another cell is kept with the row, for the step
    // that asks for that cell. After kMostDropped rows dropped in a row it returns with none, so
    // that the reader sees a stop between. Uses `cells` as its own scratch.
    bool Produce(JetAheadBatch& batch) {
        constexpr size_t kMostDropped = 4096;
        for (size_t dropped = 0; dropped < kMostDropped; ++dropped) {
            if (!rows->Next()) {
                distinct.reset();  // the pass is over: what it remembered goes
                return false;
            }
            std::optional<JetRowDecoder::Layout> rowLayout;
            if (filter.equalColumn >= 0) {
                const size_t column = size_t(filter.equalColumn);
                rowLayout = decoder->ReadLayout(rows->Row());
                decoder->DecodeColumn(*rowLayout, column, cells[column]);
                if (!filter.Matches(cells[column])) continue;
            }
            // A pattern every text is LIKE fails only a null text or memo: such a cell's stored
            // bytes are looked up (and checked, as decoding would) and decoded once, into the batch.
            JetBytes likeStored;
            const JetBytes* likeCell = nullptr;  // &likeStored once looked up
            if (filter.like) {
                const size_t column = size_t(filter.likeColumn);
                if (!rowLayout) rowLayout = decoder->ReadLayout(rows->Row());
                const JetType type = table->def.columns.at(column).type;
                if (filter.like->MatchesAll() && filter.likeColumn != filter.equalColumn &&
                    (type == JetType::Text || type == JetType::Memo)) {
                    if (!decoder->StoredText(*rowLayout, column, likeStored)) continue;
                    likeCell = &likeStored;
                } else {
                    decoder->DecodeColumn(*rowLayout, column, cells[column]);
                    if (!filter.Liked(cells[column])) continue;
                }
            }
            const size_t row = batch.Rows(), bytes = batch.bytes.size();
            AppendUsed(rowLayout, batch, likeCell);
            if (distinct && distinct->Repeats(batch, row)) {
                batch.cells.resize(row * batch.width);
                batch.bytes.Truncate(bytes);
                continue;
            }
            batch.keys.push_back(rows->Key());
            return true;
        }
        return true;
    }
    // Appends the row's cells; `likeStored`, when given, is the stored text of the LIKE's column,
    // looked up already.
    void AppendUsed(std::optional<JetRowDecoder::Layout>& rowLayout, JetAheadBatch& batch, const JetBytes* likeStored) {
        const size_t row = batch.Rows(), width = aheadColumns.size();
        if (width == 0) return;
        // The row's cells are made at once, null; a cell that fails stays so.
        batch.cells.resize(batch.cells.size() + width);
        JetAheadCell* outs = batch.cells.data() + (batch.cells.size() - width);
        if (!rowLayout) {
            try {
                rowLayout = decoder->ReadLayout(rows->Row());
            } catch (...) {
                batch.errors.push_back({row, JetAheadError::kWholeRow, std::current_exception()});
                return;
            }
        }
        const JetTextCodec& text = decoder->File().Text();
        for (size_t slot = 0; slot < width; ++slot) {
            const size_t column = aheadColumns[slot];
            JetAheadCell& out = outs[slot];
            try {
                const JetColumn& def = table->def.columns[column];
                const bool isText = def.type == JetType::Text || def.type == JetType::Memo;
                if (likeStored && int(column) == filter.likeColumn) {
                    JetStoreAheadStored(text, *likeStored, batch, out);
                    continue;
                }
                const bool decoded = filter.Tests(column);
                if (!decoded && isText) {
                    JetStoreAheadText(*decoder, *rowLayout, column, batch, out);
                    continue;
                }
                JetCell& cell = cells[column];
                if (!decoded) decoder->DecodeColumn(*rowLayout, column, cell);
                JetStoreAheadCell(def, cell, batch, out);
            } catch (...) {
                batch.errors.push_back({row, slot, std::current_exception()});
            }
        }
    }
    // Takes the plan BestIndex chose (see JetPassPlan.h) for the pass, with the values of its
    // tests in argv. False when no row can pass them.
    bool TakePlan(const JetPassPlan& plan, int argc, sqlite3_value** argv) {
        used.assign(cells.size(), false);
        for (size_t i = 0; i < used.size(); ++i) used[i] = plan.Uses(i);
        filteredBySqlite = plan.filteredBySqlite;
        distinctRows = plan.distinctRows;
        omitsRows = false;
        return filter.Take(plan, cells.size(), argc, argv);
    }

    static int Close(sqlite3_vtab_cursor* c) {
        delete reinterpret_cast<Cursor*>(c);
        return SQLITE_OK;
    }
    static int Filter(sqlite3_vtab_cursor* c, int, const char*, int, sqlite3_value**);
    static int Next(sqlite3_vtab_cursor* c);
    static int Eof(sqlite3_vtab_cursor* c) { return reinterpret_cast<Cursor*>(c)->atEnd; }
    static int Column(sqlite3_vtab_cursor* c, sqlite3_context* ctx, int column);
    // A pass that omits repeated rows fails rather than give a rowid: SQLite reading one means
    // that rows it needs may be gone, and the result would be wrong without a word.
    static int Rowid(sqlite3_vtab_cursor* c, sqlite3_int64* rowid) {
        auto* self = reinterpret_cast<Cursor*>(c);
        return Protect(c->pVtab, self->Path(), [&] {
            if (self->omitsRows) throw Exception(QStringLiteral("the rowid of a pass that omits repeated rows was read"));
            *rowid = self->atEnd ? 0 : self->Key();
            return SQLITE_OK;
        });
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
        int rc = sqlite3_declare_vtab(db, CreateTableSql(table->def, owner->jet_.File().Format()).toUtf8().constData());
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

// Every table is read in stored order; the plan (JetPassPlan.h) says which constraints the pass
// takes over from SQLite, and its key is handed to Filter as idxStr.
int JetVirtualTables::Table::BestIndex(sqlite3_vtab* vtab, sqlite3_index_info* info) {
    auto* table = reinterpret_cast<Table*>(vtab);
    try {
        const JetPassPlan plan = JetChoosePlan(
            table->def, [table](size_t c) { return table->Indexed(c); }, info);
        info->idxStr = table->plans.Keep(plan);
        if (!info->idxStr) return SQLITE_NOMEM;
        info->needToFreeIdxStr = 1;
        return SQLITE_OK;
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    }
}

int JetVirtualTables::Table::Open(sqlite3_vtab* vtab, sqlite3_vtab_cursor** out) {
    auto* table = reinterpret_cast<Table*>(vtab);
    return Protect(vtab, table->owner->jet_.Path(), [&] {
        auto cursor = std::make_unique<Cursor>(table);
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
int JetVirtualTables::Cursor::Filter(sqlite3_vtab_cursor* c, int, const char* idxStr, int argc, sqlite3_value** argv) {
    auto* self = reinterpret_cast<Cursor*>(c);
    return Protect(c->pVtab, self->Path(), [&] {
        // A pass still read ahead is stopped first: its worker uses the scan and the decoder.
        self->ahead.reset();
        if (!self->TakePlan(self->table->plans.Find(idxStr), argc, argv)) {
            self->OpenPass(0);
            self->Settle(false);
            return SQLITE_OK;
        }
        std::optional<std::vector<uint32_t>> keys;
        if (self->filter.equalColumn >= 0) keys = self->FindKeys();
        self->passRows = keys ? keys->size() : self->table->def.rowCount;
        self->passPages = keys ? PagesOf(*keys) : self->TablePages();
        self->OpenPass(self->passPages);
        if (keys) self->rows->RestrictTo(std::move(*keys));
        if (self->WorthReadingAhead()) self->StartReadAhead();
        self->Advance();
        return SQLITE_OK;
    });
}

int JetVirtualTables::Cursor::Next(sqlite3_vtab_cursor* c) {
    auto* self = reinterpret_cast<Cursor*>(c);
    return Protect(c->pVtab, self->Path(), [&] {
        self->Advance();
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
        // Only cells read ahead lie still until the cursor moves: those read in step may point
        // into a page that the next cell's read lets go.
        const bool inPlace = self->ahead && self->table->owner->valuesInPlace_;
        ResultCell(ctx, self->table->def.columns[size_t(column)], self->CellAt(size_t(column)), inPlace);
        return SQLITE_OK;
    });
}

uint64_t JetVirtualTables::KnownPassRows() const {
    if (!moved_) return 0;
    if (!moved_->HandsOutEveryRow()) return 0;
    // The count the definition gives, never more than the pages read can hold (a page of 4 kB
    // holds at most 2,048 row offsets): a damaged count must not make room for nothing.
    return std::min<uint64_t>(moved_->passRows, uint64_t(moved_->passPages) * 2048);
}

size_t JetVirtualTables::AppendRowsAhead(Snapshot& out, const std::vector<size_t>& columns, size_t most,
                                         int lengthLimit) const {
    return moved_ ? moved_->AppendAhead(out, columns, most, lengthLimit) : 0;
}

JetVirtualTables::JetVirtualTables(sqlite3* db, const JetDatabase& jet, JetReadAheadPolicy readAhead)
    : db_(db), jet_(jet), readAhead_(readAhead) {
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
