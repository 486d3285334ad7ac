# Embeds a version block into an executable: a string table keyed by
# language and code page, in its own ELF section, read back by TEPInfoExe.
set(QUENBY_VERSION_BLOCK_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/version_block.cpp.in)

function(quenby_add_version_block target)
    set(options)
    set(one_value FILE_DESCRIPTION INTERNAL_NAME)
    cmake_parse_arguments(ARG "${options}" "${one_value}" "" ${ARGN})
    set(VB_COMPANY_NAME "Orrintek Software")
    set(VB_FILE_DESCRIPTION "${ARG_FILE_DESCRIPTION}")
    set(VB_FILE_VERSION "${PROJECT_VERSION}")
    set(VB_INTERNAL_NAME "${ARG_INTERNAL_NAME}")
    set(VB_LEGAL_COPYRIGHT "Copyright 2023-2026 Orrintek Software")
    set(VB_PRODUCT_NAME "Quenby")
    set(VB_COMMENTS "${QUENBY_WEB_ADDRESS}")
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_block.cpp)
    configure_file(${QUENBY_VERSION_BLOCK_TEMPLATE} ${out} @ONLY)
    target_sources(${target} PRIVATE ${out})
endfunction()
