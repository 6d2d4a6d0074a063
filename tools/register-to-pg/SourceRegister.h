// The register being copied, read through the program's own engines: its user tables, each
// with its primary key and indexes, and each table's rows as the program reads them.
//
// The file's first bytes pick the engine as the program picks it. The rows come through the
// engine contract ("select * from <table>"), so every value and field kind is the one the
// program shows. What the contract does not tell, the keys and indexes, comes from the same
// engine's catalog (SQLite's pragma tables) or from the Jet reader's table definitions.
#pragma once

#include "data/engine/Engine.h"

#include <QString>
#include <memory>
#include <vector>

namespace tv {
class JetDatabase;
}

namespace register2pg {

// An index of a source table; columns by their place in the table (the snapshot's columns).
struct SourceIndex {
    struct Part {
        int column = 0;
        bool ascending = true;
    };
    QString name;
    std::vector<Part> parts;
    bool unique = false;
};

struct SourceTable {
    QString name;
    std::vector<int> primaryKey;       // the key's columns, most significant first; empty: none
    std::vector<SourceIndex> indexes;  // besides the primary key
    std::vector<QString> declared;     // SQLite: each column's declared type; empty for Jet
};

// What the values of one column need of the server's type (see ServerTypes.h).
struct ColumnRange {
    qint64 longestText = 0;  // text columns: the most characters of a value
    qint64 least = 0;        // whole-number columns: the least and the greatest value
    qint64 greatest = 0;
};

class SourceRegister {
public:
    // Opens `path` read-only in practice (nothing is written to it). Raises tv::Exception naming
    // the file when it is no SQLite or Jet register, or cannot be read.
    explicit SourceRegister(const QString& path);
    ~SourceRegister();

    // Every user table, in the order it was made.
    const std::vector<SourceTable>& Tables() const { return tables_; }
    // Every row of `table`, as the engine returns "select * from <table>". Raises EEngineError.
    std::unique_ptr<tv::Snapshot> Rows(const SourceTable& table) const;
    // The number of rows of `table`. Raises EEngineError.
    qint64 Count(const SourceTable& table) const;
    // The range of each column of `table`, in the order of Rows' columns. On a connection of its
    // own, so that it may run on another thread while Rows runs. Raises EEngineError.
    std::vector<ColumnRange> Ranges(const SourceTable& table) const;

private:
    void ListSqliteTables();
    void ListJetTables(const QString& path);

    QString path_;
    std::unique_ptr<tv::EngineConnection> engine_;
    std::unique_ptr<tv::JetDatabase> jet_;
    std::vector<SourceTable> tables_;
};

// Whether a kind's values are text compared by the program's rule (String, FixedChar, Memo).
bool IsTextKind(tv::FieldKind kind);
// Whether a kind's values are whole numbers held in 64 bits (not Boolean).
bool IsWholeKind(tv::FieldKind kind);

}  // namespace register2pg
