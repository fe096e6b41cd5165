#pragma once

namespace tolva::gtk {

struct ShellOptions {
  // Lets WebDriver drive the window (--automation) and adds the test-only commands.
  bool automation = false;
  // Writes "first-command" to standard output when the page's first call arrives; set by the
  // start-up benchmark through TOLVA_REPORT_FIRST_COMMAND=1.
  bool report_first_command = false;
};

// From the command line (--automation) and the environment.
ShellOptions parse_shell_options(int argc, char** argv);

// Builds the application, opens window "main", runs the setup step and the event loop. Returns
// only when start-up fails (the fatal message is already written) or the application has exited.
int run_shell(const ShellOptions& options);

}  // namespace tolva::gtk
