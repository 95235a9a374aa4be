// Rates without a Bnnn constant (14400, 56000, 128000, 256000 ...) through
// the kernel's termios2 interface. Kept apart: its header clashes with the C
// library's termios.
#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cstdint>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace platform {

bool SetCustomSerialSpeed(int fd, uint32_t baud) {
  if (baud == 0) return false;
  struct termios2 t;
  if (ioctl(fd, TCGETS2, &t) < 0) return false;
  t.c_cflag &= ~CBAUD;
  t.c_cflag |= BOTHER;
  t.c_cflag &= ~(CBAUD << IBSHIFT);
  t.c_cflag |= BOTHER << IBSHIFT;
  t.c_ispeed = baud;
  t.c_ospeed = baud;
  return ioctl(fd, TCSETS2, &t) == 0;
}

}  // namespace platform
