# SPDX-License-Identifier: MIT
# What a statically linked program holds of other projects, from the map
# its linker wrote (-Map, see cmake/packaging.cmake): the notices a package
# of the program must carry follow from it.
#
#   diffsweep_linked_files(MAP BUILD_DIR RESULT)
#     RESULT: the real paths, sorted, of the files outside BUILD_DIR that
#     the link took code from: the object files it loaded (start files) and
#     the archives it took members of.  An archive it only searched is not
#     one of them.
#   diffsweep_debian_packages(FILES RESULT)
#     RESULT: the Debian packages that hold FILES, sorted; an error names a
#     file no package holds.
#   diffsweep_notices(MAP BUILD_DIR RESULT)
#     RESULT: for each package the link of MAP took code from, the notice
#     that goes with the program, as "<package>.txt|<its copyright file>".
#
# Run as a script, cmake -D Map=MAP -D BuildDir=DIR -D Output=FILE -P
# linked_files.cmake writes to FILE the Debian packages that the link of MAP
# took code from, one a line (for the tests, which check the copyright
# file's paragraph of the program against them).

function(diffsweep_linked_files map buildDir result)
  file(REAL_PATH "${buildDir}" buildDir)
  file(STRINGS "${map}" lines)
  set(files "")
  foreach(line IN LISTS lines)
    # "LOAD <file>" for each input of the link; "<archive>(<member>)" at
    # the start of a line in the list of archive members it included.
    if(line MATCHES "^LOAD (.+\\.(o|obj))$")
      set(file "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^([^ \t(][^(]*\\.a)\\([^)]+\\)$")
      set(file "${CMAKE_MATCH_1}")
    else()
      continue()
    endif()
    file(REAL_PATH "${file}" file BASE_DIRECTORY "${buildDir}")
    cmake_path(IS_PREFIX buildDir "${file}" ours)
    if(NOT ours)
      list(APPEND files "${file}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES files)
  list(SORT files)
  if(NOT files)
    message(FATAL_ERROR "${map}: no file of the link outside ${buildDir}: "
      "is it a map of GNU ld's (-Map)?")
  endif()
  set(${result} "${files}" PARENT_SCOPE)
endfunction()

function(diffsweep_debian_packages files result)
  execute_process(COMMAND dpkg-query --search ${files}
    OUTPUT_VARIABLE found ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "dpkg-query --search: no Debian package holds a file "
      "the program is linked from, so its notice is unknown:\n${errors}")
  endif()
  # "package[:arch][, package...]: path", one line per file.
  string(REGEX MATCHALL "[^\n]+" found "${found}")
  set(packages "")
  foreach(line IN LISTS found)
    if(line MATCHES "^diversion by ")
      continue()
    elseif(line MATCHES "^([^:]+(:[a-z0-9]+)?(, [^:]+(:[a-z0-9]+)?)*): /")
      string(REGEX REPLACE ":[a-z0-9]+" "" names "${CMAKE_MATCH_1}")
      string(REPLACE ", " ";" names "${names}")
      list(APPEND packages ${names})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES packages)
  list(SORT packages)
  set(${result} "${packages}" PARENT_SCOPE)
endfunction()

function(diffsweep_notices map buildDir result)
  diffsweep_linked_files("${map}" "${buildDir}" files)
  diffsweep_debian_packages("${files}" packages)
  set(notices "")
  foreach(package IN LISTS packages)
    list(APPEND notices "${package}.txt|/usr/share/doc/${package}/copyright")
  endforeach()
  set(${result} "${notices}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  diffsweep_linked_files("${Map}" "${BuildDir}" files)
  diffsweep_debian_packages("${files}" packages)
  list(JOIN packages "\n" text)
  file(WRITE "${Output}" "${text}\n")
endif()
