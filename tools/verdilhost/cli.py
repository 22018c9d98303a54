"""The command line of tools/verdil: one subcommand per job, each a few calls on the Board.
Exit status 0 on success, 1 when a program run on the board raised, 2 for any other failure
(always a one-line message on stderr)."""
import argparse
import os
import select
import sys
import termios
import time
import tty

from .board import Board, BoardError, ProgramError, board_error_line, connect, local_hash

# Files larger than this show progress while they move.
PROGRESS_MIN = 4096


def out(data):
    sys.stdout.buffer.write(data)
    sys.stdout.buffer.flush()


def progress_printer(name, size):
    if size < PROGRESS_MIN or not sys.stderr.isatty():
        return None

    def show(done, total):
        sys.stderr.write("\r%s: %d / %d bytes" % (name, done, total))
        if done >= total:
            sys.stderr.write("\n")
        sys.stderr.flush()
    return show


# ---- running code ----------------------------------------------------------------------------

def run_code(board, code):
    """Runs code with its output streamed live; Ctrl-C here is Ctrl-C to the board."""
    try:
        board.exec_(code, live=out)
        return 0
    except ProgramError as e:
        sys.stderr.write(e.traceback)
        return 1
    except KeyboardInterrupt:
        return stop_program(board)


def stop_program(board):
    if board.interrupt():
        sys.stderr.write("verdil: program interrupted\n")
        return 130
    sys.stderr.write("verdil: the program did not stop: this board sees Ctrl-C only while the program "
                     "reads the console\n")
    if board.conn.reset_button():
        sys.stderr.write("verdil: pressed the reset button\n")
        board.in_raw = False
        time.sleep(0.5)
        board.enter_raw()
    return 130


def cmd_run(board, args):
    try:
        with open(args.file, "rb") as fh:
            code = fh.read()
    except OSError as e:
        raise BoardError("%s: %s" % (args.file, e.strerror))
    return run_code(board, code)


def cmd_exec(board, args):
    return run_code(board, args.code)


def cmd_repl(board, args):
    """The board's friendly prompt on this terminal until Ctrl-]."""
    board.leave_raw()
    sys.stderr.write("verdil: connected; Ctrl-] to quit\n")
    board.conn.write(b"\r")
    stdin = sys.stdin.fileno()
    saved = termios.tcgetattr(stdin) if os.isatty(stdin) else None
    if saved:
        tty.setraw(stdin)
    try:
        while True:
            ready, _, _ = select.select([stdin, board.conn.read_fd], [], [])
            if board.conn.read_fd in ready:
                out(board.conn.read_some(0))
            if stdin in ready:
                data = os.read(stdin, 1024)
                if not data or b"\x1d" in data:
                    break
                board.conn.write(data)
    finally:
        if saved:
            termios.tcsetattr(stdin, termios.TCSADRAIN, saved)
    sys.stderr.write("\n")
    return 0


def cmd_reset(board, args):
    board.reset(soft=not args.hard)
    return 0


# ---- files -----------------------------------------------------------------------------------

def board_path(path):
    return path if path.startswith("/") else "/" + path


def cmd_ls(board, args):
    path = board_path(args.path or "/")
    entry = board.stat(path)
    if entry is None:
        raise BoardError("%s: no such file or directory" % path)
    entries = board.listdir(path) if entry[0] else [(os.path.basename(path), False, entry[1])]
    for name, is_dir, size in sorted(entries):
        shown = name + ("/" if is_dir else "")
        print("%10d  %s" % (size, shown) if args.long else shown)
    return 0


def cmd_cat(board, args):
    out(board.read_file(board_path(args.path)))
    return 0


def cmd_get(board, args):
    remote = board_path(args.remote)
    local = args.local or os.path.basename(remote)
    if os.path.isdir(local):
        local = os.path.join(local, os.path.basename(remote))
    data = board.read_file(remote, progress_printer(remote, (board.stat(remote) or (0, 0))[1]))
    try:
        with open(local, "wb") as fh:
            fh.write(data)
    except OSError as e:
        raise BoardError("%s: %s" % (local, e.strerror))
    return 0


def read_local(path):
    try:
        with open(path, "rb") as fh:
            return fh.read()
    except OSError as e:
        raise BoardError("%s: %s" % (path, e.strerror))


def cmd_put(board, args):
    data = read_local(args.local)
    remote = board_path(args.remote or os.path.basename(args.local))
    entry = board.stat(remote)
    if entry is not None and entry[0]:
        remote = remote.rstrip("/") + "/" + os.path.basename(args.local)
    board.write_file(remote, data, progress_printer(remote, len(data)))
    return 0


def cmd_rm(board, args):
    board.remove(board_path(args.path))
    return 0


def cmd_mkdir(board, args):
    board.checked("import os\nos.mkdir(%r)\n" % board_path(args.path))
    return 0



def cmd_rmdir(board, args):
    board.checked("import os\nos.rmdir(%r)\n" % board_path(args.path))
    return 0


def cmd_df(board, args):
    s = board.checked_eval("import os\nprint(os.statvfs('/'))\n")
    block, total, free = s[0], s[2], s[3]
    print("%10s %10s %10s" % ("size", "used", "free"))
    print("%10d %10d %10d" % (block * total, block * (total - free), block * free))
    return 0


def cmd_sync(board, args):
    """Copies the files of a local folder to the board where their content differs."""
    if not os.path.isdir(args.dir):
        raise BoardError("%s: not a directory" % args.dir)
    target = board_path(args.to or "/")
    if board.stat(target) is None:
        board.checked("import os\nos.mkdir(%r)\n" % target)
    copied = 0
    wanted = set()
    for root, dirs, files in os.walk(args.dir):
        dirs.sort()
        rel = os.path.relpath(root, args.dir)
        remote_dir = target.rstrip("/") + ("" if rel == "." else "/" + rel.replace(os.sep, "/"))
        if rel != "." and board.stat(remote_dir) is None:
            board.checked("import os\nos.mkdir(%r)\n" % remote_dir)
        wanted.add(remote_dir)
        for name in sorted(files):
            data = read_local(os.path.join(root, name))
            remote = remote_dir.rstrip("/") + "/" + name
            wanted.add(remote)
            if board.file_hash(remote) == local_hash(data) and (board.stat(remote) or (0, -1))[1] == len(data):
                continue
            print("copy %s" % remote)
            board.write_file(remote, data, progress_printer(remote, len(data)))
            copied += 1
    removed = remove_extra(board, target, wanted) if args.delete else 0
    print("%d copied%s" % (copied, ", %d removed" % removed if args.delete else ""))
    return 0


def remove_extra(board, remote_dir, wanted):
    removed = 0
    for name, is_dir, _ in board.listdir(remote_dir):
        path = remote_dir.rstrip("/") + "/" + name
        if path in wanted:
            if is_dir:
                removed += remove_extra(board, path, wanted)
            continue
        if is_dir:
            removed += remove_extra(board, path, wanted)
            board.checked("import os\nos.rmdir(%r)\n" % path)
        else:
            board.remove(path)
        print("remove %s" % path)
        removed += 1
    return removed


COMMANDS = {
    "repl": (cmd_repl, "the board's prompt on this terminal (Ctrl-] quits)", []),
    "run": (cmd_run, "run a local file on the board, its output live", [("file", {})]),
    "exec": (cmd_exec, "run a line of code on the board", [("code", {})]),
    "ls": (cmd_ls, "list a directory on the board", [("-l", {"dest": "long", "action": "store_true"}),
                                                     ("path", {"nargs": "?"})]),
    "cat": (cmd_cat, "print a file from the board", [("path", {})]),
    "get": (cmd_get, "copy a file from the board", [("remote", {}), ("local", {"nargs": "?"})]),
    "put": (cmd_put, "copy a file to the board", [("local", {}), ("remote", {"nargs": "?"})]),
    "rm": (cmd_rm, "remove a file on the board", [("path", {})]),
    "mkdir": (cmd_mkdir, "make a directory on the board", [("path", {})]),
    "rmdir": (cmd_rmdir, "remove an empty directory on the board", [("path", {})]),
    "df": (cmd_df, "size and free space of the board's drive", []),
    "reset": (cmd_reset, "soft reboot (--hard: the reset button)", [("--hard", {"action": "store_true"})]),
    "sync": (cmd_sync, "copy a local folder's changed files to the board",
             [("dir", {}), ("--to", {"help": "directory on the board (default /)"}),
              ("--delete", {"action": "store_true", "help": "remove board files the folder lacks"})]),
}


def parser():
    p = argparse.ArgumentParser(prog="verdil", description="Work with a Verdil board over its serial console.")
    where = p.add_mutually_exclusive_group()
    where.add_argument("--port", help="serial device or pseudo-terminal of the board")
    where.add_argument("--sim", action="store_true", help="start the board simulator (the default)")
    p.add_argument("--drive", help="drive image for --sim (default verdil-drive.img)")
    p.add_argument("--sim-path", help="the simulator binary (default build/main/verdil-sim)")
    p.add_argument("--elf", help="firmware for --sim (default build/main/firmware/verdil.elf)")
    sub = p.add_subparsers(dest="command", required=True, metavar="COMMAND")
    for name, (fn, help_text, arguments) in COMMANDS.items():
        sp = sub.add_parser(name, help=help_text)
        for arg, options in arguments:
            sp.add_argument(arg, **options)
        sp.set_defaults(fn=fn)
    return p


def main(argv=None):
    args = parser().parse_args(argv)
    board = None
    try:
        board = connect(args)
        return args.fn(board, args)
    except BoardError as e:
        sys.stderr.write("verdil: %s\n" % e)
        return 2
    except ProgramError as e:
        sys.stderr.write("verdil: %s\n" % board_error_line(e.traceback))
        return 2
    except KeyboardInterrupt:
        sys.stderr.write("verdil: interrupted\n")
        return 130
    finally:
        if board is not None:
            try:
                board.close()
            except (BoardError, KeyboardInterrupt):
                pass
