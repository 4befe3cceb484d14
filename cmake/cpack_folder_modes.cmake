# SPDX-License-Identifier: MIT
# Run by CPack once it has installed the files into its staging folder, before
# it packs them (CPACK_PRE_BUILD_SCRIPTS).  The folders there were made under
# the umask of whoever makes the package: CMake's mkdir applies it, whatever
# the default directory permissions of the install.  In the package every
# folder is rwxr-xr-x, as Debian's policy asks, so that a package made under
# umask 077 does not install folders that only root can read, and is the
# same as one made under 022.  The files' modes are set by their install
# rules.
message(STATUS "Folders of ${CPACK_TEMPORARY_INSTALL_DIRECTORY}: rwxr-xr-x")
file(CHMOD_RECURSE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}"
  DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
