// What every command-line tool of the project does the same way: --help and --version, the
// exit codes, and where each message goes.
//
//   --help, -h   the usage and what the tool does, on standard output; exit 0
//   --version    "<tool> <version>" (the project's version), on standard output; exit 0
//   a wrong command line (UsageError): "<tool>: <reason>" and the usage on standard error; exit 2
//   a failure of the work (any other std::exception): "<tool>: <reason>" on standard error; exit 1
//   output that cannot be written (a full disk, a closed pipe) counts as a failure
//
// Both options are taken wherever they stand before "--", whatever else the command line holds.
// Nothing here uses Qt, so tools that do not link it use it too.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tvtool {

struct Tool {
    const char* name;         // the program's name, in front of its messages
    const char* usage;        // "usage: ..." lines, each ending in a newline
    const char* description;  // what --help adds after the usage, each line ending in a newline
};

// A wrong command line; the message says what is wrong.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Runs a tool's work on its arguments (the ones after the program name, unchanged), answering
// --help and --version first. Returns the exit code: `work`'s own, or the codes above.
int RunTool(const Tool& tool, int argc, char** argv, const std::function<int(const std::vector<std::string>&)>& work);

// The operands of a tool that takes no options: exactly `count` of them, named `names` in the
// message when there are fewer ("FILE and TABLE"). Raises UsageError for an option ("-x",
// "--x" before "--"; "--" itself is dropped) or a wrong count.
std::vector<std::string> Operands(const std::vector<std::string>& args, size_t count, const char* names);

// Raises std::runtime_error "cannot read 'PATH': <the system's reason>" unless the file can be
// opened and read (a directory cannot).
void CheckReadable(const std::string& path);

}  // namespace tvtool
