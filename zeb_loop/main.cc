// zeb_loop [ options ] portname: loopback test of one port of the card.
#include "zeb_loop/zeb_loop.h"

int main(int argc, char** argv) { return zeb_loop::tool_main(argc, argv); }
