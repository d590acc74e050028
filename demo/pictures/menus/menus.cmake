# The pictures of the menu scenes (demo/scripts/choices.mrl), converted from
# the PNG sources here by morlin-img (make.sh draws the sources):
#   QPANEL BPANEL HPANEL   the question, the buttons' and the hurry panels
#   QA1..QA3 (+H)          the three answers, plain and highlighted
#   CATCH (+H)             the hurried answer
#   BTN1..BTN4 (+H)        the picture buttons: sun, moon, star, heart
# Included by pictures.cmake; MORLIN_DEMO_DIR is the title folder.
set(_menu_pic ${CMAKE_CURRENT_LIST_DIR})
set(_menu_pictures
  q_panel:QPANEL b_panel:BPANEL h_panel:HPANEL
  q_answer1:QA1 q_answer1h:QA1H q_answer2:QA2 q_answer2h:QA2H q_answer3:QA3 q_answer3h:QA3H
  h_catch:CATCH h_catchh:CATCHH
  b_sun:BTN1 b_sunh:BTN1H b_moon:BTN2 b_moonh:BTN2H b_star:BTN3 b_starh:BTN3H b_heart:BTN4 b_hearth:BTN4H)
set(MORLIN_DEMO_MENU_PICTURES)
foreach(pair ${_menu_pictures})
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 src)
  list(GET pair 1 dst)
  add_custom_command(OUTPUT ${MORLIN_DEMO_DIR}/${dst}.EDT
    COMMAND ${CMAKE_COMMAND} -E make_directory ${MORLIN_DEMO_DIR}
    COMMAND morlin-img to-edt ${_menu_pic}/${src}.png ${MORLIN_DEMO_DIR}/${dst}.EDT
    DEPENDS morlin-img ${_menu_pic}/${src}.png VERBATIM)
  list(APPEND MORLIN_DEMO_MENU_PICTURES ${MORLIN_DEMO_DIR}/${dst}.EDT)
endforeach()
add_custom_target(demo_menu_pictures ALL DEPENDS ${MORLIN_DEMO_MENU_PICTURES})
if(TARGET demo_title)
  add_dependencies(demo_title demo_menu_pictures)
endif()
