/// What is left after a storm: the descriptors this process holds (the
/// simulator runs in it, so its streams are among them) and the streams
/// the card counts on each port, as its control socket shows them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace stress {

/// Every open descriptor of this process but the one used to list them,
/// each as "N -> what it refers to".
std::vector<std::string> open_descriptors();

/// The streams= count of each port in the answer to "show" on the control
/// socket in devdir, by unit; nullopt when no well-formed answer came.
std::optional<std::map<int, int>> streams_per_port(const std::string& devdir);

}  // namespace stress
