// The simulated board: a Unicorn Cortex-M0 core with the board's memory map, the UART, the
// timer and the system control space; the run loop that starts it from the vector table, warm
// resets it, services the host side and turns every way the firmware can stop into an outcome.
#pragma once

#include "block_table.h"
#include "drive.h"
#include "exit_status.h"
#include "machine_clock.h"
#include "options.h"
#include "uart.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <string>
#include <unicorn/unicorn.h>
#include <vector>

class Ticker;

struct RunEnd {
    ExitStatus status;
    std::string report;  // one line for stderr, empty for a plain quit
};

class Machine {
public:
    Machine(const Options &options, Console &console, Drive &drive);
    ~Machine();
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;

    // Creates the core, maps memory and loads the firmware; false with `error` on failure.
    bool init(std::string &error);
    RunEnd run();
    uint64_t instructions() const { return instructions_; }
    // Writes "address instructions" lines, one per basic block that ran; false on failure.
    bool write_profile(const std::string &path) const;

private:
    struct Fault {
        std::string what;
        uint32_t address;
        std::optional<uint32_t> pc;  // where it happened, when known better than the core's PC
    };

    // Why the core stopped, filled in by the hooks.
    struct StopCause {
        std::optional<Fault> fault;
        bool reset_requested = false;  // AIRCR.SYSRESETREQ
        bool limit_reached = false;
        bool at_block_start = false;   // the block hook stopped the core (tick, limit, halt loop)
    };

    bool map_memory(std::string &error);
    bool add_hooks(std::string &error);
    bool check_vectors(std::string &error) const;
    void reset_processor();
    std::optional<RunEnd> judge_stop(uc_err err);
    void service_host();
    bool parked_in_halt_loop(uint32_t pc) const;
    bool after_wfi(uint32_t pc) const;
    void settle_count_at(uint32_t pc);
    std::optional<uint32_t> faulting_instruction(uint32_t address) const;
    uint32_t reg(int id) const;
    RunEnd fault_end(const Fault &fault);
    RunEnd halt_end(const char *suffix);
    RunEnd limit_end();
    Fault fault_from_error(uc_err err, uint32_t pc) const;
    void peripheral_fault(uc_engine *uc, uint32_t address);

    static void on_block(uc_engine *uc, uint64_t address, uint32_t size, void *self);
    static bool on_bad_access(uc_engine *uc, uc_mem_type type, uint64_t address, int size,
                              int64_t value, void *self);
    static void on_exception(uc_engine *uc, uint32_t number, void *self);
    static uint64_t uart_read(uc_engine *uc, uint64_t offset, unsigned size, void *self);
    static void uart_write(uc_engine *uc, uint64_t offset, unsigned size, uint64_t value, void *self);
    static uint64_t timer_read(uc_engine *uc, uint64_t offset, unsigned size, void *self);
    static void timer_write(uc_engine *uc, uint64_t offset, unsigned size, uint64_t value, void *self);
    static uint64_t system_read(uc_engine *uc, uint64_t offset, unsigned size, void *self);
    static void system_write(uc_engine *uc, uint64_t offset, unsigned size, uint64_t value, void *self);

    const Options &options_;
    Console &console_;
    Drive &drive_;
    uc_engine *uc_ = nullptr;
    std::vector<uint8_t> flash_;
    std::vector<uint8_t> ram_;
    uint64_t instructions_ = 0;
    uint64_t instruction_limit_;
    MachineClock clock_;
    Uart uart_;
    BlockTable blocks_;
    bool profiling_ = false;
    std::unordered_map<uint32_t, uint64_t> profile_; // block address -> instructions run
    uint32_t block_address_ = 0;        // the block being executed
    uint32_t block_size_ = 0;
    uint64_t instructions_before_block_ = 0;
    uint32_t pc_ = 0;
    StopCause stop_;
    std::unique_ptr<Ticker> ticker_;
};
