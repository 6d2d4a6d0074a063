// The tests a pass over a Jet virtual table applies to each row itself, taken over from SQLite
// (see JetPassPlan.h): an equality of a text column under the register's text rule, and a LIKE
// on a text column. The same tests run on SQLite's thread for a pass read in step and on the
// worker for a pass read ahead. Inline: asked for every row.
#pragma once

#include "core/TextRules.h"
#include "data/jet/format/JetRow.h"
#include "data/jet/sql/JetPassPlan.h"

#include <QByteArray>
#include <optional>

struct sqlite3_value;

namespace tv {

struct JetPassFilter {
    int equalColumn = -1;  // the pass keeps only the rows whose text here equals probe
    QByteArray probe;
    int likeColumn = -1;              // the pass keeps only the rows whose text here is LIKE ...
    std::optional<LikePattern> like;  // ... this pattern (none: every row)

    // Takes the plan's tests for a table of `columns` columns and their values from xFilter's
    // argv: the equality's value compared as the column's text (a number as the text SQLite's
    // affinity makes of it), the pattern as SQLite's like() takes it. False when no row can
    // pass: null or bytes equal no text, and no row is LIKE null. Raises Exception when a value
    // the plan names is missing.
    bool Take(const JetPassPlan& plan, size_t columns, int argc, sqlite3_value** argv);

    bool Matches(const JetCell& c) const {
        return !c.null && CompareText(c.text.constData(), int(c.text.size()), probe.constData(), int(probe.size())) == 0;
    }
    // Whether `c` is LIKE the pattern, as SQLite's like() would answer (null is no match).
    bool Liked(const JetCell& c) const {
        return !like || (!c.null && (like->MatchesAll() || like->Matches(c.text.constData(), int(c.text.size()))));
    }
    // Whether the row whose cells `cell(column)` gives passes both tests; asks only for the
    // cells of the tests there are.
    template <class CellOf>
    bool Keeps(CellOf&& cell) const {
        return (equalColumn < 0 || Matches(cell(size_t(equalColumn)))) && (!like || Liked(cell(size_t(likeColumn))));
    }
    // Whether the pass decodes `column` for its own tests (the worker need not decode it again).
    bool Tests(size_t column) const {
        return int(column) == equalColumn || (like && int(column) == likeColumn);
    }
};

}  // namespace tv
