#!/usr/bin/python3
"""The server's bus API used with nothing but python-dbus, as any client program would.

Run under a bus of its own (dbus-run-session) with XDG_DATA_HOME and BRENMO_CONFIG_DIR pointing
to empty folders:  bus_api_script.py BRENMOSRV BRENMO-SIM
The parent starts the simulator, registers the server for activation and runs the client as a
child process; the client talks to the server, over a serial line with MBComMaster and over a
TFTP line with AnyTransport and AnyMaster as API.md shows it; the parent then kills the client
and expects the server, started by the bus, to release everything and end.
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
TIF, MIF = SRV + '.IAnyTransport', SRV + '.IAnyMaster'
PROPS = 'org.freedesktop.DBus.Properties'
# Seconds a wait for an event may take before the script gives up (a loaded machine passes).
WAIT = 30
BENCH = '''
line bus1 rtu 9600
device 5
  holding 0..3 = 10 20 30 40
line t1 rtu 9600
device 5 tftp-modbus
  holding 0..1 = 4660 22136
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


def var(code, value):
    """A VARIANT as the server takes it: (type code, value)."""
    return dbus.Struct((dbus.UInt16(code), value), signature='qv')


def i4(x):
    return var(3, dbus.Int32(x))


def text(s):
    return var(8, dbus.String(s))


def boolean(b):
    return var(11, dbus.Boolean(b))


def array(*items):
    return var(0x200C, dbus.Struct((dbus.Int32(0), dbus.Array(items, signature='(qv)')),
                                   signature='ia(qv)'))


def tftp_exchange(bus, loop, tftp_port):
    """The TFTP example of API.md: a line by AnyTransport, one request by AnyMaster."""
    factory = bus.get_object(SRV, '/org/brenmo/BrenmoSrv')

    def create(cls):
        path = factory.CreateObject(cls, dbus_interface=SRV + '.Factory')
        obj = bus.get_object(SRV, path)
        obj.Advise(dbus_interface=SRV + '.Object')
        return path, obj

    states, answers = [], []
    tpath, transport = create('AnyTransport')
    bus.add_signal_receiver(lambda *a: states.append(tuple(int(x) for x in a)), 'OnStateChanged',
                            TIF + 'Events', SRV, tpath)
    transport.SetProps(array(i4(3), text('127.0.0.1'), i4(tftp_port), i4(2000)), dbus_interface=TIF)
    transport_props = dbus.Interface(transport, PROPS)
    transport_props.Set(TIF, 'Connected', True)
    if not wait_for(loop, lambda: states, WAIT):
        fail('no OnStateChanged')
    line_id = transport.GetID(0, dbus_interface=TIF)
    if line_id < 0 or states != [(3, 1, line_id)] or not transport_props.Get(TIF, 'Connected'):
        fail('TFTP connect: ID %d, states %r' % (line_id, states))

    mpath, master = create('AnyMaster')
    bus.add_signal_receiver(lambda a: answers.append(a), 'OnExchange', MIF + 'Events', SRV, mpath)
    master.SetProps(array(i4(0), i4(5), i4(0), i4(0), i4(1), boolean(True), boolean(True)),
                    dbus_interface=MIF)
    master.SetTransportID(line_id, dbus_interface=MIF)
    master.AddTask(array(i4(2), i4(7), i4(0), i4(0), i4(18), i4(2)), dbus_interface=MIF)
    if not wait_for(loop, lambda: answers, WAIT):
        fail('no AnyMaster OnExchange')
    code, (lower, items) = answers[0]
    (_, kind), (_, qid), (_, addr), (_, fun), (vcode, value), (_, result) = items
    if (code, kind, qid, addr, fun, result, vcode) != (0x200C, 2, 7, 5, 3, 0, 0x200C) \
            or [int(v) for c, v in value[1]] != [4660, 22136]:
        fail('TFTP answer: %r' % (answers[0],))

    transport_props.Set(TIF, 'Connected', False)
    if not wait_for(loop, lambda: len(states) == 2, WAIT) or states[1] != (2, 0, -1):
        fail('disconnect: %r' % states)
    # The line is no longer this client's: a master may not be pointed at it.
    try:
        master.SetTransportID(line_id, dbus_interface=MIF)
        fail('SetTransportID accepted a line given back')
    except dbus.DBusException as e:
        if e.get_dbus_name() != 'org.brenmo.BrenmoSrv.Error.Failed' \
                or 'is not connected by this client' not in e.get_dbus_message():
            fail('SetTransportID: %s %s' % (e.get_dbus_name(), e.get_dbus_message()))


def client(port, tftp_port):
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
    tftp_exchange(bus, loop, tftp_port)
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


def sim_tftp(sim):
    """The simulator's TFTP device: its "ok port=N reads=N" as a dict."""
    sim.stdin.write('tftp t1:5\n')
    sim.stdin.flush()
    return dict(w.split('=') for w in sim.stdout.readline().split()[1:])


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
        tftp_port = sim_tftp(sim)['port']
        if subprocess.run([server, '-REGSERVER']).returncode != 0:
            fail('-REGSERVER')

        child = subprocess.Popen([sys.executable, __file__, 'client', port, tftp_port],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        first = child.stdout.readline().split()
        if first[:1] != ['done']:
            child.kill()
            fail('client: %r' % first)
        if sim_tftp(sim)['reads'] != '1':
            fail('the TFTP device was not read once')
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
        client(sys.argv[2], int(sys.argv[3]))
    else:
        main(sys.argv[1], sys.argv[2])
