// Property values as a form description would give them, for tests that set a component's
// properties one by one.
#pragma once

#include "core/Component.h"

namespace tv::test {

inline TPropValue StrValue(const QString& s) {
    TPropValue v;
    v.kind = TPropValue::Kind::String;
    v.text = s;
    return v;
}

inline TPropValue IntValue(int i) {
    TPropValue v;
    v.kind = TPropValue::Kind::Integer;
    v.integer = i;
    return v;
}

inline TPropValue IdentValue(const QString& s) {
    TPropValue v;
    v.kind = TPropValue::Kind::Ident;
    v.text = s;
    return v;
}

// A collection of `items` (none: an empty collection, as `Parameters = <>`).
inline TPropValue CollectionValue(std::vector<TPropItem> items = {}) {
    TPropValue v;
    v.kind = TPropValue::Kind::Collection;
    v.items = std::move(items);
    return v;
}

}  // namespace tv::test
