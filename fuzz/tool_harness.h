/// Runs a tool's main in-process on one fuzzer input, against the scripted
/// driver (scripted_driver.h). The input holds the command line, the
/// standard input and the driver's script:
///
///     ARGUMENTS \0 STANDARD-INPUT \0 DRIVER-SCRIPT
///
/// ARGUMENTS are separated by newlines (an empty line is an empty
/// argument; a final newline ends the last one); the sections a short input
/// lacks are empty. Each argument is a buffer of its own, exactly as long as
/// its text, so reading past its end is caught.
///
/// The tool ends as it would as a program: by returning from main or by
/// exit(), which the target is linked to take back here (the tool's frames
/// are abandoned, as exit abandons them). sleep() returns at once. Its
/// standard output and error go to memory. A run must end with status 0 or
/// 1, and a run that ends with 1 must have said something; anything else
/// aborts, as a memory fault does. With FUZZ_SHOW_RUN set in the
/// environment each run's command line, output and status are shown on the
/// fuzzer's standard error (for replaying an input by hand).
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

using ToolMain = int (*)(int argc, char** argv);

/// Runs main on the input with argv[0] name. The tools keep a run's state
/// in one record in their main's frame, so every run starts fresh.
void run_tool(const char* name, ToolMain main, const std::uint8_t* data, std::size_t size);

}  // namespace fuzz
