# The demo title's sounds, made at build time into the title folder:
#   BGM01.MID BGM02.OGG CLICK.WAV CHIME.WAV  by morlin-demo-sounds (make_sounds.cpp)
#   VOICE01.WAV  the spoken line, by espeak-ng (Debian espeak-ng); without it a
#                murmur made by morlin-demo-sounds stands in
# Included by demo/build.cmake; MORLIN_DEMO_DIR is the title folder.
set(_snd ${CMAKE_CURRENT_LIST_DIR})
set(_out ${MORLIN_DEMO_DIR})
pkg_check_modules(DEMO_VORBISENC REQUIRED IMPORTED_TARGET vorbisenc)
add_executable(morlin-demo-sounds ${_snd}/make_sounds.cpp)
target_include_directories(morlin-demo-sounds PRIVATE ${PROJECT_SOURCE_DIR}/tests)   # the WAV and Ogg writers of the sound tests
target_link_libraries(morlin-demo-sounds PRIVATE morlin_engine morlin_platform PkgConfig::DEMO_VORBISENC)
set(MORLIN_DEMO_SOUNDS ${_out}/BGM01.MID ${_out}/BGM02.OGG ${_out}/CLICK.WAV ${_out}/CHIME.WAV)
add_custom_command(OUTPUT ${MORLIN_DEMO_SOUNDS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_out}
  COMMAND morlin-demo-sounds ${_out}
  DEPENDS morlin-demo-sounds VERBATIM)
set(MORLIN_DEMO_LINE "Hello! Can you hear me? My mouth moves while I speak.")
find_program(MORLIN_ESPEAK espeak-ng)
if(MORLIN_ESPEAK)
  add_custom_command(OUTPUT ${_out}/VOICE01.WAV
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_out}
    COMMAND ${MORLIN_ESPEAK} -v en-us -s 150 -w ${_out}/VOICE01.WAV ${MORLIN_DEMO_LINE}
    VERBATIM)
else()
  message(STATUS "espeak-ng not found: the demo's voice is a murmur (install espeak-ng for the spoken line)")
  add_custom_command(OUTPUT ${_out}/VOICE01.WAV
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_out}
    COMMAND morlin-demo-sounds --voice ${_out}/VOICE01.WAV
    DEPENDS morlin-demo-sounds VERBATIM)
endif()
add_custom_target(demo_sounds ALL DEPENDS ${MORLIN_DEMO_SOUNDS} ${_out}/VOICE01.WAV)
if(TARGET demo_title)
  add_dependencies(demo_title demo_sounds)
endif()
