/*
 * Hands run and stop on to the driver, on a background thread if wanted.
 */
#include "kavd/simulator.h"

#include "kavd/driver.h"

namespace kavd {

Simulator::Simulator(const Options& opts) : driver_(std::make_unique<Driver>(opts)) {}

Simulator::~Simulator() = default;

void Simulator::run() { driver_->run(); }

void Simulator::stop() { driver_->stop(); }

BackgroundSimulator::BackgroundSimulator(const Options& opts)
    : sim_(opts), thread_([this] { sim_.run(); }) {}

BackgroundSimulator::~BackgroundSimulator() {
  // Without this stop first, run would not return and join would block.
  sim_.stop();
  thread_.join();
}

}  // namespace kavd
