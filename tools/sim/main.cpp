// verdil-sim: runs a Verdil firmware ELF on the simulated Cortex-M0+ board, with the console on
// stdin/stdout (or a pseudo-terminal) and the user flash in a drive image file. Parses the
// command line, sets up the host side, runs the board and reports how the run ended.
#include "console.h"
#include "drive.h"
#include "exit_status.h"
#include "host_events.h"
#include "machine.h"
#include "options.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Started with a standard descriptor closed, the drive image could be opened as fd 0 and read
// as console input: park /dev/null on the missing ones first.
void ensure_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0)
            open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
}

int setup_failed(const std::string &error)
{
    std::fprintf(stderr, "verdil-sim: %s\n", error.c_str());
    return int(ExitStatus::setup_error);
}

// The browser console is a small web server (tools/verdil-web) that runs this simulator as
// its child and carries the console to the page; --web hands over to it.
int serve_web(const Options &options)
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return setup_failed("cannot find the simulator's own path");
    self[n] = '\0';
    const std::string server = std::string(VERDIL_SOURCE_DIR) + "/tools/verdil-web";
    execl(server.c_str(), server.c_str(), "--web", options.web_port.c_str(), "--drive", options.drive.c_str(),
          "--sim", self, options.firmware.c_str(), (char *)nullptr);
    return setup_failed("cannot start " + server + ": " + std::strerror(errno));
}

}  // namespace

int main(int argc, char **argv)
{
    ensure_standard_descriptors();
    const std::optional<Options> options = parse_options(argc, argv);
    if (!options)
        return int(ExitStatus::setup_error);
    if (!options->web_port.empty())
        return serve_web(*options);
    if (!host_events::install_signal_handlers())
        return setup_failed("cannot install signal handlers");

    std::string error;
    Drive drive;
    if (!drive.open(options->drive, error))
        return setup_failed(error);
    Console console;
    if (!console.open(options->use_pty, error))
        return setup_failed(error);
    Machine machine(*options, console, drive);
    if (!machine.init(error))
        return setup_failed(error);

    const RunEnd end = machine.run();

    // Output first, then the terminal back to normal, then the reports.
    console.flush();
    console.restore_terminal();
    drive.sync();
    if (!options->profile.empty() && !machine.write_profile(options->profile))
        std::fprintf(stderr, "verdil-sim: cannot write the profile to %s\n", options->profile.c_str());
    if (options->print_icount)
        std::fprintf(stderr, "icount: %" PRIu64 "\n", machine.instructions());
    if (!end.report.empty())
        std::fprintf(stderr, "%s\n", end.report.c_str());
    return int(end.status);
}
