# The folders' include order (tools/CheckLayers.cmake): a circle between
# folders, or the window's class included below the application, fails.
add_test(NAME layers
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
                 -P ${CMAKE_SOURCE_DIR}/tools/CheckLayers.cmake)
