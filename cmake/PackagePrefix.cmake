# Read by cpack: a package is only made from a build for the /usr prefix, since the program
# looks for its files where it was built to find them.
if(NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
    message(FATAL_ERROR "This build installs to ${CPACK_PACKAGING_INSTALL_PREFIX}, but the "
        "package installs to /usr and the program would not find its files. Make the package "
        "with tools/package.sh (a build configured with -DCMAKE_INSTALL_PREFIX=/usr).")
endif()
