#!/usr/bin/python3
"""The server's bus API used with nothing but python-dbus, as any client program would.

Run under a bus of its own (dbus-run-session) with XDG_DATA_HOME and BRENMO_CONFIG_DIR pointing
to empty folders:  bus_api_script.py BRENMOSRV BRENMO-SIM
The parent starts the simulator, registers the server for activation and runs the client as a
child process; the client talks to the server; the parent then kills the client and expects the
server, started by the bus, to release everything and end.
"""
import os
import select
import signal
import subprocess
import sys

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

SRV = 'org.brenmo.BrenmoSrv'
IF = 'org.brenmo.BrenmoSrv.IMBComMaster'
EVENTS = IF + 'Events'
# Seconds a wait for an event may take before the script gives up (a loaded machine passes).
WAIT = 30
BENCH = '''
line bus1 rtu 9600
device 5
  holding 0..3 = 10 20 30 40
'''


def fail(text):
    print('FAIL:', text, flush=True)
    sys.exit(1)


def wait_for(loop, condition, seconds):
    """Runs the main loop until the condition holds or the time is up."""
    if condition():
        return True
    state = {'timed_out': False}

    def check():
        if condition() or state['timed_out']:
            loop.quit()
            return False
        return True

    def time_out():
        state['timed_out'] = True
        return False

    GLib.timeout_add(10, check)
    GLib.timeout_add(int(seconds * 1000), time_out)
    loop.run()
    return condition()


def client(port):
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    loop = GLib.MainLoop()
    bus = dbus.SessionBus()
    factory = bus.get_object(SRV, '/org/brenmo/BrenmoSrv')   # the bus starts the server
    path = factory.CreateObject('{C27BF2DD-A2F2-4BBC-AA25-AB479944CF90}',
                                dbus_interface='org.brenmo.BrenmoSrv.Factory')
    obj = bus.get_object(SRV, path)
    events = {'connected': [], 'exchange': []}
    bus.add_signal_receiver(lambda c: events['connected'].append(bool(c)), 'OnChangeConnected',
                            EVENTS, SRV, path)
    bus.add_signal_receiver(lambda *a: events['exchange'].append(a), 'OnExchange', EVENTS, SRV, path)
    obj.Advise(dbus_interface='org.brenmo.BrenmoSrv.Object')
    try:
        obj.Advise(dbus_interface='org.brenmo.BrenmoSrv.Object')
        fail('a second Advise was accepted')
    except dbus.DBusException as e:
        if e.get_dbus_name() != 'org.brenmo.BrenmoSrv.Error.AdviseLimit':
            fail('second Advise: ' + e.get_dbus_name())

    props = dbus.Interface(obj, 'org.freedesktop.DBus.Properties')
    if props.Get(IF, 'ComPort') != 'COM1' or props.Get(IF, 'Retries') != 10:
        fail('defaults: %r' % props.GetAll(IF))
    props.Set(IF, 'ComPort', port)
    props.Set(IF, 'ComSpeed', 9600)
    props.Set(IF, 'DeviceAddres', 5)
    props.Set(IF, 'Connected', True)
    if not props.Get(IF, 'Connected'):
        fail('not connected')
    if not wait_for(loop, lambda: events['connected'] == [True], WAIT):
        fail('OnChangeConnected: %r' % events['connected'])

    # QID 7, one shot, from register 0, data type 18 (unsigned word) as a 32-bit variant, 4 values
    obj.ReadHoldRegs(7, 0, 0, dbus.Struct((dbus.UInt16(3), dbus.Int32(18, variant_level=1))), 4,
                     dbus_interface=IF)
    if not wait_for(loop, lambda: events['exchange'], WAIT):
        fail('no OnExchange')
    qid, addr, fun, value, result = events['exchange'][0]
    code, array = value
    if (qid, addr, fun, result, code) != (7, 5, 3, 0, 0x200C):
        fail('OnExchange: %r' % (events['exchange'][0],))
    lower, items = array
    if [int(v) for (c, v) in items] != [10, 20, 30, 40] or any(c != 18 for (c, v) in items):
        fail('values: %r' % (items,))
    print('done', path, flush=True)
    sys.stdin.readline()   # stays until the parent kills it


def wait_exit(pid, seconds):
    try:
        fd = os.pidfd_open(pid)
    except ProcessLookupError:
        return True
    ready, _, _ = select.select([fd], [], [], seconds)
    os.close(fd)
    return bool(ready)


def main(server, simulator):
    sim = subprocess.Popen([simulator, '--stdin', '-e', BENCH], stdin=subprocess.PIPE,
                           stdout=subprocess.PIPE, text=True)
    try:
        port = None
        for line in sim.stdout:
            words = line.split()
            if words[:2] == ['line', 'bus1']:
                port = words[2]
            if words == ['ready']:
                break
        if not port:
            fail('simulator did not start')
        if subprocess.run([server, '-REGSERVER']).returncode != 0:
            fail('-REGSERVER')

        child = subprocess.Popen([sys.executable, __file__, 'client', port], stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, text=True)
        first = child.stdout.readline().split()
        if first[:1] != ['done']:
            child.kill()
            fail('client: %r' % first)
        bus = dbus.SessionBus()
        daemon = bus.get_object('org.freedesktop.DBus', '/org/freedesktop/DBus')
        server_pid = int(daemon.GetConnectionUnixProcessID(SRV, dbus_interface='org.freedesktop.DBus'))
        # Another client may look at the object but not use it.
        obj = bus.get_object(SRV, first[1], introspect=False)
        try:
            obj.Get(IF, 'ComPort', dbus_interface='org.freedesktop.DBus.Properties')
            fail('a stranger read a property')
        except dbus.DBusException as e:
            if e.get_dbus_name() != 'org.brenmo.BrenmoSrv.Error.AccessDenied':
                fail('stranger: ' + e.get_dbus_name())

        child.send_signal(signal.SIGKILL)
        child.wait()
        if not wait_exit(server_pid, WAIT):
            os.kill(server_pid, signal.SIGTERM)
            fail('the server did not end after its client was killed')
        print('ok')
    finally:
        sim.terminate()
        sim.wait()


if __name__ == '__main__':
    if sys.argv[1] == 'client':
        client(sys.argv[2])
    else:
        main(sys.argv[1], sys.argv[2])
