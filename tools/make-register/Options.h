#pragma once
// The generator's command line: make-register [--rows N] [--seed S] [--out FILE] [--force].
#include "ToolCommandLine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mkreg {

using tvtool::UsageError;

struct Options {
    std::uint64_t rows = 3000;
    std::uint64_t seed = 1;
    std::string out = "merovane.mdb";
    bool force = false;
};

// Reads the arguments after the program name. Throws UsageError with a one-line reason for an
// unknown option, a missing value or a value that is not a number in range.
Options parseOptions(const std::vector<std::string>& args);

extern const tvtool::Tool tool;

}  // namespace mkreg
