# The call sounds beside the programs of this directory, where the client looks for them.
function(add_call_sounds target)
  set(sounds ${CMAKE_CURRENT_BINARY_DIR}/incoming_call.wav ${CMAKE_CURRENT_BINARY_DIR}/outgoing_call.wav)
  add_custom_command(OUTPUT ${sounds}
    COMMAND ${PYTHON3} ${CMAKE_SOURCE_DIR}/zindle/resources/make_call_sounds.py ${CMAKE_CURRENT_BINARY_DIR}
    DEPENDS ${CMAKE_SOURCE_DIR}/zindle/resources/make_call_sounds.py)
  add_custom_target(${target}_call_sounds ALL DEPENDS ${sounds})
  add_dependencies(${target} ${target}_call_sounds)
endfunction()
