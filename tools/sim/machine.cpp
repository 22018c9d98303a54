// The board around the Unicorn core. Instruction counting, when needed, uses a block hook: each
// translated block's instruction count is added as the block starts, and anything that needs
// the run loop (service tick, instruction limit, a halt loop) stops the core *before* the block
// runs, taking its count back, so stopping and restarting never changes what the firmware sees.
#include "machine.h"

#include "board_map.h"
#include "elf_image.h"
#include "host_events.h"
#include "thumb.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kRunUntil = 0xFFFFFFFE;  // never a real PC: Unicorn needs an end address
constexpr std::chrono::milliseconds kServicePeriod{2};
constexpr uint8_t kErasedFlash = 0xFF;
constexpr uint32_t kResetLr = 0xFFFFFFFF;

struct Name {
    uint32_t key;
    const char *text;
};

constexpr Name kAccessNames[] = {
    {UC_MEM_READ_UNMAPPED, "read from unmapped memory"},
    {UC_MEM_WRITE_UNMAPPED, "write to unmapped memory"},
    {UC_MEM_FETCH_UNMAPPED, "fetch from unmapped memory"},
    {UC_MEM_WRITE_PROT, "write to read-only memory"},
    {UC_MEM_READ_PROT, "read from unreadable memory"},
    {UC_MEM_FETCH_PROT, "fetch from non-executable memory"},
};

// Exceptions the core raises (QEMU's numbering); the board has no handler for any of them.
constexpr uint32_t kExceptionSvc = 2;  // raised with the PC already past the SVC
constexpr Name kExceptionNames[] = {
    {1, "undefined instruction"},
    {kExceptionSvc, "svc with no handler"},
    {3, "prefetch abort"},
    {4, "data abort"},
    {7, "bkpt with no debugger"},
    {8, "exception return with no exception"},
    {16, "semihosting call"},
    {17, "coprocessor instruction"},
    {18, "invalid state (Thumb bit clear)"},
    {19, "stack overflow"},
    {22, "unaligned access"},
};

constexpr Name kErrorNames[] = {
    {UC_ERR_INSN_INVALID, "invalid instruction"},
    {UC_ERR_READ_UNMAPPED, "read from unmapped memory"},
    {UC_ERR_WRITE_UNMAPPED, "write to unmapped memory"},
    {UC_ERR_FETCH_UNMAPPED, "fetch from unmapped memory"},
    {UC_ERR_WRITE_PROT, "write to read-only memory"},
    {UC_ERR_READ_PROT, "read from unreadable memory"},
    {UC_ERR_FETCH_PROT, "fetch from non-executable memory"},
    {UC_ERR_READ_UNALIGNED, "unaligned read"},
    {UC_ERR_WRITE_UNALIGNED, "unaligned write"},
    {UC_ERR_FETCH_UNALIGNED, "unaligned fetch"},
    {UC_ERR_EXCEPTION, "unhandled exception"},
};

template <size_t N>
const char *name_of(const Name (&table)[N], uint32_t key, const char *fallback)
{
    for (const Name &n : table)
        if (n.key == key)
            return n.text;
    return fallback;
}

// Registers that read as something other than 0 in system space.
struct SystemRegister {
    uint32_t address;
    uint32_t value;
};
constexpr SystemRegister kSystemReadValues[] = {
    {board::kCpuid, board::kCpuidCortexM0Plus},
    {board::kAircr, board::kAircrReadValue},
};

Machine *self_of(void *p) { return static_cast<Machine *>(p); }

}  // namespace

Machine::Machine(const Options &options, Console &console, Drive &drive)
    : options_(options),
      console_(console),
      drive_(drive),
      flash_(board::kFlashSize, kErasedFlash),
      ram_(board::kRamSize, 0),
      instruction_limit_(options.max_instructions.value_or(UINT64_MAX)),
      clock_(options.clock, instructions_),
      uart_(console, clock_, options.exit_on_eof),
      blocks_(flash_, board::kFlashBase, ram_, board::kRamBase),
      profiling_(!options.profile.empty())
{
}

Machine::~Machine()
{
    ticker_.reset();
    if (uc_)
        uc_close(uc_);
}

// ---- setting up -----------------------------------------------------------------------------

bool Machine::init(std::string &error)
{
    const LoadTarget targets[] = {{board::kFlashBase, flash_}, {board::kRamBase, ram_}};
    if (!load_elf(options_.firmware, targets, error) || !check_vectors(error))
        return false;
    uc_err err = uc_open(UC_ARCH_ARM, uc_mode(UC_MODE_THUMB | UC_MODE_MCLASS), &uc_);
    if (err == UC_ERR_OK)
        err = uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M0);
    if (err != UC_ERR_OK) {
        error = std::string("cannot create the Cortex-M0 core: ") + uc_strerror(err);
        return false;
    }
    if (!map_memory(error) || !add_hooks(error))
        return false;
    ticker_ = std::make_unique<Ticker>(kServicePeriod);
    return true;
}

bool Machine::check_vectors(std::string &error) const
{
    uint32_t sp, reset;
    std::memcpy(&sp, flash_.data(), 4);
    std::memcpy(&reset, flash_.data() + 4, 4);
    if ((reset & 1) == 0 || reset >= board::kFlashSize) {
        char text[96];
        std::snprintf(text, sizeof text, "%s: bad reset vector 0x%08x (sp 0x%08x)",
                      options_.firmware.c_str(), reset, sp);
        error = text;
        return false;
    }
    return true;
}

bool Machine::map_memory(std::string &error)
{
    struct Region {
        uint32_t base;
        size_t size;
        uint32_t perms;
        void *host;
    };
    const Region regions[] = {
        {board::kFlashBase, flash_.size(), UC_PROT_READ | UC_PROT_EXEC, flash_.data()},
        {board::kRamBase, ram_.size(), UC_PROT_ALL, ram_.data()},
        {Drive::kBase, Drive::kSize, UC_PROT_READ | UC_PROT_WRITE, drive_.data()},
    };
    for (const Region &r : regions) {
        if (uc_err err = uc_mem_map_ptr(uc_, r.base, r.size, r.perms, r.host); err != UC_ERR_OK) {
            error = std::string("cannot map memory: ") + uc_strerror(err);
            return false;
        }
    }
    uc_err err = uc_mmio_map(uc_, board::kUartPage, board::kPeripheralPageSize, uart_read, this,
                             uart_write, this);
    if (err == UC_ERR_OK)
        err = uc_mmio_map(uc_, board::kTimerPage, board::kPeripheralPageSize, timer_read, this,
                          timer_write, this);
    if (err == UC_ERR_OK)
        err = uc_mmio_map(uc_, board::kSystemBase, board::kSystemSize, system_read, this,
                          system_write, this);
    if (err != UC_ERR_OK) {
        error = std::string("cannot map peripherals: ") + uc_strerror(err);
        return false;
    }
    return true;
}

bool Machine::add_hooks(std::string &error)
{
    uc_hook hook;
    // begin > end: the hook covers every address.
    uc_err err = uc_hook_add(uc_, &hook, UC_HOOK_MEM_INVALID, (void *)on_bad_access, this, 1, 0);
    if (err == UC_ERR_OK)
        err = uc_hook_add(uc_, &hook, UC_HOOK_INTR, (void *)on_exception, this, 1, 0);
    if (err == UC_ERR_OK)
        err = uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, (void *)on_block, this, 1, 0);
    if (err != UC_ERR_OK) {
        error = std::string("cannot add hooks: ") + uc_strerror(err);
        return false;
    }
    return true;
}

// ---- reset and the run loop -----------------------------------------------------------------

// Cortex-M reset: SP from word 0, PC from word 1, thread mode on the main stack, interrupts
// unmasked. RAM and the drive are left as they are (a cold start is a new process).
void Machine::reset_processor()
{
    uint32_t sp, reset;
    std::memcpy(&sp, flash_.data(), 4);
    std::memcpy(&reset, flash_.data() + 4, 4);
    const uint32_t zero = 0, lr = kResetLr, xpsr = thumb::kThumbBit;
    for (int r = UC_ARM_REG_R0; r <= UC_ARM_REG_R12; ++r)
        uc_reg_write(uc_, r, &zero);
    uc_reg_write(uc_, UC_ARM_REG_LR, &lr);
    uc_reg_write(uc_, UC_ARM_REG_CONTROL, &zero);
    uc_reg_write(uc_, UC_ARM_REG_PRIMASK, &zero);
    uc_reg_write(uc_, UC_ARM_REG_XPSR, &xpsr);
    uc_reg_write(uc_, UC_ARM_REG_PSP, &zero);
    uc_reg_write(uc_, UC_ARM_REG_MSP, &sp);
    uc_reg_write(uc_, UC_ARM_REG_SP, &sp);
    pc_ = reset & ~1u;
}

RunEnd Machine::run()
{
    reset_processor();
    for (;;) {
        stop_ = {};
        const uc_err err = uc_emu_start(uc_, pc_ | 1, kRunUntil, 0, 0);  // bit 0: Thumb
        pc_ = reg(UC_ARM_REG_PC);
        if (std::optional<RunEnd> end = judge_stop(err))
            return *end;
    }
}

// Decides what a stop of the core means; nothing means "carry on from pc_".
std::optional<RunEnd> Machine::judge_stop(uc_err err)
{
    if (stop_.fault)
        return fault_end(*stop_.fault);
    if (err != UC_ERR_OK)
        return fault_end(fault_from_error(err, pc_));
    if (pc_ == kRunUntil)
        return fault_end({"fetch from unmapped memory", pc_, pc_});
    if (stop_.limit_reached)
        return limit_end();
    service_host();
    if (uart_.exit_requested() || host_events::quit_requested() || console_.output_closed())
        return RunEnd{ExitStatus::ok, ""};
    const bool reset_pressed = host_events::take_reset_request();
    if (stop_.reset_requested || reset_pressed) {
        drive_.sync();
        reset_processor();
        return std::nullopt;
    }
    // With nothing else to explain the stop, the core went to sleep on a WFI.
    if (!stop_.at_block_start && after_wfi(pc_))
        return halt_end(" (wfi, and no interrupt can wake it)");
    if (parked_in_halt_loop(pc_))
        return halt_end("");
    return std::nullopt;
}

void Machine::service_host()
{
    host_events::service_due.store(false);
    console_.flush();
    console_.pump();
}

// The firmware halts for good with a branch to itself; a conditional one whose condition
// holds loops just as surely, since nothing can change the flags.
bool Machine::parked_in_halt_loop(uint32_t pc) const
{
    const uint16_t halfword = blocks_.halfword_at(pc);
    return thumb::is_self_branch(halfword) &&
           thumb::condition_holds(thumb::self_branch_condition(halfword), reg(UC_ARM_REG_XPSR));
}

bool Machine::after_wfi(uint32_t pc) const
{
    return blocks_.halfword_at(pc - 2) == thumb::kWfi;
}

uint32_t Machine::reg(int id) const
{
    uint32_t value = 0;
    uc_reg_read(uc_, id, &value);
    return value;
}

// ---- outcomes -------------------------------------------------------------------------------

// A block is counted whole as it starts; when it faults part-way, count only what ran.
void Machine::settle_count_at(uint32_t pc)
{
    if (pc < block_address_)
        return;
    const uint32_t ran = pc - block_address_;
    const uint64_t whole = instructions_ - instructions_before_block_;
    const unsigned partial = blocks_.instructions_in(block_address_, ran);
    if (partial <= whole)
        instructions_ = instructions_before_block_ + partial;
}

// Unicorn keeps the PC only at block starts, but at a data fault every register holds its value
// from just before the faulting instruction: the first load or store of the block whose access,
// computed from those registers, covers the faulting address is the one. (It can be fooled by
// an earlier instruction of the block that rewrote its own base register; rare enough.)
std::optional<uint32_t> Machine::faulting_instruction(uint32_t address) const
{
    std::array<uint32_t, 16> r = {};
    for (int i = 0; i <= 12; ++i)
        r[size_t(i)] = reg(UC_ARM_REG_R0 + i);
    r[13] = reg(UC_ARM_REG_SP);
    r[14] = reg(UC_ARM_REG_LR);
    for (uint32_t pc = block_address_; pc < block_address_ + block_size_;) {
        const uint16_t insn = blocks_.halfword_at(pc);
        if (const std::optional<thumb::Access> access = thumb::access_of(insn, pc, r);
            access && access->covers(address))
            return pc;
        pc += thumb::opens_32bit(insn) ? 4 : 2;
    }
    return std::nullopt;
}

Machine::Fault Machine::fault_from_error(uc_err err, uint32_t pc) const
{
    const char *what = name_of(kErrorNames, err, uc_strerror(err));
    if (err == UC_ERR_INSN_INVALID && !(reg(UC_ARM_REG_XPSR) & thumb::kThumbBit))
        what = "branch to ARM state (Thumb bit clear)";
    return {what, pc, pc};
}

RunEnd Machine::fault_end(const Fault &fault)
{
    const uint32_t pc = fault.pc.value_or(pc_);
    settle_count_at(pc);
    char line[256];
    std::snprintf(line, sizeof line,
                  "verdil-sim: fault: %s pc=0x%08x lr=0x%08x sp=0x%08x addr=0x%08x",
                  fault.what.c_str(), pc, reg(UC_ARM_REG_LR), reg(UC_ARM_REG_SP), fault.address);
    return {ExitStatus::fault, line};
}

RunEnd Machine::halt_end(const char *suffix)
{
    char line[160];
    std::snprintf(line, sizeof line, "verdil-sim: halted: pc=0x%08x lr=0x%08x sp=0x%08x%s", pc_,
                  reg(UC_ARM_REG_LR), reg(UC_ARM_REG_SP), suffix);
    return {ExitStatus::halted, line};
}

RunEnd Machine::limit_end()
{
    char line[128];
    std::snprintf(line, sizeof line, "verdil-sim: instruction limit reached: pc=0x%08x", pc_);
    return {ExitStatus::limit, line};
}

bool Machine::write_profile(const std::string &path) const
{
    std::FILE *f = std::fopen(path.c_str(), "w");
    if (f == nullptr)
        return false;
    for (const auto &[address, count] : profile_)
        std::fprintf(f, "%08x %llu\n", address, (unsigned long long)count);
    return std::fclose(f) == 0;
}

// ---- hooks ----------------------------------------------------------------------------------

void Machine::on_block(uc_engine *uc, uint64_t address, uint32_t size, void *p)
{
    Machine &m = *self_of(p);
    const BlockTable::Info &block = m.blocks_.lookup(uint32_t(address), size);
    m.block_address_ = uint32_t(address);
    m.block_size_ = size;
    m.instructions_before_block_ = m.instructions_;
    m.instructions_ += block.instructions;
    if (m.profiling_)
        m.profile_[uint32_t(address)] += block.instructions;
    const bool over_limit = m.instructions_ > m.instruction_limit_;
    const bool halt_loop = block.self_branch && m.parked_in_halt_loop(uint32_t(address));
    if (!over_limit && !halt_loop && !host_events::service_due.load(std::memory_order_relaxed))
        return;
    m.instructions_ = m.instructions_before_block_;
    m.stop_.limit_reached = over_limit;
    m.stop_.at_block_start = true;
    uc_emu_stop(uc);
}

bool Machine::on_bad_access(uc_engine *, uc_mem_type type, uint64_t address, int, int64_t, void *p)
{
    Machine &m = *self_of(p);
    const bool fetch = type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT;
    const std::optional<uint32_t> pc =
        fetch ? std::optional<uint32_t>(uint32_t(address)) : m.faulting_instruction(uint32_t(address));
    m.stop_.fault = Fault{name_of(kAccessNames, type, "bad memory access"), uint32_t(address), pc};
    return false;  // the access fails and the core stops
}

void Machine::on_exception(uc_engine *uc, uint32_t number, void *p)
{
    Machine &m = *self_of(p);
    const uint32_t pc = m.reg(UC_ARM_REG_PC) - (number == kExceptionSvc ? 2 : 0);
    char fallback[48];
    std::snprintf(fallback, sizeof fallback, "exception %u with no handler", number);
    m.stop_.fault = Fault{name_of(kExceptionNames, number, fallback), pc, pc};
    uc_emu_stop(uc);
}

// A register the board does not have: report it as a fault. The callback cannot fail the
// access, so the core stops at the end of the current block.
void Machine::peripheral_fault(uc_engine *uc, uint32_t address)
{
    if (!stop_.fault)
        stop_.fault = Fault{"access to a missing peripheral register", address,
                            faulting_instruction(address)};
    uc_emu_stop(uc);
}

uint64_t Machine::uart_read(uc_engine *uc, uint64_t offset, unsigned, void *p)
{
    Machine &m = *self_of(p);
    if (board::kUartPage + offset != board::kUartData) {
        m.peripheral_fault(uc, uint32_t(board::kUartPage + offset));
        return 0;
    }
    const uint32_t value = m.uart_.read_data();
    if (m.uart_.exit_requested() || host_events::stop_pending())
        uc_emu_stop(uc);
    return value;
}

void Machine::uart_write(uc_engine *uc, uint64_t offset, unsigned, uint64_t value, void *p)
{
    Machine &m = *self_of(p);
    if (board::kUartPage + offset != board::kUartData)
        return m.peripheral_fault(uc, uint32_t(board::kUartPage + offset));
    m.uart_.write_data(uint32_t(value));
}

uint64_t Machine::timer_read(uc_engine *uc, uint64_t offset, unsigned, void *p)
{
    Machine &m = *self_of(p);
    if (board::kTimerPage + offset != board::kTimerCounter) {
        m.peripheral_fault(uc, uint32_t(board::kTimerPage + offset));
        return 0;
    }
    return m.clock_.timer_counter();
}

void Machine::timer_write(uc_engine *uc, uint64_t offset, unsigned, uint64_t, void *p)
{
    Machine &m = *self_of(p);
    if (board::kTimerPage + offset != board::kTimerCounter)
        m.peripheral_fault(uc, uint32_t(board::kTimerPage + offset));
    // The counter itself is read-only; writes to it are ignored, as on the hardware.
}

uint64_t Machine::system_read(uc_engine *, uint64_t offset, unsigned, void *)
{
    const uint32_t address = uint32_t(board::kSystemBase + offset);
    for (const SystemRegister &r : kSystemReadValues)
        if (r.address == (address & ~3u))
            return r.value >> (8 * (address & 3));
    return 0;
}

void Machine::system_write(uc_engine *uc, uint64_t offset, unsigned, uint64_t value, void *p)
{
    Machine &m = *self_of(p);
    const bool reset_request = board::kSystemBase + offset == board::kAircr &&
                               (value & board::kAircrKeyMask) == board::kAircrKey &&
                               (value & board::kAircrSysResetReq);
    if (reset_request) {
        m.stop_.reset_requested = true;
        uc_emu_stop(uc);
    }
}
