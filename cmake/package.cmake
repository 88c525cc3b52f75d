# The Debian package zebtools, made with "cpack" in the build directory (or
# "cmake --build BUILD --target package"). It installs what
# cmake/install.cmake names under /usr, the generator's default prefix, and
# needs only the C library (and the C++ runtime when it is not linked in).
include(${CMAKE_CURRENT_LIST_DIR}/readme_description.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zebtools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "zebtools")
set(CPACK_PACKAGE_CONTACT "zebtools maintainers <zebtools@localhost>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "configure, monitor, loop-test and trace synchronous serial card ports")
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

# "package_source" packs the sources alone, without build trees or history.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/build[^/]*/" "/\\.git/")

include(CPack)
