# The gc module: the automatic-collection switch and the heap figures.
import gc
print(sorted(n for n in dir(gc) if not n.startswith("__")))
print(gc.isenabled())
print(gc.disable(), gc.isenabled())
# With automatic collection off, allocation grows the heap instead of collecting.
chunks = [[0] * 250 for i in range(20)]
print(gc.enable(), gc.isenabled())
print(gc.collect())
before_free, before_alloc = gc.mem_free(), gc.mem_alloc()
keep = [[i] * 150 for i in range(8)]
after_free, after_alloc = gc.mem_free(), gc.mem_alloc()
print(after_alloc - before_alloc >= 8 * 600, before_free - after_free >= 8 * 600)
del keep, chunks
gc.collect()
print(gc.mem_alloc() < after_alloc, gc.mem_free() > after_free)
print(type(gc.mem_free()), gc.mem_free() > 0)
try:
    gc.collect(1)
except TypeError as e:
    print(e)
