# The demo title's pictures, converted from the PNG sources here by morlin-img:
#   BG01.EDT   hills (EDT)            BG01B.EDT  the same with a house (EDT_DIFF over BG01)
#   BG02.JPG   a room (JPEG)          CHR01.EDT  a character, CHR01_.ED8 its multiply file
#   ICON.ED8   an 8-bit picture with its own 16-colour palette
# Included by demo/build.cmake; MORLIN_DEMO_DIR is the title folder.
set(_pic ${CMAKE_CURRENT_LIST_DIR})
set(_out ${MORLIN_DEMO_DIR})
set(MORLIN_DEMO_PICTURES
  ${_out}/BG01.EDT ${_out}/BG01B.EDT ${_out}/BG02.JPG ${_out}/CHR01.EDT ${_out}/CHR01_.ED8 ${_out}/ICON.ED8)
add_custom_command(OUTPUT ${_out}/BG01.EDT
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_out}
  COMMAND morlin-img to-edt ${_pic}/bg_hills.png ${_out}/BG01.EDT
  DEPENDS morlin-img ${_pic}/bg_hills.png VERBATIM)
add_custom_command(OUTPUT ${_out}/BG01B.EDT
  COMMAND morlin-img to-diff ${_pic}/bg_hills_house.png ${_out}/BG01.EDT ${_out}/BG01B.EDT
  DEPENDS morlin-img ${_pic}/bg_hills_house.png ${_out}/BG01.EDT VERBATIM)
add_custom_command(OUTPUT ${_out}/BG02.JPG
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_out}
  COMMAND morlin-img to-jpg ${_pic}/bg_room.png ${_out}/BG02.JPG --quality 92
  DEPENDS morlin-img ${_pic}/bg_room.png VERBATIM)
add_custom_command(OUTPUT ${_out}/CHR01.EDT ${_out}/CHR01_.ED8
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_out}
  COMMAND morlin-img to-edt ${_pic}/chara.png ${_out}/CHR01.EDT --alpha multiply
  DEPENDS morlin-img ${_pic}/chara.png VERBATIM)
add_custom_command(OUTPUT ${_out}/ICON.ED8
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_out}
  COMMAND morlin-img to-ed8 ${_pic}/icon8.png ${_out}/ICON.ED8
  DEPENDS morlin-img ${_pic}/icon8.png VERBATIM)
add_custom_target(demo_pictures ALL DEPENDS ${MORLIN_DEMO_PICTURES})
if(TARGET demo_title)
  add_dependencies(demo_title demo_pictures)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/menus/menus.cmake)
