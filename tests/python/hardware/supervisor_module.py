# The supervisor module as a program sees it: the runtime's properties, the enumerations,
# the status bar, the next-code file checks and the entries the board does not support.
import supervisor


def attempt(f, *args, **kwargs):
    try:
        print(f(*args, **kwargs))
    except Exception as e:
        print(type(e).__name__, e)


rt = supervisor.runtime
print(rt.usb_connected, rt.serial_connected, rt.safe_mode_reason, rt.display, rt.ble_workflow, rt.rgb_status_brightness)
print(rt.run_reason in (supervisor.RunReason.STARTUP, supervisor.RunReason.REPL_RELOAD), type(rt.run_reason))
was = rt.autoreload
rt.autoreload = False
print(rt.autoreload)
rt.autoreload = 1
print(rt.autoreload)
rt.autoreload = was
attempt(setattr, rt, "ble_workflow", True)
attempt(setattr, rt, "rgb_status_brightness", 10)
attempt(setattr, rt, "usb_connected", True)
print([supervisor.RunReason.STARTUP, supervisor.RunReason.AUTO_RELOAD, supervisor.RunReason.SUPERVISOR_RELOAD,
       supervisor.RunReason.REPL_RELOAD])
S = supervisor.SafeModeReason
print([S.NONE, S.BROWNOUT, S.FLASH_WRITE_FAIL, S.GC_ALLOC_OUTSIDE_VM, S.HARD_FAULT, S.INTERRUPT_ERROR,
       S.NLR_JUMP_FAIL, S.NO_VERDIL, S.NO_HEAP, S.PROGRAMMATIC, S.SDK_FATAL_ERROR, S.STACK_OVERFLOW,
       S.USB_BOOT_DEVICE_NOT_INTERFACE_ZERO, S.USB_TOO_MANY_ENDPOINTS, S.USB_TOO_MANY_INTERFACE_NAMES, S.USER,
       S.WATCHDOG])
attempt(getattr, S, "MANUAL")
t1 = supervisor.ticks_ms()
t2 = supervisor.ticks_ms()
print(type(t1), 0 <= t1 < 2**29, 0 <= (t2 - t1) % 2**29 < 1000)
bar = supervisor.status_bar
print(bar.console)
bar.console = False
print(bar.console)
bar.console = True
print(bar.console)
attempt(getattr, bar, "display")
attempt(setattr, bar, "display", False)
attempt(supervisor.get_setting, "X")
attempt(supervisor.reset_terminal, 1, 2)
attempt(supervisor.set_usb_identification, manufacturer="x")
attempt(supervisor.set_next_code_file, 5)
attempt(supervisor.set_next_code_file, "missing.py")
attempt(supervisor.set_next_code_file, "", working_directory=3)
attempt(supervisor.set_next_code_file, None)
attempt(supervisor.set_next_code_file, "", sticky_on_reload=True)
attempt(supervisor.set_next_code_file, None)
attempt(supervisor.set_next_code_file)
tb = supervisor.get_previous_traceback()
print(tb is None or "Traceback" in tb)
