# SPDX-License-Identifier: MIT
# The files that a Markdown document of the source tree links to, and those
# that they link to in turn: what a package that holds the document must
# hold beside it for its links to work.  A link is "](path)" or
# "](path#anchor)"; web addresses are left out.
#
#   diffsweep_linked_documents(SOURCE_DIR DOCUMENT RESULT)
#       RESULT: the linked files as paths from SOURCE_DIR, sorted; DOCUMENT
#       is a path from SOURCE_DIR.
function(diffsweep_linked_documents source document result)
  string(ASCII 2 linkStart)
  set(found "")
  set(unread "${document}")
  while(unread)
    list(POP_FRONT unread path)
    get_filename_component(folder "${path}" DIRECTORY)
    file(READ "${source}/${path}" text)
    # Each "](" as a control character first: a bracket in a list's element
    # would change how the list is read.
    string(REPLACE "](" "${linkStart}" text "${text}")
    string(REGEX MATCHALL "${linkStart}[^)#${linkStart}]+" links "${text}")
    foreach(link IN LISTS links)
      string(SUBSTRING "${link}" 1 -1 target)
      if(target MATCHES "^[a-z]+:")
        continue()
      endif()
      if(folder)
        set(target "${folder}/${target}")
      endif()
      cmake_path(NORMAL_PATH target)
      list(FIND found "${target}" known)
      if(known EQUAL -1 AND NOT target STREQUAL document)
        list(APPEND found "${target}")
        if(target MATCHES "\\.md$")
          list(APPEND unread "${target}")
        endif()
      endif()
    endforeach()
  endwhile()
  list(SORT found)
  set(${result} "${found}" PARENT_SCOPE)
endfunction()
