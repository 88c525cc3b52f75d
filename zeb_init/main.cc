// zeb_init port [setting ...]: show a port's line settings, change them, or
// reset the port.
#include "zeb_init/zeb_init.h"

int main(int argc, char** argv) { return zeb_init::tool_main(argc, argv); }
