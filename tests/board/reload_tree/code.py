import os, supervisor, sys
sys.path.append("/")
import counter
n = counter.next_run()
print("code.py run", n, os.getcwd(), supervisor.runtime.run_reason)
if n == 0:
    supervisor.reload()
    print("not reached")
elif n == 1:
    supervisor.set_next_code_file("/sub/other.py", working_directory="/sub", reload_on_success=True)
elif n == 3:
    for bad in ("nope.py", 5):
        try:
            supervisor.set_next_code_file(bad)
        except (ValueError, TypeError) as e:
            print(type(e).__name__, e)
    try:
        supervisor.set_next_code_file("/sub/other.py", working_directory="/nowhere")
    except ValueError as e:
        print("ValueError", e)
    supervisor.set_next_code_file("failing.py", reload_on_error=True, sticky_on_error=True)
elif n == 6:
    # Both exist when the request is made and are gone when it is used.
    os.mkdir("/gonedir")
    open("/sub/gone.py", "w").close()
    supervisor.set_next_code_file("/sub/gone.py", working_directory="/gonedir", reload_on_success=True)
    os.rmdir("/gonedir")
    os.remove("/sub/gone.py")
elif n == 7:
    sys.exit(3)
