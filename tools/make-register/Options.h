#pragma once
// The generator's command line: make-register [--rows N] [--seed S] [--out FILE] [--force].
#include <cstdint>
#include <stdexcept>
#include <string>

namespace mkreg {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Options {
    std::uint64_t rows = 3000;
    std::uint64_t seed = 1;
    std::string out = "merovane.mdb";
    bool force = false;
    bool help = false;
};

// Reads the arguments after the program name. Throws UsageError with a one-line reason for an
// unknown option, a missing value or a value that is not a number in range.
Options parseOptions(int argc, char** argv);

extern const char* const usageText;

}  // namespace mkreg
