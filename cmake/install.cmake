# What "cmake --install" puts where: the four tools in sbin (they
# administer a card), the simulated card and sdlc_send, the example sender
# the tour runs, in bin (ordinary programs, on every user's PATH), the man
# pages compressed in their sections, one bash completion file per tool,
# the tour's steps, and the documents with the copyright file (the
# licence) and the changelog.
include(GNUInstallDirs)

# A tool whose folder is not built yet is simply not installed.
set(ZEB_INSTALLED_PROGRAMS "")
set(ZEB_INSTALLED_TOOLS "")
foreach(program zeb_init zeb_stat zeb_loop zeb_trace kavd sdlc_send)
  if(TARGET ${program})
    list(APPEND ZEB_INSTALLED_PROGRAMS ${program})
    if(program MATCHES "^zeb_")
      list(APPEND ZEB_INSTALLED_TOOLS ${program})
    else()
      install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
  endif()
endforeach()
install(TARGETS ${ZEB_INSTALLED_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})

# Man pages and the changelog go compressed, as man and the package
# tools expect them: gzip -9n, which leaves out the name and time, so that
# the same source gives the same file.
find_program(ZEB_GZIP gzip REQUIRED)
file(GLOB ZEB_MAN_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.[18])
set(zeb_compressed "")
foreach(source IN LISTS ZEB_MAN_PAGES ITEMS ${PROJECT_SOURCE_DIR}/packaging/changelog)
  get_filename_component(name ${source} NAME)
  set(output ${PROJECT_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${ZEB_GZIP} -9n -c ${source} > ${output}
                     DEPENDS ${source} VERBATIM)
  list(APPEND zeb_compressed ${output})
  if(name MATCHES "\\.([18])$")
    install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${CMAKE_MATCH_1})
  endif()
endforeach()
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging)
add_custom_target(zeb_compressed_docs ALL DEPENDS ${zeb_compressed})

# bash-completion loads a command's completion from a file named after the
# command; the one file serves all four tools, so each gets a copy.
foreach(program IN LISTS ZEB_INSTALLED_TOOLS)
  install(FILES ${PROJECT_SOURCE_DIR}/completion/zebtools
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME ${program})
endforeach()

# The tour runs from the installed copy too: kavd run puts the directory of
# kavd, bin, and the sbin beside it first on PATH, so "kavd run -- sh
# .../tour-steps" finds the installed programs.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/tour-steps
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zebtools)

# The copyright file the package tools read: the licence's terms under a
# machine-readable header.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE zeb_license)
string(REGEX REPLACE "^.*\n(Redistribution)" "\\1" zeb_terms "${zeb_license}")
string(REGEX REPLACE "\n+$" "" zeb_terms "${zeb_terms}")
string(REGEX REPLACE "\n\n" "\n.\n" zeb_terms "${zeb_terms}")
string(REGEX REPLACE "\n" "\n " zeb_terms "${zeb_terms}")
file(WRITE ${PROJECT_BINARY_DIR}/packaging/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: zebtools\n"
     "Upstream-Contact: ${ZEB_CONTACT}\n"
     "\n"
     "Files: *\n"
     "Copyright: 2026 The zebtools developers\n"
     "License: BSD-2-Clause\n"
     "\n"
     "License: BSD-2-Clause\n"
     " ${zeb_terms}\n")

file(GLOB ZEB_DOCUMENTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${ZEB_DOCUMENTS}
              ${PROJECT_BINARY_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
