// Connection strings: "Name=Value" pairs joined by ";". A value may be quoted with '"' or "'"
// (a doubled quote inside stands for one); "" is an empty value. Names are matched without
// regard to case or surrounding blanks.
#pragma once

#include <QString>
#include <vector>

namespace tv {

struct ConnectionStringPair {
    QString name;
    QString value;
};

// The pairs in the order written; a part without "=" is a name with an empty value, and
// empty parts are skipped.
std::vector<ConnectionStringPair> ParseConnectionString(const QString& text);

// The value of the named pair (the last one when a name is repeated); empty when missing.
QString ConnectionStringValue(const QString& text, const QString& name);

}  // namespace tv
