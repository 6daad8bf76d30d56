# Installing, and the packages CPack makes from the install rules, in the build
# directory:
#   cpack -G TGZ   an archive of the install tree: bin/quillmere,
#                  share/man/man1/quillmere.1, and under share/doc/quillmere
#                  the documents and examples/plot_response.gp
#   cpack -G ZIP   from a Windows build: bin/quillmere.exe, which needs no DLL
#                  beside it, and the documents, the manual page and the plot
#                  script laid out as in the source tree
#   cpack -G DEB   the Debian package: configure with QUILLMERE_DEBIAN_PACKAGE
#                  (the preset `deb` does, and makes the package), which
#                  follows Debian's policy as lintian checks it
# Every package holds the README with every document it links.
include(GNUInstallDirs)

# The build for the Debian package (QUILLMERE_DEBIAN_PACKAGE): the program is
# linked dynamically (decided with the other linking choices in
# CMakeLists.txt), so that it gets the C library's security fixes, and built
# with the hardening flags dpkg-buildflags gives (package dpkg-dev), all of
# them, bind now included; the documents are laid out as Debian lays them out.
if(QUILLMERE_DEBIAN_PACKAGE)
  find_program(QUILLMERE_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${QUILLMERE_DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(debian_${kind} UNIX_COMMAND "${flags}")
  endforeach()
  target_compile_options(quillmere_core PUBLIC ${debian_CPPFLAGS} ${debian_CXXFLAGS})
  target_link_options(quillmere PRIVATE ${debian_LDFLAGS})
  # The compiler's identification in .comment is of no use in a package.
  add_custom_command(TARGET quillmere POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:quillmere> VERBATIM)
  message(STATUS "quillmere: built for the Debian package, with Debian's hardening flags")
endif()

install(TARGETS quillmere RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The README and the documents it links: docs/ holds them and the plot.
set(quillmere_documents README.md CONTRIBUTING.md)

if(WIN32)
  # A zip is unpacked where the user likes: everything else sits beside
  # bin/, laid out as in the source tree.
  install(FILES ${quillmere_documents} LICENSE DESTINATION .)
  install(DIRECTORY docs/ DESTINATION docs)
  install(FILES man/quillmere.1 DESTINATION man)
  install(FILES scripts/plot_response.gp DESTINATION scripts)
elseif(NOT QUILLMERE_DEBIAN_PACKAGE)
  install(FILES man/quillmere.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${quillmere_documents} LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
  install(FILES scripts/plot_response.gp DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
else()
  # Debian's conventions: documents compressed with gzip -9n (no name, no
  # time stamp, so the package is reproducible), the licence in a
  # machine-readable copyright file instead of LICENSE, and a changelog.
  find_program(QUILLMERE_GZIP gzip REQUIRED)
  set(debian_files ${PROJECT_BINARY_DIR}/debian)
  set(compressed ${debian_files}/quillmere.1.gz ${debian_files}/changelog.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/man/quillmere.1
            ${PROJECT_SOURCE_DIR}/packaging/changelog ${debian_files}
    COMMAND ${QUILLMERE_GZIP} -9nf ${debian_files}/quillmere.1 ${debian_files}/changelog
    DEPENDS man/quillmere.1 packaging/changelog
    COMMENT "Compressing the manual page and the changelog"
    VERBATIM)
  add_custom_target(quillmere_debian_documents ALL DEPENDS ${compressed})

  # The copyright file holds the text of LICENSE, below its own copyright
  # line, as a DEP-5 licence paragraph: each line indented by one space,
  # blank lines written " .".
  file(STRINGS LICENSE licence_lines)
  list(FIND licence_lines "Permission is hereby granted, free of charge, to any person obtaining a copy"
       first_line)
  list(SUBLIST licence_lines ${first_line} -1 licence_lines)
  list(TRANSFORM licence_lines PREPEND " ")
  list(TRANSFORM licence_lines REPLACE "^ $" " .")
  list(JOIN licence_lines "\n" EXPAT_LICENSE_TEXT)
  configure_file(packaging/copyright.in ${debian_files}/copyright @ONLY)

  install(FILES ${debian_files}/quillmere.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${debian_files}/copyright ${debian_files}/changelog.gz ${quillmere_documents}
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
  install(FILES scripts/plot_response.gp DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VENDOR "The Quillmere authors")
set(CPACK_PACKAGE_CONTACT "The Quillmere authors <quillmere@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "magnitude tables of Butterworth and Bessel lowpass filters")
set(CPACK_PACKAGE_DESCRIPTION
    "Quillmere tabulates the magnitude of the frequency response of analogue lowpass\n"
    "filters, Butterworth and Bessel, of orders 2, 4 and 6, at 500 normalised\n"
    "frequencies, and writes one fixed-format text table per family,\n"
    "Butterworth.out and Bessel.out, the same bytes on every platform its CI tests.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR TGZ)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # Depends: computed from the binary

include(CPack)
