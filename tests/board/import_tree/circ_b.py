print("circ_b start")
import circ_a
value = "b"
print("circ_b sees circ_a partly:", hasattr(circ_a, "value"))
