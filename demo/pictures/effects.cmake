# The effects scene's pictures (demo/scripts/effects.mrl), converted from the
# PNG sources here (drawn by make_effect_pictures.py) by morlin-img:
#   CHRA.EDT   a character in four 160 x 240 frames, CHRA_.ED8 its multiply file
#   RULE1.ED8  the rule picture: palette indices are the rule values
# Included by demo/build.cmake; MORLIN_DEMO_DIR is the title folder.
set(_pic ${CMAKE_CURRENT_LIST_DIR})
set(_out ${MORLIN_DEMO_DIR})
add_custom_command(OUTPUT ${_out}/CHRA.EDT ${_out}/CHRA_.ED8
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_out}
  COMMAND morlin-img to-edt ${_pic}/chara_frames.png ${_out}/CHRA.EDT --alpha multiply
  DEPENDS morlin-img ${_pic}/chara_frames.png VERBATIM)
add_custom_command(OUTPUT ${_out}/RULE1.ED8
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_out}
  COMMAND morlin-img to-ed8 ${_pic}/rule_iris.png ${_out}/RULE1.ED8
  DEPENDS morlin-img ${_pic}/rule_iris.png VERBATIM)
add_custom_target(demo_effect_pictures ALL DEPENDS ${_out}/CHRA.EDT ${_out}/CHRA_.ED8 ${_out}/RULE1.ED8)
if(TARGET demo_title)
  add_dependencies(demo_title demo_effect_pictures)
endif()
