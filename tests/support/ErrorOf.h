// The message of what a piece of test code raises, to compare with the expected text.
#pragma once

#include "core/Exception.h"

#include <QString>
#include <utility>

namespace tv::test {

// Runs `f` and returns the message of the `E` it raises, or "no exception" when it raises
// nothing. An exception of another kind goes on, so a case expecting one kind of error fails
// on any other.
template <class E = Exception, class F>
QString ErrorOf(F&& f) {
    try {
        std::forward<F>(f)();
    } catch (const E& e) {
        return e.Message();
    }
    return QStringLiteral("no exception");
}

// Whether `f` raises an `E` that says something (its message is not empty). An exception of
// another kind goes on, as in ErrorOf.
template <class E = Exception, class F>
bool RaisesMessage(F&& f) {
    try {
        std::forward<F>(f)();
    } catch (const E& e) {
        return !e.Message().isEmpty();
    }
    return false;
}

}  // namespace tv::test
