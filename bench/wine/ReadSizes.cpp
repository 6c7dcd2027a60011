// ReadSizes.exe: prints the read size and the receive buffer of Tolvane.exe's
// downloads, built from the updater's own header, so that run-bench can time its
// bare read loop at the same sizes without reading C++ source:
//
//   block=BYTES receive_buffer=BYTES

#include <cstdio>

#include "net/FtpDataConnection.h"

int main() {
  using tolvane::net::FtpDataConnection;
  std::printf("block=%zu receive_buffer=%d\n", FtpDataConnection::kBlock,
              FtpDataConnection::kReceiveBuffer);
  return 0;
}
