# Copies the browser bundles of the npm front-end libraries into static/lib beside the programs.
set(src ${CMAKE_ARGV3})
set(dst ${CMAKE_ARGV4})
file(MAKE_DIRECTORY ${dst})
foreach(f
    node_modules/chart.js/dist/chart.umd.js
    node_modules/vis-network/standalone/umd/vis-network.min.js)
  if(EXISTS ${src}/${f})
    file(COPY ${src}/${f} DESTINATION ${dst})
  endif()
endforeach()
