// The register link the program opens: a text file whose first line is a libpq URI.
//
// The link is made from the connection string the copy used, every setting it gave kept except
// the secrets (password, sslpassword): libpq takes a password from ~/.pgpass, a service file or
// PGPASSWORD. The file is written to a temporary file beside it with mode 600 (a user may add
// settings to it later; no one else needs to read another's link) and renamed into place:
// never over an existing file without `replace`, and never over a file that is not a link
// (a register the copy may have come from), even with it.
#pragma once

#include <QString>

namespace register2pg {

// The link's URI for `conninfo` (a URI or key=value string): "postgresql://[user@]host[:port]/db"
// with every other setting as a query parameter, each part percent-encoded. Raises
// tv::Exception with libpq's reason when `conninfo` cannot be parsed.
QString LinkUri(const QString& conninfo);

// Whether a password or other secret is among the settings of `conninfo`.
bool HoldsSecret(const QString& conninfo);

// Raises tv::Exception when `path` cannot be written as a link: it exists and `replace` is
// false, or it exists and is not a link. Called before the copy, so nothing is copied for a
// link that cannot be written.
void CheckLinkPath(const QString& path, bool replace);

// Writes the link (see the head comment). Raises tv::Exception naming the file.
void WriteLink(const QString& path, const QString& uri, bool replace);

}  // namespace register2pg
