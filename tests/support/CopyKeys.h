// The desktop's two copy keys, as rows of a Qt Test data table (column "key", Ctrl held).
#pragma once

#include <QtTest>

namespace tv::test {

inline void AddCopyKeyRows() {
    QTest::addColumn<int>("key");
    QTest::newRow("Ctrl+C") << int(Qt::Key_C);
    QTest::newRow("Ctrl+Insert") << int(Qt::Key_Insert);
}

}  // namespace tv::test
