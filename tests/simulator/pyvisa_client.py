"""A client no one here wrote: PyVISA's pure-Python backend on kestrame-simulator.

Usage: pyvisa_client.py PORT. Prints the replies to *IDN?, CALC:MARK:X? and
CALC:MARK:Y? (after CALC:MARK:MAX), one a line. Exit 3 when pyvisa is missing.
Opens the one resource it is given; lists none, so nothing is discovered.
"""
import sys

try:
    import pyvisa
except ImportError as error:
    print(f"pyvisa not importable: {error}", file=sys.stderr)
    sys.exit(3)

port = int(sys.argv[1])
manager = pyvisa.ResourceManager("@py")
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
