# Run by cpack once the package's files are staged: adds the profile hook
# that loads the completion where bash-completion is missing. It lies under
# /etc, outside the package's /usr, so no install rule carries it.
foreach(dir IN LISTS CPACK_TEMPORARY_INSTALL_DIRECTORY)
  file(MAKE_DIRECTORY ${dir}/etc/profile.d)
  file(COPY_FILE ${CPACK_ZEBTOOLS_PROFILE_HOOK} ${dir}/etc/profile.d/zebtools.sh)
endforeach()
