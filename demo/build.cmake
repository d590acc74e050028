# Builds the demo title into ${PROJECT_BINARY_DIR}/demo/title/: the scripts
# (one image per scripts/*.mrl, compiled by morlinc) and the environment file
# are packed by morlin-pack into MORLIN.PAK; the pictures stay loose beside it.
# The loose images are kept in demo/stage/ for the tools' tests.
set(MORLIN_DEMO_DIR ${PROJECT_BINARY_DIR}/demo/title)
set(MORLIN_DEMO_STAGE ${PROJECT_BINARY_DIR}/demo/stage)
file(GLOB MORLIN_DEMO_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/scripts/*.mrl)
set(MORLIN_DEMO_STAGED)
foreach(src ${MORLIN_DEMO_SCRIPTS})
  get_filename_component(name ${src} NAME_WE)
  list(APPEND MORLIN_DEMO_STAGED ${MORLIN_DEMO_STAGE}/${name}.hgo)
endforeach()
# All scripts in one run, so that a call into another file is known and a
# call that no file defines stops the build (-Werror).
add_custom_command(OUTPUT ${MORLIN_DEMO_STAGED}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MORLIN_DEMO_STAGE}
  COMMAND morlinc -Werror --out-dir ${MORLIN_DEMO_STAGE} ${MORLIN_DEMO_SCRIPTS}
  DEPENDS morlinc ${MORLIN_DEMO_SCRIPTS}
  COMMENT "morlinc demo/scripts/*.mrl"
  VERBATIM)
add_custom_command(OUTPUT ${MORLIN_DEMO_STAGE}/MORLIN.ENV
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MORLIN_DEMO_STAGE}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/MORLIN.ENV ${MORLIN_DEMO_STAGE}/MORLIN.ENV
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/MORLIN.ENV
  VERBATIM)
list(APPEND MORLIN_DEMO_STAGED ${MORLIN_DEMO_STAGE}/MORLIN.ENV)
add_custom_command(OUTPUT ${MORLIN_DEMO_DIR}/MORLIN.PAK
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MORLIN_DEMO_DIR}
  COMMAND morlin-pack build --layout ac ${MORLIN_DEMO_DIR}/MORLIN.PAK ${MORLIN_DEMO_STAGED}
  DEPENDS morlin-pack ${MORLIN_DEMO_STAGED}
  COMMENT "morlin-pack MORLIN.PAK"
  VERBATIM)
add_custom_target(demo_title ALL DEPENDS ${MORLIN_DEMO_DIR}/MORLIN.PAK)
if(TARGET morlin_e2e_tests)
  add_dependencies(morlin_e2e_tests demo_title)
endif()
# The pictures (PNG sources converted by morlin-img).
include(${CMAKE_CURRENT_LIST_DIR}/pictures/pictures.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/pictures/effects.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/sounds/sounds.cmake)
