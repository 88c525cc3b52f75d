# Tests of the install rules and of the package: install_test.sh installs
# into a fresh prefix and runs the installed copy, package_test.sh makes
# the .deb and checks it unpacked. Both read the whole build, so they run
# one at a time and after everything is built.
string(REPLACE ";" " " zeb_programs "${ZEB_INSTALLED_PROGRAMS}")
add_test(NAME install_test
         COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/install_test.sh
                 ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} "${zeb_programs}")
set_tests_properties(install_test PROPERTIES RESOURCE_LOCK zeb_install
                     ENVIRONMENT "CMAKE=${CMAKE_COMMAND}")

find_program(ZEB_DPKG_DEB dpkg-deb)
if(ZEB_DPKG_DEB)
  set(zeb_extra_depends "")
  if(ZEB_SANITIZE)
    set(zeb_extra_depends "libasan* libubsan*")
  endif()
  add_test(NAME package_test
           COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/package_test.sh
                   ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} "${zeb_programs}" "${zeb_extra_depends}")
  set_tests_properties(package_test PROPERTIES RESOURCE_LOCK zeb_install
                       ENVIRONMENT "CPACK=${CMAKE_CPACK_COMMAND}")
endif()

# The man pages read cleanly: mandoc's lint, where mandoc is installed,
# prints nothing for any of them (a date it cannot read, a long line, a
# macro out of place).
find_program(ZEB_MANDOC mandoc)
if(ZEB_MANDOC)
  add_test(NAME man_pages_lint
           COMMAND sh -c "out=$(\"$0\" -Tlint -Wall \"$@\" 2>&1); [ -z \"$out\" ] || { echo \"$out\"; exit 1; }"
                   ${ZEB_MANDOC} ${ZEB_MAN_PAGES})
endif()
