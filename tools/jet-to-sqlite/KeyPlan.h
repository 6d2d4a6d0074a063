// Which of a Jet table's keys and indexes the SQLite register gets.
//
// The program compares text with its own case rule, which it installs in place of SQLite's
// NOCASE; an index ordered by SQLite's NOCASE would disagree with it, and a register holding
// one makes the program fall back to SQLite's rule. So:
//   - a primary key of one long integer column becomes the table's INTEGER PRIMARY KEY, the
//     row key (the rowid), AUTOINCREMENT when the column is an autonumber;
//   - any other index (the primary key included) is recreated when none of its columns is
//     text or memo; a unique one stays unique;
//   - an index on a text column is left out, and so is an index on the row key alone (the
//     rowid is that index already).
#pragma once

#include "data/jet/format/JetTableDef.h"

#include <QString>
#include <vector>

namespace jet2sqlite {

// One index of a Jet table, as the tool needs it.
struct IndexLayout {
    struct Part {
        int column = 0;  // index into JetTableDef::columns
        bool ascending = true;
    };
    QString name;
    std::vector<Part> parts;
    bool unique = false;
    bool primary = false;
};

struct KeyPlan {
    int rowKeyColumn = -1;             // index into JetTableDef::columns, or -1
    std::vector<IndexLayout> indexes;  // to be created after the rows
};

KeyPlan PlanKeys(const tv::JetTableDef& table, const std::vector<IndexLayout>& indexes);

// The CREATE INDEX statement for `index` of table `table`; `name` is the index's name in the
// register (SQLite index names are shared by all tables of a file).
QString CreateIndexSql(const tv::JetTableDef& def, const QString& table, const IndexLayout& index, const QString& name);

}  // namespace jet2sqlite
