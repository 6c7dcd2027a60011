# Release keys: the publisher's ECDSA P-256 public keys. A build that has them
# installs a release only when its signature verifies under one of them; a build
# without them installs whatever the server sends.
#
# The key file is checked and converted when configuring, with the openssl program:
# every PEM block in it must be a P-256 public key ("BEGIN PUBLIC KEY"), text
# outside the blocks is ignored, and a private key or any other kind of block is an
# error. Each key becomes its uncompressed point X || Y (32 + 32 bytes, big-endian),
# and the points, in the file's order, make one binary file that the program
# assembles in, so that the program needs no PEM or ASN.1 reader for its keys.

# tolvane_release_key_option(): the TOLVANE_RELEASE_KEY_FILE setting, checked and
# converted at once into TOLVANE_RELEASE_KEY_POINTS, or the one warning a build
# without keys deserves.
macro(tolvane_release_key_option)
  set(TOLVANE_RELEASE_KEY_FILE "" CACHE FILEPATH
      "PEM file of the publisher's P-256 public keys; releases must be signed by one of them")
  if(NOT TOLVANE_RELEASE_KEY_FILE)
    message(WARNING
      "TOLVANE_RELEASE_KEY_FILE is not set: this build installs whatever the server sends, "
      "signed or not. Set it to the publisher's public key file (docs/signing.md).")
  endif()
  set(TOLVANE_RELEASE_KEY_POINTS ${CMAKE_BINARY_DIR}/release-keys/points.bin)
  tolvane_release_key_points("${TOLVANE_RELEASE_KEY_FILE}" ${TOLVANE_RELEASE_KEY_POINTS})
  tolvane_min_serial_option()
endmacro()

# tolvane_min_serial_option(): the TOLVANE_MIN_SERIAL setting, the lowest list
# SERIAL that a fresh installation of a build with release keys accepts (so that a
# new installation cannot be fed an old signed list), checked and made the decimal
# number TOLVANE_MIN_SERIAL_NUMBER. A list's SERIAL has 1 to 19 digits; so does this.
macro(tolvane_min_serial_option)
  set(TOLVANE_MIN_SERIAL 0 CACHE STRING
      "Lowest upgrade-list SERIAL a fresh installation accepts (builds with release keys)")
  if(NOT TOLVANE_MIN_SERIAL MATCHES "^[0-9]+$")
    message(FATAL_ERROR "TOLVANE_MIN_SERIAL (${TOLVANE_MIN_SERIAL}) is not a decimal number.")
  endif()
  # Leading zeros go, so that the number is never read as octal.
  string(REGEX REPLACE "^0+([0-9])" "\\1" TOLVANE_MIN_SERIAL_NUMBER "${TOLVANE_MIN_SERIAL}")
  string(LENGTH "${TOLVANE_MIN_SERIAL_NUMBER}" _digits)
  if(_digits GREATER 19)
    message(FATAL_ERROR "TOLVANE_MIN_SERIAL (${TOLVANE_MIN_SERIAL}) has more than 19 digits, "
                        "more than a list's SERIAL can have.")
  endif()
endmacro()

# The Base64 of the DER SubjectPublicKeyInfo of every P-256 key with an uncompressed
# point starts with these 36 characters: they encode the first 27 bytes (the
# algorithm and curve identifiers, the BIT STRING header and the 0x04 point form).
# 27 bytes are exactly 36 characters, so the remaining 88 encode X || Y alone.
set(_TOLVANE_P256_SPKI_BASE64_HEAD "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE")

# tolvane_release_key_points(KEY_FILE OUTPUT): writes the points of the keys in
# KEY_FILE to OUTPUT (64 bytes a key); an empty OUTPUT when KEY_FILE is empty.
# Stops configuring when KEY_FILE holds anything but P-256 public keys, or none.
# Error messages name the file and the block, never its contents.
function(tolvane_release_key_points keyFile output)
  get_filename_component(_dir ${output} DIRECTORY)
  set(_work ${output}.d)
  file(REMOVE_RECURSE ${_work})
  file(MAKE_DIRECTORY ${_dir})
  if(NOT keyFile)
    file(WRITE ${output}.new "")
    # Left untouched when unchanged, so that reconfiguring rebuilds nothing.
    file(COPY_FILE ${output}.new ${output} ONLY_IF_DIFFERENT)
    file(REMOVE ${output}.new)
    return()
  endif()

  set(_problem "TOLVANE_RELEASE_KEY_FILE (${keyFile})")
  if(NOT EXISTS ${keyFile} OR IS_DIRECTORY ${keyFile})
    message(FATAL_ERROR "${_problem} is not a file.")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${keyFile})
  find_program(TOLVANE_OPENSSL openssl)
  if(NOT TOLVANE_OPENSSL)
    message(FATAL_ERROR "The openssl program is needed to read ${_problem}.")
  endif()

  file(READ ${keyFile} _text)
  # Refused before anything of the file is written anywhere, even a damaged block.
  if(_text MATCHES "-----BEGIN [^-]*PRIVATE KEY")
    message(FATAL_ERROR "${_problem} holds a private key. The build takes public keys only "
                        "(openssl ec -in release-key.pem -pubout); keep the private key off "
                        "the build machine.")
  endif()
  # Base64 holds no "-", so a block runs from its BEGIN line to the next dashes.
  string(REGEX MATCHALL "-----BEGIN [^-]*-----[^-]*-----END [^-]*-----" _blocks "${_text}")
  set(_index 0)
  foreach(_block IN LISTS _blocks)
    math(EXPR _index "${_index} + 1")
    string(REGEX MATCH "^-----BEGIN ([^-]*)-----" _ "${_block}")
    set(_kind "${CMAKE_MATCH_1}")
    if(NOT _kind STREQUAL "PUBLIC KEY")
      message(FATAL_ERROR "${_problem}: block ${_index} is a \"${_kind}\", not a public key.")
    endif()
  endforeach()
  list(LENGTH _blocks _count)
  if(_count EQUAL 0)
    message(FATAL_ERROR "${_problem} holds no P-256 public key (no \"BEGIN PUBLIC KEY\" block).")
  endif()

  file(MAKE_DIRECTORY ${_work})
  set(_points)
  set(_index 0)
  foreach(_block IN LISTS _blocks)
    math(EXPR _index "${_index} + 1")
    set(_key ${_work}/key-${_index})
    file(WRITE ${_key}.pem "${_block}\n")
    # Brings a compressed point to the uncompressed form; fails for keys that are
    # not elliptic-curve keys.
    execute_process(
      COMMAND ${TOLVANE_OPENSSL} ec -pubin -in ${_key}.pem -conv_form uncompressed
              -out ${_key}.uncompressed.pem
      RESULT_VARIABLE _status OUTPUT_QUIET ERROR_QUIET)
    set(_body "")
    if(_status EQUAL 0)
      file(READ ${_key}.uncompressed.pem _body)
      string(REGEX REPLACE "-----[^-]*-----|[\r\n]" "" _body "${_body}")
    endif()
    string(LENGTH "${_body}" _length)
    string(FIND "${_body}" "${_TOLVANE_P256_SPKI_BASE64_HEAD}" _at)
    if(NOT _length EQUAL 124 OR NOT _at EQUAL 0)
      message(FATAL_ERROR "${_problem}: block ${_index} is not a P-256 (prime256v1) public key.")
    endif()
    string(SUBSTRING "${_body}" 36 88 _point)
    file(WRITE ${_key}.point.b64 "${_point}")
    execute_process(
      COMMAND ${TOLVANE_OPENSSL} base64 -d -A -in ${_key}.point.b64 -out ${_key}.point
      RESULT_VARIABLE _status OUTPUT_QUIET ERROR_QUIET)
    file(SIZE ${_key}.point _size)
    if(NOT _status EQUAL 0 OR NOT _size EQUAL 64)
      message(FATAL_ERROR "${_problem}: block ${_index} could not be converted.")
    endif()
    list(APPEND _points ${_key}.point)
  endforeach()

  execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${_points} OUTPUT_FILE ${_work}/points.bin
                  RESULT_VARIABLE _status)
  file(SIZE ${_work}/points.bin _size)
  math(EXPR _expected "${_count} * 64")
  if(NOT _status EQUAL 0 OR NOT _size EQUAL _expected)
    message(FATAL_ERROR "${_problem}: the keys could not be written to ${output}.")
  endif()
  file(COPY_FILE ${_work}/points.bin ${output} ONLY_IF_DIFFERENT)
  file(REMOVE_RECURSE ${_work})
endfunction()

# tolvane_embedded_release_keys(TARGET POINTS_FILE [MIN_SERIAL]): a library with
# ReleaseKeys.h's accessors over the points that tolvane_release_key_points wrote to
# POINTS_FILE and the lowest serial of a fresh installation (a checked
# TOLVANE_MIN_SERIAL_NUMBER; 0 when not given).
function(tolvane_embedded_release_keys target points)
  set(_minSerial 0)
  if(ARGC GREATER 2)
    set(_minSerial ${ARGV2})
  endif()
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(_src ${PROJECT_SOURCE_DIR}/resources)
  # Own copies of the sources, as for the settings, so that the data of two such
  # libraries cannot mix.
  configure_file(${_src}/ReleaseKeys.cpp ${_dir}/ReleaseKeys.cpp COPYONLY)
  configure_file(${_src}/ReleaseKeyData.cpp ${_dir}/ReleaseKeyData.cpp COPYONLY)
  add_library(${target} STATIC ${_dir}/ReleaseKeys.cpp ${_dir}/ReleaseKeyData.cpp)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC tolvane_platform PRIVATE tolvane_warnings)
  set_source_files_properties(${_dir}/ReleaseKeyData.cpp PROPERTIES
    COMPILE_DEFINITIONS "TOLVANE_RELEASE_KEYS_PATH=\"${points}\""
    OBJECT_DEPENDS "${points}")
  set_source_files_properties(${_dir}/ReleaseKeys.cpp PROPERTIES
    COMPILE_DEFINITIONS "TOLVANE_MIN_SERIAL=${_minSerial}ULL")
endfunction()

# A throwaway key pair for the tests and benchmarks of this build folder, made once:
# keyFile (the private half, which signs their releases and never leaves the
# folder) and keyFile.pub.
function(tolvane_throwaway_release_key keyFile)
  if(EXISTS ${keyFile} AND EXISTS ${keyFile}.pub)
    return()
  endif()
  execute_process(COMMAND openssl ecparam -name prime256v1 -genkey -noout -out ${keyFile}
                  RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND openssl ec -in ${keyFile} -pubout -out ${keyFile}.pub
                  RESULT_VARIABLE _rc2 OUTPUT_QUIET ERROR_QUIET)
  if(_rc OR _rc2)
    message(FATAL_ERROR "openssl could not make the throwaway release key ${keyFile}")
  endif()
endfunction()
