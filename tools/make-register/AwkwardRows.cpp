/*
 * Keeps a fixed table of recipes, each making one row with a chosen oddity. A recipe takes a row
 * from the shared AirframeMaker, by model name or at random, and may then overwrite fields. Since
 * each row advances the maker's Random, the order in which recipes run affects the rows that
 * follow.
 */
#include "AirframeMaker.h"

#include <functional>

namespace mkreg {

namespace {

using Tweak = std::function<Airframe(AirframeMaker&)>;

Airframe withHistory(Airframe row, std::optional<std::string> history) {
    row.regHistory = std::move(history);
    return row;
}

Airframe withComment(Airframe row, std::optional<std::string> comment) {
    row.comment = std::move(comment);
    return row;
}

Airframe latinMark(AirframeMaker& m) {
    Airframe row = m.of("Ту-134");
    row.reg = "CCCP-65000";
    row.regHistory = "CCCP-65000, RA-65000";
    row.comment = "Знак записан латинскими буквами CCCP";
    return row;
}

// A name passed to of() must match a catalog entry byte for byte, or it throws std::logic_error.
// Adding or removing an entry changes awkwardCount().
const std::vector<Tweak>& tweaks() {
    static const std::vector<Tweak> table = {
        [](AirframeMaker& m) { return m.of(nullptr); },
        [](AirframeMaker& m) { return m.of("ан-2"); },
        [](AirframeMaker& m) { return m.of("АН-2"); },
        [](AirframeMaker& m) { return m.of("Лисунов Ли-2 'Дуглас'"); },
        [](AirframeMaker& m) { return m.of("Douglas DC-3 'Dakota'"); },
        [](AirframeMaker& m) { return withHistory(m.next(), std::nullopt); },
        [](AirframeMaker& m) { return withHistory(m.next(), std::string()); },
        [](AirframeMaker& m) { return withHistory(m.of("Ан-2"), "CCCP_04, RA-04004"); },
        [](AirframeMaker& m) {
            Airframe row = m.of("Ту-134А");
            // The last five bytes are the ASCII digits, so a mark ending in 65123 gives
            // "RA-65123"; the Cyrillic prefix before them takes several bytes a letter.
            return withHistory(row, *row.reg + ", RA-" + row.reg->substr(row.reg->size() - 5) + " [50% ремонт]");
        },
        latinMark,
        [](AirframeMaker& m) { return withComment(m.next(), std::nullopt); },
        [](AirframeMaker& m) {
            return withComment(m.of("Як-40"), "Рейсы Минск — Москва\nРейсы Минск — Ленинград\nРейсы Минск — Сочи");
        },
    };
    return table;
}

}  // namespace

std::size_t awkwardCount() { return tweaks().size(); }

// The index is not checked; the caller keeps it below awkwardCount().
Airframe makeAwkward(std::size_t index, AirframeMaker& maker) { return tweaks()[index](maker); }

}  // namespace mkreg
