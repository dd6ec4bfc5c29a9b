#!/usr/bin/python3
"""Drives the real program through the accessibility bus: logs in and prints the hub's grades.

Run inside an X server and a D-Bus session (tests/common/with-xvfb.sh dbus-run-session -- drive_login.py ...):

    drive_login.py PROGRAM LOGON PASSWORD

Prints "grade: NAME" for every grade the hub lists, then closes the program with its Exit button
and prints "exit: STATUS". Exits non-zero with a message on stderr when a step cannot be done.
"""
import os
import subprocess
import sys
import time

import pyatspi

TIMEOUT = 90.0  # generous: under a parallel test run the program can take long to show up


def fail(message):
    sys.stderr.write("drive_login: " + message + "\n")
    sys.exit(1)


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    for i in range(node.childCount):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def wait_for(what, find):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        try:
            found = find()
        except Exception:
            found = None
        if found:
            return found
        time.sleep(0.1)
    fail("timed out waiting for " + what)


def main():
    if len(sys.argv) != 4:
        fail("usage: drive_login.py PROGRAM LOGON PASSWORD")
    program, logon, password = sys.argv[1:]
    bus = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
               QT_QPA_PLATFORM="xcb")
    app = subprocess.Popen([program], env=env)
    try:
        def application():
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                a = desktop.getChildAtIndex(i)
                if a is not None and a.get_process_id() == app.pid:
                    return a
            if app.poll() is not None:
                fail("the program ended with status %d before its window showed" % app.returncode)
            return None

        target = wait_for("the program on the accessibility bus", application)

        def named(roles, label):
            roles = (roles,) if isinstance(roles, str) else roles
            return lambda: next((n for n in walk(target)
                                 if n.getRoleName() in roles and n.name == label), None)

        user = wait_for("the user name field", named("text", "User name"))
        pwd = wait_for("the password field", named(("password text", "text"), "Password"))
        user.queryEditableText().setTextContents(logon)
        pwd.queryEditableText().setTextContents(password)
        wait_for("the login button", named("push button", "Login")).queryAction().doAction(0)

        grades = wait_for("the hub's grade list",
                          lambda: (lambda n: n if n and n.childCount > 0 else None)(
                              named("list", "Grade")()))
        for i in range(grades.childCount):
            print("grade: " + grades.getChildAtIndex(i).name, flush=True)

        wait_for("the exit button", named("push button", "Exit")).queryAction().doAction(0)
        try:
            status = app.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            fail("the program did not end after Exit")
        print("exit: %d" % status, flush=True)
    finally:
        if app.poll() is None:
            app.kill()
        bus.terminate()


if __name__ == "__main__":
    main()
