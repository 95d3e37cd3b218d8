# Installing the two programs with their manual pages, and the Debian package of them.
include(GNUInstallDirs)

# The page, compressed as Debian keeps manual pages, into section 1.
function(install_manual_page page)
  get_filename_component(name ${page} NAME)
  set(compressed ${CMAKE_BINARY_DIR}/man/${name}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/${page} > ${compressed}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${page}
    COMMENT "Compressing ${name}")
  add_custom_target(manual_page_${name} ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# What Debian keeps beside every package's files: the copyright and the changelog, compressed.
set(KESTRIN_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/kestrin)
set(compressed_changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_command(
  OUTPUT ${compressed_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/cmake/package/changelog > ${compressed_changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/package/changelog
  COMMENT "Compressing the changelog")
add_custom_target(package_changelog ALL DEPENDS ${compressed_changelog})
install(FILES ${CMAKE_SOURCE_DIR}/cmake/package/copyright ${compressed_changelog} DESTINATION ${KESTRIN_DOC_DIR})
# lintian's word on what is so on purpose (the static kestrin).
install(FILES ${CMAKE_SOURCE_DIR}/cmake/package/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME kestrin)

# The version both programs print.
file(STRINGS ${CMAKE_SOURCE_DIR}/platform/common/usage.h version_line REGEX "ProductVersion = ")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" KESTRIN_VERSION "${version_line}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrin)
set(CPACK_PACKAGE_VERSION ${KESTRIN_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Year-2000 BIOS test disk maker and an emulated PC to boot it")
set(CPACK_PACKAGE_CONTACT "Brimwaldeck BIOS Test Disk maintainers <kestrin@brimwaldeck.invalid>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries the programs link, as the packages that hold them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qemu-system-x86, mtools, dosfstools")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "kestrin makes a bootable diskette (an image file or a removable drive) that\ntests a PC's real-time clock and BIOS clock driver for Year-2000 problems;\npcemu boots such a diskette in an emulated PC with a choice of clock\nbehaviours.")
set(CPACK_STRIP_FILES ON)
include(CPack)
