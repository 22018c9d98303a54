// Status lights of a board without lights: every hook is empty and the brightness is 0.
#include "supervisor/shared/status_leds.h"

void init_rxtx_leds(void) {}
void toggle_rx_led(void) {}
void toggle_tx_led(void) {}
uint32_t get_status_brightness(void) { return 0; }
