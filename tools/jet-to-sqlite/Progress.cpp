#include "Progress.h"

#include <algorithm>
#include <unistd.h>

namespace jet2sqlite {

Progress::Progress(std::FILE* out, uint64_t total)
    : out_(out), on_(isatty(fileno(out)) == 1), total_(total), step_(std::max<uint64_t>(1, total / 100)) {
    next_ = on_ ? 0 : UINT64_MAX;
}

void Progress::Draw() {
    next_ = done_ + step_;
    // A definition's row count may be behind what its pages hold: the total never shows less.
    std::fprintf(out_, "\rrows %llu / %llu", static_cast<unsigned long long>(done_),
                 static_cast<unsigned long long>(std::max(done_, total_)));
    std::fflush(out_);
}

void Progress::Finish() {
    if (!on_) return;
    Draw();
    std::fputc('\n', out_);
    std::fflush(out_);
}

}  // namespace jet2sqlite
