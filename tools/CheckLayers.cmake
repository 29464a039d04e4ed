# The source folders stand in layers; a file may include its own folder and
# the folders of lower layers only, so no two folders include each other and
# no chain of includes leads back to where it began. The window's class is
# the application's own: nothing outside src/app includes app/MainForm.h.
#
#   cmake -DSOURCE_DIR=<checkout> -P tools/CheckLayers.cmake
# prints every include that breaks the order and fails when there is one.

if(NOT SOURCE_DIR)
  get_filename_component(SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()

# Lower number, lower layer. Folders of one layer do not include each other.
set(rank_support 0)
set(rank_platform 1)
set(rank_model 2)
set(rank_device 3)
set(rank_run 4)
set(rank_diagram 5)
set(rank_setup 5)
set(rank_report 5)
set(rank_app 6)

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}/src"
     "${SOURCE_DIR}/src/*.h" "${SOURCE_DIR}/src/*.cpp")
set(faults 0)
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" from "${source}")
  if(NOT DEFINED rank_${from})
    message(SEND_ERROR "src/${source}: folder '${from}' has no layer in tools/CheckLayers.cmake")
    math(EXPR faults "${faults} + 1")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/src/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" target "${line}")
    if(target STREQUAL "app/MainForm.h" AND NOT from STREQUAL "app")
      message(SEND_ERROR "src/${source} includes ${target}: only the application includes the window")
      math(EXPR faults "${faults} + 1")
    endif()
    if(NOT target MATCHES "^([a-z]+)/")
      continue()
    endif()
    set(to "${CMAKE_MATCH_1}")
    if(to STREQUAL from OR NOT DEFINED rank_${to})
      continue()
    endif()
    if(NOT rank_${to} LESS rank_${from})
      message(SEND_ERROR "src/${source} includes ${target}: '${from}' may not include '${to}'")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "${faults} include(s) against the folders' order")
endif()
list(LENGTH sources count)
message(STATUS "Folders in order: ${count} files checked")
