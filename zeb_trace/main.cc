// zeb_trace [-c] [-v] [-s<n>] [-w file] [-h] [device]: print the driver's event
// trace.
#include "zeb_trace/zeb_trace.h"

int main(int argc, char** argv) { return zeb_trace::tool_main(argc, argv); }
