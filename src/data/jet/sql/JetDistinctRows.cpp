#include "data/jet/sql/JetDistinctRows.h"

namespace tv {

namespace {

// What a remembered row costs beside its key: the set's node, bucket and the string's own block.
constexpr size_t kUpkeep = 64;

template <class T>
void Put(std::string& key, const T& value) {
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

bool JetDistinctRows::Repeats(const JetAheadBatch& batch, size_t row) {
    if (Full()) return false;
    for (const JetAheadError& e : batch.errors)
        if (e.row == row) return false;
    // Each cell as a tag, then its integer or its bits, or its size and bytes: no two rows of
    // other cells give the same key.
    key_.clear();
    const JetAheadCell* cells = batch.cells.data() + row * batch.width;
    for (size_t slot = 0; slot < batch.width; ++slot) {
        const JetAheadCell& c = cells[slot];
        key_.push_back(c.null ? '\0' : '\1');
        if (c.null) continue;
        if (slot < holdsBytes_.size() && holdsBytes_[slot]) {
            Put(key_, c.size);
            key_.append(batch.bytes.data() + c.value, c.size);
        } else {
            Put(key_, c.value);
        }
    }
    if (seen_.contains(key_)) return true;
    seen_.insert(key_);
    used_ += key_.size() + kUpkeep;
    return false;
}

}  // namespace tv
