# Builds the demo title into ${PROJECT_BINARY_DIR}/demo/title/ with morlinc:
# one script image per scripts/*.mrl, and the environment file.
set(MORLIN_DEMO_DIR ${PROJECT_BINARY_DIR}/demo/title)
file(GLOB MORLIN_DEMO_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/scripts/*.mrl)
set(MORLIN_DEMO_OUTPUTS)
foreach(src ${MORLIN_DEMO_SCRIPTS})
  get_filename_component(name ${src} NAME_WE)
  set(out ${MORLIN_DEMO_DIR}/${name}.hgo)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${MORLIN_DEMO_DIR}
    COMMAND morlinc -o ${out} ${src}
    DEPENDS morlinc ${src}
    COMMENT "morlinc ${name}.mrl"
    VERBATIM)
  list(APPEND MORLIN_DEMO_OUTPUTS ${out})
endforeach()
add_custom_command(OUTPUT ${MORLIN_DEMO_DIR}/MORLIN.ENV
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MORLIN_DEMO_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/MORLIN.ENV ${MORLIN_DEMO_DIR}/MORLIN.ENV
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/MORLIN.ENV
  VERBATIM)
add_custom_target(demo_title ALL DEPENDS ${MORLIN_DEMO_OUTPUTS} ${MORLIN_DEMO_DIR}/MORLIN.ENV)
if(TARGET morlin_e2e_tests)
  add_dependencies(morlin_e2e_tests demo_title)
endif()
# The pictures (PNG sources converted by morlin-img).
include(${CMAKE_CURRENT_LIST_DIR}/pictures/pictures.cmake)
