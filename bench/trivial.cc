// The reference for whole-process timing: a program built like the tools
// that does nothing, so its time is the machine's cost of fork, exec and exit.
int main() { return 0; }
