// Status lights: the receive and transmit indicators the console calls, and the status
// brightness. The board has no lights, so these do nothing.
#pragma once

#include <stdint.h>

void init_rxtx_leds(void);
void toggle_rx_led(void);
void toggle_tx_led(void);
uint32_t get_status_brightness(void);
