// One table of a Jet database as CSV, in the conventions of the register fixtures:
// a header line of column names, RFC 4180 quoting (a field is quoted when it holds a comma,
// a double quote, CR or LF, or starts or ends with a space or tab), CRLF after every record,
// \N for null, yes/no as 1/0, date/time as YYYY-MM-DDTHH:MM:SS, numbers in their shortest
// round-trip form, currency with four decimals, numeric at its scale, bytes as 0x + hex.
#pragma once

#include "data/jet/format/JetDatabase.h"

#include <QByteArray>
#include <functional>

namespace tv {

// Writes table `table` of `db` as UTF-8 CSV, handing the text out in pieces to `out`.
// Raises EJetError when the table does not exist or is damaged.
void JetWriteCsv(const JetDatabase& db, const QString& table, const std::function<void(const QByteArray&)>& out);

// A double as JavaScript's String(number) gives it: the shortest digits that read back to the
// same value, plain notation from 1e-6 up to 1e21, exponent notation outside.
QByteArray JetNumberText(double v);

}  // namespace tv
