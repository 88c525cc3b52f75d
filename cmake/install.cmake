# What "cmake --install" puts where: the tools and the simulated card in
# sbin (they are administration programs; sdlc_send, the example sender the
# tour runs, with them), the man pages in section 8, one
# bash completion file per tool, the tour's steps and the documents.
include(GNUInstallDirs)

# A tool whose folder is not built yet is simply not installed.
set(ZEB_INSTALLED_PROGRAMS "")
foreach(program zeb_init zeb_stat zeb_loop zeb_trace kavd sdlc_send)
  if(TARGET ${program})
    list(APPEND ZEB_INSTALLED_PROGRAMS ${program})
  endif()
endforeach()
install(TARGETS ${ZEB_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})

file(GLOB ZEB_MAN_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.8)
install(FILES ${ZEB_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)

# bash-completion loads a command's completion from a file named after the
# command; the one file serves all four tools, so each gets a copy.
foreach(program IN LISTS ZEB_INSTALLED_PROGRAMS)
  if(program MATCHES "^zeb_")
    install(FILES ${PROJECT_SOURCE_DIR}/completion/zebtools
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
            RENAME ${program})
  endif()
endforeach()

# The tour runs from the installed copy too: kavd run puts the directory of
# kavd, sbin, first on PATH, so "kavd run -- sh .../tour-steps" finds the
# installed tools.
install(FILES ${PROJECT_SOURCE_DIR}/scripts/tour-steps
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zebtools)

file(GLOB ZEB_DOCUMENTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${ZEB_DOCUMENTS} DESTINATION ${CMAKE_INSTALL_DOCDIR})
