/// Closes and shutdowns of descriptors steered by a test: the test program
/// is linked with close and shutdown wrapped (-Wl,--wrap), so that a test
/// can put the end of a stream after every call on it but one, and make
/// the close that finally lets the socket go report an error, as a close
/// may after it has let the descriptor go.
#pragma once

namespace streamtest {

/// The calling thread's next close lets the descriptor go and then fails
/// with EIO.
void fail_next_close();
/// True while that close has not come yet.
bool close_failure_pending();

/// The calling thread's shutdowns report success and are kept, not made,
/// until make_held_shutdowns.
void hold_shutdowns();
/// Makes the shutdowns kept so far and stops keeping them; how many.
int make_held_shutdowns();

}  // namespace streamtest
