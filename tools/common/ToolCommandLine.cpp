/*
 * Runs a tool's work between a scan for the help and version options and a final flush of standard
 * output, turning exceptions into messages and exit codes. The scan comes first, so a help or
 * version request never reaches the work. Operands and CheckReadable report failure by throwing,
 * so they rely on being called inside the work, where RunTool catches.
 */
#include "ToolCommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tvtool {

namespace {

enum class Ask { Work, Help, Version };

// The first match wins: "--version --help" prints the version.
Ask WhatIsAsked(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a == "--") break;
        if (a == "--help" || a == "-h") return Ask::Help;
        if (a == "--version") return Ask::Version;
    }
    return Ask::Work;
}

// Standard output is flushed; a failed write turns a success into a failure.
int Finish(const Tool& tool, int code) {
    if (std::fflush(stdout) == 0 || code != 0) return code;
    std::fprintf(stderr, "%s: cannot write the output: %s\n", tool.name, std::strerror(errno));
    return 1;
}

}  // namespace

int RunTool(const Tool& tool, int argc, char** argv, const std::function<int(const std::vector<std::string>&)>& work) {
    // With argc 0 both offsets are 0, giving an empty list instead of a range past the end of
    // argv.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    switch (WhatIsAsked(args)) {
    case Ask::Help:
        std::fputs(tool.usage, stdout);
        std::fputs(tool.description, stdout);
        return Finish(tool, 0);
    case Ask::Version: std::printf("%s %s\n", tool.name, TALVORENT_VERSION); return Finish(tool, 0);
    case Ask::Work: break;
    }
    // UsageError is also a std::exception, so its handler has to come first, or a wrong command
    // line would exit with 1.
    try {
        return Finish(tool, work(args));
    } catch (const UsageError& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n%s", tool.name, e.what(), tool.usage);
        return 2;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", tool.name, e.what());
        return 1;
    }
}

std::vector<std::string> Operands(const std::vector<std::string>& args, size_t count, const char* names) {
    std::vector<std::string> operands;
    bool options = true;
    for (const std::string& a : args) {
        // Only the first "--" is dropped: "-- -x --" gives the operands "-x" and "--". A lone "-"
        // is an operand too.
        if (options && a == "--") options = false;
        else if (options && a.size() > 1 && a[0] == '-') throw UsageError("unknown option '" + a + "'");
        else operands.push_back(a);
    }
    if (operands.size() < count) throw UsageError(std::string(names) + (count > 1 ? " are needed" : " is needed"));
    if (operands.size() > count) throw UsageError("too many arguments");
    return operands;
}

void CheckReadable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        char byte;
        // Opening a directory read-only succeeds on Linux, and only the read fails. An empty file
        // reads 0 bytes and passes. The error is saved before close can overwrite errno.
        if (::read(fd, &byte, 1) < 0) error = errno;
        ::close(fd);
    }
    if (error) throw std::runtime_error("cannot read '" + path + "': " + std::strerror(error));
}

}  // namespace tvtool
