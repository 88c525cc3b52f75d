// Which threads are inside a call of the layer.
#include "streams/stream.h"

namespace streams {

namespace {

// Calls nest: streams::open opening a file calls open, which comes back
// here through the standard entry point.
thread_local int depth = 0;

}  // namespace

bool inside_layer() { return depth > 0; }

LayerCall::LayerCall() { ++depth; }

LayerCall::~LayerCall() { --depth; }

}  // namespace streams
