# Installing the library: shared libraries with their SONAME, public headers, tools, PPD
# files and documentation; winkrom.pc for pkg-config; the CMake package winkrom::winkrom;
# and the Debian packages made from the same rules by CPack (scripts/package.sh).
#
# Two install components, which become the two Debian packages:
#   runtime      the shared libraries, the tools, the PPD files, the documentation
#   development  headers, the unversioned .so links, winkrom.pc, the CMake package
# Nothing of the tests, fuzz targets, benchmarks or examples' binaries is installed.
#
# Targets other parts of the project add (the barcode library, the virtual printer, the
# font builder) are installed once they exist. The rules run at the end of the top-level
# CMakeLists.txt, so they see every target wherever this file is included.

function(krom_install_rules)
  include(GNUInstallDirs)
  include(CMakePackageConfigHelpers)

  set(KROM_SOVERSION ${PROJECT_VERSION_MAJOR})
  set(KROM_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/winkrom)
  set(KROM_PPD_DIR ${CMAKE_INSTALL_DATADIR}/ppd/winkrom)
  set(KROM_DEB_RUNTIME libwinkrom${KROM_SOVERSION})
  set(KROM_DEB_DEV libwinkrom-dev)

  # ---- libraries ----------------------------------------------------------------------
  # libwinkrom.so.3 -> libwinkrom.so.3.04, and the same numbering for the libraries beside it.
  set(KROM_LIBRARIES winkrom halyard)
  foreach(lib bclw32 krompreview)
    if(TARGET ${lib})
      get_target_property(type ${lib} TYPE)
      if(type STREQUAL "SHARED_LIBRARY")
        list(APPEND KROM_LIBRARIES ${lib})
      endif()
    endif()
  endforeach()
  set_target_properties(${KROM_LIBRARIES} PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${KROM_SOVERSION})
  # An installed library finds the libraries beside it (libwinkrom needs libhalyard) in
  # whatever prefix it was installed to, at link time and at run time; tools find them
  # through the way from bin to lib.
  set_target_properties(${KROM_LIBRARIES} PROPERTIES INSTALL_RPATH "$ORIGIN")
  # The same in the build tree, where they lie side by side too: no build path padded for
  # rewriting at install (whose empty entries would have the loader search the current
  # folder at every start).
  set_target_properties(${KROM_LIBRARIES} PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
  file(RELATIVE_PATH KROM_BIN_TO_LIB /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})

  # The include directories of the build tree stay the build tree's; an installed target
  # finds its headers in the install's include directory.
  foreach(lib ${KROM_LIBRARIES})
    get_target_property(dirs ${lib} INTERFACE_INCLUDE_DIRECTORIES)
    if(dirs)
      set(build_dirs "")
      foreach(dir ${dirs})
        if(dir MATCHES "^\\$<")
          list(APPEND build_dirs "${dir}")
        else()
          list(APPEND build_dirs "$<BUILD_INTERFACE:${dir}>")
        endif()
      endforeach()
      set_target_properties(${lib} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${build_dirs}")
    endif()
  endforeach()
  set(KROM_PUBLIC_HEADERS include/winkrom.h platform/halyard/halyard.h)
  if(TARGET bclw32)
    list(APPEND KROM_PUBLIC_HEADERS platform/bclw32/bclw32.h)
  endif()
  # The virtual printer's library exports its C API only: its header, not the C++ one.
  if("krompreview" IN_LIST KROM_LIBRARIES)
    install(FILES preview/include/krompreview/krompreview.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/krompreview
            COMPONENT development)
  endif()

  install(TARGETS ${KROM_LIBRARIES} EXPORT winkrom-targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
      COMPONENT runtime NAMELINK_COMPONENT development
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(FILES ${KROM_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

  # ---- tools, PPD files, documentation ------------------------------------------------
  foreach(tool krom-preview krom-big5-fonts krom-print)
    if(TARGET ${tool})
      set_target_properties(${tool} PROPERTIES INSTALL_RPATH "$ORIGIN/${KROM_BIN_TO_LIB}")
      install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
    endif()
  endforeach()
  install(DIRECTORY ppd/ DESTINATION ${KROM_PPD_DIR} COMPONENT runtime FILES_MATCHING PATTERN "*.ppd")
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
  install(FILES python/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME python.md COMPONENT runtime)
  install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime FILES_MATCHING PATTERN "*.md")
  # The example programs as sources, for building against the installed library.
  install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT development
          FILES_MATCHING PATTERN "*.c" PATTERN "*.bmp")

  # ---- pkg-config ---------------------------------------------------------------------
  # Written at install time, so that the prefix is the one the install goes to
  # (cmake --install --prefix P, or /usr for the Debian packages), not the configured one.
  set(KROM_PC_IN ${PROJECT_SOURCE_DIR}/cmake/winkrom.pc.in)
  set(KROM_PC_STAGE ${PROJECT_BINARY_DIR}/pkgconfig-stage/winkrom.pc)
  install(CODE "
    set(KROM_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    if(IS_ABSOLUTE \"${CMAKE_INSTALL_LIBDIR}\")
      set(KROM_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    else()
      set(KROM_LIBDIR \"\\\${prefix}/${CMAKE_INSTALL_LIBDIR}\")
    endif()
    if(IS_ABSOLUTE \"${CMAKE_INSTALL_INCLUDEDIR}\")
      set(KROM_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    else()
      set(KROM_INCLUDEDIR \"\\\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}\")
    endif()
    set(KROM_VERSION \"${PROJECT_VERSION}\")
    configure_file(\"${KROM_PC_IN}\" \"${KROM_PC_STAGE}\" @ONLY)
  " COMPONENT development)
  install(FILES ${KROM_PC_STAGE} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

  # ---- CMake package: find_package(winkrom 3) and winkrom::winkrom ---------------------
  install(EXPORT winkrom-targets NAMESPACE winkrom:: DESTINATION ${KROM_CMAKE_DIR}
          COMPONENT development)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/winkrom-config.cmake.in
    ${PROJECT_BINARY_DIR}/winkrom-config.cmake INSTALL_DESTINATION ${KROM_CMAKE_DIR})
  # 3.x installs satisfy find_package(winkrom 3) and any 3.y up to the installed one.
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/winkrom-config-version.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/winkrom-config.cmake ${PROJECT_BINARY_DIR}/winkrom-config-version.cmake
          DESTINATION ${KROM_CMAKE_DIR} COMPONENT development)

  # ---- manuals ------------------------------------------------------------------------
  # winkrom(3) lists every call by family, made from the header; the tools' pages are made
  # from their --help and --version; the HTML reference manual is made by Doxygen from the
  # public headers (docs/api). An undocumented declaration fails the manual (and the test
  # api_docs).
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  set(KROM_MAN3 ${PROJECT_BINARY_DIR}/man/winkrom.3)
  add_custom_command(OUTPUT ${KROM_MAN3}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/docs/api/manpage.py
            ${PROJECT_SOURCE_DIR}/include/winkrom.h ${PROJECT_SOURCE_DIR}/VERSION ${KROM_MAN3}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/api/manpage.py ${PROJECT_SOURCE_DIR}/include/winkrom.h
            ${PROJECT_SOURCE_DIR}/VERSION
    COMMENT "Manual page winkrom(3)")
  set(KROM_MANUALS ${KROM_MAN3})
  install(FILES ${KROM_MAN3} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)

  find_program(KROM_HELP2MAN help2man)
  set(KROM_TOOLS "")
  foreach(tool krom-preview krom-big5-fonts krom-print)
    if(TARGET ${tool})
      list(APPEND KROM_TOOLS ${tool})
    endif()
  endforeach()
  if(KROM_HELP2MAN)
    foreach(tool ${KROM_TOOLS})
      set(page ${PROJECT_BINARY_DIR}/man/${tool}.1)
      set(include_file ${PROJECT_SOURCE_DIR}/docs/man/${tool}.h2m)
      set(include_args "")
      if(EXISTS ${include_file})
        set(include_args --include=${include_file})
      endif()
      add_custom_command(OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
        COMMAND ${KROM_HELP2MAN} --no-info --no-discard-stderr --section=1 ${include_args}
                --source=winkrom --output=${page} $<TARGET_FILE:${tool}>
        DEPENDS ${tool} ${PROJECT_SOURCE_DIR}/VERSION
        COMMENT "Manual page ${tool}(1)")
      list(APPEND KROM_MANUALS ${page})
      install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
    endforeach()
  endif()

  find_program(KROM_DOXYGEN doxygen)
  if(KROM_DOXYGEN)
    set(KROM_DOXYGEN_OUT ${PROJECT_BINARY_DIR}/api)
    configure_file(${PROJECT_SOURCE_DIR}/docs/api/Doxyfile.in ${PROJECT_BINARY_DIR}/Doxyfile @ONLY)
    set(KROM_HTML_STAMP ${KROM_DOXYGEN_OUT}/html.stamp)
    # Doxygen copies jquery.js and dynsections.js whatever the pages use; these pages use
    # no script, so the copies are dropped.
    add_custom_command(OUTPUT ${KROM_HTML_STAMP}
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${KROM_DOXYGEN_OUT}/html
      COMMAND ${KROM_DOXYGEN} ${PROJECT_BINARY_DIR}/Doxyfile
      COMMAND ${CMAKE_COMMAND} -E rm -f ${KROM_DOXYGEN_OUT}/html/jquery.js ${KROM_DOXYGEN_OUT}/html/dynsections.js
      COMMAND ${CMAKE_COMMAND} -E touch ${KROM_HTML_STAMP}
      DEPENDS ${PROJECT_SOURCE_DIR}/include/winkrom.h ${PROJECT_SOURCE_DIR}/platform/bclw32/bclw32.h
              ${PROJECT_SOURCE_DIR}/docs/api/doc_filter.py ${PROJECT_SOURCE_DIR}/docs/api/Doxyfile.in
              ${PROJECT_SOURCE_DIR}/VERSION
      COMMENT "Reference manual (HTML)")
    list(APPEND KROM_MANUALS ${KROM_HTML_STAMP})
    install(DIRECTORY ${KROM_DOXYGEN_OUT}/html/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/html COMPONENT development)
    # The test makes the manual in a folder of its own.
    set(KROM_DOXYGEN_OUT ${PROJECT_BINARY_DIR}/api-check)
    configure_file(${PROJECT_SOURCE_DIR}/docs/api/Doxyfile.in ${PROJECT_BINARY_DIR}/Doxyfile.check @ONLY)
    add_test(NAME api_docs COMMAND ${KROM_DOXYGEN} ${PROJECT_BINARY_DIR}/Doxyfile.check)
  endif()
  add_custom_target(krom_manuals DEPENDS ${KROM_MANUALS})

  # Everything the install rules need, built in one go (scripts/package.sh builds this
  # instead of the tests).
  add_custom_target(krom_installables)
  add_dependencies(krom_installables ${KROM_LIBRARIES} krom_manuals)
  foreach(tool ${KROM_TOOLS})
    add_dependencies(krom_installables ${tool})
  endforeach()

  # ---- Debian packages (cpack -G DEB) ---------------------------------------------------
  set(CPACK_PACKAGE_NAME winkrom)
  set(CPACK_PACKAGE_VENDOR "winkrom developers")
  set(CPACK_PACKAGE_CONTACT "winkrom developers <winkrom@localhost>")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL runtime development)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  # Programs built against 3.04 run with any later 3.x.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${KROM_DEB_RUNTIME})
  set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "label-printing library for KROM thermal label printers
  The label library turns C calls into the printer's command lines and writes each label
  to a file, a serial or USB device, a network printer or a CUPS queue in one write. This
  package holds the shared libraries, their tools and the PPD files for CUPS queues.")
  # libcups is loaded only when a cups: or ipp:// target or the printer search needs it.
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "libcups2")
  # FreeType and fontconfig (TrueType text, soft fonts) and the barcode drawing library
  # (library-drawn symbols, in this package, which links libzint) are loaded by the label
  # library when first needed, so shlibdeps does not see them through it: named here.
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libfreetype6, libfontconfig1")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${KROM_DEB_DEV})
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "label-printing library for KROM thermal label printers (development files)
  Headers, pkg-config file, CMake package and example programs for building
  programs against the label library.")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${KROM_DEB_RUNTIME} (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS "pkg-config, cmake")
  include(CPack)
  cpack_add_component(runtime DISPLAY_NAME "Runtime")
  cpack_add_component(development DISPLAY_NAME "Development" DEPENDS runtime)

  # ---- the Python binding, against the library of this build ------------------------------
  # (scripts/test_install.sh runs the same tests against an install.) Not under the
  # sanitizers: the interpreter does not load the sanitizer runtime.
  if(NOT KROM_SANITIZE)
    execute_process(COMMAND /usr/bin/python3 -c "import pytest" RESULT_VARIABLE KROM_NO_PYTEST
                    OUTPUT_QUIET ERROR_QUIET)
    if(KROM_NO_PYTEST EQUAL 0)
      add_test(NAME python COMMAND /usr/bin/python3 -m pytest -q -p no:cacheprovider ${PROJECT_SOURCE_DIR}/python/tests)
      set_tests_properties(python PROPERTIES ENVIRONMENT
        "WINKROM_LIBRARY=$<TARGET_FILE:winkrom>;PYTHONPATH=${PROJECT_SOURCE_DIR}/python;PYTHONDONTWRITEBYTECODE=1")
    endif()
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL krom_install_rules)
