// The application object: single-instance guard, settings, and the main
// window shown maximised with the wizard opened at once.
#pragma once

namespace vx::app {

class CTindrelApp {
 public:
  int Run(int argc, char** argv);
};

}  // namespace vx::app
