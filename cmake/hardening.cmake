# The hardening a distribution gives its programs, for every build but the
# sanitizer and fuzz builds (whose instrumentation brings its own checks and
# clashes with the fortified library calls): checked buffer sizes in the
# library calls that know them (needs optimisation, so not in a Debug
# build), canaries in functions with arrays or addresses taken, relocations
# resolved at start and then read-only, and position-independent programs.
option(ZEB_HARDENING "Harden the programs as a distribution does (not in sanitizer or fuzz builds)" ON)
if(ZEB_HARDENING AND NOT ZEB_SANITIZE AND NOT ZEB_FUZZ)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  # A compiler that defines _FORTIFY_SOURCE itself gets the one level here.
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
                      -fstack-protector-strong)
  add_link_options(-Wl,-z,relro,-z,now)
endif()
