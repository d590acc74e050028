# The effects scene's pictures (demo/scripts/effects.mrl), converted from the
# PNG sources here (drawn by make_effect_pictures.py) by morlin-img:
#   CHRA.EDT   a character in four 160 x 240 frames, CHRA_.ED8 its multiply file
#   RULE1.ED8  the rule picture: palette indices are the rule values
# Included by demo/build.cmake; MORLIN_DEMO_DIR is the title folder.
set(_effect_outputs)
# morlin-img CMD PNG OUT [OPTIONS...]; --alpha multiply adds OUT's companion.
function(effect_picture cmd png out)
  set(outputs ${MORLIN_DEMO_DIR}/${out})
  if("multiply" IN_LIST ARGN)
    string(REGEX REPLACE "\\.[^.]*$" "_.ED8" companion ${out})
    list(APPEND outputs ${MORLIN_DEMO_DIR}/${companion})
  endif()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${MORLIN_DEMO_DIR}
    COMMAND morlin-img ${cmd} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${png} ${MORLIN_DEMO_DIR}/${out} ${ARGN}
    DEPENDS morlin-img ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${png} VERBATIM)
  set(_effect_outputs ${_effect_outputs} ${outputs} PARENT_SCOPE)
endfunction()
effect_picture(to-edt chara_frames.png CHRA.EDT --alpha multiply)
effect_picture(to-ed8 rule_iris.png RULE1.ED8)
add_custom_target(demo_effect_pictures ALL DEPENDS ${_effect_outputs})
if(TARGET demo_title)
  add_dependencies(demo_title demo_effect_pictures)
endif()
