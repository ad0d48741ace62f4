# Adds every immediate subdirectory of the current source directory that has a
# CMakeLists.txt, so a new subsystem folder joins the build by existing.
function(add_subdirectories_with_lists)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt
       AND NOT child MATCHES "^(build.*|\\..*)$")
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
