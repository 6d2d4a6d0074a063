/*
 * Turns an SQLite column's type into a field kind, either from the text it was declared with or,
 * when there is none, from the storage class of a value. A declared type is split into a name and
 * its bracketed numbers; the name gets a kind by affinity, which an exact match in the table then
 * replaces. The final kind decides whether the numbers become a size or a precision and scale.
 * SqliteConnection tries the declared type first and turns to the storage class only when that
 * returns false.
 */
#include "data/sqlite/SqliteColumnKind.h"

#include <QStringList>
#include <sqlite3.h>

namespace tv {

namespace {

struct NamedKind {
    // Must be upper case with single spaces, since it is compared exactly with a name brought to
    // that form.
    const char* name;
    FieldKind kind;
};

// Type names that name a kind outright; sized ones take their length from "(n)".
constexpr NamedKind kNamedKinds[] = {
    {"VARCHAR", FieldKind::String},
    {"NVARCHAR", FieldKind::String},
    {"VARCHAR2", FieldKind::String},
    {"CHARACTER VARYING", FieldKind::String},
    {"CHAR", FieldKind::FixedChar},
    {"NCHAR", FieldKind::FixedChar},
    {"CHARACTER", FieldKind::FixedChar},
    {"TEXT", FieldKind::String},
    {"NTEXT", FieldKind::Memo},
    {"MEMO", FieldKind::Memo},
    {"LONGTEXT", FieldKind::Memo},
    {"MEDIUMTEXT", FieldKind::Memo},
    {"LONGCHAR", FieldKind::Memo},
    {"LONG VARCHAR", FieldKind::Memo},
    {"LONG NVARCHAR", FieldKind::Memo},
    {"CLOB", FieldKind::Memo},
    {"NCLOB", FieldKind::Memo},
    {"CHARACTER LARGE OBJECT", FieldKind::Memo},
    {"TINYINT", FieldKind::Word},
    {"BYTE", FieldKind::Word},
    {"SMALLINT", FieldKind::Smallint},
    {"SHORT", FieldKind::Smallint},
    {"INTEGER", FieldKind::Integer},
    {"INT", FieldKind::Integer},
    {"LONG", FieldKind::Integer},
    {"BIGINT", FieldKind::Largeint},
    {"COUNTER", FieldKind::AutoInc},
    {"AUTOINCREMENT", FieldKind::AutoInc},
    {"REAL", FieldKind::Float},
    {"FLOAT", FieldKind::Float},
    {"DOUBLE", FieldKind::Float},
    {"DOUBLE PRECISION", FieldKind::Float},
    {"CURRENCY", FieldKind::Currency},
    {"MONEY", FieldKind::Currency},
    {"NUMERIC", FieldKind::BCD},
    {"DECIMAL", FieldKind::BCD},
    {"BOOLEAN", FieldKind::Boolean},
    {"BOOL", FieldKind::Boolean},
    {"BIT", FieldKind::Boolean},
    {"YESNO", FieldKind::Boolean},
    {"LOGICAL", FieldKind::Boolean},
    {"DATE", FieldKind::Date},
    {"TIME", FieldKind::Time},
    {"DATETIME", FieldKind::DateTime},
    {"TIMESTAMP", FieldKind::DateTime},
    {"BINARY", FieldKind::Bytes},
    {"VARBINARY", FieldKind::VarBytes},
    {"BLOB", FieldKind::Blob},
    {"LONGBINARY", FieldKind::Blob},
    {"IMAGE", FieldKind::Blob},
    {"OLEOBJECT", FieldKind::Blob},
    {"GUID", FieldKind::Guid},
    {"UNIQUEIDENTIFIER", FieldKind::Guid},
};

// SQLite's own affinity rules, for a type name not in the table. Text of no declared length is
// an ordinary text field; only a name that says so (CLOB, LONG ...) makes it long text.
FieldKind KindByAffinity(const QString& t) {
    // Tested first, so INT anywhere in the name wins: "FLOATING POINT" becomes Largeint, not
    // Float.
    if (t.contains(u"INT")) return FieldKind::Largeint;
    // Must come before the plain CHAR and TEXT test, which would make "LONG CHARACTER" a String.
    if (t.contains(u"CLOB") || ((t.contains(u"CHAR") || t.contains(u"TEXT")) && t.contains(u"LONG"))) return FieldKind::Memo;
    if (t.contains(u"CHAR") || t.contains(u"TEXT")) return FieldKind::String;
    if (t.contains(u"BLOB")) return FieldKind::Blob;
    if (t.contains(u"REAL") || t.contains(u"FLOA") || t.contains(u"DOUB")) return FieldKind::Float;
    return FieldKind::BCD;
}

}  // namespace

bool KindFromDeclaredType(const QString& declaredType, ColumnInfo& column) {
    const QString t = declaredType.trimmed().toUpper();
    if (t.isEmpty()) return false;
    const qsizetype open = t.indexOf(u'(');
    // "double   precision" becomes "DOUBLE PRECISION" and so matches its table entry.
    const QString name = t.left(open < 0 ? t.size() : open).simplified();
    QStringList args;
    // Anything after the closing bracket is dropped: "INTEGER(10) UNSIGNED" gives the name INTEGER
    // and the one argument 10.
    if (open >= 0) args = t.mid(open + 1).section(u')', 0, 0).split(u',');
    // An argument that is not a number counts as 0, so "VARCHAR(MAX)" ends with size 0, like
    // "VARCHAR".
    const int first = args.size() > 0 ? args[0].trimmed().toInt() : 0;
    const int second = args.size() > 1 ? args[1].trimmed().toInt() : 0;

    column.kind = KindByAffinity(name);
    for (const NamedKind& k : kNamedKinds)
        if (name == QLatin1String(k.name)) column.kind = k.kind;
    switch (column.kind) {
    case FieldKind::String:
    case FieldKind::FixedChar:
    case FieldKind::Bytes:
    case FieldKind::VarBytes: column.size = first > 0 ? first : 0; break;
    case FieldKind::BCD:
        // "NUMERIC(10,2)" gives precision 10 and scale 2; a bare "NUMERIC", or an unfamiliar name
        // that fell through to BCD, gives 18 and 0.
        column.precision = first > 0 ? first : 18;
        column.scale = second;
        break;
    case FieldKind::AutoInc: column.readOnly = true; break;
    default: break;
    }
    return true;
}

FieldKind KindFromStorageClass(int storageClass) {
    switch (storageClass) {
    // SQLite integers can take 64 bits, so one value cannot justify a narrower kind.
    case SQLITE_INTEGER: return FieldKind::Largeint;
    case SQLITE_FLOAT: return FieldKind::Float;
    case SQLITE_BLOB: return FieldKind::Blob;
    // Text and null both end here; SqliteConnection skips nulls, which say nothing about later
    // rows.
    default: return FieldKind::Memo;
    }
}

}  // namespace tv
