// Shared by the index tests: the fixture files, and finding a table or an index in one.
#pragma once

#include "data/jet/format/JetCatalog.h"
#include "data/jet/index/JetIndexDef.h"
#include "data/jet/format/JetRow.h"

#include <QFile>
#include <QStringList>
#include <QTest>

namespace tv::indextest {

// The build must define TALVORENT_FIXTURES_DIR as a string literal, since QStringLiteral accepts
// nothing else.
inline const QString kFixtures = QStringLiteral(TALVORENT_FIXTURES_DIR);

// Every Jet file of the fixtures, by its path under the fixtures folder.
inline const QStringList kFixtureFiles = {"jet4-small.mdb",
                                          "jet4-large.mdb",
                                          "jet4-no-items.mdb",
                                          "jet4-no-producer.mdb",
                                          "access/compIndexTestV2003.mdb",
                                          "access/delTestV2003.mdb",
                                          "access/fixedNumericTestV2003.mdb",
                                          "access/fixedTextTestV2000.mdb",
                                          "access/indexTestV2003.mdb",
                                          "access/test2V2000.mdb",
                                          "access/testUnicodeCompV2003.mdb",
                                          "access/testV2003.mdb"};

// Cells of one kind each, not null.
inline JetCell Number(int64_t i) {
    JetCell c;
    c.null = false;
    c.i = i;
    return c;
}

// Serves single, double and date values alike; a date is given as days from 1899-12-30, so -1.0 is
// the day before.
inline JetCell Real(double d) {
    JetCell c;
    c.null = false;
    c.d = d;
    return c;
}

// The cell holds UTF-8, so its size is in bytes, not characters: "Ан-2" takes 6 bytes for 4
// characters.
inline JetCell Text(const QString& t) {
    JetCell c;
    c.null = false;
    c.text = t.toUtf8();
    return c;
}

inline JetCell Bytes(const QByteArray& b) {
    JetCell c;
    c.null = false;
    c.bytes = b;
    return c;
}

// qFatal ends the whole test program, so a missing fixture stops the run instead of failing one
// row; callers need not check for an empty result.
inline QByteArray ReadFixture(const QString& name) {
    QFile f(kFixtures + "/" + name);
    if (!f.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(name));
    return f.readAll();
}

// Compares the name exactly, case included, and takes the first match. qFatal does not return,
// which is why no value follows it.
inline uint32_t TablePage(const JetFile& file, const QString& table) {
    for (const JetCatalogEntry& e : JetReadCatalog(file)) {
        if (e.name == table) return e.page;
    }
    qFatal("no table %s", qPrintable(table));
}

// Reads the catalog, the table definition and the indexes anew on each call, then takes the first
// index whose name matches exactly; an unknown name ends the program.
inline JetIndexDef IndexOf(const JetFile& file, const QString& table, const QString& index) {
    for (const JetIndexDef& d : JetReadIndexes(file, JetReadTableDef(file, TablePage(file, table)))) {
        if (d.name == index) return d;
    }
    qFatal("no index %s of %s", qPrintable(index), qPrintable(table));
}

}  // namespace tv::indextest
