# The number of program runs so far, kept in a file on the drive across soft reboots.
def next_run():
    try:
        with open("/count.txt") as f:
            n = int(f.read())
    except OSError:
        n = 0
    with open("/count.txt", "w") as f:
        f.write(str(n + 1))
    return n
