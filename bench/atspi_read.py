#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A screen reader's full read of one program's windows over AT-SPI.

Finds the application of a process on the accessibility bus (the session
bus names that bus) and walks its whole tree from the application object
down, as a screen reader does on a window it has not seen before: for every
object its role, name, description, states, the interfaces it offers, the
text of a text object (its length, then the text), the value of a value
object, the number of its children and each child. Every one of these is
one D-Bus request, and each is sent only once the answer to the one before
has come, as libatspi sends them with its cache empty; so the time of a
read is the sum of the times the program takes to answer.

Usage:
  atspi_read.py --pid PID [--reads N] [--warmup N] [--case NAME]
      N full reads after the warm-up ones (default 5 and 1), one line each:
        read case=NAME i=I start=T end=T seconds=S objects=N requests=N
             errors=N reader_cpu=S
      (a warm-up read's line begins with "warmup" instead)
      T in CLOCK_MONOTONIC seconds; reader_cpu is this process's own CPU
      time during the read. Then a line with the median, min and max.
  atspi_read.py --pid PID --dump
      one read, the tree as it was read, indented
  atspi_read.py --summarize FILE [--before T] [--after T]
      one line of the table from the read lines in FILE (other lines are
      skipped), leaving out the reads that ended after --before or began
      before --after:
        case objects requests reads median min max reader_cpu_median left_out

Needs python3-dbus (Debian), run by the system's Python.
"""

import argparse
import statistics
import sys
import time

ACCESSIBLE = "org.a11y.atspi.Accessible"
TEXT = "org.a11y.atspi.Text"
VALUE = "org.a11y.atspi.Value"
PROPERTIES = "org.freedesktop.DBus.Properties"
REGISTRY = "org.a11y.atspi.Registry"
ROOT_PATH = "/org/a11y/atspi/accessible/root"
# An answer never takes this long, even from a program that is busy.
TIMEOUT_S = 60.0


class Reader:
    def __init__(self, connection):
        self.bus = connection
        self.requests = 0
        self.errors = 0

    def ask(self, name, path, interface, method, signature="", args=()):
        self.requests += 1
        return self.bus.call_blocking(name, path, interface, method, signature, args,
                                      timeout=TIMEOUT_S)

    def prop(self, name, path, interface, prop):
        return self.ask(name, path, PROPERTIES, "Get", "ss", (interface, prop))

    def read_object(self, ref, depth, dump):
        """One object and, one after the other, its children. Returns the
        number of objects read."""
        name, path = str(ref[0]), str(ref[1])
        try:
            role = int(self.ask(name, path, ACCESSIBLE, "GetRole"))
            label = str(self.prop(name, path, ACCESSIBLE, "Name"))
            description = str(self.prop(name, path, ACCESSIBLE, "Description"))
            states = [int(word) for word in self.ask(name, path, ACCESSIBLE, "GetState")]
            interfaces = [str(i) for i in self.ask(name, path, ACCESSIBLE, "GetInterfaces")]
            text = None
            if TEXT in interfaces:
                length = int(self.prop(name, path, TEXT, "CharacterCount"))
                text = str(self.ask(name, path, TEXT, "GetText", "ii", (0, length)))
            value = None
            if VALUE in interfaces:
                value = float(self.prop(name, path, VALUE, "CurrentValue"))
            count = int(self.prop(name, path, ACCESSIBLE, "ChildCount"))
        except Exception as failure:  # an object gone meanwhile, say
            self.errors += 1
            if dump:
                print("  " * depth + "(failed: %s)" % failure)
            return 1
        if dump:
            role_name = str(self.bus.call_blocking(name, path, ACCESSIBLE, "GetRoleName", "", (),
                                                   timeout=TIMEOUT_S))
            line = "%s%s %r" % ("  " * depth, role_name or role, label)
            if description:
                line += " description=%r" % description
            if text is not None:
                line += " text=%r" % text
            if value is not None:
                line += " value=%g" % value
            line += " states=%08x:%08x children=%d" % (states[0], states[1], count)
            print(line)
        objects = 1
        for index in range(count):
            try:
                child = self.ask(name, path, ACCESSIBLE, "GetChildAtIndex", "i", (index,))
            except Exception:
                self.errors += 1
                continue
            objects += self.read_object(child, depth + 1, dump)
        return objects


def connect_accessibility_bus():
    import dbus
    import dbus.bus

    session = dbus.SessionBus()
    address = session.call_blocking("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                    "GetAddress", "", ())
    return dbus.bus.BusConnection(str(address))


def find_application(bus, pid, wait_s):
    """The application object of process `pid`, once it has registered."""
    until = time.monotonic() + wait_s
    while True:
        count = int(bus.call_blocking(REGISTRY, ROOT_PATH, PROPERTIES, "Get", "ss",
                                      (ACCESSIBLE, "ChildCount")))
        for index in range(count):
            ref = bus.call_blocking(REGISTRY, ROOT_PATH, ACCESSIBLE, "GetChildAtIndex", "i",
                                    (index,))
            try:
                owner = int(bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus",
                                              "GetConnectionUnixProcessID", "s",
                                              (str(ref[0]),)))
            except Exception:
                continue  # the application left the bus meanwhile
            if owner == pid:
                return ref
        if time.monotonic() >= until:
            raise SystemExit("atspi_read.py: process %d has no application on the "
                             "accessibility bus" % pid)
        time.sleep(0.1)


def read(options):
    bus = connect_accessibility_bus()
    app = find_application(bus, options.pid, options.wait)
    if options.dump:
        Reader(bus).read_object(app, 0, True)
        return 0
    times = []
    for i in range(options.warmup + options.reads):
        reader = Reader(bus)
        cpu = time.process_time()
        start = time.monotonic()
        objects = reader.read_object(app, 0, False)
        end = time.monotonic()
        cpu = time.process_time() - cpu
        warmup = i < options.warmup
        if not warmup:
            times.append(end - start)
        print("%s case=%s i=%d start=%.6f end=%.6f seconds=%.6f objects=%d requests=%d "
              "errors=%d reader_cpu=%.6f" %
              ("warmup" if warmup else "read", options.case,
               i + 1 if warmup else i - options.warmup + 1, start, end, end - start, objects,
               reader.requests, reader.errors, cpu),
              flush=True)
    print("# case=%s reads=%d median=%.3f min=%.3f max=%.3f" %
          (options.case, len(times), statistics.median(times), min(times), max(times)),
          flush=True)
    return 0


def summarize(options):
    reads = []
    left_out = 0
    case = options.case
    with open(options.summarize) as lines:
        for line in lines:
            if not line.startswith("read "):
                continue
            fields = dict(word.split("=", 1) for word in line.split()[1:])
            if ((options.before is not None and float(fields["end"]) > options.before) or
                    (options.after is not None and float(fields["start"]) < options.after)):
                left_out += 1
                continue
            case = fields["case"]
            reads.append(fields)
    if not reads:
        print("%s - - 0 - - - - %d" % (case, left_out))
        return 0

    def spread(key):
        values = sorted(int(r[key]) for r in reads)
        return str(values[0]) if values[0] == values[-1] else "%d-%d" % (values[0], values[-1])

    seconds = [float(r["seconds"]) for r in reads]
    cpu = [float(r["reader_cpu"]) for r in reads]
    errors = sum(int(r["errors"]) for r in reads)
    print("%s %s %s %d %.3f %.3f %.3f %.3f %d%s" %
          (case, spread("objects"), spread("requests"), len(reads), statistics.median(seconds),
           min(seconds), max(seconds), statistics.median(cpu), left_out,
           "" if errors == 0 else " errors=%d" % errors))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pid", type=int)
    parser.add_argument("--reads", type=int, default=5)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--case", default="-")
    parser.add_argument("--wait", type=float, default=10.0,
                        help="seconds to wait for the application to register")
    parser.add_argument("--dump", action="store_true")
    parser.add_argument("--summarize", metavar="FILE")
    parser.add_argument("--before", type=float)
    parser.add_argument("--after", type=float)
    options = parser.parse_args()
    if options.summarize:
        return summarize(options)
    if options.pid is None or options.reads < 1 or options.warmup < 0:
        parser.error("--pid is needed, --reads at least 1, --warmup at least 0")
    return read(options)


if __name__ == "__main__":
    sys.exit(main())
