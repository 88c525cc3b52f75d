// zeb_stat: shows or clears the counters of the card's ports.
#include "zeb_stat/zeb_stat.h"

int main(int argc, char** argv) { return zeb_stat::tool_main(argc, argv); }
