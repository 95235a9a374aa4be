// Serial ports: the serial devices that exist (/dev/ttyUSB*, /dev/ttyACM*,
// /dev/ttyS*, /dev/rfcomm*), opened with termios, and the "gpsd" pseudo-port,
// which reads the raw NMEA sentences a gpsd daemon on this machine relays.
//
// The port names offered are the devices matching the patterns of
// $QUILLMERE_SERIAL (colon-separated; a name without wildcards is offered
// whether it exists or not) or, without it, the four patterns above followed
// by "gpsd". "gpsd" reads from localhost port 2947, "gpsd:N" from port N.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct SerialPort;  // an open port

// Time-outs of a port, in milliseconds: a read returns when `readInterval`
// passes between two bytes, or `readTotalConstant` (plus the multiplier per
// byte asked) after it began; a write may take `writeTotalConstant` plus the
// multiplier per byte.
struct SerialTimeouts {
  uint32_t readInterval;
  uint32_t readTotalMultiplier;
  uint32_t readTotalConstant;
  uint32_t writeTotalMultiplier;
  uint32_t writeTotalConstant;
};

// Opens an existing device for reading and writing, not shared with other
// programs. Null when it cannot be opened.
SerialPort* OpenSerialPort(const char* name);
void CloseSerialPort(SerialPort* port);  // null is fine
bool SetSerialTimeouts(SerialPort* port, const SerialTimeouts& timeouts);
// 8 data bits, no parity, one stop bit, no flow control, DTR and RTS on, raw
// bytes; baud as given. Always succeeds on the gpsd pseudo-port.
bool ConfigureSerialPort(SerialPort* port, uint32_t baud);
// Bytes read (0 after the time-outs or on an error).
int32_t ReadSerialPort(SerialPort* port, void* buffer, int32_t size);
// Whether every byte was written within the write time-out. On the gpsd
// pseudo-port the bytes are not sent on (the daemon talks to the receiver).
bool WriteSerialPort(SerialPort* port, const void* data, int32_t size);
// Whether the port is the gpsd pseudo-port.
bool IsGpsdPort(const SerialPort* port);

// The names of the ports offered, in the order found.
void ListSerialPorts(std::vector<std::string>& names);
// The lasting names of the serial receivers plugged in (the links in the
// folder, /dev/serial/by-id by default), sorted; they stay the same when a
// receiver is plugged into another socket. None while $QUILLMERE_SERIAL names
// the ports.
void ListLastingSerialNames(std::vector<std::string>& names, const char* folder = "/dev/serial/by-id");

}  // namespace platform

namespace platform {

// A pseudo-terminal standing in for a receiver: bytes written to it are read
// by whoever opens the link. The link is a symbolic link to the terminal's
// device; an existing symbolic link there is replaced, any other file is left
// alone (null).
struct PseudoTerminal;
PseudoTerminal* OpenPseudoTerminal(const char* linkPath);
// Writes without blocking; bytes nobody takes are dropped, as a receiver's
// are when no program listens. Also throws away what the reader sent.
bool WritePseudoTerminal(PseudoTerminal* pty, const void* data, int32_t size);
// Waits the given time, throwing away what the reader sends meanwhile.
void WaitPseudoTerminal(PseudoTerminal* pty, uint32_t milliseconds);
void ClosePseudoTerminal(PseudoTerminal* pty);  // removes the link

}  // namespace platform
