// A second trivial reference: nothing done, but linked against the C++
// runtime as the tools are, so its time includes loading that library.
#include <ios>

int main() {
  std::ios_base::sync_with_stdio(true);
  return 0;
}
