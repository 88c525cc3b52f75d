// Which threads are inside a call of the layer.
#include "streams/stream.h"

namespace streams {

// Calls nest: streams::open opening a file calls open, which comes back
// here through the standard entry point.
constinit thread_local int layer_depth = 0;

}  // namespace streams
