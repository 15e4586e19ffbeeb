# The manual pages of man/, as Debian installs them: each with the project's version in the
# source field of its .TH line (build/man/NAME.SECTION, to read with man -l), then compressed
# with gzip -9n (no name, no time stamp, so that the same page gives the same bytes) into
# share/man/manSECTION/NAME.SECTION.gz.
include(GNUInstallDirs)
find_program(KX_GZIP gzip REQUIRED)
file(GLOB kx_man_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.[1-8])
set(kx_man_pages "")
foreach(source ${kx_man_sources})
  get_filename_component(page ${source} NAME)
  string(REGEX REPLACE "^.*\\.([1-8])$" "\\1" section ${page})
  set(versioned ${CMAKE_BINARY_DIR}/man/${page})
  add_custom_command(OUTPUT ${versioned}.gz
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DOUTPUT=${versioned}
            -DVERSION=${PROJECT_VERSION} -P ${CMAKE_SOURCE_DIR}/cmake/version_man_page.cmake
    COMMAND ${KX_GZIP} -9nkf ${versioned}
    DEPENDS ${source} ${CMAKE_SOURCE_DIR}/cmake/version_man_page.cmake
    COMMENT "Manual page ${page}"
    VERBATIM)
  install(FILES ${versioned}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  list(APPEND kx_man_pages ${versioned}.gz)
endforeach()
add_custom_target(kx_man_pages ALL DEPENDS ${kx_man_pages})
