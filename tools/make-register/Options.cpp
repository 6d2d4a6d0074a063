/*
 * Turns the command line into an Options value, starting from the defaults and overwriting them
 * from left to right, so the last of a repeated option wins. Numeric values go through one
 * range-checked parser, and every failure leaves as a UsageError.
 */
#include "Options.h"

#include <charconv>

namespace mkreg {

const char* const usageText =
    "usage: make-register [--rows N] [--seed S] [--out FILE] [--force]\n"
    "  --rows N    airframes to write, 1 to 100000000 (default 3000)\n"
    "  --seed S    seed of the generator; a seed always gives the same rows (default 1)\n"
    "  --out FILE  the register to write (default merovane.mdb)\n"
    "  --force     replace FILE if it exists\n";

namespace {

std::uint64_t number(const std::string& option, const std::string& text, std::uint64_t lo, std::uint64_t hi) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Requiring ptr == end rejects trailing text such as "12x". For an unsigned type from_chars
    // takes no sign or leading space, so "-1" and " 5" fail too, and a number beyond 64 bits sets
    // ec.
    if (text.empty() || ec != std::errc() || ptr != end || value < lo || value > hi)
        throw UsageError(option + " wants a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                         ", not '" + text + "'");
    return value;
}

}  // namespace

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--force" || arg == "-f") {
            o.force = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on after --help, so a later bad argument still throws.
            o.help = true;
            continue;
        }
        if (arg != "--rows" && arg != "--seed" && arg != "--out") throw UsageError("unknown argument '" + arg + "'");
        if (i + 1 >= argc) throw UsageError(arg + " wants a value");
        // The next argument is taken as the value even if it looks like an option: "--out --force"
        // names a file "--force".
        const std::string value = argv[++i];
        if (arg == "--rows") o.rows = number(arg, value, 1, 100000000);
        else if (arg == "--seed") o.seed = number(arg, value, 0, UINT64_MAX);
        else if (value.empty()) throw UsageError("--out wants a file name");
        else o.out = value;
    }
    return o;
}

}  // namespace mkreg
