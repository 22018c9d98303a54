// Test controls of the host port: a settable counter in place of the real clock, and a hook
// that replaces the processor reset (which otherwise restarts the program).
#pragma once

#include <stdint.h>

// While enabled, the timer counter only moves when a test moves it.
void host_timer_use_manual(bool manual);
void host_set_timer_counter(uint32_t counts);
void host_advance_timer(uint32_t counts);

// Called instead of restarting the process; a test may jump out of it (it must not return).
typedef void (*host_reset_hook_t)(uint32_t saved_word);
void host_set_reset_hook(host_reset_hook_t hook);

// Whether the UART stand-in reads standard input once its queue is empty (unit tests turn
// this off, so that an exhausted input cannot end the test program).
void host_uart_use_stdin(bool use);

// Bytes the UART stand-in reads before standard input (tests feed input through it).
void host_uart_queue_input(const char *data, uint32_t len);
// Called when a read finds the queue empty with standard input off (a fuzz target's input
// is over); the hook may leave by a long jump.
void host_uart_on_input_over(void (*hook)(void));
// Sends every byte the UART stand-in transmits to `sink` instead of standard output; null
// restores standard output.
void host_uart_capture_output(void (*sink)(uint8_t byte));
