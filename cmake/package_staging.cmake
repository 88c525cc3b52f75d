# Run by cpack once the package's files are staged (and stripped):
# - adds the profile hook that loads the completion where bash-completion is
#   missing; it lies under /etc, outside the package's /usr, so no install
#   rule carries it;
# - takes the compiler's version notes (.comment) out of the programs, as
#   Debian's own packages have them; cpack's strip leaves them.
# The source package (package_source) is staged too; it is left as it is.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
foreach(dir IN LISTS CPACK_TEMPORARY_INSTALL_DIRECTORY)
  file(MAKE_DIRECTORY ${dir}/etc/profile.d)
  file(COPY_FILE ${CPACK_ZEBTOOLS_PROFILE_HOOK} ${dir}/etc/profile.d/zebtools.sh)
  if(CPACK_ZEBTOOLS_STRIP)
    file(GLOB programs ${dir}/usr/bin/* ${dir}/usr/sbin/*)
    foreach(program IN LISTS programs)
      execute_process(COMMAND ${CPACK_ZEBTOOLS_STRIP} --remove-section=.comment ${program}
                      RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "cannot remove .comment from ${program}")
      endif()
    endforeach()
  endif()
endforeach()
