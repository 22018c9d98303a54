print("os.py must never run")
