# Blinks a virtual light on the console: this board has no LED, so the colour wheel's value
# and the light's state are printed twice a second, ten times.
import time
import rainbowio

for step in range(10):
    colour = rainbowio.colorwheel(step * 25)
    state = "on " if step % 2 == 0 else "off"
    print("light", state, "colour 0x%06x" % colour)
    time.sleep(0.5)
print("done")
