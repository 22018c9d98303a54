import os, supervisor, sys
sys.path.append("/")
import counter
print("other.py run", counter.next_run(), os.getcwd(), supervisor.runtime.run_reason)
