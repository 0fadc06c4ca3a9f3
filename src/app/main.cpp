// Entry point of the desktop program.
#include "app/tindrel_app.h"

int main(int argc, char** argv) { return vx::app::CTindrelApp().Run(argc, argv); }
