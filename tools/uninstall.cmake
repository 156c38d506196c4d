# Removes what `cmake --install` wrote (BUILD_DIR/install_manifest.txt), then the folders it
# made (BUILD_DIR/install_folders.txt) that are empty now, the deepest first.
# Usage: cmake -DBUILD_DIR=build -P tools/uninstall.cmake (the build's uninstall target)
if(NOT EXISTS "${BUILD_DIR}/install_manifest.txt")
  message(FATAL_ERROR "nothing to uninstall: ${BUILD_DIR}/install_manifest.txt is missing")
endif()
file(STRINGS "${BUILD_DIR}/install_manifest.txt" files)
foreach(file IN LISTS files)
  message(STATUS "Removing: ${file}")
  file(REMOVE "${file}")
endforeach()
if(EXISTS "${BUILD_DIR}/install_folders.txt")
  file(STRINGS "${BUILD_DIR}/install_folders.txt" folders)
  list(REMOVE_DUPLICATES folders)
  list(SORT folders ORDER DESCENDING)  # a folder sorts after its parent: children first
  foreach(folder IN LISTS folders)
    # rmdir removes a folder only while it is empty: a look first (a glob, which reads a
    # "[1]" in the name as a pattern) and a recursive removal after would take what a user
    # put there in between, or whenever the look is wrong.
    execute_process(COMMAND rmdir -- "${folder}" RESULT_VARIABLE kept OUTPUT_QUIET ERROR_QUIET)
    if(kept EQUAL 0)
      message(STATUS "Removed the empty folder: ${folder}")
    endif()
  endforeach()
  file(REMOVE "${BUILD_DIR}/install_folders.txt")
endif()
file(REMOVE "${BUILD_DIR}/install_manifest.txt")
