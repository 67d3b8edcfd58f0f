# Installation and packaging: `cmake --install` puts the programs, the layer
# libraries with their headers, a CMake package configuration (consumers call
# find_package(vorna) and link vorna::vorna_app and the other layers), the man
# pages, the documentation and the Python module under the prefix; CPack
# builds Debian packages of the same tree (installed under /usr): vorna, and
# vorna-mpi on its own, since it alone pulls in Open MPI.
include(GNUInstallDirs)
# Everything but vorna-mpi is the component "main".
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME main)
include(CMakePackageConfigHelpers)

set(VORNA_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/vorna)
set(VORNA_LIBRARIES vorna_core vorna_graph vorna_similarity vorna_align vorna_ga vorna_search vorna_app vorna_cli)

install(TARGETS vorna ${VORNA_LIBRARIES} EXPORT vornaTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(VORNA_HAVE_GUI)
  install(TARGETS vorna-gui RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(VORNA_HAVE_MPI)
  install(TARGETS vorna-mpi RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT mpi)
  install(FILES docs/man/vorna-mpi.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT mpi)
endif()
# Headers keep their layer folders, so installed code includes them as the
# sources do: #include "graph/graph_read.hpp". The window's are not a library
# interface.
# The window's and vorna-mpi's headers are left out: their libraries are not
# installed, so the headers could not be used.
install(DIRECTORY src/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vorna
        FILES_MATCHING PATTERN "*.hpp" PATTERN "ui" EXCLUDE PATTERN "mpi" EXCLUDE)
install(EXPORT vornaTargets NAMESPACE vorna:: DESTINATION ${VORNA_INSTALL_CMAKEDIR})
configure_package_config_file(cmake/vornaConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/vornaConfig.cmake
                              INSTALL_DESTINATION ${VORNA_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vornaConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vornaConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/vornaConfigVersion.cmake
        DESTINATION ${VORNA_INSTALL_CMAKEDIR})

install(FILES docs/man/vorna.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(VORNA_HAVE_GUI)
  install(FILES docs/man/vorna-gui.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} FILES_MATCHING PATTERN "*.md" PATTERN "man" EXCLUDE)

# The Python package goes where Debian's python3 looks for packages of the
# system (lib/python3/dist-packages under /usr); for another prefix, add
# PREFIX/lib/python3/dist-packages to PYTHONPATH or set this directory.
set(VORNA_PYTHON_INSTALL_DIR "lib/python3/dist-packages" CACHE STRING
    "Directory (relative to the prefix, or absolute) of the installed Python package")
if(VORNA_HAVE_PYTHON)
  install(TARGETS vorna_python LIBRARY DESTINATION ${VORNA_PYTHON_INSTALL_DIR}/vorna)
  install(FILES ${VORNA_PYTHON_SOURCES} DESTINATION ${VORNA_PYTHON_INSTALL_DIR}/vorna)
endif()

# ---- Debian packages ----
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL main)
if(VORNA_HAVE_MPI)
  list(APPEND CPACK_COMPONENTS_ALL mpi)
endif()
set(CPACK_DEBIAN_MAIN_PACKAGE_NAME vorna)
set(CPACK_DEBIAN_MPI_PACKAGE_NAME vorna-mpi)
set(CPACK_PACKAGE_NAME vorna)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VORNA++ developers")
set(CPACK_PACKAGE_CONTACT "VORNA++ developers <vorna@invalid>")
# Each package's summary is the first line of its description (a project-wide
# summary would be put in front of both).
set(CPACK_DEBIAN_MAIN_DESCRIPTION
    "global alignment of two networks (command line, window, C++ and Python)\nSearches for an injective map of the vertices of a smaller network into a larger one\nthat maximises edge conservation (EC, ICS or S3), optionally mixed with node\nsimilarity, with a self-tuning timed search (or a multithreaded genetic algorithm).\nContains the programs vorna and vorna-gui, the static libraries with their\nheaders and CMake package, and the Python module vorna.")
set(CPACK_DEBIAN_MPI_DESCRIPTION
    "global alignment of two networks on several processes or machines\nThe timed search and the local search of vorna as islands, one per MPI rank,\nwhich pass their best alignments to one another. Runs under Open MPI's mpirun.")
set(CPACK_DEBIAN_MPI_PACKAGE_SECTION science)
set(CPACK_DEBIAN_MPI_PACKAGE_RECOMMENDS "openmpi-bin")
set(CPACK_DEBIAN_MPI_PACKAGE_SUGGESTS "vorna")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The shared-library dependencies (C++ runtime, FLTK, X) come from the
# binaries themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(VORNA_HAVE_PYTHON)
  # The compiled module fits this Python minor version only.
  set(next_minor ${Python3_VERSION_MINOR})
  math(EXPR next_minor "${next_minor} + 1")
  set(CPACK_DEBIAN_MAIN_PACKAGE_DEPENDS
      "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}), python3 (<< ${Python3_VERSION_MAJOR}.${next_minor})")
  set(CPACK_DEBIAN_MAIN_PACKAGE_RECOMMENDS "python3-networkx")
endif()
# Python writes byte code beside the module when root imports it; the
# package's file list does not hold it, so removal would leave the folder.
if(VORNA_HAVE_PYTHON)
  if(IS_ABSOLUTE "${VORNA_PYTHON_INSTALL_DIR}")
    set(VORNA_PYTHON_PACKAGE_DIR "${VORNA_PYTHON_INSTALL_DIR}/vorna")
  else()
    set(VORNA_PYTHON_PACKAGE_DIR "${CPACK_PACKAGING_INSTALL_PREFIX}/${VORNA_PYTHON_INSTALL_DIR}/vorna")
  endif()
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/deb/prerm CONTENT
"#!/bin/sh
set -e
rm -rf '${VORNA_PYTHON_PACKAGE_DIR}/__pycache__'
" @ONLY)
  file(CHMOD ${CMAKE_CURRENT_BINARY_DIR}/deb/prerm PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CPACK_DEBIAN_MAIN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/deb/prerm)
  set(CPACK_DEBIAN_MAIN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
# What a C++ consumer of the CMake package needs besides.
set(CPACK_DEBIAN_MAIN_PACKAGE_SUGGESTS "cmake, g++, libeigen3-dev, libcli11-dev, zlib1g-dev")
include(CPack)
