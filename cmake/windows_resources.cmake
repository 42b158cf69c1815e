# The Windows exe's resources: its version information (file and product version from the
# project's version; product name, description and company from the settings below) and its
# application manifest (cmake/cv-compatibility-tool.manifest), compiled by windres.
#   cv_add_windows_resources(TARGET)
# The resource script is compiled in an object library of its own, so that the C++ options of our
# targets (-Wall, -Werror ...) never reach windres.

set(CV_COMPANY_NAME "Corvane" CACHE STRING "Company named in the Windows exe's version information")
set(CV_PRODUCT_NAME "cv-compatibility-tool" CACHE STRING
    "Product name in the Windows exe's version information")
set(CV_FILE_DESCRIPTION "Cloud printing compatibility check" CACHE STRING
    "File description in the Windows exe's version information (shown by Explorer and Task Manager)")

set(_cv_resources_dir ${CMAKE_CURRENT_LIST_DIR})
enable_language(RC)

# _cv_rc_string(OUT VALUE): VALUE as the inside of a resource script's string literal.
function(_cv_rc_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\"\"" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(cv_add_windows_resources target)
  _cv_rc_string(CV_RC_COMPANY "${CV_COMPANY_NAME}")
  _cv_rc_string(CV_RC_PRODUCT "${CV_PRODUCT_NAME}")
  _cv_rc_string(CV_RC_DESCRIPTION "${CV_FILE_DESCRIPTION}")
  set(CV_RC_VERSION_MAJOR ${PROJECT_VERSION_MAJOR})
  set(CV_RC_VERSION_MINOR ${PROJECT_VERSION_MINOR})
  set(CV_RC_VERSION_PATCH ${PROJECT_VERSION_PATCH})
  if(PROJECT_VERSION_PATCH STREQUAL "")
    set(CV_RC_VERSION_PATCH 0)
  endif()
  set(CV_RC_VERSION_TWEAK ${PROJECT_VERSION_TWEAK})
  if(PROJECT_VERSION_TWEAK STREQUAL "")
    set(CV_RC_VERSION_TWEAK 0)
  endif()
  set(CV_RC_MANIFEST ${_cv_resources_dir}/cv-compatibility-tool.manifest)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}.rc)
  configure_file(${_cv_resources_dir}/version.rc.in ${rc} @ONLY)
  add_library(${target}_resources OBJECT ${rc})
  # the manifest is read by windres: a change to it rebuilds the resources
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${CV_RC_MANIFEST})
  target_link_libraries(${target} PRIVATE ${target}_resources)
endfunction()
