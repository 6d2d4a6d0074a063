// make-register: writes a sample register of Soviet airframes as an SQLite 3 file, the same
// rows for the same seed on every machine. Used for the sample register and the benchmarks.
#include "AirframeMaker.h"
#include "Options.h"
#include "RegisterFile.h"

#include <cstdio>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;
using namespace mkreg;

namespace {

struct Written {
    std::uint64_t rows = 0;
    std::map<std::string, std::uint64_t> perModel;
};

// Writes every row into path (a new file). Throws WriteError.
Written writeRegister(const Options& o, const std::string& path) {
    Random random(o.seed);
    AirframeMaker maker(random);
    RegisterFile file(path);
    Written w;
    for (; w.rows < o.rows; ++w.rows) {
        const Airframe row = w.rows < awkwardCount() ? makeAwkward(w.rows, maker) : maker.next();
        if (row.producer) ++w.perModel[*row.producer];
        file.insert(row);
    }
    file.commit();
    return w;
}

// One line for people and for the benchmarks: the rows written and the largest model.
void report(const Options& o, const Written& w) {
    std::pair<std::string, std::uint64_t> largest;
    for (const auto& entry : w.perModel)
        if (entry.second > largest.second) largest = entry;
    std::printf("wrote %llu rows to %s (seed %llu); ", static_cast<unsigned long long>(w.rows), o.out.c_str(),
                static_cast<unsigned long long>(o.seed));
    if (largest.second == 0) std::printf("no row names a model\n");
    else
        std::printf("largest model %s: %llu rows\n", largest.first.c_str(), static_cast<unsigned long long>(largest.second));
}

// Writes beside the target and renames at the end, so a failed run leaves no half register.
int run(const Options& o) {
    std::error_code ec;
    if (fs::exists(o.out, ec) && !o.force) {
        std::fprintf(stderr, "make-register: %s exists; use --force to replace it\n", o.out.c_str());
        return 1;
    }
    const std::string part = o.out + ".part";
    fs::remove(part, ec);
    try {
        const Written w = writeRegister(o, part);
        fs::rename(part, o.out);
        report(o, w);
        return 0;
    } catch (const std::exception& e) {
        fs::remove(part, ec);
        std::fprintf(stderr, "make-register: %s\n", e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    return tvtool::RunTool(tool, argc, argv, [](const std::vector<std::string>& args) { return run(parseOptions(args)); });
}
