#!/usr/bin/python3
"""A second start of the real program on the same display, with the first window hidden in the
tray: the window comes back, the second start ends, and one process of the program is left. The
same for a first start with --minimised, whose window waits in the tray without showing.
Runs inside the network lab's PC namespace (the program is never started outside it) on a
virtual display with a window manager and a tray host.

Usage (as root, through the lab):  scripts/lab.sh run -- tests/e2e/second_start_test.py BUILD_DIR
"""
import os
import shutil
import signal
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11_session import Failure, catches_sigterm, check, X11Session, wait_for  # noqa: E402


def children_running(program):
    """Our child processes that run `program`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % pid) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            if parent == os.getpid() and os.path.realpath("/proc/%s/exe" % pid) == program:
                found.append(int(pid))
        except (OSError, ValueError, IndexError):
            pass
    return found


def second_start(x, program, config):
    env = x.env(XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=config, QT_QPA_PLATFORM="xcb")
    first = x.start("netkestrel-first", [program], env=env)
    window = wait_for(lambda: x.find_windows("--onlyvisible", "--name", "^Netkestrel$"), 20, "the window")[0]
    x.xdotool("windowminimize", "--sync", window)
    wait_for(lambda: not x.is_viewable(window), 10, "the window to hide in the tray")
    x.screenshot("second-start-1-hidden")

    second = x.start("netkestrel-second", [program], env=env)
    try:
        code = second.wait(20)
    except Exception:
        raise Failure("the second start did not end")
    check(code == 0, "the second start ended with exit code %d" % code)
    wait_for(lambda: x.is_viewable(window), 10, "the first window to come back")
    x.screenshot("second-start-2-raised")
    check(first.poll() is None, "the first program ended")
    check(x.find_windows("--onlyvisible", "--name", "^Netkestrel$") == [window], "more than the one window shows")
    check(children_running(program) == [first.pid], "processes left: %s" % children_running(program))

    first.send_signal(signal.SIGTERM)
    check(first.wait(10) == 0, "the first program did not end cleanly")


def started_in_tray(x, program, config):
    env = x.env(XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=config, QT_QPA_PLATFORM="xcb")
    first = x.start("netkestrel-in-tray", [program, "--minimised"], env=env)
    # Taken once the window is built, just before it would show.
    wait_for(lambda: first.poll() is None and catches_sigterm(first.pid), 30, "the program to start")
    check(not x.find_windows("--onlyvisible", "--name", "^Netkestrel$"), "--minimised showed the window")
    x.screenshot("in-tray-1-started")

    second = x.start("netkestrel-second-in-tray", [program], env=env)
    check(second.wait(20) == 0, "the second start did not end with exit code 0")
    wait_for(lambda: x.find_windows("--onlyvisible", "--name", "^Netkestrel$"), 10, "the window to come up")
    x.screenshot("in-tray-2-up")
    first.send_signal(signal.SIGTERM)
    check(first.wait(10) == 0, "the program started in the tray did not end cleanly")


def main():
    if os.geteuid() != 0 or "NK_LAB_ID" not in os.environ:
        print("skipped: the end-to-end test runs as root inside the network lab (scripts/lab.sh run)")
        return 77
    for tool in ("Xvfb", "openbox", "trayer", "xdotool", "xwd", "xwininfo", "xdpyinfo", "xprop"):
        if not shutil.which(tool):
            print("skipped: %s is not installed (scripts/install-deps.sh installs it)" % tool)
            return 77
    build_dir = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("NK_BUILD_DIR", "build")
    program = os.path.realpath(os.path.join(build_dir, "netkestrel"))
    artifacts = os.path.join(build_dir, "e2e-artifacts", "second-start")
    shutil.rmtree(artifacts, ignore_errors=True)
    os.makedirs(artifacts)
    config = tempfile.mkdtemp(prefix="nk-e2e-second-")  # private: the runtime folder too
    x = X11Session(artifacts)
    try:
        x.open()
        x.start_tray()
        second_start(x, program, config)
        started_in_tray(x, program, config)
        print("second start: 1 passed, 0 failed")
        return 0
    except (Failure, TimeoutError) as e:
        x.screenshot("failure")
        print("FAILED:", e)
        print("second start: 0 passed, 1 failed")
        return 1
    finally:
        x.close()
        shutil.rmtree(config, ignore_errors=True)
        print("screenshots and logs:", artifacts)


if __name__ == "__main__":
    sys.exit(main())
