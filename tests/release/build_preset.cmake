# SPDX-License-Identifier: MIT
# cmake -D Preset=NAME [-D Targets=T1;T2] -P build_preset.cmake
# (run from the repository's root)
#
# Configures and builds one preset's own tree, build/<preset>: the targets
# named, or all.  Both steps print their whole output, so that a failure
# shows what failed.
execute_process(COMMAND ${CMAKE_COMMAND} --preset ${Preset} COMMAND_ERROR_IS_FATAL ANY)
set(targets "")
if(Targets)
  set(targets --target ${Targets})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build --preset ${Preset} ${targets}
  COMMAND_ERROR_IS_FATAL ANY)
