print("circ_a start")
import circ_b
value = "a"
print("circ_a end", circ_b.value)
