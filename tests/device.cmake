# The device tests drive the simulated bench's model and its bench file
# parser directly, besides loading the built library, and load a library
# that lacks one of the seven calls.
if(TARGET test_device)
  target_sources(test_device PRIVATE
    ${CMAKE_SOURCE_DIR}/src/device/sim/BenchConfig.cpp
    ${CMAKE_SOURCE_DIR}/src/device/sim/SimBench.cpp)

  add_library(velmio-partial SHARED ${CMAKE_CURRENT_SOURCE_DIR}/device/partial/VelmioPartial.cpp)
  target_include_directories(velmio-partial PRIVATE ${CMAKE_SOURCE_DIR}/src)
  set_target_properties(velmio-partial PROPERTIES AUTOMOC OFF)
  add_dependencies(test_device velmio-partial)
  target_compile_definitions(test_device PRIVATE
    VELMIO_PARTIAL_PATH="$<TARGET_FILE:velmio-partial>")
endif()
