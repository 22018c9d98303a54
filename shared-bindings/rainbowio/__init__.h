// rainbowio: colours around the colour wheel.
#pragma once

#include <stdint.h>

// The 0xRRGGBB colour at position pos of the 256-step wheel (any position; non-finite is 0).
int32_t colorwheel(float pos);
