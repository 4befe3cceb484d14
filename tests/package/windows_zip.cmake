# SPDX-License-Identifier: MIT
# cmake -D BuildDir=TREE -D Zip=PATH -D Program=NAME -D Map=PATH
#       -D Notices=FOLDER -D SourceDir=DIR -D Scratch=DIR -P windows_zip.cmake
#
# The zip of a Windows tree (cmake/packaging.cmake): makes it with the
# package target, unpacks it into Scratch and fails unless it holds, in one
# folder named after it, exactly the program NAME (a PE program), LICENSE,
# README.md and the documents it links to (cmake/linked_documents.cmake) as
# the source tree has them, and FOLDER/<package>.txt, the
# copyright file of each Debian package the program's link took code from
# (its linker's map Map, read by cmake/linked_files.cmake).  The program's
# PE header holds no link time: its time stamp is zero, or the release time
# that a strip run by CPack writes (cmake/release_time.cmake).
include(${SourceDir}/cmake/linked_documents.cmake)
include(${SourceDir}/cmake/linked_files.cmake)
include(${SourceDir}/cmake/release_time.cmake)

# The unsigned little-endian number of `bytes` bytes at `offset` of `file`.
function(read_number file offset bytes result)
  file(READ "${file}" hex OFFSET ${offset} LIMIT ${bytes} HEX)
  string(REGEX MATCHALL ".." digits "${hex}")
  list(REVERSE digits)
  list(JOIN digits "" hex)
  math(EXPR number "0x${hex}")
  set(${result} ${number} PARENT_SCOPE)
endfunction()

# A zip left by an earlier build must not pass for this one.
file(REMOVE "${Zip}")
execute_process(COMMAND ${CMAKE_COMMAND} --build "${BuildDir}" --target package
  COMMAND_ERROR_IS_FATAL ANY)
if(NOT EXISTS "${Zip}")
  file(GLOB written "${BuildDir}/*.zip")
  message(FATAL_ERROR "no ${Zip} after the package target; zips there: ${written}")
endif()
file(REMOVE_RECURSE "${Scratch}")
file(ARCHIVE_EXTRACT INPUT "${Zip}" DESTINATION "${Scratch}")

get_filename_component(folder "${Zip}" NAME_WLE)
set(top "${Scratch}/${folder}")
diffsweep_notices("${Map}" "${BuildDir}" notices)

# What each entry must be: a file of the source tree or of the system to
# equal, or "program".
set(expected "${Program}|program" "LICENSE|${SourceDir}/LICENSE"
             "README.md|${SourceDir}/README.md")
diffsweep_linked_documents("${SourceDir}" README.md documents)
foreach(document IN LISTS documents)
  list(APPEND expected "${document}|${SourceDir}/${document}")
endforeach()
list(TRANSFORM notices PREPEND "${Notices}/")
list(APPEND expected ${notices})

set(problems "")
set(names "")
foreach(entry IN LISTS expected)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 original)
  list(APPEND names "${name}")
  if(NOT EXISTS "${top}/${name}")
    list(APPEND problems "missing: ${folder}/${name}")
  elseif(original STREQUAL "program")
    file(READ "${top}/${name}" magic LIMIT 2 HEX)
    if(NOT magic STREQUAL "4d5a")
      list(APPEND problems "${folder}/${name}: no PE program (begins ${magic})")
      continue()
    endif()
    # The COFF header follows the "PE\0\0" at the offset that the DOS header
    # holds at 0x3c; its time stamp is its third field.
    read_number("${top}/${name}" 60 4 coff)
    math(EXPR stampOffset "${coff} + 8")
    read_number("${top}/${name}" ${stampOffset} 4 stamp)
    if(NOT stamp EQUAL 0 AND NOT stamp EQUAL DIFFSWEEP_RELEASE_EPOCH)
      list(APPEND problems "${folder}/${name}: PE time stamp ${stamp}, neither 0 nor "
        "the release time ${DIFFSWEEP_RELEASE_EPOCH}: the link time?")
    endif()
  else()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${top}/${name}" "${original}"
      RESULT_VARIABLE differs)
    if(differs)
      list(APPEND problems "${folder}/${name} differs from ${original}")
    endif()
  endif()
endforeach()

file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${Scratch}" "${Scratch}/*")
list(TRANSFORM names PREPEND "${folder}/" OUTPUT_VARIABLE wanted)
list(REMOVE_ITEM found ${wanted})
if(found)
  list(APPEND problems "not asked for: ${found}")
endif()

if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "${Zip}:\n${text}")
endif()
list(JOIN names ", " shown)
message(STATUS "${Zip}: ${shown}")
