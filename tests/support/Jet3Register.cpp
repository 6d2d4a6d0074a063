/*
 * Writes a small Jet 3 database with a catalog and one table, `items`, page by page. Table turns a
 * column list into a definition page and encodes rows to match it, Encoder turns text into the
 * code page's bytes, and DataPage packs rows. WriteJet3Register writes the item rows first, from
 * page 5 on, then the bitmap pages that list them, and only then the maps, catalog and definitions
 * on pages 1 to 4, which depend on the page and row numbers found before.
 */
#include "support/Jet3Register.h"

#include "core/Exception.h"
#include "data/jet/format/JetCodePage.h"
#include "data/jet/format/JetFormat.h"
#include "data/jet/format/JetHeader.h"
#include "data/jet/write/JetRowEncode.h"

#include <QFile>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace tv::jet3test {

namespace {

const JetFormat& kF = JetFormat::Jet3();
const size_t kPage = kF.pageSize;
constexpr uint32_t kMapsPage = 1, kCatalogPage = 2, kCatalogRowsPage = 3, kItemsPage = 4, kFirstDataPage = 5;
constexpr uint32_t kTablesId = 0x0F000001, kRootId = 0x0F000000;
constexpr size_t kMapRow = 133;  // an inline map (type, first page, 128 bytes) or 33 bitmap pages
constexpr int kGeneralSortOrder = 0x409;

[[noreturn]] void Fail(const QString& what) { throw Exception(QStringLiteral("Jet 3 register: %1").arg(what)); }

// Overwrites in place, low byte first, so the buffer must already reach `at + bytes`; Append is
// the one that grows it. 0x409 in 2 bytes gives 09 04.
void Put(QByteArray& b, size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[qsizetype(at) + i] = char((v >> (8 * i)) & 0xFF);
}

void Append(QByteArray& b, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.append(char((v >> (8 * i)) & 0xFF));
}

struct Column {
    const char* name;
    uint8_t type;
    int length;  // fixed: its size; text: characters; memo, OLE, binary: 0
    bool fixed;
};

using Value = std::optional<QByteArray>;  // the stored bytes of a value; none: NULL

// The column entries, names and counts of a table's definition, and its rows' encoding.
class Table {
public:
    // Fixed columns get byte offsets and the others get running numbers, both in column order. For
    // the items table id, built and seats lie at 0, 4 and 12 (fixedSize_ 16), and producer to
    // comment are variable columns 0 to 5.
    explicit Table(std::vector<Column> columns) : columns_(std::move(columns)) {
        int fixedAt = 0, varIndex = 0;
        for (const Column& c : columns_) {
            fixedOffset_.push_back(c.fixed ? fixedAt : 0);
            varIndex_.push_back(c.fixed ? 0 : varIndex);
            if (c.fixed) {
                fixedAt += c.length;
            } else {
                ++varIndex;
            }
        }
        fixedSize_ = size_t(fixedAt);
        varCount_ = varIndex;
    }

    // The definition page: header, column entries, names, the end of the column maps.
    QByteArray Definition(uint32_t rows, uint32_t usageMap, uint32_t freeMap, bool system, int codePage) const {
        // Sized to end where index entries would start: the table has none, so the column entries
        // follow at once.
        QByteArray d(qsizetype(kF.tdefIndexEntries), '\0');
        d[0] = 0x02;
        d[1] = 0x01;
        d[2] = 'V';
        d[3] = 'C';
        Put(d, kF.tdefRowCount, rows, 4);
        d[0x14] = char(system ? 0x53 : 0x4E);
        Put(d, kF.tdefMaxColumns, columns_.size(), 2);
        Put(d, kF.tdefVarColumnCount, uint64_t(varCount_), 2);
        Put(d, kF.tdefColumnCount, columns_.size(), 2);
        Put(d, kF.tdefUsageMap, usageMap, 4);
        Put(d, kF.tdefFreeMap, freeMap, 4);
        for (size_t i = 0; i < columns_.size(); ++i) {
            const Column& c = columns_[i];
            QByteArray e(qsizetype(kF.columnEntrySize), '\0');
            e[0] = char(c.type);
            Put(e, kF.columnNumber, i, 2);
            Put(e, kF.columnVarIndex, uint64_t(varIndex_[i]), 2);
            Put(e, 5, i, 2);
            e[7] = 0x01;
            Put(e, kF.columnSortOrder, kGeneralSortOrder, 2);
            Put(e, 11, uint64_t(codePage), 2);
            e[qsizetype(kF.columnFlags)] = char((c.fixed ? 0x01 : 0x00) | 0x02);
            Put(e, kF.columnFixedOffset, c.fixed ? uint64_t(fixedOffset_[i]) : 0xFFFF, 2);
            Put(e, kF.columnLength, uint64_t(c.length), 2);
            d += e;
        }
        for (const Column& c : columns_) {
            d.append(char(qstrlen(c.name)));
            d.append(c.name);
        }
        Append(d, 0xFFFF, 2);
        // The length counts the bytes in use, so it is set after the last append and before the
        // padding. The size check also has to come before resize, which would cut a longer
        // definition silently.
        Put(d, 8, uint64_t(d.size()), 4);
        if (size_t(d.size()) > kPage) Fail(QStringLiteral("a definition longer than a page"));
        d.resize(qsizetype(kPage), '\0');
        return d;
    }

    // A row: the column count, fixed and variable data, the end of the data and the variable
    // offsets (last first), the variable count, the null mask.
    QByteArray Row(const std::vector<Value>& values) const {
        QByteArray row(qsizetype(1 + fixedSize_), '\0');
        row[0] = char(columns_.size());
        QByteArray mask(qsizetype((columns_.size() + 7) / 8), '\0');
        std::vector<size_t> offsets;
        for (size_t i = 0; i < columns_.size(); ++i) {
            const Value& v = values[i];
            // A set bit means the value is there. With nine columns the mask is 2 bytes, and
            // column 8 is bit 0 of the second.
            if (v) mask[qsizetype(i / 8)] = char(uint8_t(mask[qsizetype(i / 8)]) | (1u << (i % 8)));
            if (columns_[i].fixed) {
                // A NULL leaves zeros in its place. A value longer than its column would run into
                // the next one.
                if (v) row.replace(qsizetype(1 + fixedOffset_[i]), v->size(), *v);
                continue;
            }
            // Recorded for a NULL too: it takes no bytes, so its offset equals the next one and
            // the mask alone tells it from an empty text.
            offsets.push_back(size_t(row.size()));
            if (v) row += *v;
        }
        offsets.push_back(size_t(row.size()));  // the end of the data
        JetAppendNarrowTable(row, offsets, size_t(mask.size()));  // with the jump table
        row += mask;
        // This bound is DataPage::Fits for an empty page, so a row that passes here fits on a
        // fresh page.
        if (size_t(row.size()) > kPage - kF.dataSlots - 2) Fail(QStringLiteral("a row longer than a page"));
        return row;
    }

private:
    std::vector<Column> columns_;
    std::vector<int> fixedOffset_, varIndex_;
    size_t fixedSize_ = 0;
    int varCount_ = 0;
};

// CatalogRow fills its values by position, so the order here and the indexes there must change
// together. The same holds for Items and `v` in WriteJet3Register, which also repeats the text
// lengths as limits.
const Table& Catalog() {
    static const Table t({{"Id", 0x04, 4, true},
                          {"ParentId", 0x04, 4, true},
                          {"Name", 0x0A, 64, false},
                          {"Type", 0x03, 2, true},
                          {"Flags", 0x04, 4, true},
                          {"DateCreate", 0x08, 8, true},
                          {"DateUpdate", 0x08, 8, true},
                          {"Owner", 0x09, 0, false},
                          {"LvProp", 0x0B, 0, false},
                          {"Database", 0x0C, 0, false},
                          {"Connect", 0x0C, 0, false},
                          {"ForeignName", 0x0A, 128, false}});
    return t;
}

const Table& Items() {
    static const Table t({{"id", 0x04, 4, true},
                          {"producer", 0x0A, 50, false},
                          {"reg", 0x0A, 20, false},
                          {"serial", 0x0A, 30, false},
                          {"reg_history", 0x0A, 255, false},
                          {"state", 0x0A, 50, false},
                          {"comment", 0x0C, 0, false},
                          {"built", 0x08, 8, true},
                          {"seats", 0x04, 4, true}});
    return t;
}

QByteArray Le(uint64_t v, int bytes) {
    QByteArray b;
    Append(b, v, bytes);
    return b;
}

QByteArray DoubleBytes(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return Le(bits, 8);
}

// Text in the code page, through a table from every UTF-16 code unit to its byte.
class Encoder {
public:
    // Inverts the codec by decoding each byte from 1 to 255. Byte 0 is left out, so U+0000 counts
    // as not encodable; when two bytes give the same character the higher one wins.
    explicit Encoder(int codePage) : codec_(JetTextCodec::ForCodePage(codePage)) {
        bytes_.fill(0);
        has_.fill(false);
        for (int b = 1; b < 256; ++b) {
            uint8_t raw = uint8_t(b);
            QString c = codec_.Decode(JetBytes(&raw, 1));
            bytes_[c[0].unicode()] = raw;
            has_[c[0].unicode()] = true;
        }
    }
    Value Text(const QString& s, int maxChars) const {
        // A null string becomes NULL, an empty one a value of no bytes.
        if (s.isNull()) return std::nullopt;
        if (s.size() > maxChars) Fail(QStringLiteral("the text %1 is longer than its column").arg(s));
        QByteArray out;
        for (QChar c : s) {
            if (!has_[c.unicode()]) Fail(QStringLiteral("the character %1 is not in the code page").arg(c));
            out.append(char(bytes_[c.unicode()]));
        }
        return out;
    }
    // A memo kept in its row: its length with the inline flag, 8 bytes of pointers, the text.
    Value Memo(const QString& s) const {
        // The limit keeps an item's row on one page: 1 + 16 fixed bytes, at most 405 of text and
        // 12 + 1000 of memo make 1434, before offsets and mask.
        Value text = Text(s, 1000);
        if (!text) return text;
        // For "abc" this gives 03 00 00 80, eight zero bytes and the 3 bytes of text.
        return Le(0x80000000u | uint32_t(text->size()), 4) + QByteArray(8, '\0') + *text;
    }

private:
    const JetTextCodec& codec_;
    std::array<uint8_t, 0x10000> bytes_;
    std::array<bool, 0x10000> has_;
};

QByteArray HeaderPage(int codePage) {
    QByteArray p(qsizetype(kPage), '\0');
    Put(p, 0, 0x100, 4);
    p.replace(4, 16, QByteArray("Standard Jet DB\0", 16));
    p[qsizetype(jetheader::kVersion)] = 0;
    Put(p, kF.headerSortOrder, kGeneralSortOrder, 2);
    Put(p, kF.headerCodePage, uint64_t(codePage), 2);
    // Comes last: the fields above are put in plain, and toggling the mask again on reading brings
    // them back.
    ToggleJetHeaderMask(reinterpret_cast<uint8_t*>(p.data()), kPage, kF.headerMaskLength);
    return p;
}

// Lays rows out on data pages of one owner, from the end of each page backwards.
class DataPage {
public:
    explicit DataPage(uint32_t owner) : owner_(owner) {}
    bool Fits(const QByteArray& row) const {
        // At most 255 rows, so a row number fits the low byte of a map pointer. A row needs its
        // own bytes and a 2-byte slot.
        return rows_.size() < 255 && kF.dataSlots + 2 * (rows_.size() + 1) + used_ + size_t(row.size()) <= kPage;
    }
    int Add(const QByteArray& row) {
        rows_.push_back(row);
        used_ += size_t(row.size());
        return int(rows_.size()) - 1;
    }
    bool Empty() const { return rows_.empty(); }
    QByteArray Bytes() const {
        QByteArray p(qsizetype(kPage), '\0');
        p[0] = 0x01;
        p[1] = 0x01;
        Put(p, 2, kPage - kF.dataSlots - 2 * rows_.size() - used_, 2);
        Put(p, 4, owner_, 4);
        Put(p, kF.dataRowCount, rows_.size(), 2);
        size_t end = kPage;
        for (size_t i = 0; i < rows_.size(); ++i) {
            // Rows go from the page's end down while their slots go up from dataSlots: on a
            // 2048-byte page, rows of 100 and 60 bytes start at 1948 and 1888.
            end -= size_t(rows_[i].size());
            p.replace(qsizetype(end), rows_[i].size(), rows_[i]);
            Put(p, kF.dataSlots + 2 * i, end, 2);
        }
        return p;
    }

private:
    uint32_t owner_;
    std::vector<QByteArray> rows_;
    size_t used_ = 0;
};

// Byte 0 stays 0 for this kind of map, and the bits start at byte 5: page 3 with `first` 0 sets
// that byte to 0x08. The 128 bytes cover 1024 pages, so each page must lie from `first` to `first`
// + 1023.
QByteArray InlineMap(uint32_t first, const std::vector<uint32_t>& pages) {
    QByteArray row(qsizetype(kMapRow), '\0');
    Put(row, 1, first, 4);
    for (uint32_t p : pages)
        row[qsizetype(5 + (p - first) / 8)] = char(uint8_t(row[qsizetype(5 + (p - first) / 8)]) | 1u << ((p - first) % 8));
    return row;
}

std::vector<Value> CatalogRow(uint32_t id, uint32_t parent, const char* name, int type, uint32_t flags,
                              const Encoder& text) {
    std::vector<Value> v(12);
    v[0] = Le(id, 4);
    v[1] = Le(parent, 4);
    v[2] = text.Text(QString::fromLatin1(name), 64);
    v[3] = Le(uint64_t(type), 2);
    v[4] = Le(flags, 4);
    v[5] = DoubleBytes(36000);
    v[6] = DoubleBytes(36000);
    return v;
}

class Writer {
public:
    explicit Writer(const QString& path) : file_(path) {
        if (!file_.open(QIODevice::ReadWrite | QIODevice::Truncate)) Fail(file_.errorString());
    }
    void PageAt(uint32_t number, const QByteArray& page) {
        if (!file_.seek(qint64(number) * qint64(kPage)) || file_.write(page) != page.size()) Fail(file_.errorString());
    }

private:
    QFile file_;
};

}  // namespace

// `item` is asked once for each index from 0 to `rows` - 1, in order, and the encoded rows are
// held only until their page is written.
void WriteJet3Register(const QString& path, int64_t rows, const std::function<Jet3Item(int64_t)>& item, int codePage) {
    const Encoder text(codePage);
    Writer out(path);
    out.PageAt(0, HeaderPage(codePage));
    // The items' rows, page after page.
    std::vector<uint32_t> dataPages;
    uint32_t next = kFirstDataPage;
    DataPage page(kItemsPage);
    const auto flush = [&] {
        out.PageAt(next, page.Bytes());
        dataPages.push_back(next++);
        page = DataPage(kItemsPage);
    };
    for (int64_t i = 0; i < rows; ++i) {
        const Jet3Item it = item(i);
        std::vector<Value> v(9);
        v[0] = Le(uint32_t(it.id), 4);
        v[1] = text.Text(it.producer, 50);
        v[2] = text.Text(it.reg, 20);
        v[3] = text.Text(it.serial, 30);
        v[4] = text.Text(it.regHistory, 255);
        v[5] = text.Text(it.state, 50);
        v[6] = text.Memo(it.comment);
        // NaN stands for no date and is stored as NULL; id and seats always have a value.
        if (!std::isnan(it.built)) v[7] = DoubleBytes(it.built);
        v[8] = Le(uint32_t(it.seats), 4);
        QByteArray row = Items().Row(v);
        if (!page.Fits(row)) flush();
        page.Add(row);
    }
    // Without rows one empty page is still written, so dataPages.back() below has something to
    // return.
    if (!page.Empty() || dataPages.empty()) flush();
    // The bitmap pages of the items' reference map, after the data.
    const uint32_t perBitmap = kF.PagesPerBitmapPage();
    // The map lists data pages only, so the last of them decides how many bitmaps are needed: when
    // `last` equals perBitmap, slots 0 and 1.
    const uint32_t last = dataPages.back();
    QByteArray itemsMap(qsizetype(kMapRow), '\0');
    itemsMap[0] = 0x01;
    for (uint32_t slot = 0; slot * perBitmap <= last; ++slot) {
        // Slot 32 ends exactly at byte 133, so slot 33 is the first one refused.
        if ((slot + 1) * 4 + 1 > kMapRow) Fail(QStringLiteral("more pages than a reference map covers"));
        QByteArray bitmap(qsizetype(kPage), '\0');
        bitmap[0] = 0x05;
        bitmap[1] = 0x01;
        for (uint32_t p : dataPages) {
            if (p / perBitmap != slot) continue;
            const uint32_t bit = p % perBitmap;
            const qsizetype at = qsizetype(kF.bitmapPageHeader + bit / 8);
            bitmap[at] = char(uint8_t(bitmap[at]) | 1u << (bit % 8));
        }
        Put(itemsMap, 1 + 4 * slot, next, 4);
        out.PageAt(next++, bitmap);
    }
    // The maps, on page 1: the global map of free pages (none), then those of both tables.
    DataPage maps(0);
    // The order of these calls fixes the row numbers, 0 to 4, which the pointers below use.
    maps.Add(InlineMap(0, {}));
    const int catalogMap = maps.Add(InlineMap(0, {kCatalogRowsPage}));
    const int catalogFree = maps.Add(InlineMap(0, {}));
    const int itemsOwned = maps.Add(itemsMap);
    const int itemsFree = maps.Add(InlineMap(0, {}));
    out.PageAt(kMapsPage, maps.Bytes());
    // The catalog: the containers, the catalog itself and items.
    DataPage catalog(kCatalogPage);
    // A table's id is the page of its definition, and its parent is the id of the Tables row.
    const std::vector<std::vector<Value>> objects = {
        CatalogRow(kTablesId, kRootId, "Tables", 3, 0, text),
        CatalogRow(0x0F000002, kRootId, "Databases", 3, 0, text),
        CatalogRow(0x0F000003, kRootId, "Relationships", 3, 0, text),
        CatalogRow(kCatalogPage, kTablesId, "MSysObjects", 1, 0x80000002u, text),
        CatalogRow(kItemsPage, kTablesId, "items", 1, 0, text),
    };
    for (const std::vector<Value>& o : objects) catalog.Add(Catalog().Row(o));
    out.PageAt(kCatalogRowsPage, catalog.Bytes());
    // Page 1, row 3 (the map of the items' pages) gives 0x103.
    const auto pointer = [](uint32_t p, int row) { return (p << 8) | uint32_t(row); };
    out.PageAt(kCatalogPage, Catalog().Definition(uint32_t(objects.size()), pointer(kMapsPage, catalogMap),
                                                  pointer(kMapsPage, catalogFree), true, codePage));
    out.PageAt(kItemsPage, Items().Definition(uint32_t(rows), pointer(kMapsPage, itemsOwned), pointer(kMapsPage, itemsFree),
                                              false, codePage));
}

}  // namespace tv::jet3test
