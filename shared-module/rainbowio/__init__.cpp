// The colour wheel in single precision: red falls as green rises over the first third,
// green falls as blue rises over the second, blue falls as red rises over the last.
#include "shared-bindings/rainbowio/__init__.h"

#include <math.h>

// One channel's rise over a third of the wheel, at most full scale.
static int32_t rise(float pos) {
    int32_t p = (int32_t)(pos * 3);
    return p > 255 ? 255 : p;
}

int32_t colorwheel(float pos) {
    // The position wraps as a floored modulo, so negative positions lie on the wheel too.
    pos = isfinite(pos) ? pos - 256.0f * floorf(pos / 256.0f) : 0.0f;
    pos = pos < 0.0f ? 0.0f : pos > 255.0f ? 255.0f : pos;
    if (pos < 85) {
        int32_t p = rise(pos);
        return ((255 - p) << 16) | (p << 8);
    }
    if (pos < 170) {
        int32_t p = rise(pos - 85);
        return ((255 - p) << 8) | p;
    }
    int32_t p = rise(pos - 170);
    return (255 - p) | (p << 16);
}
