# Where the STREAMS headers and calls come from.
#
# A system with STREAMS has <stropts.h> and <sys/dlpi.h> and its C library
# has putmsg: the tools and the port access library are built with those
# alone (ZEB_SYSTEM_STREAMS), without the stream layer, the simulator or the
# tests, which need the socket transport. Everywhere else the project's own
# headers in include/ stand for the system's and the stream layer provides
# the calls (docs/porting.md).
include(CheckIncludeFileCXX)
include(CheckCXXSymbolExists)
check_include_file_cxx(stropts.h ZEB_HAVE_STROPTS_H)
check_include_file_cxx(sys/dlpi.h ZEB_HAVE_SYS_DLPI_H)
if(ZEB_HAVE_STROPTS_H AND ZEB_HAVE_SYS_DLPI_H)
  check_cxx_symbol_exists(putmsg stropts.h ZEB_HAVE_PUTMSG)
endif()
if(ZEB_HAVE_PUTMSG)
  set(zeb_system_has_streams ON)
else()
  set(zeb_system_has_streams OFF)
endif()
option(ZEB_SYSTEM_STREAMS
  "Build for a system with STREAMS: its headers and calls, no stream layer, no simulator"
  ${zeb_system_has_streams})
set(ZEB_STREAMS_INCLUDE_DIR "" CACHE PATH
  "With ZEB_SYSTEM_STREAMS: where <stropts.h> and <sys/dlpi.h> are, if not in the compiler's path")
set(ZEB_STREAMS_LIBRARIES "" CACHE STRING
  "With ZEB_SYSTEM_STREAMS: libraries that provide putmsg and getmsg, if not the C library")

# stream_headers: <stropts.h> and <sys/dlpi.h>. stream_calls: the calls.
add_library(stream_headers INTERFACE)
add_library(stream_calls INTERFACE)
if(ZEB_SYSTEM_STREAMS)
  # The stream layer's headers refuse to build in this mode, so no source
  # of the tools can lean on them.
  target_compile_definitions(stream_headers INTERFACE ZEB_SYSTEM_STREAMS)
  if(ZEB_STREAMS_INCLUDE_DIR)
    target_include_directories(stream_headers SYSTEM INTERFACE ${ZEB_STREAMS_INCLUDE_DIR})
  endif()
  target_link_libraries(stream_calls INTERFACE stream_headers ${ZEB_STREAMS_LIBRARIES})
else()
  target_include_directories(stream_headers SYSTEM INTERFACE ${PROJECT_SOURCE_DIR}/include)
  # A program with ZEB_PROVIDES_STREAM_CALLS set brings calls of its own
  # (the fuzz targets' scripted driver) and takes no stream layer.
  target_link_libraries(stream_calls INTERFACE stream_headers
    $<$<NOT:$<BOOL:$<TARGET_PROPERTY:ZEB_PROVIDES_STREAM_CALLS>>>:streams>)
endif()
