// The memo's text against the field's stored text.
//
// The memo shows every line break as one: CR LF, a lone LF, a lone CR, U+2028 and U+2029 all
// become "\n". When the text goes back into the field, only what the user changed is
// changed: the stored text keeps every character before and after the edited part, its own
// line breaks included, and a line break typed in the edited part takes the stored text's
// first line break form (CR LF when it has none).
#pragma once

#include <QString>

namespace tv {

// The text the memo shows for `stored`.
QString MemoShownText(const QString& stored);

// Whether `text` holds a run of more than `limit` characters without a blank. Laying out such a
// run wrapped at word boundaries costs Qt time that grows with the square of its length (each
// line measures the whole rest of the run before it breaks it anywhere), so a memo holding one
// wraps anywhere: a text of ordinary words wraps as before.
bool HasLongUnbrokenRun(QStringView text, qsizetype limit = 1000);

// The field's new text when the memo showed MemoShownText(stored) and now holds `edited`
// (line breaks as "\n").
QString MemoStoredText(const QString& stored, const QString& edited);

}  // namespace tv
