# zeb_program(TARGET): the link of a program the suite ships (the tools,
# kavd, the example), and of the benchmark references built like them.
#
# A tool runs for a few milliseconds, and loading and relocating the shared
# C++ runtime was the larger part of its start; taken in statically, the
# runtime costs only the parts a program uses (docs/benchmarks.md, start to
# finish). The sanitizer and fuzz builds keep the shared runtime, whose
# allocation routines the sanitizers' runtime replaces.
option(ZEB_STATIC_CXX_RUNTIME "Link the programs with the C++ runtime statically" ON)

# Whether this build links it in; the package's dependencies follow it.
if(ZEB_STATIC_CXX_RUNTIME AND NOT ZEB_SANITIZE AND NOT ZEB_FUZZ)
  set(ZEB_CXX_RUNTIME_LINKED_IN ON)
else()
  set(ZEB_CXX_RUNTIME_LINKED_IN OFF)
endif()

function(zeb_program target)
  if(ZEB_CXX_RUNTIME_LINKED_IN)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

# zeb_without_cxx_runtime(TARGET): code that needs none of the C++ runtime's
# own parts (the stream layer, the port access library, the control tools):
# it throws and catches nothing, takes memory from malloc with explicit
# failure paths and locks through the system's threads, so it is built
# without exceptions. Code built with them refers to the runtime's
# exception machinery from every function that has something to clean up,
# and that machinery, linked in, is set up at every start (docs/benchmarks.md,
# start to finish).
function(zeb_without_cxx_runtime target)
  target_compile_options(${target} PRIVATE -fno-exceptions)
endfunction()
