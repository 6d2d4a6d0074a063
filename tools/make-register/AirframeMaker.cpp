#include "AirframeMaker.h"

#include <cstdio>
#include <stdexcept>
#include <string_view>

namespace mkreg {

AirframeMaker::AirframeMaker(Random& random)
    : random_(random),
      modelWeights_(weightsOf(models())),
      stateWeights_(weightsOf(states())),
      prefixWeights_(weightsOf(laterPrefixes())) {}

Airframe AirframeMaker::next() { return make(models()[random_.weighted(modelWeights_)]); }

Airframe AirframeMaker::of(const char* name) {
    for (const Model& model : models())
        if (model.name == name || (model.name && name && std::string_view(model.name) == name)) return make(model);
    throw std::logic_error("no such model in the catalog");
}

Airframe AirframeMaker::make(const Model& model) {
    Airframe row;
    if (model.name) row.producer = model.name;
    const std::string reg = mark(model, random_.percent(3));
    row.reg = reg;
    row.serial = serial(model.serial);
    if (!random_.percent(4)) row.regHistory = random_.percent(1) ? std::string() : history(reg);
    if (const char* s = states()[random_.weighted(stateWeights_)].text) row.state = s;
    row.comment = note();
    if (!random_.percent(5)) row.built = built(model);
    if (!random_.percent(5)) row.seats = random_.between(model.seatsLo, model.seatsHi);
    return row;
}

// A Soviet mark of the model's blocks, in Cyrillic (СССР) or in the Latin look-alike (CCCP)
// that many records were typed with.
std::string AirframeMaker::mark(const Model& model, bool latin) {
    const int block = model.blocks[random_.below(model.blocks.size())];
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02d%s", block, random_.digits(3).c_str());
    return std::string(latin ? "CCCP-" : "СССР-") + digits;
}

// The Soviet mark, then up to three later marks: mostly the same number under a new national
// prefix, now and then a lettered mark; rarely a note with % or _ in it.
std::string AirframeMaker::history(const std::string& mark) {
    std::string h = mark;
    const std::string number = mark.substr(mark.size() - 5);
    static const unsigned laterShares[] = {25, 45, 20, 10};
    const int later = static_cast<int>(random_.weighted(laterShares));
    std::string used;
    for (int i = 0; i < later; ++i) {
        const char* prefix = laterPrefixes()[random_.weighted(prefixWeights_)].text;
        if (used.find(prefix) != std::string::npos) continue;  // an airframe carries a country's prefix once
        used += prefix;
        if (i > 0 && random_.percent(30)) h += std::string(", ") + prefix + "-" + serial("XXX");
        else h += std::string(", ") + prefix + "-" + number;
    }
    if (random_.percent(1)) h += random_.percent(50) ? " [100% ремонт]" : " [борт_" + random_.digits(2) + "]";
    return h;
}

std::string AirframeMaker::serial(const char* shape) {
    std::string s;
    for (const char* c = shape; *c; ++c) {
        if (*c == '#') s += static_cast<char>('0' + random_.below(10));
        else if (*c == 'X') s += static_cast<char>('A' + random_.below(26));
        else s += *c;
    }
    return s;
}

std::string AirframeMaker::built(const Model& model) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = random_.between(model.firstYear, model.lastYear);
    const int month = random_.between(1, 12);
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    const int day = random_.between(1, days[month - 1] + (month == 2 && leap ? 1 : 0));
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

// Notes: a third of the rows have none, a few an empty one, the rest one to four lines.
std::optional<std::string> AirframeMaker::note() {
    if (random_.percent(33)) return std::nullopt;
    if (random_.percent(3)) return std::string();
    static const unsigned lineShares[] = {50, 30, 12, 8};
    const int lines = static_cast<int>(random_.weighted(lineShares)) + 1;
    std::string text;
    for (int i = 0; i < lines; ++i) {
        const char* phrase = random_.pick(notePhrases());
        if (text.find(phrase) != std::string::npos) continue;  // a note says a thing once
        if (!text.empty()) text += '\n';
        text += phrase;
    }
    return text;
}

}  // namespace mkreg
