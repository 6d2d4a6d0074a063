// What the server is asked to filter, so that only the rows a query can keep travel.
//
// SQLite applies every condition of a query itself, by the register's text rules; the server
// is given only a condition that keeps at least the rows SQLite keeps (a superset), and one
// whose meaning does not depend on the server's locale or collation: a regular expression
// matched under the "C" collation, each character written as the set of code points the text
// rules count as that character (every case of it: [\U00000410\U00000430] for А/а, Ё/ё
// alike, K/k/KELVIN SIGN), '%' and '_' of a LIKE as ".*" and ".".
#pragma once

#include <QByteArray>
#include <optional>

namespace tv {

// The regular expression that matches exactly the texts equal to `text` by the text rules;
// none when the text holds bytes that are not valid UTF-8 (which no server text equals).
std::optional<QByteArray> EqualityRegex(const QByteArray& text);
// The same for the texts `text LIKE pattern` accepts (no escape character); none as above,
// or when the pattern is too long to send as a regular expression.
std::optional<QByteArray> LikeRegex(const QByteArray& pattern);

}  // namespace tv
