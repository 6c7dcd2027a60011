# tolvane_embedded_config(TARGET SETTINGS_FILE PASSPHRASE_FILE VERSION)
# A library with EmbeddedConfig.h's functions over a settings block enciphered at
# build time from SETTINGS_FILE under the passphrase in PASSPHRASE_FILE. Block and
# passphrase are assembled into the object as bytes, so no generated source file
# ever holds the passphrase or the plain settings, and nothing prints them.
function(tolvane_embedded_config target settingsFile passphraseFile version)
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(_block ${_dir}/settings-block.txt)
  add_custom_command(
    OUTPUT ${_block}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
    COMMAND ${TOLVANE_MKSETTINGS} ${settingsFile} ${passphraseFile} ${_block}
    DEPENDS tolvane_mksettings_tool ${settingsFile} ${passphraseFile}
    COMMENT "Enciphering the settings block for ${target}"
    VERBATIM)
  add_custom_target(${target}_block DEPENDS ${_block})

  set(_src ${PROJECT_SOURCE_DIR}/resources)
  # Each library gets its own copies of the two sources so that their compile
  # definitions cannot mix.
  configure_file(${_src}/EmbeddedData.cpp ${_dir}/EmbeddedData.cpp COPYONLY)
  configure_file(${_src}/EmbeddedConfig.cpp ${_dir}/EmbeddedConfig.cpp COPYONLY)
  add_library(${target} STATIC ${_dir}/EmbeddedConfig.cpp ${_dir}/EmbeddedData.cpp)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC tolvane_settings PRIVATE tolvane_warnings)
  add_dependencies(${target} ${target}_block)
  set_source_files_properties(${_dir}/EmbeddedData.cpp PROPERTIES
    COMPILE_DEFINITIONS "TOLVANE_BLOCK_PATH=\"${_block}\";TOLVANE_PASSPHRASE_PATH=\"${passphraseFile}\""
    OBJECT_DEPENDS "${_block};${passphraseFile}")
  set_source_files_properties(${_dir}/EmbeddedConfig.cpp PROPERTIES
    COMPILE_DEFINITIONS "TOLVANE_VERSION_TEXT=\"${version}\"")
endfunction()
