# SPDX-License-Identifier: GPL-3.0-or-later
# Names, versions and addresses that the package, its manual pages and its metainfo carry, for the
# packaging and for the tests that check it.
# What the package says about itself comes from build settings, like the messenger's home page and
# contact address (messenger/CMakeLists.txt): whoever builds and ships it names themselves here.
set(QUORREL_MAINTAINER_NAME "Kolvane" CACHE STRING "Name of the package's maintainer (the address is QUORREL_CONTACT_EMAIL)")
set(QUORREL_MAINTAINER "${QUORREL_MAINTAINER_NAME} <${QUORREL_CONTACT_EMAIL}>")
set(QUORREL_COPYRIGHT_HOLDER "Kolvane Soft")
set(QUORREL_SCANNER_VERSION 1.0.0) # the scanner's own version, shipped in the messenger's package
set(QUORREL_DEBIAN_RELEASE 1)
set(QUORREL_DEBIAN_VERSION ${PROJECT_VERSION}-${QUORREL_DEBIAN_RELEASE})
# AppStream names a component by the reversed domain of its home page: www.example.org/ gives
# org.example.quorrel. Screenshots are expected under the home page's screenshots/ folder.
string(REGEX REPLACE "^[A-Za-z]+://([^/:]+).*$" "\\1" homepage_host "${QUORREL_HOME_PAGE}")
string(REGEX REPLACE "^www\\." "" homepage_host "${homepage_host}")
string(TOLOWER "${homepage_host}" homepage_host)
string(REPLACE "." ";" homepage_labels "${homepage_host}")
list(REVERSE homepage_labels)
list(JOIN homepage_labels "." QUORREL_APPSTREAM_PREFIX)
string(REGEX REPLACE "/$" "" homepage_base "${QUORREL_HOME_PAGE}")
set(QUORREL_SCREENSHOT_URL "${homepage_base}/screenshots/")
