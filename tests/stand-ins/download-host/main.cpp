// download-host ROOT [PORT]: serves ROOT until killed; prints the port it listens on.
#include <cstdio>
#include <cstdlib>

#include "download_host.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: download-host ROOT [PORT]\n");
    return 2;
  }
  DownloadHost host(argv[1], argc > 2 ? std::atoi(argv[2]) : 0);
  std::printf("%d\n", host.port());
  std::fflush(stdout);
  host.wait();
  return 0;
}
