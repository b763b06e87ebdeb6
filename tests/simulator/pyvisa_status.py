"""PyVISA's pure-Python backend on kestrame-simulator's VXI-11 side: the status byte
and the locks, as a client no one here wrote sees them.

Usage: pyvisa_status.py PORTMAPPER_PORT. Prints one "name: value" line per check:
  stb with a reply waiting, stb after the read (read_stb, VXI-11 device_readstb),
  the first session's lock_excl, a second session's write while the lock is held
  (the VXI-11 error code, and what pyvisa makes of it), and after unlock.
Exit 3 when pyvisa is missing. Opens only TCPIP0::127.0.0.1::inst0::INSTR.
"""
import sys

try:
    import pyvisa
    import pyvisa_py.protocols.rpc as rpc
except ImportError as error:
    print(f"pyvisa not importable: {error}", file=sys.stderr)
    sys.exit(3)

rpc.PMAP_PORT = int(sys.argv[1])  # pyvisa-py asks the portmapper on this port; 111 unless told
manager = pyvisa.ResourceManager("@py")
resource = "TCPIP0::127.0.0.1::inst0::INSTR"
first = manager.open_resource(resource, read_termination="\n", timeout=5000)
second = manager.open_resource(resource, read_termination="\n", timeout=5000)


def core_write(session, data):
    """The second session's device_write as pyvisa-py sends it, with its VXI-11 error code."""
    inner = session.visalib.sessions[session.session]
    error, _ = inner.interface.device_write(inner.link, 5000, inner.lock_timeout, 0x08, data)
    return error


try:
    first.write("*IDN?")
    print(f"stb with reply waiting: {first.read_stb()}")
    print(f"reply: {first.read()}")
    print(f"stb after read: {first.read_stb()}")
    first.lock_excl()
    print("lock_excl: ok")
    print(f"second write while locked: error {core_write(second, b'*CLS')}")
    try:
        second.write("*CLS")
        print("second pyvisa write while locked: accepted")
    except pyvisa.errors.VisaIOError as refused:
        print(f"second pyvisa write while locked: {refused.abbreviation}")
    first.unlock()
    print("unlock: ok")
    print(f"second write after unlock: error {core_write(second, b'*CLS')}")
finally:
    second.close()
    first.close()
    manager.close()
