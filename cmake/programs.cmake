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
