/// "kavd ctl": sends one command to a running card's control socket and
/// shows its answer.
#pragma once

#include <string>
#include <vector>

namespace kavd {

/// Sends the words as one command to devdir's control socket. The answer
/// goes to standard output (status 0), a refusal to standard error as one
/// "kavd: " line (status 1); a card that cannot be reached is status 2.
int run_ctl(const std::string& devdir, const std::vector<std::string>& words);

}  // namespace kavd
