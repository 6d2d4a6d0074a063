// The kinds of column an engine reports, and how a cell value of each kind is held.
//
// A cell value is a QVariant: an invalid QVariant is null (distinct from empty text).
//   String, FixedChar, Memo, Guid ........ QString
//   Smallint, Integer, Word, Largeint,
//   AutoInc ............................... qlonglong
//   Float, Currency ....................... double
//   BCD .................................... QString holding the exact decimal ("-1", "3.50")
//   Boolean ................................ bool
//   Date / Time / DateTime ................. QDate / QTime / QDateTime (no time zone: Qt::LocalTime)
//   Bytes, VarBytes, Blob .................. QByteArray
#pragma once

#include <QString>

namespace tv {

enum class FieldKind {
    Unknown,
    String,     // text with a declared length in characters
    FixedChar,  // fixed-length text
    Memo,       // long text
    Smallint,   // 16-bit whole number
    Integer,    // 32-bit whole number
    Word,       // 8-bit unsigned whole number (Jet's Byte)
    Largeint,   // 64-bit whole number
    Float,      // double
    Currency,   // money, four decimals
    BCD,        // exact decimal (Jet's Numeric)
    Boolean,    // yes/no
    Date,
    Time,
    DateTime,
    Bytes,     // fixed-length bytes
    VarBytes,  // bytes with a declared length
    Blob,      // long bytes
    AutoInc,   // whole number filled by the engine; always read-only
    Guid,      // replication id, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
};

// A result column as the engine reports it.
struct ColumnInfo {
    QString name;  // the result column's name
    FieldKind kind = FieldKind::Unknown;
    int size = 0;           // declared length: characters for text, bytes for Bytes/VarBytes; 0 if none
    int precision = 0;      // BCD only
    int scale = 0;          // BCD only
    bool required = false;  // the engine refuses null
    bool readOnly = false;  // the engine will not write this column (engine-filled, computed, ...)
    QString baseTable;      // the stored table the column comes from, empty for an expression
    QString baseColumn;     // the stored column's name
};

}  // namespace tv
