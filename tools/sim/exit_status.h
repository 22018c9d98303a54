// The simulator's process exit statuses: scripts and tests tell the ways a run ends apart by
// these alone (the one-line report on stderr gives the details).
#pragma once

enum class ExitStatus : int {
    ok = 0,           // quit by signal, Ctrl-] q, --exit-on-eof, or output closed
    setup_error = 1,  // bad command line, firmware or drive image unusable
    fault = 2,        // the firmware faulted (bad access, bad instruction, exception)
    halted = 3,       // the firmware parked itself in a branch-to-self loop or a WFI
    limit = 4,        // --max-instructions reached
};
