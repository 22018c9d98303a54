import supervisor
import counter
n = counter.next_run()
print("failing.py run", n, supervisor.runtime.run_reason)
if n == 5:
    supervisor.set_next_code_file(None)
raise RuntimeError("run %d" % n)
