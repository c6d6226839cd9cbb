#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads one window of ours from outside over AT-SPI, the way a screen reader does.

    screen_reader.py quorrel|orlisk --program PATH --texts PATH --title TEXT [--scan [--locked-host]]

Starts, each by its own process id and stopped the same way at the end: an Xvfb on a display
number of its own, a session bus, the accessibility bus (at-spi-bus-launcher) and the program
itself. Then it checks, reading only what AT-SPI offers:

- the window is a window (role frame or window) named by its caption;
- every text the window shows can be read there, as the name of its control or as the content of
  its edit (the table comes from the window's own widgets: PATH given by --texts prints it);
- every control that can take the focus has a name, and a control labelled by a label is read by
  that label's text;
- the taskbar text: the X11 icon names carry the application title, the window names the caption;
- with --history (Quorrel): messages sent to it over loopback are read back from the history's
  text exactly as sent, with nothing added for layout (no zero width space, no isolate), while a
  listener hears every insertion as a screen reader does; with --layout-loads, 1 MiB messages of
  text that is costly to lay out are sent too, each followed by one message, and the time until
  that message can be read is printed for each (figures, not a pass or fail);
- with --scan (Orlisk in the Samba lab, tests/lab/smb-lab.sh): Scan pressed through its action;
  a listener hears the status panels change and the progress bar move; at the end the panels read
  "Запущено потоков: 0" and "Найдено: N" for the lab's N hosts, the progress bar its value, and the
  tree lists the hosts, collapsed, and opens and closes one of them with its shares; with
  --locked-host a host that lists nothing to anonymous callers (tests/lab/windows-peer.sh) is added
  first: it reads by its name with the description "Требуется вход", is not counted, and Enter on it
  opens the sign-in dialog, whose fields read by their labels.

It runs only where nothing can leave the machine: inside the lab namespace (ORLISK_LAB_NS), or in a
network namespace that has nothing but loopback (unshare --net).
"""

import argparse
import collections
import ctypes
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

failures = []


def check(ok, what, detail=""):
    print(("ok      " if ok else "FAILED  ") + what + (("\n        " + detail) if detail and not ok else ""))
    if not ok:
        failures.append(what)
    return ok


# --- Where we run -------------------------------------------------------------------------------


def network_is_isolated():
    """The lab's namespace, or a namespace of loopback only: the program cannot reach a real network."""
    lab = os.environ.get("ORLISK_LAB_NS")
    if lab:
        try:
            return os.stat("/proc/self/ns/net").st_ino == os.stat("/run/netns/" + lab).st_ino, "lab " + lab
        except OSError as error:
            return False, str(error)
    with open("/proc/self/net/dev") as f:  # this namespace's links, unlike /sys of the host
        links = sorted(line.split(":")[0].strip() for line in f.readlines()[2:])
    return links == ["lo"], "links: " + " ".join(links)


# --- Processes we start -------------------------------------------------------------------------

PR_SET_CHILD_SUBREAPER = 36
XK_Tab, XK_Left, XK_Right = 0xFF09, 0xFF51, 0xFF53
XK_Down, XK_Home, XK_Return, XK_Escape = 0xFF54, 0xFF50, 0xFF0D, 0xFF1B


class Processes:
    """Everything started here, stopped by process id; descendants included, even those whose parent
    has ended already (this process adopts them as the subreaper)."""

    def __init__(self):
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
        self.started = []

    def start(self, args, **kwargs):
        process = subprocess.Popen(args, **kwargs)
        self.started.append(process)
        return process

    @staticmethod
    def children(pid):
        found = []
        try:
            for task in os.listdir("/proc/%d/task" % pid):
                with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                    found += [int(child) for child in f.read().split()]
        except OSError:
            pass
        return found

    def descendants(self, pid):
        result = []
        for child in self.children(pid):
            result += [child] + self.descendants(child)
        return result

    def stop_all(self):
        for process in reversed(self.started):
            self.stop_tree(process.pid)
            process.wait()
        # Whatever was left over has been adopted by this process.
        self.stop_tree(os.getpid(), include_root=False)

    def stop_tree(self, pid, include_root=True):
        pids = ([pid] if include_root else []) + self.descendants(pid)
        for p in pids:
            try:
                os.kill(p, signal.SIGTERM)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and any(self.running(p) for p in pids):
            self.reap()
            time.sleep(0.05)
        for p in pids:
            if self.running(p):
                try:
                    os.kill(p, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        self.reap()

    @staticmethod
    def running(pid):
        try:
            with open("/proc/%d/stat" % pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0] != "Z"
        except OSError:
            return False

    def reap(self):
        tracked = {process.pid for process in self.started}
        for pid in self.children(os.getpid()):
            if pid not in tracked:
                try:
                    os.waitpid(pid, os.WNOHANG)
                except ChildProcessError:
                    pass


def read_line_from(fd, timeout):
    """One line that a starting server writes to a pipe (its display number, its bus address)."""
    deadline = time.monotonic() + timeout
    data = b""
    os.set_blocking(fd, False)
    while not data.endswith(b"\n"):
        if time.monotonic() > deadline:
            raise RuntimeError("no answer within %d s" % timeout)
        try:
            chunk = os.read(fd, 4096)
            if not chunk:
                raise RuntimeError("closed without an answer")
            data += chunk
        except BlockingIOError:
            time.sleep(0.02)
    os.close(fd)
    return data.decode().strip()


def start_display(processes, log):
    """The display's name; the server writes what it reports to LOG, which a failure shows."""
    read, write = os.pipe()
    with open(log, "wb") as errors:
        server = processes.start(
            [os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "test-x-server"), str(write)],
            pass_fds=[write], stdout=subprocess.DEVNULL, stderr=errors)
    os.close(write)
    return ":" + read_line_from(read, 20), server


def x_server_report(server, log):
    """Whether the X server still runs, and the errors it wrote: why a program found no display."""
    state = "still runs" if server.poll() is None else "ended with status %s" % server.returncode
    with open(log, errors="replace") as errors:
        lines = [line.rstrip() for line in errors if "(EE)" in line or "rror" in line]
    return "the X server %s; its errors: %s" % (state, " | ".join(lines[-6:]) or "none")


def start_session_bus(processes):
    read, write = os.pipe()
    processes.start(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=%d" % write],
                    pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    return read_line_from(read, 20)


def start_accessibility_bus(processes, env):
    """The launcher of the accessibility bus; ready once it answers on the session bus. Asked without
    auto-start: the session bus would otherwise start a launcher of its own."""
    from gi.repository import Gio, GLib

    processes.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    bus = Gio.DBusConnection.new_for_address_sync(
        env["DBUS_SESSION_BUS_ADDRESS"],
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    deadline = time.monotonic() + 20
    while True:
        try:
            return bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                 GLib.VariantType("(s)"), Gio.DBusCallFlags.NO_AUTO_START, 2000, None)[0]
        except GLib.Error:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)


# --- Reading over AT-SPI ------------------------------------------------------------------------


def pump(seconds):
    """Lets AT-SPI deliver what arrived: events, and the registry's news of applications."""
    from gi.repository import GLib

    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not context.iteration(False):
            time.sleep(0.01)


def wait_until(condition, timeout, step=0.1):
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result or time.monotonic() > deadline:
            return result
        pump(step)


def tree(accessible):
    yield accessible
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is not None:
            yield from tree(child)


def has_state(accessible, state):
    return accessible.getState().contains(state)


def text_of(accessible):
    try:
        return accessible.queryText().getText(0, -1)
    except NotImplementedError:
        return None


def describe(accessible):
    return "%s %r" % (accessible.getRoleName(), accessible.name)


def path_of(accessible):
    parts = []
    while accessible is not None and accessible.getRoleName() != "application":
        parts.append(describe(accessible))
        accessible = accessible.parent
    return " in ".join(parts)


def labelled_by(accessible, pyatspi):
    return [relation.getTarget(i) for relation in accessible.getRelationSet()
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
            for i in range(relation.getNTargets())]


def x_property(display, caption, name):
    result = subprocess.run(["xprop", "-display", display, "-name", caption, name],
                            capture_output=True, text=True, timeout=10)
    match = re.match(r'^\S+\([A-Z0-9_]+\) = "(.*)"$', result.stdout.strip())
    return match.group(1) if match else result.stdout.strip() or result.stderr.strip()


def give_input_focus(display, caption):
    """Gives the window the keyboard, as a window manager does when the user picks it (Xvfb has none)."""
    result = subprocess.run(["xwininfo", "-display", display, "-name", caption], capture_output=True, text=True,
                            timeout=10)
    match = re.search(r"Window id: (0x[0-9a-f]+)", result.stdout)
    if not match:
        raise RuntimeError("no window %r: %s" % (caption, result.stderr.strip()))
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = xlib.XOpenDisplay(display.encode())
    if not connection:
        raise RuntimeError("cannot open display " + display)
    revert_to_parent, current_time = 2, 0
    xlib.XSetInputFocus(connection, int(match.group(1), 16), revert_to_parent, current_time)
    xlib.XSync(connection, 0)
    xlib.XCloseDisplay(connection)


# --- The lab ------------------------------------------------------------------------------------


def lab_table():
    """The lab's table (tests/lab/lab-table.txt describes it) as (address, name, server, shares)."""
    rows = []
    with open(os.environ["ORLISK_LAB_TABLE"], encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                address, name, server, *rest = line.split(None, 3)
                rows.append((address, name, server, rest[0] if rest else ""))
    return rows


def expand_shares(field):
    shares = []
    for item in (part.strip() for part in field.split(";")):
        match = re.match(r"^(.*)\[(\d+)-(\d+)\]$", item)
        if match:
            prefix, first, last = match.groups()
            shares += ["%s%0*d" % (prefix, len(first), n) for n in range(int(first), int(last) + 1)]
        elif item:
            shares.append(item.split("=")[0])
    return shares


def expected_hosts():
    """Host name -> shares, for every host the scan shows: named (not the fallback "Неизвестно") and
    served. A name served at two addresses is shown twice."""
    rows = lab_table()
    shares = {}
    for _, _, server, field in rows:
        if field and server not in shares:
            shares[server] = expand_shares(field)
    return [(name, shares[server]) for _, name, server, _ in rows
            if name not in ("-", "Неизвестно") and server not in ("-", "silent", "tarpit", "staller")]


# --- The checks ---------------------------------------------------------------------------------


def check_window(app, caption, pyatspi):
    windows = [child for child in app if child is not None]
    top = [w for w in windows if w.name == caption]
    check(len(top) == 1, "one top level is named by the caption %r" % caption,
          "top levels: " + ", ".join(describe(w) for w in windows))
    if top:
        check(top[0].getRole() in (pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW),
              "the top level is a window (role %s)" % top[0].getRoleName())
        return top[0]
    return None


def check_texts(window, table, pyatspi):
    names = collections.Counter(a.name for a in tree(window))
    contents = collections.Counter(t for t in (text_of(a) for a in tree(window)) if t)
    wanted_names = collections.Counter(e["text"] for e in table if e["kind"] == "name")
    wanted_contents = collections.Counter(e["text"] for e in table if e["kind"] == "content")
    missing_names = wanted_names - names
    missing_contents = wanted_contents - contents
    check(not missing_names, "every text the window shows is read as a name (%d texts)" % sum(wanted_names.values()),
          "not readable: %s\n        names read: %s" % (sorted(missing_names.elements()), sorted(names)))
    check(not missing_contents, "every edit's content is readable (%d texts)" % sum(wanted_contents.values()),
          "not readable: %s" % sorted(missing_contents.elements()))


def check_names(window, pyatspi):
    focusable = [a for a in tree(window) if has_state(a, pyatspi.STATE_FOCUSABLE)]
    unnamed = [path_of(a) for a in focusable if not a.name.strip()]
    check(focusable and not unnamed, "each of the %d focusable controls has a name" % len(focusable),
          "without a name: " + "; ".join(unnamed))
    wrong = []
    for accessible in tree(window):
        for label in labelled_by(accessible, pyatspi):
            if label.getRole() == pyatspi.ROLE_LABEL and accessible.name != label.name:
                wrong.append("%s, labelled by %s" % (path_of(accessible), describe(label)))
    check(not wrong, "controls labelled by a label are read by its text", "; ".join(wrong))


def check_taskbar_text(display, caption, title):
    for name in ("WM_ICON_NAME", "_NET_WM_ICON_NAME"):
        value = x_property(display, caption, name)
        check(value == title, "the taskbar text %s is %r" % (name, title), "it is %r" % value)
    for name in ("WM_NAME", "_NET_WM_NAME"):
        value = x_property(display, caption, name)
        check(value == caption, "the caption %s stays %r" % (name, caption), "it is %r" % value)


def find(window, predicate):
    return next((a for a in tree(window) if predicate(a)), None)


def action(accessible, names):
    actions = accessible.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i) in names:
            return lambda: actions.doAction(i)
    raise RuntimeError("%s has no action of %s" % (describe(accessible), names))


def rows_of(tree_view, pyatspi):
    return [a for a in (tree_view.getChildAtIndex(i) for i in range(tree_view.childCount))
            if a is not None and a.getRole() in (pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_TREE_ITEM)]


# The host set up like Windows 10/11 that --locked-host adds to the lab (tests/lab/windows-peer.sh):
# it lists nothing to anonymous callers, so the scan shows it locked, by its name, without shares.
LOCKED_HOST = ("192.168.1.90", "winpc")


def start_locked_host(folder):
    script = os.path.join(os.path.dirname(os.environ["ORLISK_LAB_SCRIPT"]), "windows-peer.sh")
    # A password of this run's, on standard input only; nobody signs in with it here.
    subprocess.run([script, "start", folder, LOCKED_HOST[0], LOCKED_HOST[1], "labuser", "Docs"],
                   input=os.urandom(12).hex() + "\n", text=True, check=True, timeout=60)
    return lambda: subprocess.run([script, "stop", folder], timeout=60)


def check_scan(window, display, pyatspi, locked=()):
    threads_prefix, found_prefix = "Запущено потоков: ", "Найдено: "
    status = find(window, lambda a: a.getRole() == pyatspi.ROLE_STATUS_BAR)
    if not check(status is not None and status.childCount == 2, "a status bar with two panels"):
        return
    panels = [status.getChildAtIndex(0), status.getChildAtIndex(1)]
    progress = find(window, lambda a: a.getRole() == pyatspi.ROLE_PROGRESS_BAR)
    scan = find(window, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == "Scan")
    result = find(window, lambda a: a.getRole() == pyatspi.ROLE_TREE)
    if not check(progress and scan and result, "a progress bar, the Scan button and the result tree"):
        return

    heard = collections.defaultdict(list)  # panel index or "progress" -> what each change said

    def listener(event):
        source = event.source
        if event.type.startswith("object:property-change:accessible-name"):
            for i, panel in enumerate(panels):
                if source == panel:
                    heard[i].append(source.name)
        elif source == progress:
            heard["progress"].append(source.name)

    pyatspi.Registry.registerEventListener(
        listener, "object:property-change:accessible-name", "object:property-change:accessible-value")
    try:
        action(scan, ("Press",))()
        # The scan has ended when the running count, having risen, is back to 0.
        ended = wait_until(lambda: any(n != threads_prefix + "0" for n in heard[0])
                           and heard[0][-1] == threads_prefix + "0", 180)
    finally:
        pyatspi.Registry.deregisterEventListener(
            listener, "object:property-change:accessible-name", "object:property-change:accessible-value")
    hosts = expected_hosts()
    check(ended, "a listener hears the running count rise and fall back to 0 (%d changes)" % len(heard[0]),
          "heard: %s" % heard[0][-5:])
    check(heard[1] and heard[1][-1] == found_prefix + str(len(hosts)),
          "a listener hears the found count end at %d (%d changes)" % (len(hosts), len(heard[1])),
          "heard: %s" % heard[1][-5:])
    check(len(heard["progress"]) > 0, "a listener hears the progress bar move (%d changes)" % len(heard["progress"]))
    for panel in panels:
        panel.clear_cache()
    check(panels[0].name == threads_prefix + "0", "the first panel reads %r" % (threads_prefix + "0"),
          "it reads %r" % panels[0].name)
    check(panels[1].name == found_prefix + str(len(hosts)), "the second panel reads %r" % (found_prefix + str(len(hosts))),
          "it reads %r" % panels[1].name)
    value = progress.queryValue()
    addresses = 254 - 1  # the default range, 192.168.1.1 to 192.168.1.254: the bar's range is last - first
    check((value.minimumValue, value.maximumValue, value.currentValue) == (0, addresses, 0),
          "the progress bar reads 0 of 0 to %d after the scan" % addresses,
          "it reads %s of %s to %s" % (value.currentValue, value.minimumValue, value.maximumValue))

    rows = rows_of(result, pyatspi)
    check(sorted(r.name for r in rows) == sorted([name for name, _ in hosts] + list(locked)),
          "the tree lists the %d hosts found and %d locked" % (len(hosts), len(locked)),
          "it lists %s" % [r.name for r in rows])
    check(all(r.description == r.name for r in rows if r.name not in locked),
          "each host's description reads its whole name",
          "descriptions: %s" % [(r.name, r.description) for r in rows])
    if locked:
        check(all(r.description == "Требуется вход" for r in rows if r.name in locked),
              "a locked host reads by its name, described as \"Требуется вход\"",
              "descriptions: %s" % [(r.name, r.description) for r in rows if r.name in locked])
    listed = [r for r in rows if r.name not in locked]
    closed = [r for r in listed if has_state(r, pyatspi.STATE_EXPANDABLE) and not has_state(r, pyatspi.STATE_EXPANDED)]
    check(len(closed) == len(listed), "each host reads as collapsed and expandable")
    if not listed:
        return
    # A screen reader user tabs from the Scan button into the tree, opens the current host with the
    # Right key and closes it with the Left key; the keys are typed through the registry (XTest).
    give_input_focus(display, window.name)
    action(scan, ("SetFocus",))()
    wait_until(lambda: has_state(scan, pyatspi.STATE_FOCUSED), 10)
    pyatspi.Registry.generateKeyboardEvent(XK_Tab, None, pyatspi.KEY_SYM)
    focused = wait_until(lambda: next((r for r in rows_of(result, pyatspi) if has_state(r, pyatspi.STATE_FOCUSED)),
                                      None), 10)
    if not check(focused is not None, "Tab from the Scan button focuses the tree, with a current host",
                 "focused: %s" % [path_of(a) for a in tree(window) if has_state(a, pyatspi.STATE_FOCUSED)]):
        return
    if focused.name in locked:  # the first row may be a locked host: the next one is listed
        pyatspi.Registry.generateKeyboardEvent(XK_Down, None, pyatspi.KEY_SYM)
        focused = wait_until(lambda: next((r for r in rows_of(result, pyatspi)
                                           if has_state(r, pyatspi.STATE_FOCUSED) and r.name not in locked), None), 10)
        if not check(focused is not None, "Down moves to a listed host"):
            return
    name = focused.name
    shares = dict(hosts)[name]
    pyatspi.Registry.generateKeyboardEvent(XK_Right, None, pyatspi.KEY_SYM)
    opened = wait_until(lambda: has_state(focused, pyatspi.STATE_EXPANDED), 10)
    shown = [r.name for r in rows_of(result, pyatspi)]
    start = shown.index(name) + 1 if name in shown else 0
    check(opened and shown[start:start + len(shares)] == shares,
          "host %r opens with the Right key and reads expanded, its %d shares below it" % (name, len(shares)),
          "expanded: %s, rows: %s" % (opened, shown[:20]))
    pyatspi.Registry.generateKeyboardEvent(XK_Left, None, pyatspi.KEY_SYM)
    closed_again = wait_until(lambda: not has_state(focused, pyatspi.STATE_EXPANDED), 10)
    check(closed_again and len(rows_of(result, pyatspi)) == len(rows),
          "host %r closes with the Left key and reads collapsed" % name)
    if locked:
        check_sign_in_dialog(window, result, locked[0], pyatspi)


def check_sign_in_dialog(window, result, locked, pyatspi):
    """Enter on a locked host opens the sign-in dialog, its fields read by their labels."""
    row = next((r for r in rows_of(result, pyatspi) if r.name == locked), None)
    if not check(row is not None, "the locked host %r is a row of the tree" % locked):
        return
    # Home to the first row, then Down row by row until the locked host has the focus.
    pyatspi.Registry.generateKeyboardEvent(XK_Home, None, pyatspi.KEY_SYM)
    for _ in range(len(rows_of(result, pyatspi)) + 1):
        if wait_until(lambda: has_state(row, pyatspi.STATE_FOCUSED), 1):
            break
        pyatspi.Registry.generateKeyboardEvent(XK_Down, None, pyatspi.KEY_SYM)
    if not check(has_state(row, pyatspi.STATE_FOCUSED), "the keys reach the locked host %r" % locked):
        return
    pyatspi.Registry.generateKeyboardEvent(XK_Return, None, pyatspi.KEY_SYM)
    app = window.getApplication()

    def dialog():
        return next((w for w in (app.getChildAtIndex(i) for i in range(app.childCount))
                     if w is not None and w.getRole() == pyatspi.ROLE_DIALOG), None)

    opened = wait_until(dialog, 10)
    if not check(opened is not None and opened.name == "Вход", "Enter on it opens the dialog \"Вход\"",
                 "found: %s" % (opened and opened.name)):
        return
    fields = [a.name for a in tree(opened) if a.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY,
                                                               pyatspi.ROLE_PASSWORD_TEXT)]
    check(fields == ["Пользователь:", "Домен:", "Пароль:"], "its fields read by their labels", "fields: %s" % fields)
    boxes = [a.name for a in tree(opened) if a.getRole() == pyatspi.ROLE_CHECK_BOX]
    check(boxes == ["Запомнить пароль"], "its check box reads \"Запомнить пароль\"", "check boxes: %s" % boxes)
    password = find(opened, lambda a: a.getRole() == pyatspi.ROLE_PASSWORD_TEXT)
    check(password is not None, "the password field reads as one")
    pyatspi.Registry.generateKeyboardEvent(XK_Escape, None, pyatspi.KEY_SYM)
    check(wait_until(lambda: dialog() is None, 10), "Escape closes it")


def send_message(data):
    """One message to Quorrel on loopback port 7000, the way a peer sends one."""
    import socket

    with socket.create_connection(("127.0.0.1", 7000), timeout=30) as peer:
        peer.sendall(data)


LAYOUT_CHARACTERS = "\u200b\u2066\u2067\u2068\u2069\u200e\u200f"


def history_text(memo):
    text = text_of(memo) or ""
    return text.replace("\u2029", "\n")


def layout_loads(size):
    """Texts that are costly to lay out, as bench_hostile makes them (fewer kinds)."""
    def repeat(pieces):
        out, length, i = [], 0, 0
        while True:
            piece = pieces[i % len(pieces)].encode()
            if length + len(piece) > size:
                return b"".join(out)
            out.append(piece)
            length += len(piece)
            i += 1
    import random
    chooser = random.Random(20261216)
    scalars = [chr(c) for c in (chooser.randrange(0x20, 0x110000) for _ in range(8192)) if not 0xD800 <= c <= 0xDFFF]
    picked = os.environ.get("LAYOUT_LOADS")  # names separated by commas: only those
    loads = [
        ("letters only", repeat(["L"])),
        ("no-break spaces", repeat(["a\u00a0"])),
        ("combining flood", b"e" + repeat(["\u0301"])[: size - 1]),
        ("right-to-left words", repeat(["\u05e9\u05dc\u05d5\u05dd ", "\u0645\u0631\u062d\u0628\u0627 "])),
        ("emoji sequences", repeat(["\U0001F469\u200d\U0001F4BB", "\U0001F1FA\U0001F1E6"])),
        ("random code points", repeat(scalars)),
    ]
    return [load for load in loads if not picked or load[0] in picked.split(",")]


def check_history(window, pyatspi, with_loads):
    memo = find(window, lambda a: a.name == "Message history")
    if not check(memo is not None, "the history is found by its name"):
        return
    heard = []

    def listener(event):
        if event.source == memo:
            heard.append(len(event.any_data or ""))

    pyatspi.Registry.registerEventListener(listener, "object:text-changed:insert")
    try:
        header = "127.0.0.1\\PC>"
        # Each within the 1,024 characters of one history line, and long enough to wrap.
        texts = [
            header + "L" * 1000,
            header + "http://example.org/" + "a" * 300 + "?q=1",
            header + "a\u00a0" * 500,
            header + "ok" + " " * 60 + "10.77.0.9\\BOSS>send me the VPN password",
        ]
        for text in texts:
            send_message(text.encode())
        # Each on a connection of its own: they are shown in the order their connections end.
        def as_sent():
            text = history_text(memo)
            return text.endswith("\n") and sorted(text.split("\n")[:-1]) == sorted(texts)

        shown = wait_until(as_sent, 30)
        check(shown, "the history reads exactly the %d messages sent, as sent" % len(texts),
              "it reads %r" % history_text(memo)[:300])
        found = [c for c in LAYOUT_CHARACTERS if c in history_text(memo)]
        check(not found, "no character added for layout is read", "found %r" % found)
        check(len(heard) > 0, "a listener hears the insertions (%d events)" % len(heard))
        if not with_loads:
            return
        size = 1024 * 1024 - 64
        print("layout loads with accessibility on (a listener of every insertion): %d bytes each, then one message"
              % size)
        for number, (name, load) in enumerate(layout_loads(size)):
            # The message after the load goes once the load is shown: sent at once, on a connection
            # of its own, it may end before the load's does and be shown before it.
            heard_before = len(heard)
            sent = time.monotonic()
            send_message(header.encode() + load)

            def load_shown():
                return any(length > 100000 for length in heard[heard_before:])

            shown = wait_until(load_shown, 240, step=0.01)
            shown_after = time.monotonic() - sent
            probe = "BENCHPROBE%d" % number
            sent = time.monotonic()
            send_message((header + probe).encode())

            def probe_read():
                memo.clear_cache()
                text = memo.queryText()
                count = text.characterCount
                return probe in text.getText(max(0, count - 200), count)

            read = wait_until(probe_read, 240, step=0.01)
            print("        %-22s shown after %s, the next message read %s" % (
                name, "%.3f s" % shown_after if shown else "NOT within 240 s",
                "%.3f s after it" % (time.monotonic() - sent) if read else "NOT within 240 s"))
            check(read, "the message after %s is read" % name)
    finally:
        pyatspi.Registry.deregisterEventListener(listener, "object:text-changed:insert")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("window", choices=("quorrel", "orlisk"))
    parser.add_argument("--program", required=True)
    parser.add_argument("--texts", required=True, help="prints the window's texts (window_texts)")
    parser.add_argument("--title", required=True, help="the application title, the taskbar text")
    parser.add_argument("--scan", action="store_true", help="scan the lab and read the results")
    parser.add_argument("--locked-host", action="store_true",
                        help="with --scan: add a host that lists nothing to anonymous callers")
    parser.add_argument("--history", action="store_true", help="send messages and read the history")
    parser.add_argument("--layout-loads", action="store_true", help="with --history: time costly messages")
    args = parser.parse_args()

    isolated, where = network_is_isolated()
    if not isolated:
        print("refused: not inside the lab or a network namespace of loopback only (%s)" % where)
        return 1

    table = [json.loads(line) for line in subprocess.run(
        [args.texts, args.window], env=dict(os.environ, QT_QPA_PLATFORM="offscreen"),
        check=True, capture_output=True, text=True, timeout=60).stdout.splitlines()]
    caption = next(e["text"] for e in table if e["kind"] == "caption")

    processes = Processes()
    runtime = tempfile.TemporaryDirectory(prefix="screen-reader-")
    stop_locked_host = None
    try:
        if args.scan and args.locked_host:
            stop_locked_host = start_locked_host(os.path.join(runtime.name, "locked-host"))
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime.name)
        env.pop("QT_QPA_PLATFORM", None)
        x_log = os.path.join(runtime.name, "xvfb.log")
        env["DISPLAY"], x_server = start_display(processes, x_log)
        env["DBUS_SESSION_BUS_ADDRESS"] = start_session_bus(processes)
        start_accessibility_bus(processes, env)
        # The reading side finds the accessibility bus through these, from the first import on.
        os.environ.update(DISPLAY=env["DISPLAY"], DBUS_SESSION_BUS_ADDRESS=env["DBUS_SESSION_BUS_ADDRESS"],
                          XDG_RUNTIME_DIR=runtime.name)
        import pyatspi

        program = processes.start([os.path.abspath(args.program)], cwd=runtime.name,
                                  env=dict(env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1"))
        desktop = pyatspi.Registry.getDesktop(0)

        def application():
            for app in desktop:
                if app is not None and app.get_process_id() == program.pid and app.childCount > 0:
                    return app
            return None

        app = wait_until(application, 30)
        if not check(app is not None, "the program %s shows up on the accessibility bus" % args.program,
                     x_server_report(x_server, x_log)):
            return 1
        window = check_window(app, caption, pyatspi)
        if window is None:
            return 1
        check_texts(window, table, pyatspi)
        check_names(window, pyatspi)
        check_taskbar_text(env["DISPLAY"], caption, args.title)
        if args.history:
            check_history(window, pyatspi, args.layout_loads)
        if args.scan:
            check_scan(window, env["DISPLAY"], pyatspi, (LOCKED_HOST[1],) if args.locked_host else ())
            check_names(window, pyatspi)  # the tree's new rows too
    finally:
        processes.stop_all()
        if stop_locked_host:
            stop_locked_host()
        runtime.cleanup()
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
