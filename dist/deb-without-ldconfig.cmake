# CPack post-build step for the Debian package: the window module lies in lib/folidex,
# which CPack takes for a library folder, and so adds maintainer scripts that only run
# ldconfig. The module is opened by its full path and never through the linker's cache,
# so the scripts do nothing useful, and a postrm would keep the package's record
# ("config-files") after apt-get remove. The package is rebuilt without them.
foreach(_deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT _deb MATCHES "\\.deb$")
    continue()
  endif()
  set(_tree "${CPACK_TOPLEVEL_DIRECTORY}/deb-without-ldconfig")
  file(REMOVE_RECURSE "${_tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${_deb}" "${_tree}" COMMAND_ERROR_IS_FATAL ANY)
  foreach(_script postinst postrm)
    if(EXISTS "${_tree}/DEBIAN/${_script}")
      file(READ "${_tree}/DEBIAN/${_script}" _text)
      string(REGEX REPLACE "#![^\n]*\n|set -e\n|if \\[ \"\\$1\" = \"[a-z]+\" \\]; then\n\tldconfig\nfi\n|[ \t\n]" "" _rest "${_text}")
      if(NOT _rest STREQUAL "")
        message(FATAL_ERROR "${_script} does more than run ldconfig:\n${_text}")
      endif()
      file(REMOVE "${_tree}/DEBIAN/${_script}")
    endif()
  endforeach()
  execute_process(COMMAND dpkg-deb --root-owner-group --build "${_tree}" "${_deb}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${_tree}")
endforeach()
