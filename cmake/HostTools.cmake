# mksettings enciphers the settings at build time, so it must run on the build
# machine. Natively it is an ordinary target; for the Windows builds it is compiled
# with the host's own C++ compiler.
set(_mksettings_sources
  ${PROJECT_SOURCE_DIR}/tools/mksettings/main.cpp
  ${PROJECT_SOURCE_DIR}/tools/mksettings/SettingsNames.cpp
  ${PROJECT_SOURCE_DIR}/settings/NameValueLines.cpp
  ${PROJECT_SOURCE_DIR}/settings/Sha1.cpp
  ${PROJECT_SOURCE_DIR}/settings/Rc4.cpp
  ${PROJECT_SOURCE_DIR}/settings/Base64.cpp
  ${PROJECT_SOURCE_DIR}/settings/SettingsBlock.cpp)

if(CMAKE_CROSSCOMPILING)
  find_program(TOLVANE_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
  set(TOLVANE_MKSETTINGS ${CMAKE_BINARY_DIR}/host/mksettings)
  add_custom_command(
    OUTPUT ${TOLVANE_MKSETTINGS}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
    COMMAND ${TOLVANE_HOST_CXX} -std=c++17 -O2 -I${PROJECT_SOURCE_DIR} ${_mksettings_sources} -o ${TOLVANE_MKSETTINGS}
    DEPENDS ${_mksettings_sources}
    COMMENT "Building mksettings for the build machine"
    VERBATIM)
  add_custom_target(tolvane_mksettings_tool DEPENDS ${TOLVANE_MKSETTINGS})
else()
  add_executable(mksettings ${_mksettings_sources})
  target_include_directories(mksettings PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(mksettings PRIVATE tolvane_warnings)
  set_target_properties(mksettings PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
  set(TOLVANE_MKSETTINGS $<TARGET_FILE:mksettings>)
  add_custom_target(tolvane_mksettings_tool DEPENDS mksettings)
endif()
