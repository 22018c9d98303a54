// Command-line parsing for verdil-sim: a table of long options, each with the code that
// stores its value.
#include "options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Argv is walked once from left to right: a word without a leading dash is the firmware path, and
// any other is looked up in kOptions, whose apply function checks and stores the value. The first
// problem prints a message with this usage text and ends the parse with nullopt, so the caller
// never sees a half-filled Options. A repeated option overwrites its earlier value.
constexpr const char *kUsage =
    "usage: verdil-sim [options] FIRMWARE.elf\n"
    "  --drive FILE            drive image (default verdil-drive.img; created erased if missing)\n"
    "  --clock host|virtual    timer from the host clock (default) or from executed instructions\n"
    "                          at 100 MHz (repeatable runs)\n"
    "  --icount                print 'icount: N' (executed instructions) on stderr at exit\n"
    "  --profile FILE          write executed instructions per basic block to FILE at exit\n"
    "  --max-instructions N    stop with status 4 after N instructions\n"
    "  --exit-on-eof           exit 0 once input has ended and the firmware only polls for more\n"
    "  --pty                   console on a new pseudo-terminal instead of stdin/stdout\n"
    "  --web PORT              serve the board in a web browser at http://127.0.0.1:PORT/\n"
    "On a terminal: Ctrl-] r resets the board, Ctrl-] q quits, Ctrl-] Ctrl-] sends Ctrl-].\n";

// When takes_value is false, apply receives a null value and must not read it.
struct OptionSpec {
    const char *name;
    bool takes_value;
    // Stores the option; returns false when the value is unusable.
    bool (*apply)(Options &, const char *value);
};

// Base 0 lets the prefix choose the radix: "100" gives 100, "0x10" gives 16 and "010" gives 8.
// `out` is written even on failure, so callers parse into a local first.
bool parse_count(const char *text, uint64_t &out)
{
    char *end = nullptr;
    // strtoull sets errno on overflow but never clears it, so a stale error would reject a good
    // number.
    errno = 0;
    out = std::strtoull(text, &end, 0);
    // `end != text` refuses an empty string, and the '\0' test refuses trailing text such as
    // "10k". strtoull would accept "-1" and wrap it to 2^64-1, hence the sign test.
    return errno == 0 && end != text && *end == '\0' && text[0] != '-';
}

constexpr OptionSpec kOptions[] = {
    {"--drive", true, [](Options &o, const char *v) { o.drive = v; return *v != '\0'; }},
    {"--clock", true,
     [](Options &o, const char *v) {
         if (std::strcmp(v, "host") == 0)
             o.clock = ClockKind::host;
         else if (std::strcmp(v, "virtual") == 0)
             o.clock = ClockKind::virtual_;
         else
             return false;
         return true;
     }},
    {"--icount", false, [](Options &o, const char *) { o.print_icount = true; return true; }},
    {"--profile", true, [](Options &o, const char *v) { o.profile = v; return true; }},
    {"--max-instructions", true,
     [](Options &o, const char *v) {
         uint64_t n = 0;
         if (!parse_count(v, n))
             return false;
         o.max_instructions = n;
         return true;
     }},
    {"--exit-on-eof", false, [](Options &o, const char *) { o.exit_on_eof = true; return true; }},
    {"--pty", false, [](Options &o, const char *) { o.use_pty = true; return true; }},
    {"--web", true,
     [](Options &o, const char *v) {
         uint64_t port = 0;
         if (!parse_count(v, port) || port == 0 || port > 65535)
             return false;
         o.web_port = v;
         return true;
     }},
};

// Names must match in full, so "--drive=x" is unknown.
const OptionSpec *find_option(const char *name)
{
    for (const OptionSpec &spec : kOptions)
        if (std::strcmp(spec.name, name) == 0)
            return &spec;
    return nullptr;
}

std::optional<Options> usage_error(const char *what, const char *arg)
{
    std::fprintf(stderr, "verdil-sim: %s%s\n%s", what, arg, kUsage);
    return std::nullopt;
}

}  // namespace

std::optional<Options> parse_options(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // Help also returns nullopt, so main exits with the setup_error status.
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(kUsage, stderr);
            return std::nullopt;
        }
        if (arg[0] != '-') {
            if (!options.firmware.empty())
                return usage_error("more than one firmware file: ", arg);
            options.firmware = arg;
            continue;
        }
        const OptionSpec *spec = find_option(arg);
        if (!spec)
            return usage_error("unknown option ", arg);
        const char *value = nullptr;
        if (spec->takes_value) {
            if (i + 1 >= argc)
                return usage_error("missing value for ", arg);
            // The next word is taken whatever it looks like: "--drive --pty" names a drive file
            // "--pty".
            value = argv[++i];
        }
        if (!spec->apply(options, value))
            return usage_error("bad value for ", arg);
    }
    // Checked only after the loop because the firmware may stand before, between or after the
    // options.
    if (options.firmware.empty())
        return usage_error("no firmware file given", "");
    return options;
}
