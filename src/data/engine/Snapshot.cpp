// The columnar row store behind Snapshot.
//
// Each column keeps a null bit per cell and either
//   - a byte pool with a 32-bit start offset per cell (text, decimal, bytes kinds), or
//   - an 8-byte slot per cell (whole numbers, fractions, yes/no, dates and times).
// A slot column also has a byte pool for the rare cell whose stored value does not fit the
// column's kind (SQLite lets any column hold any value): such a cell is marked "raw" and its
// slot holds the offset and length of its text in the pool, so nothing read is ever lost.
//
// Physical rows are only ever appended. Logical row numbers go through an optional index
// (made on the first insert or remove); a replaced row is appended anew and found through a
// small overlay from its old physical row to its replacement.
#include "data/engine/Snapshot.h"

#include "core/StoredText.h"
#include "data/engine/Engine.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>
#include <unordered_map>

namespace tv {

namespace {

// Whether a kind's cells live in the byte pool.
bool IsPooled(FieldKind k) {
    switch (k) {
    case FieldKind::String:
    case FieldKind::FixedChar:
    case FieldKind::Memo:
    case FieldKind::Guid:
    case FieldKind::BCD:
    case FieldKind::Bytes:
    case FieldKind::VarBytes:
    case FieldKind::Blob:
    case FieldKind::Unknown: return true;
    default: return false;
    }
}

bool IsBytesKind(FieldKind k) { return k == FieldKind::Bytes || k == FieldKind::VarBytes || k == FieldKind::Blob; }

bool IsWholeKind(FieldKind k) {
    switch (k) {
    case FieldKind::Smallint:
    case FieldKind::Integer:
    case FieldKind::Word:
    case FieldKind::Largeint:
    case FieldKind::AutoInc:
    case FieldKind::Boolean: return true;
    default: return false;
    }
}

bool IsFractionKind(FieldKind k) { return k == FieldKind::Float || k == FieldKind::Currency; }

bool IsDateKind(FieldKind k) { return k == FieldKind::Date || k == FieldKind::Time || k == FieldKind::DateTime; }

// The slot of a date or time value for a column of a date kind; false when the value is not
// one the kind holds (a time in a date column, a date and time off midnight in a date column).
bool SlotOf(FieldKind kind, const QVariant& v, qint64& slot) {
    const int t = v.typeId();
    const QDate d = t == QMetaType::QDate ? v.toDate() : t == QMetaType::QDateTime ? v.toDateTime().date() : QDate();
    const QTime time = t == QMetaType::QTime ? v.toTime() : t == QMetaType::QDateTime ? v.toDateTime().time() : QTime(0, 0);
    switch (kind) {
    case FieldKind::Date:
        if (!d.isValid() || time != QTime(0, 0)) return false;
        slot = d.toJulianDay();
        return true;
    case FieldKind::Time:
        if (t != QMetaType::QTime || !time.isValid()) return false;
        slot = time.msecsSinceStartOfDay();
        return true;
    case FieldKind::DateTime:
        if (!d.isValid() || !time.isValid()) return false;
        slot = d.toJulianDay() * kMsPerDay + time.msecsSinceStartOfDay();
        return true;
    default: return false;
    }
}

// A growing byte pool in one malloc'ed block. Growing it with realloc lets the C library move
// a large block's pages instead of copying them, so a pool of hundreds of megabytes never
// exists twice while it grows; the pages reserved ahead are not touched until written.
class BytePool {
public:
    BytePool() = default;
    BytePool(BytePool&& o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_) {
        o.data_ = nullptr;
        o.size_ = o.capacity_ = 0;
    }
    BytePool(const BytePool&) = delete;
    BytePool& operator=(const BytePool&) = delete;
    ~BytePool() { std::free(data_); }

    const char* data() const { return data_; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    // Appends n bytes; raises std::bad_alloc when memory runs out, leaving the pool as it was.
    void Append(const char* p, size_t n) {
        if (size_ + n > capacity_) Grow(size_ + n);
        if (n) std::memcpy(data_ + size_, p, n);
        size_ += n;
    }

private:
    void Grow(size_t need) {
        const size_t cap = std::max({need, capacity_ * 2, size_t(256)});
        char* d = static_cast<char*>(std::realloc(data_, cap));
        if (!d) throw std::bad_alloc();
        data_ = d;
        capacity_ = cap;
    }
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// One column of the store.
struct Column {
    explicit Column(FieldKind k) : kind(k), pooled(IsPooled(k)) {}
    FieldKind kind;
    bool pooled;  // IsPooled(kind)
    BytePool pool;
    std::vector<uint32_t> offsets{0};  // pooled kinds: start of cell i is offsets[i]; n+1 entries
    std::vector<qint64> nums;          // slot kinds
    std::vector<uint64_t> nullBits;
    std::vector<uint64_t> rawBits;  // slot kinds: the cell holds text in the pool
    size_t cells = 0;

    static bool Bit(const std::vector<uint64_t>& bits, size_t i) {
        return i / 64 < bits.size() && (bits[i / 64] >> (i % 64)) & 1;
    }
    static void SetBit(std::vector<uint64_t>& bits, size_t i) {
        if (bits.size() <= i / 64) bits.resize(i / 64 + 1, 0);
        bits[i / 64] |= uint64_t(1) << (i % 64);
    }

    bool Null(size_t i) const { return Bit(nullBits, i); }
    bool Raw(size_t i) const { return Bit(rawBits, i); }

    // Cells whose stored form their kept value does not give back: a storage class other than
    // the kind's own, or a text form other than the one the value is written in. In cell order.
    // The payload is the number (a fraction's bits), or for text kept beside a slot value the
    // place of its bytes in the pool (offset << 32 | length).
    struct Odd {
        uint32_t cell;
        StoredValue::Type type;
        qint64 payload;
    };
    std::vector<Odd> odd;

    // Marks the cell about to be pushed.
    void MarkOdd(StoredValue::Type t, qint64 payload = 0) { odd.push_back({uint32_t(cells), t, payload}); }
    // Keeps text bytes in the pool beside the slot value of the cell about to be pushed.
    void KeepText(const char* p, int n) {
        CheckRoom(n);
        const uint64_t at = pool.size();
        pool.Append(p, size_t(n));
        MarkOdd(StoredValue::Text, qint64((at << 32) | uint32_t(n)));
    }
    const Odd* FindOdd(size_t i) const {
        if (odd.empty()) return nullptr;
        auto it = std::lower_bound(odd.begin(), odd.end(), i, [](const Odd& o, size_t c) { return o.cell < c; });
        return it != odd.end() && it->cell == i ? &*it : nullptr;
    }

    void PushNull() {
        SetBit(nullBits, cells);
        if (pooled) offsets.push_back(uint32_t(pool.size()));
        else nums.push_back(0);
        ++cells;
    }
    void PushSlot(qint64 v) {
        nums.push_back(v);
        ++cells;
    }
    // Cells are found by 32-bit offsets into the pool: a pool that would outgrow them is refused
    // rather than let an offset wrap and a cell show another's bytes.
    void CheckRoom(int n) const {
        if (pool.size() + size_t(n) > UINT32_MAX)
            throw EEngineError(
                QStringLiteral("The result is too large to be held: one of its columns holds more than 4 GB"));
    }
    void PushPooled(const char* p, int n) {
        CheckRoom(n);
        pool.Append(p, size_t(n));
        offsets.push_back(uint32_t(pool.size()));
        ++cells;
    }
    // A slot-kind cell whose value does not fit the kind: kept as its text.
    void PushRaw(const char* p, int n) {
        CheckRoom(n);
        SetBit(rawBits, cells);
        const uint64_t at = pool.size();
        pool.Append(p, size_t(n));
        nums.push_back(qint64((at << 32) | uint32_t(n)));
        ++cells;
    }
    QByteArray Bytes(size_t i) const {
        if (IsPooled(kind)) return QByteArray(pool.data() + offsets[i], int(offsets[i + 1] - offsets[i]));
        const qint64 s = nums[i];
        return QByteArray(pool.data() + (uint64_t(s) >> 32), int(uint32_t(s)));
    }
    // The pool counts the bytes written: the pages it reserved ahead take no memory until then.
    size_t Memory() const {
        return pool.size() + offsets.capacity() * 4 + nums.capacity() * 8 + (nullBits.capacity() + rawBits.capacity()) * 8 +
               odd.capacity() * sizeof(Odd);
    }
};

double SlotDouble(qint64 s) {
    double d;
    std::memcpy(&d, &s, 8);
    return d;
}
qint64 DoubleSlot(double d) {
    qint64 s;
    std::memcpy(&s, &d, 8);
    return s;
}

}  // namespace

struct Snapshot::Store {
    std::vector<Column> cols;
    std::vector<qint64> keys;     // per physical row
    std::vector<uint32_t> order;  // logical -> physical, when `indexed`
    bool indexed = false;
    size_t plainRows = 0;                            // the rows while not `indexed`: physical rows 0..plainRows-1
    bool hidden = false;                             // the row being appended replaces or is placed by the caller
    std::unordered_map<uint32_t, uint32_t> overlay;  // replaced physical row -> its replacement
    size_t fillCol = 0;

    size_t Physical(int row) const {
        size_t p = indexed ? order[size_t(row)] : size_t(row);
        if (!overlay.empty()) {
            auto it = overlay.find(uint32_t(p));
            if (it != overlay.end()) p = it->second;
        }
        return p;
    }
    void MakeIndex() {
        if (indexed) return;
        order.resize(plainRows);
        std::iota(order.begin(), order.end(), 0u);
        indexed = true;
    }
    Column& Next() { return cols[std::min(fillCol++, cols.size() - 1)]; }
    Column& Peek() { return cols[std::min(fillCol, cols.size() - 1)]; }  // the column Next gives
};

Snapshot::Snapshot(std::vector<ColumnInfo> columns) : columns_(std::move(columns)), store_(new Store) {
    store_->cols.reserve(columns_.size());
    for (const ColumnInfo& c : columns_) store_->cols.emplace_back(c.kind);
}

Snapshot::~Snapshot() = default;

int Snapshot::RowCount() const { return int(store_->indexed ? store_->order.size() : store_->plainRows); }

bool Snapshot::IsNull(int row, int col) const { return store_->cols[size_t(col)].Null(store_->Physical(row)); }

qint64 Snapshot::RowKey(int row) const { return store_->keys[store_->Physical(row)]; }

QVariant Snapshot::Value(int row, int col) const {
    const Column& c = store_->cols[size_t(col)];
    const size_t i = store_->Physical(row);
    if (c.Null(i)) return {};
    if (IsPooled(c.kind)) {
        const char* p = c.pool.data() + c.offsets[i];
        const int n = int(c.offsets[i + 1] - c.offsets[i]);
        if (IsBytesKind(c.kind)) return QByteArray(p, n);
        return TextFromBytes(p, n);
    }
    if (c.Raw(i)) return TextFromBytes(c.Bytes(i));
    const qint64 s = c.nums[i];
    switch (c.kind) {
    case FieldKind::Boolean: return bool(s != 0);
    case FieldKind::Float:
    case FieldKind::Currency: return SlotDouble(s);
    case FieldKind::Date: return QDate::fromJulianDay(s);
    case FieldKind::Time: return QTime::fromMSecsSinceStartOfDay(int(s));
    case FieldKind::DateTime:
        return QDateTime(QDate::fromJulianDay(s / kMsPerDay), QTime::fromMSecsSinceStartOfDay(int(s % kMsPerDay)));
    default: return qlonglong(s);
    }
}

QString Snapshot::Text(int row, int col) const {
    const Column& c = store_->cols[size_t(col)];
    const size_t i = store_->Physical(row);
    if (c.Null(i)) return {};
    if (IsPooled(c.kind) && !IsBytesKind(c.kind))
        return ReadableText(TextFromBytes(c.pool.data() + c.offsets[i], int(c.offsets[i + 1] - c.offsets[i])));
    if (c.Raw(i)) return ReadableText(TextFromBytes(c.Bytes(i)));
    return {};
}

StoredValue Snapshot::Stored(int row, int col) const {
    const Column& c = store_->cols[size_t(col)];
    const size_t i = store_->Physical(row);
    StoredValue v;
    if (c.Null(i)) return v;
    const Column::Odd* odd = c.FindOdd(i);
    if (odd) v.type = odd->type;
    else if (c.pooled) v.type = IsBytesKind(c.kind) ? StoredValue::Blob : StoredValue::Text;
    else if (c.Raw(i)) v.type = StoredValue::Text;
    else if (IsWholeKind(c.kind)) v.type = StoredValue::Integer;
    else if (IsFractionKind(c.kind)) v.type = StoredValue::Real;
    else v.type = StoredValue::DateSlot;  // in the engine's own form for the kind
    switch (v.type) {
    case StoredValue::Integer: v.integer = odd ? odd->payload : c.nums[i]; break;
    case StoredValue::DateSlot: v.integer = c.nums[i]; break;
    case StoredValue::Real: v.real = SlotDouble(odd ? odd->payload : c.nums[i]); break;
    default:
        if (c.pooled || c.Raw(i)) v.bytes = c.Bytes(i);
        else v.bytes = QByteArray(c.pool.data() + (uint64_t(odd->payload) >> 32), int(uint32_t(odd->payload)));
        break;
    }
    return v;
}

void Snapshot::AppendNull() { store_->Next().PushNull(); }

void Snapshot::AppendInt(qint64 v) {
    Column& c = store_->Next();
    if (IsWholeKind(c.kind)) {
        if (c.kind != FieldKind::Boolean) return c.PushSlot(v);
        if (v != 0 && v != 1) c.MarkOdd(StoredValue::Integer, v);
        return c.PushSlot(v != 0);
    }
    c.MarkOdd(StoredValue::Integer, v);
    if (IsFractionKind(c.kind)) return c.PushSlot(DoubleSlot(double(v)));
    const QByteArray t = QByteArray::number(v);
    if (c.pooled) return c.PushPooled(t.constData(), int(t.size()));
    c.PushRaw(t.constData(), int(t.size()));
}

void Snapshot::AppendDouble(double v) {
    Column& c = store_->Next();
    if (IsFractionKind(c.kind)) return c.PushSlot(DoubleSlot(v));
    c.MarkOdd(StoredValue::Real, DoubleSlot(v));
    if (IsWholeKind(c.kind) && v == double(qint64(v)) && std::abs(v) < 9.2e18)
        return c.PushSlot(c.kind == FieldKind::Boolean ? qint64(v != 0) : qint64(v));
    const QByteArray t = QByteArray::number(v, 'g', QLocale::FloatingPointShortest);
    if (c.pooled) return c.PushPooled(t.constData(), int(t.size()));
    c.PushRaw(t.constData(), int(t.size()));
}

void Snapshot::AppendText(const char* utf8, int length) {
    Column& c = store_->Next();
    if (!c.pooled) return c.PushRaw(utf8, length);
    if (IsBytesKind(c.kind)) c.MarkOdd(StoredValue::Text);
    c.PushPooled(utf8, length);
}

void Snapshot::AppendDateSlot(qint64 slot) {
    if (!IsDateKind(store_->Peek().kind)) return AppendInt(slot);
    store_->Next().PushSlot(slot);
}

void Snapshot::StoredAsText(const char* utf8, int length) { store_->Peek().KeepText(utf8, length); }

void Snapshot::AppendBytes(const char* data, int length) {
    Column& c = store_->Next();
    if (!IsBytesKind(c.kind)) c.MarkOdd(StoredValue::Blob);
    if (c.pooled) return c.PushPooled(data, length);
    c.PushRaw(data, length);
}

void Snapshot::AppendValue(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return AppendNull();
    switch (v.typeId()) {
    case QMetaType::QString: {
        const QByteArray u = TextBytes(v.toString());
        return AppendText(u.constData(), int(u.size()));
    }
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return AppendBytes(b.constData(), int(b.size()));
    }
    case QMetaType::Double:
    case QMetaType::Float: return AppendDouble(v.toDouble());
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong: return AppendInt(v.toLongLong());
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime: {
        qint64 slot;
        if (SlotOf(store_->Peek().kind, v, slot)) return AppendDateSlot(slot);
        const QByteArray u = TextBytes(v.toString());
        return AppendText(u.constData(), int(u.size()));
    }
    default: {
        const QByteArray u = TextBytes(v.toString());
        return AppendText(u.constData(), int(u.size()));
    }
    }
}

void Snapshot::EndRow(qint64 key) {
    Store& s = *store_;
    while (s.fillCol < s.cols.size()) AppendNull();
    s.fillCol = 0;
    if (!s.hidden) {
        // Once replacements follow the plain rows, new rows need the index to be found.
        if (!s.indexed && s.plainRows != s.keys.size()) s.MakeIndex();
        if (s.indexed) s.order.push_back(uint32_t(s.keys.size()));
        else ++s.plainRows;
    }
    s.keys.push_back(key);
}

void Snapshot::AppendRow(const std::vector<QVariant>& values, qint64 key) {
    store_->fillCol = 0;
    const size_t n = std::min(values.size(), store_->cols.size());
    for (size_t i = 0; i < n; ++i) AppendValue(values[i]);
    EndRow(key);
}

void Snapshot::Reserve(int n) {
    store_->keys.reserve(size_t(n));
    for (Column& c : store_->cols) {
        if (IsPooled(c.kind)) c.offsets.reserve(size_t(n) + 1);
        else c.nums.reserve(size_t(n));
    }
}

void Snapshot::ReplaceRow(int row, const std::vector<QVariant>& values) {
    ReplaceRow(row, [&](Snapshot& self) {
        for (size_t i = 0; i < std::min(values.size(), self.columns_.size()); ++i) self.AppendValue(values[i]);
    });
}

void Snapshot::InsertRow(int row, const std::vector<QVariant>& values, qint64 key) {
    InsertRow(
        row,
        [&](Snapshot& self) {
            for (size_t i = 0; i < std::min(values.size(), self.columns_.size()); ++i) self.AppendValue(values[i]);
        },
        key);
}

void Snapshot::ReplaceRow(int row, const RowAppender& append) {
    Store& s = *store_;
    const size_t logicalPhys = s.indexed ? s.order[size_t(row)] : size_t(row);
    const qint64 key = s.keys[s.Physical(row)];
    const uint32_t fresh = uint32_t(s.keys.size());
    s.hidden = true;
    s.fillCol = 0;
    append(*this);
    EndRow(key);
    s.hidden = false;
    s.overlay[uint32_t(logicalPhys)] = fresh;
}

void Snapshot::InsertRow(int row, const RowAppender& append, qint64 key) {
    Store& s = *store_;
    s.MakeIndex();
    const uint32_t fresh = uint32_t(s.keys.size());
    s.hidden = true;
    s.fillCol = 0;
    append(*this);
    EndRow(key);
    s.hidden = false;
    s.order.insert(s.order.begin() + std::clamp(row, 0, int(s.order.size())), fresh);
}

void Snapshot::RemoveRow(int row) {
    Store& s = *store_;
    s.MakeIndex();
    s.order.erase(s.order.begin() + row);
}

size_t Snapshot::MemoryUsage() const {
    const Store& s = *store_;
    size_t n = s.keys.capacity() * 8 + s.order.capacity() * 4 + s.overlay.size() * 16;
    for (const Column& c : s.cols) n += c.Memory();
    return n;
}

}  // namespace tv
