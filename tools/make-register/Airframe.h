#pragma once
// One row of the register's items table as the generator makes it; an empty optional is NULL.
#include <optional>
#include <string>

namespace mkreg {

struct Airframe {
    std::optional<std::string> producer;
    std::optional<std::string> reg;
    std::optional<std::string> serial;
    std::optional<std::string> regHistory;
    std::optional<std::string> state;
    std::optional<std::string> comment;
    std::optional<std::string> built;  // 'YYYY-MM-DD'
    std::optional<int> seats;
};

}  // namespace mkreg
