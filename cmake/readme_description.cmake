# zeb_readme_description(<var>): the README's opening, the text before its
# first "## " heading less the title, as plain text for a package
# description: backticks dropped, each paragraph filled to lines of at most
# ZEB_DESCRIPTION_WIDTH columns, and each table row "| a | b |" turned into
# a list item " a: b" (the table's head and rule rows left out), whose
# continuation lines are indented under it. A list item starts with a space
# so that package tools show it as it is, one tool a line, where they fill
# a paragraph's lines anew. Paragraphs stay apart by one empty line.
#
# The package tools put one more space before every line; the width leaves
# room for it within 80 columns.
set(ZEB_DESCRIPTION_WIDTH 78)

# zeb_fill(<var> TEXT FIRST REST): TEXT's words in lines of at most
# ZEB_DESCRIPTION_WIDTH columns, the first begun with FIRST, the others
# with REST.
function(zeb_fill var text first rest)
  string(REGEX REPLACE "[ \t]+" ";" words "${text}")
  set(out "")
  set(line "${first}")
  set(empty TRUE)
  foreach(word IN LISTS words)
    if(word STREQUAL "")
      continue()
    endif()
    if(empty)
      string(APPEND line "${word}")
      set(empty FALSE)
      continue()
    endif()
    string(LENGTH "${line} ${word}" width)
    if(width GREATER ZEB_DESCRIPTION_WIDTH)
      string(APPEND out "${line}\n")
      set(line "${rest}${word}")
    else()
      string(APPEND line " ${word}")
    endif()
  endforeach()
  string(APPEND out "${line}")
  set(${var} "${out}" PARENT_SCOPE)
endfunction()

function(zeb_readme_description var)
  file(STRINGS ${PROJECT_SOURCE_DIR}/README.md lines)
  # The blocks of the opening, each a paragraph's words or a table row's.
  set(blocks "")
  set(kinds "")
  set(paragraph "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ")
      break()
    endif()
    if(line MATCHES "^# " OR line MATCHES "^\\|[-| ]*\\|$" OR line MATCHES "^\\| *tool *\\|")
      continue()
    endif()
    string(REPLACE "`" "" line "${line}")
    # A semicolon would split the lists below; the opening is written
    # without one, and one that slips in reads as a comma.
    string(REPLACE ";" "," line "${line}")
    string(STRIP "${line}" line)
    if(line MATCHES "^\\| *([^|]*[^| ]) *\\| *([^|]*[^| ]) *\\|$" OR line STREQUAL "")
      if(NOT paragraph STREQUAL "")
        list(APPEND blocks "${paragraph}")
        list(APPEND kinds paragraph)
        set(paragraph "")
      endif()
      if(NOT line STREQUAL "")
        list(APPEND blocks "${CMAKE_MATCH_1}: ${CMAKE_MATCH_2}")
        list(APPEND kinds row)
      endif()
      continue()
    endif()
    string(APPEND paragraph " ${line}")
  endforeach()
  if(NOT paragraph STREQUAL "")
    list(APPEND blocks "${paragraph}")
    list(APPEND kinds paragraph)
  endif()

  set(text "")
  set(previous "")
  list(LENGTH blocks count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    list(GET blocks ${i} block)
    list(GET kinds ${i} kind)
    if(kind STREQUAL "row")
      zeb_fill(filled "${block}" " " "   ")
    else()
      zeb_fill(filled "${block}" "" "")
    endif()
    if(NOT text STREQUAL "")
      # List items follow each other line by line.
      if(kind STREQUAL "row" AND previous STREQUAL "row")
        string(APPEND text "\n")
      else()
        string(APPEND text "\n\n")
      endif()
    endif()
    string(APPEND text "${filled}")
    set(previous "${kind}")
  endforeach()
  set(${var} "${text}" PARENT_SCOPE)
endfunction()
