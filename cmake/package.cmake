# The Debian package zebtools, made with "cpack" in the build directory (or
# "cmake --build BUILD --target package"). It installs what
# cmake/install.cmake names under /usr, the generator's default prefix, and
# needs only the C library (and the C++ runtime when it is not linked in).
include(${CMAKE_CURRENT_LIST_DIR}/readme_description.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zebtools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "zebtools")
set(CPACK_PACKAGE_CONTACT "${ZEB_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tools to configure, monitor, loop-test and trace synchronous serial ports")
zeb_readme_description(CPACK_PACKAGE_DESCRIPTION)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES TRUE)

# The runtime libraries the programs link, as dpkg-shlibdeps finds them;
# without it the package names the runtime itself (the C library alone when
# the C++ runtime is linked in).
find_program(ZEB_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZEB_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  if(ZEB_CXX_RUNTIME_LINKED_IN)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  endif()
endif()

# The completion files load on demand through bash-completion. Without it,
# the package's profile hook (completion/profile.sh, as
# /etc/profile.d/zebtools.sh, a conffile) loads them into login shells; it
# is the package's alone, so "cmake --install" leaves /etc alone.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_staging.cmake)
set(CPACK_ZEBTOOLS_PROFILE_HOOK ${PROJECT_SOURCE_DIR}/completion/profile.sh)
set(CPACK_ZEBTOOLS_STRIP ${CMAKE_STRIP})
file(WRITE ${PROJECT_BINARY_DIR}/packaging/conffiles "/etc/profile.d/zebtools.sh\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/conffiles)

# "package_source" packs the sources alone, without build trees or history.
set(CPACK_SOURCE_GENERATOR TGZ)
# (The patterns pass through a generated file; [.] needs no escape there.)
set(CPACK_SOURCE_IGNORE_FILES "/build[^/]*/" "/[.]git/")

include(CPack)
