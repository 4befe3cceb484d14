# SPDX-License-Identifier: MIT
# The release time, read when it is included: by CPack as it makes a package
# (cmake/cpack_project_config.cmake) and by the install step that dates the
# manual page and the changelog (cmake/install_dated.cmake).  So a package
# is dated from the sources it is made of, not from the day its tree was
# configured, and two packages of one commit are the same byte for byte.
#
#   1. SOURCE_DATE_EPOCH, when the environment sets it;
#   2. else the time of the last commit, when the source tree is a git
#      checkout (it has a .git of its own: a folder inside another
#      checkout is not one);
#   3. else a fixed date, DiffsweepFallbackEpoch: a tree without git
#      history, an exported archive say, still makes the same package every
#      time.
#
# Sets DIFFSWEEP_RELEASE_EPOCH (seconds since 1970, UTC), DIFFSWEEP_RELEASE_DATE
# (2026-12-22, for the manual page) and DIFFSWEEP_RELEASE_TIME (RFC 2822, for
# the changelog), and exports SOURCE_DATE_EPOCH to this process, which is
# what CPack reads for the dates of the files in its archive and what
# string(TIMESTAMP) formats.
set(DiffsweepFallbackEpoch 1767225600)  # 2026-01-01 00:00:00 UTC

set(fallbackReason "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(DIFFSWEEP_RELEASE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
  if(NOT DIFFSWEEP_RELEASE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${DIFFSWEEP_RELEASE_EPOCH}': "
      "it must be a number of seconds since 1970-01-01 00:00:00 UTC")
  endif()
else()
  get_filename_component(sourceDir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
  set(DIFFSWEEP_RELEASE_EPOCH ${DiffsweepFallbackEpoch})
  # .git is a folder, or a file in a worktree.  When it is there, git must
  # answer: a checkout that git refuses (another user's, say) must not be
  # dated silently from the fallback.  A machine without git (one that has
  # only what builds the program) takes the fallback, and says so.
  find_program(DIFFSWEEP_GIT git)
  if(EXISTS "${sourceDir}/.git" AND NOT DIFFSWEEP_GIT)
    set(fallbackReason "no git to read the last commit's time")
  elseif(EXISTS "${sourceDir}/.git")
    execute_process(COMMAND "${DIFFSWEEP_GIT}" -C "${sourceDir}" log -1 --format=%ct
      OUTPUT_VARIABLE commitEpoch OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_VARIABLE gitErrors RESULT_VARIABLE gitStatus)
    if(NOT gitStatus STREQUAL "0" OR NOT commitEpoch MATCHES "^[0-9]+$")
      message(FATAL_ERROR "the release time of ${sourceDir}: "
        "`git log -1 --format=%ct` gave '${commitEpoch}' (${gitStatus}) ${gitErrors}"
        "Set SOURCE_DATE_EPOCH to date the release otherwise.")
    endif()
    set(DIFFSWEEP_RELEASE_EPOCH ${commitEpoch})
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${DIFFSWEEP_RELEASE_EPOCH})
endif()

string(TIMESTAMP DIFFSWEEP_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP DIFFSWEEP_RELEASE_TIME "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(fallbackReason)
  message(STATUS "${fallbackReason}: the release is dated ${DIFFSWEEP_RELEASE_DATE} "
    "(SOURCE_DATE_EPOCH would date it otherwise)")
endif()
