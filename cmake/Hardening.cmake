# SPDX-License-Identifier: GPL-3.0-or-later
# The hardening that Debian builds its packages with (what `dpkg-buildflags` gives on amd64), for
# every build of the programs, not only the package: Quorrel listens on every address, so its
# stack and its relocations get the same protection wherever it was built.
#   - position-independent executables (PIE), so that address layout randomisation covers them;
#   - the stack protector and stack clash protection;
#   - checked variants of the C library's string and memory functions (_FORTIFY_SOURCE), which
#     need optimisation and are left out of sanitizer builds, whose own checks replace them. Level
#     3, one above Debian 12's default: it also checks sizes known only at run time, such as the
#     share-listing helper's reads from its pipe, where level 2 finds nothing to check;
#   - read-only relocations resolved at start-up (RELRO, BIND_NOW);
#   - format strings that cannot be a security hole.
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
    add_compile_options(-fcf-protection)
endif()
if(NOT QUORREL_SANITIZE AND NOT QUORREL_TSAN)
    # Redefined rather than added, as some toolchains predefine it.
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=3>)
endif()
add_link_options(-Wl,-z,relro -Wl,-z,now)
