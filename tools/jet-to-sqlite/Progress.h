// The conversion's progress line: "rows done / rows in all", rewritten in place on a terminal.
#pragma once

#include <cstdint>
#include <cstdio>

namespace jet2sqlite {

class Progress {
public:
    // Writes to `out` only when it is a terminal; `total` is the rows in all.
    Progress(std::FILE* out, uint64_t total);
    // Counts `rows` rows done; redraws the line about a hundred times over the whole run.
    void Rows(uint64_t rows) {
        done_ += rows;
        if (done_ >= next_) Draw();
    }
    // Draws the final count and ends the line; nothing when quiet.
    void Finish();

private:
    void Draw();

    std::FILE* out_;
    bool on_;
    uint64_t total_;
    uint64_t done_ = 0;
    uint64_t next_ = 0;
    uint64_t step_;
};

}  // namespace jet2sqlite
