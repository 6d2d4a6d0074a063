// Parameter markers of a command text: ":name" and "?".
#pragma once

#include <QString>
#include <QStringList>

namespace tv {

// The markers in order of first appearance: a named marker once per name, each "?" on its
// own as an empty name. Text inside quotes ('...', "...") and brackets ([...]) is not
// searched, "::" is no marker, and a ":" not followed by a letter, digit or "_" neither.
QStringList CommandParamNames(const QString& sql);

}  // namespace tv
