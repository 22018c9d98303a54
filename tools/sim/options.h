// The simulator's command line: what the user asked for, parsed once in main and then only
// read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class ClockKind { host, virtual_ };

struct Options {
    std::string firmware;
    std::string drive = "verdil-drive.img";
    ClockKind clock = ClockKind::host;
    bool print_icount = false;
    bool use_pty = false;
    bool exit_on_eof = false;
    std::optional<uint64_t> max_instructions;
    std::string profile; // where to write executed instructions per block address, if set
    std::string web_port; // serve the board in a web browser on this local port, if set
};

// Parses argv; on failure (or --help) prints to stderr and returns nothing.
std::optional<Options> parse_options(int argc, char **argv);
