/// Where a measurement's programs run. On a machine shared with other work
/// the scheduler moves the measured program and its driver from processor
/// to processor and lets the driver's threads preempt the program; pinning
/// each to a processor of its own removes that from both the subject and
/// its reference, which run on the same processors. The processors are
/// chosen from those the runner may use, the least busy first; and the
/// other work on the machine is read from /proc/stat, so that rounds over
/// which it changed sharply can be run again.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

/// Processors for the measured programs (and the runner, which only waits
/// while they run) and for their drivers; both empty when the runner may
/// use fewer than two processors, and the programs are then not pinned.
struct Placement {
  std::vector<int> program;
  std::vector<int> driver;
  /// A second pair, for a subject and its reference run side by side, each
  /// with a driver of its own: the next two least busy processors; the
  /// first pair's where the runner may use fewer than four.
  std::vector<int> program2;
  std::vector<int> driver2;
  int allowed = 0;  ///< processors the runner may use

  bool raised = false;  ///< run at nice -20 (see RaisePriority)

  /// For a note: "program on processor 3, driver on 7 (of 15), nice -20".
  std::string describe() const;
  /// The same for both pairs: "programs on processors 3 and 5, drivers on
  /// 7 and 9 (of 15), nice -20".
  std::string describe_pairs() const;
};

/// The processors the runner may use (sched_getaffinity), in order.
std::vector<int> allowed_processors();

/// Samples the processors the runner may use for a fifth of a second and
/// gives the least busy to the measured program and the next to its driver
/// (and the two after them to the second pair).
Placement choose_placement();

/// Pins the calling process to the processors for as long as the object
/// lives, then restores the set it had; does nothing for an empty list or
/// where the system refuses.
class PinSelf {
 public:
  explicit PinSelf(const std::vector<int>& cpus);
  ~PinSelf();
  PinSelf(const PinSelf&) = delete;
  PinSelf& operator=(const PinSelf&) = delete;

 private:
  std::vector<int> before_;
};

/// Raises the calling process, and so the programs it starts from then on,
/// to the highest priority among ordinary processes (nice -20) for as long
/// as the object lives, then lowers it back: other work that lands on a
/// pinned processor then waits for the measured program instead of taking
/// turns with it. Does nothing where the system refuses (no privilege).
class RaisePriority {
 public:
  RaisePriority();
  ~RaisePriority();
  RaisePriority(const RaisePriority&) = delete;
  RaisePriority& operator=(const RaisePriority&) = delete;
  bool raised() const { return raised_; }

 private:
  int before_ = 0;
  bool raised_ = false;
};

/// A measurement's placement, in force for as long as the object lives:
/// the processors chosen, the runner (and so every program it starts
/// without processors of its own) pinned to the program's, the priority
/// raised. Drivers are started with `where().driver` as their processors.
class Placed {
 public:
  Placed() : where_(choose_placement()), pin_(where_.program) { where_.raised = up_.raised(); }
  const Placement& where() const { return where_; }

 private:
  Placement where_;
  PinSelf pin_;
  RaisePriority up_;
};

/// Sets the calling process's processors; false (and nothing changed) when
/// the list is empty or the system refuses it.
bool set_processors(const std::vector<int>& cpus);

/// Processor time the whole machine has spent busy (user, system, interrupts
/// and time taken by the host), in seconds, from /proc/stat; 0 when it
/// cannot be read.
double machine_busy_seconds();

/// Processor time of the runner and its waited-for children so far, in
/// seconds: what the machine's busy time holds of this run's own.
double own_seconds();

}  // namespace bench
