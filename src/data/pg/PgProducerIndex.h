// The index that lets the server find a model's rows by the register's text rules.
//
// The text rules count characters equal by their simple case folding (core/TextRules.h). The
// server's translate() with two fixed strings maps each cased character to one chosen member
// of its set of equal characters (А and а to one of them, K, k and KELVIN SIGN to one), so two
// texts are equal by the rules exactly when their translations are the same, whatever the
// server's locale. The function talvorent_text_key(text) of the table's schema holds that
// translation (the strings are too long for an index definition of their own); an index on
// talvorent_text_key(producer) then serves the browse by model. The engine uses it only when
// the function's body is exactly the one made here; otherwise a model is found through a
// regular expression (PgPushdown.h).
#pragma once

#include <QString>

namespace tv {

// The function's name, without a schema.
inline const QString kPgTextKeyFunction = QStringLiteral("talvorent_text_key");

// The function's body (an SQL query over its argument $1), as the server stores it.
QString PgTextKeyBody();

// The statements, separated by ";", that make the function in `schema` (quoted as needed) and
// the index named `indexName` on the `producer` column of `table` (schema and name, quoted as
// needed). For the copy tool; run them in the transaction that makes the table.
QString PgProducerIndexSql(const QString& schema, const QString& table,
                           const QString& indexName = QStringLiteral("items_producer_key"));

// Whether `definition`, an index's key as the server prints it (pg_get_indexdef(oid, 1, true)),
// is the function applied to column `name`.
bool IsTextKeyIndexOf(const QString& definition, const QString& name);

}  // namespace tv
