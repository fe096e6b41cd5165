#include <cstdlib>

#include "lib/platform/gtk/shell.hpp"

int main(int argc, char** argv) {
  int status = tolva::gtk::run_shell(tolva::gtk::parse_shell_options(argc, argv));
  // Background tasks and connector calls end with the process; nothing is torn down in order.
  std::_Exit(status);
}
