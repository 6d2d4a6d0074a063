// The item list's two queries. Each selecting value is a bound parameter, never pasted into
// the text.
#pragma once

#include <QString>

namespace tv {

// Every airframe of one model; the model value is bound to :producer.
inline const QString kItemsOfModelQuery = QStringLiteral("select * from items where producer = :producer");
// Every airframe whose registration history matches :pattern ("%" + search text + "%").
inline const QString kItemsByHistoryQuery = QStringLiteral("select * from items where reg_history like :pattern");

}  // namespace tv
