/*
 * Starts from the defaults in Options and overwrites them as options turn up, so a repeated option
 * keeps its last value. Numbers go through one range-checked parser, and wrong input leaves as a
 * UsageError, never as a half-filled result.
 */
#include "Options.h"

#include <charconv>

namespace mkreg {

// The defaults and the row limits are spelled out again in this text; change them together with
// Options and parseOptions.
const tvtool::Tool tool{"make-register", "usage: make-register [--rows N] [--seed S] [--out FILE] [--force]\n",
                        "Writes a sample register of Soviet airframes as an SQLite 3 file; a seed always gives the\n"
                        "same rows, on every machine.\n"
                        "  --rows N    airframes to write, 1 to 100000000 (default 3000)\n"
                        "  --seed S    seed of the generator (default 1)\n"
                        "  --out FILE  the register to write (default merovane.mdb)\n"
                        "  -f, --force replace FILE if it exists\n"
                        "  -h, --help  this text; --version: the version\n"};

namespace {

std::uint64_t number(const std::string& option, const std::string& text, std::uint64_t lo, std::uint64_t hi) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars takes no sign or leading space and stops at the first non-digit: "12x" gives 12
    // with ptr on the x, so ptr != end refuses it. A number too big for 64 bits is reported in ec.
    if (text.empty() || ec != std::errc() || ptr != end || value < lo || value > hi)
        throw UsageError(option + " wants a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                         ", not '" + text + "'");
    return value;
}

}  // namespace

Options parseOptions(const std::vector<std::string>& args) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--force" || arg == "-f") {
            o.force = true;
            continue;
        }
        if (arg != "--rows" && arg != "--seed" && arg != "--out") throw UsageError("unknown argument '" + arg + "'");
        if (i + 1 >= args.size()) throw UsageError(arg + " wants a value");
        // The next argument is taken whatever it looks like: "--out --force" names a file
        // "--force".
        const std::string& value = args[++i];
        if (arg == "--rows") o.rows = number(arg, value, 1, 100000000);
        else if (arg == "--seed") o.seed = number(arg, value, 0, UINT64_MAX);
        else if (value.empty()) throw UsageError("--out wants a file name");
        else o.out = value;
    }
    return o;
}

}  // namespace mkreg
