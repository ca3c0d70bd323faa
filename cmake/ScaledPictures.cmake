# velmora_scaled_pictures(<target> <resource name> PREFIX <prefix> SOURCE <picture> SIDES <side>...)
# Adds to <target>'s resources, under <prefix>, the picture scaled at build time so that its longer side
# is each <side> pixels, named <stem>-<side>.png (the logo at the sizes the start-up draws it).
add_executable(velmora_scale_picture ${CMAKE_CURRENT_LIST_DIR}/tools/scale_picture.cpp)
target_link_libraries(velmora_scale_picture PRIVATE Qt6::Gui)

function(velmora_scaled_pictures target name)
  cmake_parse_arguments(S "" "PREFIX;SOURCE" "SIDES" ${ARGN})
  get_filename_component(stem ${S_SOURCE} NAME_WE)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/scaled_pictures)
  set(outputs "")
  foreach(side IN LISTS S_SIDES)
    set(output ${folder}/${stem}-${side}.png)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
      COMMAND velmora_scale_picture ${S_SOURCE} ${output} ${side}
      DEPENDS velmora_scale_picture ${S_SOURCE}
      COMMENT "Scaling ${stem} to ${side} pixels"
      VERBATIM)
    list(APPEND outputs ${output})
  endforeach()
  qt_add_resources(${target} ${name} PREFIX ${S_PREFIX} BASE ${folder} FILES ${outputs})
endfunction()
