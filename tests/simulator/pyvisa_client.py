"""A client no one here wrote: PyVISA's pure-Python backend on kestrame-simulator.

Usage: pyvisa_client.py PORT [vxi11]. Prints the replies to *IDN?, CALC:MARK:X? and
CALC:MARK:Y? (after CALC:MARK:MAX), one a line. Exit 3 when pyvisa is missing.
With vxi11, PORT is the simulator's portmapper and the analyser is reached as
TCPIP0::127.0.0.1::inst0::INSTR; otherwise PORT is its raw socket.
Opens the one resource it is given; lists none, so nothing is discovered.
"""
import sys

try:
    import pyvisa
    import pyvisa_py.protocols.rpc as rpc
except ImportError as error:
    print(f"pyvisa not importable: {error}", file=sys.stderr)
    sys.exit(3)

port = int(sys.argv[1])
vxi11 = len(sys.argv) > 2 and sys.argv[2] == "vxi11"
manager = pyvisa.ResourceManager("@py")
if vxi11:
    # pyvisa-py asks the portmapper on this port; 111 unless told otherwise.
    rpc.PMAP_PORT = port
    analyser = manager.open_resource("TCPIP0::127.0.0.1::inst0::INSTR", read_termination="\n", timeout=5000)
else:
    analyser = manager.open_resource(f"TCPIP0::127.0.0.1::{port}::SOCKET",
                                     read_termination="\n", write_termination="\n", timeout=5000)
try:
    print(analyser.query("*IDN?"))
    analyser.write("CALC:MARK:MAX")
    print(analyser.query("CALC:MARK:X?"))
    print(analyser.query("CALC:MARK:Y?"))
finally:
    analyser.close()
    manager.close()
