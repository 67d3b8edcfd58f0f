# The Python module `vorna`: the compiled part vorna._vorna (pybind11) next to
# the package sources, assembled in ${CMAKE_BINARY_DIR}/python so that
# PYTHONPATH=build/python imports the build tree; its pytest suite runs from
# CTest. Built when Python 3 and pybind11 are found (not in sanitizer or fuzz
# builds, whose runtime a Python interpreter does not load).
set(VORNA_PYTHON "AUTO" CACHE STRING "Build the Python module: AUTO, ON or OFF")
set(VORNA_HAVE_PYTHON OFF)
if(NOT VORNA_PYTHON STREQUAL "OFF" AND NOT VORNA_SANITIZE AND NOT VORNA_FUZZ)
  # The module is for the system's Python (it installs into the Debian Python
  # path and is tested with the Debian networkx and pytest), so prefer it over
  # an interpreter that happens to come first on PATH.
  if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python3_EXECUTABLE /usr/bin/python3)
  endif()
  find_package(Python3 COMPONENTS Interpreter Development.Module QUIET)
  if(Python3_FOUND)
    find_package(pybind11 CONFIG QUIET)
  endif()
  if(Python3_FOUND AND pybind11_FOUND)
    set(VORNA_HAVE_PYTHON ON)
  elseif(VORNA_PYTHON STREQUAL "ON")
    message(FATAL_ERROR "VORNA_PYTHON=ON but Python 3 (python3-dev) or pybind11 (pybind11-dev) was not found")
  endif()
endif()

if(VORNA_HAVE_PYTHON)
  # The layer libraries go into a shared module, so they are compiled as
  # position-independent code; without semantic interposition calls inside
  # the libraries stay direct and inlinable, as in the executables.
  foreach(lib vorna_core vorna_graph vorna_similarity vorna_align vorna_ga vorna_search vorna_app)
    set_target_properties(${lib} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_compile_options(${lib} PRIVATE -fno-semantic-interposition)
  endforeach()

  set(VORNA_PYTHON_BUILD_DIR ${CMAKE_BINARY_DIR}/python/vorna)
  pybind11_add_module(vorna_python MODULE python/src/vorna_module.cpp)
  target_link_libraries(vorna_python PRIVATE vorna_app)
  # pybind11 links with a bare -flto, for which GCC warns that it runs its
  # link-time jobs one after the other; let it use the processors instead.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_options(vorna_python PRIVATE -flto=auto)
  endif()
  set_target_properties(vorna_python PROPERTIES OUTPUT_NAME _vorna
                        LIBRARY_OUTPUT_DIRECTORY ${VORNA_PYTHON_BUILD_DIR})
  # The package's Python files, copied whenever they change.
  file(GLOB VORNA_PYTHON_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/python/vorna/*.py)
  set(copies)
  foreach(src ${VORNA_PYTHON_SOURCES})
    get_filename_component(name ${src} NAME)
    add_custom_command(OUTPUT ${VORNA_PYTHON_BUILD_DIR}/${name} DEPENDS ${src}
                       COMMAND ${CMAKE_COMMAND} -E copy ${src} ${VORNA_PYTHON_BUILD_DIR}/${name})
    list(APPEND copies ${VORNA_PYTHON_BUILD_DIR}/${name})
  endforeach()
  add_custom_target(vorna_python_files ALL DEPENDS ${copies})
  add_dependencies(vorna_python vorna_python_files)

  if(BUILD_TESTING)
    add_test(NAME python_module
             COMMAND ${Python3_EXECUTABLE} -m pytest -q -p no:cacheprovider ${CMAKE_CURRENT_SOURCE_DIR}/python/tests)
    set_tests_properties(python_module PROPERTIES TIMEOUT 300
      ENVIRONMENT "PYTHONPATH=${CMAKE_BINARY_DIR}/python;VORNA_CLI=$<TARGET_FILE:vorna>;PYTHONDONTWRITEBYTECODE=1")
  endif()
endif()
