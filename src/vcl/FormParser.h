// The parser of the class library's text form format.
//
//   object Form1: TForm1          an object: name, class; `inherited` and `inline` alike
//     Left = 157                  a property: integer, float, 'string' (with #NNNN codes and
//     Font.Name = 'MS Sans Serif'   `+` continuation lines), identifier, [set], (list),
//     Columns = <                   <collection of items>, {binary}
//       item
//         FieldName = 'producer'
//       end>
//     object Label1: TLabel ... end   nested objects after the properties
//   end
//
// A parenthesised list becomes a Collection whose items each hold one pair with an empty name.
#pragma once

#include "core/Component.h"

#include <QString>
#include <vector>

namespace tv {

struct TFormProperty {
    QString name;
    TPropValue value;
    int line = 0;
};

struct TFormObject {
    QString name;
    QString className;
    int line = 0;
    std::vector<TFormProperty> properties;  // in the order of the text
    std::vector<TFormObject> children;      // in the order of the text
};

// Parses a whole form text: one object and nothing after it but blanks. Raises EReadError
// "Line %d: %s" naming the line and what was wrong.
TFormObject ParseForm(const QString& text);

}  // namespace tv
