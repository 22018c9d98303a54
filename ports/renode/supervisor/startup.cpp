// Start-up of the board: the two-word vector table and the reset handler, which copies the
// initialised data, clears the zeroed data and runs the supervisor. There are no other
// exception or interrupt handlers.
#include <stdint.h>
#include <string.h>

#include "supervisor/port.h"

extern uint32_t _estack[], _sidata[], _sdata[], _edata[], _sbss[], _ebss[];

extern int main(void);
extern "C" [[noreturn]] void Reset_Handler(void);

struct vector_table_t {
    uint32_t *initial_sp;
    void (*reset)(void);
};

__attribute__((section(".isr_vector"), used)) constinit const vector_table_t vector_table = {
    _estack,
    Reset_Handler,
};

extern "C" void Reset_Handler(void) {
    memcpy(_sdata, _sidata, (size_t)((char *)_edata - (char *)_sdata));
    memset(_sbss, 0, (size_t)((char *)_ebss - (char *)_sbss));
    main();
    reset_cpu();
}
