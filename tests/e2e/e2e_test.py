#!/usr/bin/python3
"""End-to-end test of the real program, run inside the network lab's PC namespace on a virtual
display with a window manager and a real system tray. It looks only from outside the process:
screenshots, X window state, the tray, mouse and keyboard, and the stored hive afterwards.

Usage (as root, through the lab):  scripts/lab.sh run -- tests/e2e/e2e_test.py BUILD_DIR
Screenshots and logs go to BUILD_DIR/e2e-artifacts/.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11_session import Failure, check, X11Session, wait_for  # noqa: E402

GREEN, RED, YELLOW = (0, 128, 0), (255, 0, 0), (255, 255, 0)
ROW_Y = {3: 24, 1: 64, 2: 152, 4: 232, 5: 272, 6: 312, 7: 352, 8: 392}
COLUMN_X = (136, 160, 184)

HIVE = "\r\n".join([
    "REGEDIT4", "",
    "[HKEY_CURRENT_USER\\Software\\netkestrel\\TfrmMain]",
    '"FormVersion"="0"',
    '"chkPopulateAtStart_Checked"="True"',
    '"chkStartMinimised_Checked"="False"',
    '"chkToTray_Checked"="True"',
    '"chkTestAfterPop_Checked"="True"',
    '"edTarget_Text"="%s"',
    '"spinSize_Value"="32"',
    '"spinTimeOut_Value"="1000"',
    '"spinTTL_Value"="64"',
    '"chkTimedTesting_Checked"="False"',
    '"spinWarnSensitivity_Value"="3"',
    '"chkWarnOnManual_Checked"="False"',
    '"spinTestSpeed_Value"="10"',
    '"chkRestoreOnWarn_Checked"="False"',
    "", ""])

STORED_NAMES = ["FormVersion", "Flags", "ShowCmd", "PixelsPerInch", "MinMaxPos(", "MinMaxPos", "NormPos(",
                "NormPos", "Visible", "chkPopulateAtStart_Checked", "chkStartMinimised_Checked",
                "chkToTray_Checked", "chkTestAfterPop_Checked", "edTarget_Text", "spinSize_Value",
                "spinTimeOut_Value", "spinTTL_Value", "chkTimedTesting_Checked", "spinWarnSensitivity_Value",
                "chkWarnOnManual_Checked", "spinTestSpeed_Value", "chkRestoreOnWarn_Checked"]


def find_cells(image, region):
    """Uniform squares of 17 to 21 pixels inside region: the grid's coloured cells, by colour."""
    rx, ry, rw, rh = region
    background = image.pixel(rx + 5, ry + rh - 5)
    found = []
    for y in range(max(ry, 1), min(ry + rh, image.height - 22)):
        for x in range(max(rx, 1), min(rx + rw, image.width - 22)):
            c = image.pixel(x, y)
            if c == background or image.pixel(x - 1, y) == c or image.pixel(x, y - 1) == c:
                continue
            w = 1
            while w < 23 and image.pixel(x + w, y) == c:
                w += 1
            h = 1
            while h < 23 and image.pixel(x, y + h) == c:
                h += 1
            if 17 <= w <= 21 and 17 <= h <= 21 and image.pixel(x + w - 1, y + h - 1) == c:
                found.append((x, y, c))
    return found


def grid_origin_y(cells):
    """The y that, taken from the cells' tops, leaves the most of them on a designed row."""
    best = None
    for _, y, _ in cells:
        for row_y in ROW_Y.values():
            origin = y - row_y
            hits = sum(1 for _, cy, _ in cells if (cy - origin) in ROW_Y.values())
            if best is None or hits > best[0]:
                best = (hits, origin)
    return best[1]


def read_grid(image, region):
    """{(row, column): colour} for the cells found, placed by the designed layout."""
    cells = find_cells(image, region)
    if not cells:
        return {}
    left = min(x for x, _, _ in cells)
    origin_y = grid_origin_y(cells)
    grid = {}
    for x, y, c in cells:
        column = 1 + round((x - left) / (COLUMN_X[1] - COLUMN_X[0]))
        # a not-applicable cell's colour also covers its sunken frame: one pixel off either way
        row = next((r for r, ry in ROW_Y.items() if abs(y - origin_y - ry) <= 1), None)
        if row and 1 <= column <= 3:
            grid[(row, column)] = c
    return grid


def is_final(colour):
    """Replied, failed, or not applicable (a dark grey); waiting is the light button face."""
    return colour in (GREEN, RED) or (colour[0] == colour[1] == colour[2] and colour[0] < 200)


def describe(grid, shadow):
    names = {GREEN: "G", RED: "R", YELLOW: "Y", shadow: "-"}
    return " ".join("%d:%s" % (r, "".join(names.get(grid.get((r, c)), "?") for c in (1, 2, 3))) for r in range(1, 9))


class EndToEnd:
    def __init__(self, build_dir):
        self.build_dir = build_dir
        # A folder of its own: the second-start test keeps its files beside it.
        self.artifacts = os.path.join(build_dir, "e2e-artifacts", "program")
        shutil.rmtree(self.artifacts, ignore_errors=True)
        os.makedirs(self.artifacts)
        self.config = tempfile.mkdtemp(prefix="nk-e2e-config-")
        self.x = X11Session(self.artifacts)
        self.shots = 0

    def shot(self, what):
        self.shots += 1
        return self.x.screenshot("%02d-%s" % (self.shots, what))

    def window_region(self):
        x, y, w, h = self.x.geometry(self.window)
        return x, y, w, h

    def wait_for_grid(self, what, seconds=40, expect_change_from=None):
        def settled():
            image = self.x.screenshot("polling")
            grid = read_grid(image, self.window_region())
            if expect_change_from is not None and grid == expect_change_from:
                return None
            final = len(grid) == 24 and all(is_final(c) for c in grid.values())
            return grid if final else None
        grid = wait_for(settled, seconds, what, step=0.5)
        self.shot(what.replace(" ", "-"))
        return grid

    def run(self):
        self.x.open()
        tray = self.x.start_tray()
        self.program, self.window = self.start_in("netkestrel", self.config, HIVE % os.environ["NK_LAB_DROPPED"])
        self.x.xdotool("windowactivate", "--sync", self.window)
        x, y, w, h = self.window_region()
        self.x.click(x + w - 20, y + h - 20)  # a user's first click activates the application

        # Populate at Start with Test After Populate: the lab's configuration, then a full pass.
        grid = self.wait_for_grid("first pass")
        shadow = grid.get((7, 1))
        print("grid after the first pass:", describe(grid, shadow))
        expected = {1: GREEN, 2: GREEN, 3: GREEN, 4: GREEN, 5: GREEN, 6: RED, 7: shadow, 8: RED}
        for row, colour in expected.items():
            for column in (1, 2, 3):
                check(grid.get((row, column)) == colour,
                      "row %d column %d is %s, expected %s" % (row, column, grid.get((row, column)), colour))
        check(shadow not in (GREEN, RED, YELLOW), "the DHCP server row should be not applicable")

        self.check_tray_icon(lamp="red")
        self.about_caption()
        self.minimise_and_restore_from_tray()
        self.test_button(grid)
        self.automatic_pass(grid)
        self.exit_from_tray()
        self.check_hive()
        self.end_of_session()
        self.placement_round_trip()
        self.error_caption()
        self.x.stop(tray)

    def tray_icon_box(self):
        """The icon's box inside the tray host's panel at the top right of the (black) screen."""
        def locate():
            image = self.x.screenshot("polling")
            strip = [(x, y) for y in range(0, 40) for x in range(image.width - 300, image.width)]
            colours = Counter(image.pixel(x, y) for x, y in strip if image.pixel(x, y) != (0, 0, 0))
            if not colours:
                return None
            panel = colours.most_common(1)[0][0]
            white = [(x, y) for x, y in strip if image.pixel(x, y) == panel]
            if not white:
                return None
            left, right = min(x for x, _ in white), max(x for x, _ in white)
            top, bottom = min(y for _, y in white), max(y for _, y in white)
            icon = [(x, y) for y in range(top, bottom + 1) for x in range(left, right + 1)
                    if image.pixel(x, y) != panel]
            if len(icon) < 20:
                return None
            x0, x1 = min(x for x, _ in icon), max(x for x, _ in icon)
            y0, y1 = min(y for _, y in icon), max(y for _, y in icon)
            return x0, y0, x1 - x0 + 1, y1 - y0 + 1
        return wait_for(locate, 10, "the tray icon")

    def check_tray_icon(self, lamp):
        x, y, w, h = self.tray_icon_box()
        image = self.shot("tray")
        icon = image.crop(x, y, w, h)
        icon.save_png(os.path.join(self.artifacts, "tray-icon.png"))
        reds = sum(1 for py in range(h) for px in range(w)
                   if icon.pixel(px, py)[0] > 200 and icon.pixel(px, py)[1] < 80 and icon.pixel(px, py)[2] < 80)
        print("tray icon at %d,%d %dx%d with %d red pixels" % (x, y, w, h, reds))
        if lamp == "red":
            check(reds >= 6, "the tray icon does not show the red lamp after failed rows")

    def open_tray_menu(self):
        x, y, w, h = self.tray_icon_box()
        shown = set(self.program_windows())
        self.x.click(x + w // 2, y + h // 2, button=3)
        # The keys that follow reach the menu only once it is on screen.
        wait_for(lambda: set(self.program_windows()) - shown, 10, "the tray menu to open")
        self.shot("tray-menu")

    def program_windows(self):
        return self.x.find_windows("--onlyvisible", "--pid", str(self.program.pid))

    def window_title(self, wid):
        out = self.x.run(["xprop", "-id", str(wid), "_NET_WM_NAME"], check=False).stdout
        return out.split(" = ", 1)[1].strip().strip('"') if " = " in out else None

    def dialog_caption(self, caption, what, seconds=10):
        """The dialog's title on screen is exactly caption; Return closes it (its OK button)."""
        wins = wait_for(lambda: self.x.find_windows("--onlyvisible", "--name", "^%s" % caption), seconds, what)
        title = self.window_title(wins[0])
        time.sleep(0.5)  # drawn, for the picture
        self.shot(what.replace(" ", "-"))
        check(title == caption, "the %s reads %r, expected exactly %r" % (what, title, caption))
        self.x.xdotool("windowactivate", "--sync", wins[0])
        self.x.xdotool("key", "Return")
        wait_for(lambda: not self.x.is_viewable(wins[0]), 10, "the %s to close" % what)

    def about_caption(self):
        self.open_tray_menu()
        self.x.xdotool("key", "Up", "Up", "Return")  # the item above Exit: "About"
        self.dialog_caption("About", "about box")

    def minimise_and_restore_from_tray(self):
        self.x.xdotool("windowminimize", "--sync", self.window)
        wait_for(lambda: not self.x.is_viewable(self.window), 10, "the window to leave the screen")
        self.shot("minimised")
        check(not self.x.find_windows("--onlyvisible", "--name", "^Netkestrel$"),
              "minimising with Hide when Minimised should leave only the tray icon")
        self.open_tray_menu()
        self.x.xdotool("key", "Down", "Return")  # the first item: the default, "netkestrel"
        wait_for(lambda: self.x.is_viewable(self.window), 10, "the window to come back from the tray")
        self.shot("restored")

    def test_button(self, before):
        x, y, _, _ = self.window_region()
        origin = self.page_origin()
        self.x.click(origin[0] + 224 + 37, origin[1] + 48 + 12)  # Button2, "&Test"
        wait_for(lambda: YELLOW in read_grid(self.x.screenshot("polling"), self.window_region()).values(),
                 10, "the Test button to start a pass", step=0.1)
        grid = self.wait_for_grid("test button pass")
        check(grid == before, "a second pass over the same lab should colour the grid the same way")

    def automatic_pass(self, before):
        origin = self.page_origin()
        self.x.click(origin[0] + 224 + 37, origin[1] + 320 + 12)  # sbAutomatic down: timer every 10 s
        started = time.monotonic()
        wait_for(lambda: YELLOW in read_grid(self.x.screenshot("polling"), self.window_region()).values(),
                 25, "the timer to start an automatic pass", step=0.2)
        waited = time.monotonic() - started
        print("automatic pass started %.1f s after the button went down" % waited)
        check(waited > 8, "the first automatic pass must come one interval later, not at once")
        grid = self.wait_for_grid("automatic pass")
        check(grid == before, "the automatic pass should colour the grid like the manual one")
        self.click_balloon()
        self.x.click(origin[0] + 224 + 37, origin[1] + 320 + 12)  # Automatic up again

    def click_balloon(self):
        """An automatic pass with failed rows warns with a balloon at the tray; a click on it
        restores the window and closes it."""
        def locate():
            image = self.x.screenshot("polling")
            tip = [(x, y) for y in range(0, 200, 2) for x in range(image.width - 400, image.width, 2)
                   if image.pixel(x, y)[0] > 240 and image.pixel(x, y)[1] > 240 and image.pixel(x, y)[2] < 235]
            if len(tip) < 200:
                return None
            return sum(x for x, _ in tip) // len(tip), sum(y for _, y in tip) // len(tip)
        x, y = wait_for(locate, 10, "the balloon warning of the automatic pass")
        self.shot("balloon")
        self.x.click(x, y)
        wait_for(lambda: not locate(), 10, "the balloon to close on a click")
        check(self.x.is_viewable(self.window), "a click on the balloon restores the window")

    def page_origin(self):
        image = self.x.screenshot("polling")
        cells = find_cells(image, self.window_region())
        check(cells, "no grid cells on screen")
        left = min(x for x, _, _ in cells)
        # cells have a one-pixel sunken frame around their colour
        return left - 1 - COLUMN_X[0], grid_origin_y(cells) - 1

    def exit_from_tray(self):
        self.open_tray_menu()
        self.x.xdotool("key", "Up", "Return")  # the last item: "Exit"
        try:
            code = self.program.wait(15)
        except Exception:
            raise Failure("Exit from the tray menu did not end the program")
        check(code == 0, "the program ended with exit code %d" % code)

    def check_hive(self):
        with open(os.path.join(self.config, "netkestrel-registry.reg"), encoding="utf-8") as f:
            text = f.read()
        shutil.copy(os.path.join(self.config, "netkestrel-registry.reg"), self.artifacts)
        section = text.split("[HKEY_CURRENT_USER\\Software\\netkestrel\\TfrmMain]", 1)
        check(len(section) == 2, "the hive has no TfrmMain key after the run")
        body = section[1].split("\n[", 1)[0]
        names = [line.split('"')[1] for line in body.splitlines() if line.startswith('"')]
        ours = ["chkStartAtLogin_Checked", "spinWarnAfter_Value", "chkWarnSlowReply_Checked",
                "spinSlowReplyMs_Value", "chkTellRecovery_Checked", "edCheckAddress_Text"]
        check(len(names) == 22 + len(ours), "the key holds %d values, expected 22 and our %d: %s" % (len(names), len(ours), names))
        check(names[22:] == ours, "the start at log-in, alert and check-address values are not stored after the others: %s" % names)
        # The prepared values keep their places in the key; the new ones follow them.
        for expected in STORED_NAMES:
            check(any(n == expected or (expected.endswith("(") and n.startswith(expected)) for n in names),
                  "the key lacks %r after the run" % expected)

    def end_of_session(self):
        """Ending the desktop session (SIGTERM) closes the program like its close box: saved."""
        hive = os.path.join(self.config, "netkestrel-registry.reg")
        os.remove(hive)
        env = self.x.env(XDG_CONFIG_HOME=self.config, XDG_RUNTIME_DIR=self.config, QT_QPA_PLATFORM="xcb")
        program = self.x.start("netkestrel-sigterm", [os.path.join(self.build_dir, "netkestrel")], env=env)
        wait_for(lambda: self.x.find_windows("--onlyvisible", "--name", "^Netkestrel$"), 20, "the window again")
        program.send_signal(signal.SIGTERM)
        try:
            code = program.wait(10)
        except Exception:
            raise Failure("SIGTERM did not end the program")
        check(code == 0, "SIGTERM ended the program with exit code %d" % code)
        with open(hive, encoding="utf-8") as f:
            check('"Visible"="0"' in f.read(), "SIGTERM should save the preferences at the close query")

    def start_in(self, name, config, hive=None, user=None):
        """Starts the program with a profile folder of its own; returns it and its window."""
        os.makedirs(config, exist_ok=True)
        if hive is not None:
            with open(os.path.join(config, "netkestrel-registry.reg"), "w") as f:
                f.write(hive)
        argv = [os.path.join(self.build_dir, "netkestrel")]
        if user is not None:
            for root, dirs, files in os.walk(config):
                for entry in [root] + [os.path.join(root, e) for e in dirs + files]:
                    os.chown(entry, user, user)
            os.chmod(config, 0o700)
            argv = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups", "--"] + argv
        env = self.x.env(XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=config, QT_QPA_PLATFORM="xcb")
        program = self.x.start(name, argv, env=env)
        # The search ignores letter case, and the tray icon's window is named "netkestrel" too.
        def main_window():
            wins = self.x.find_windows("--onlyvisible", "--pid", str(program.pid), "--name", "^Netkestrel$")
            return next((w for w in wins if self.x.geometry(w)[2] > 200), None)
        return program, wait_for(main_window, 30, "the window of " + name)

    def end_by_signal(self, program):
        program.send_signal(signal.SIGTERM)
        try:
            return program.wait(10)
        except Exception:
            raise Failure("SIGTERM did not end the program")

    def placement_round_trip(self):
        """Moved once and sized once, the window stands exactly there after three restarts under
        the window manager, and the stored place does not change."""
        config = os.path.join(self.config, "placement")
        program, wid = self.start_in("netkestrel-place-0", config)
        time.sleep(0.5)
        self.x.xdotool("windowmove", "--sync", wid, 300, 200)
        self.x.xdotool("windowsize", "--sync", wid, 700, 560)
        time.sleep(0.5)
        placed = self.x.geometry(wid)
        self.end_by_signal(program)
        stored = self.norm_pos(config)
        print("window placed at %s, stored NormPos %s" % (placed, stored))
        for restart in (1, 2, 3):
            program, wid = self.start_in("netkestrel-place-%d" % restart, config)
            again = self.geometry_once(wid, placed)
            if restart == 1:
                self.enter_right_after_start(wid)
            self.shot("restart-%d" % restart)
            self.end_by_signal(program)
            print("restart %d: window at %s, stored NormPos %s" % (restart, again, self.norm_pos(config)))
            check(again == placed, "restart %d put the window at %s, expected %s" % (restart, again, placed))
            check(self.norm_pos(config) == stored, "restart %d changed the stored place" % restart)

    def geometry_once(self, wid, expected, seconds=10):
        """The window's geometry once it is the expected one (the window manager places a new
        window a moment after it shows), or as it stands when the bound passes."""
        try:
            return wait_for(lambda: self.x.geometry(wid) == expected and expected, seconds, "the place")
        except TimeoutError:
            return self.x.geometry(wid)

    def enter_right_after_start(self, wid):
        """Started, the window has the keyboard without a click, and Enter runs Test: with the
        stored defaults only the loop-back row applies, and it turns green."""
        focused = wait_for(lambda: int(self.x.xdotool("getwindowfocus")) == wid, 10, "the window to take the focus")
        check(focused, "the window did not come forward at start")
        self.x.xdotool("key", "Return")
        self.window = wid
        wait_for(lambda: all(read_grid(self.x.screenshot("polling"), self.window_region()).get((1, c)) == GREEN
                             for c in (1, 2, 3)), 15, "Enter right after start to run a test")
        self.shot("enter-at-start")

    def norm_pos(self, config):
        with open(os.path.join(config, "netkestrel-registry.reg"), encoding="utf-8") as f:
            lines = [line for line in f.read().splitlines() if line.startswith('"NormPos"=')]
        return lines[0].split("=", 1)[1].strip('"') if lines else None

    def error_caption(self):
        """An action's error message is captioned exactly "Error": Renew while the lab's DHCP
        server is stopped. (A user who may not use Release or Renew finds them disabled.)"""
        hive = HIVE.replace('"chkTestAfterPop_Checked"="True"', '"chkTestAfterPop_Checked"="False"')
        program, wid = self.start_in("netkestrel-renew", os.path.join(self.config, "renew"),
                                     hive % os.environ["NK_LAB_DROPPED"])
        self.window = wid
        time.sleep(1.5)  # Populate at Start fills the page; Renew follows the chosen adapter
        here = os.path.dirname(os.path.abspath(__file__))
        lab = [os.path.join(here, "..", "..", "scripts", "lab.sh"), "ctl", os.environ["NK_LAB_ID"]]
        subprocess.run(lab + ["stop-dhcp"], check=True, capture_output=True, timeout=60)
        try:
            origin = self.page_origin()
            self.x.click(origin[0] + 224 + 37, origin[1] + 384 + 12)  # Button4, "Renew"
            # The renew gives up when no server answers within its limit (20 s).
            self.dialog_caption("Error", "error dialog", seconds=45)
        finally:
            subprocess.run(lab + ["start-dhcp"], check=True, capture_output=True, timeout=60)
        self.end_by_signal(program)

    def close(self):
        self.x.close()
        shutil.rmtree(self.config, ignore_errors=True)


def main():
    if os.geteuid() != 0 or "NK_LAB_ID" not in os.environ:
        print("skipped: the end-to-end test runs as root inside the network lab (scripts/lab.sh run)")
        return 77
    for tool in ("Xvfb", "openbox", "trayer", "xdotool", "xwd", "xwininfo", "xdpyinfo", "xprop", "setpriv"):
        if not shutil.which(tool):
            print("skipped: %s is not installed (scripts/install-deps.sh installs it)" % tool)
            return 77
    test = EndToEnd(sys.argv[1] if len(sys.argv) > 1 else os.environ.get("NK_BUILD_DIR", "build"))
    try:
        test.run()
        print("end-to-end: 1 passed, 0 failed")
        return 0
    except (Failure, TimeoutError) as e:
        test.shot("failure")
        print("FAILED:", e)
        print("end-to-end: 0 passed, 1 failed")
        return 1
    finally:
        test.close()
        print("screenshots and logs:", test.artifacts)


if __name__ == "__main__":
    sys.exit(main())
