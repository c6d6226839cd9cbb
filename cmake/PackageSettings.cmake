# SPDX-License-Identifier: GPL-3.0-or-later
# Names, versions and addresses that the package, its manual pages and its metainfo carry, for the
# packaging and for the tests that check it.
# The manual pages and the metainfo take their names and addresses from build settings, like the
# messenger's home page and contact address (messenger/CMakeLists.txt); debian/control and
# debian/copyright name the same, and the package test checks that they agree.
set(QUORREL_MAINTAINER_NAME "Kolvane" CACHE STRING "Name of the package's maintainer (the address is QUORREL_CONTACT_EMAIL)")
set(QUORREL_MAINTAINER "${QUORREL_MAINTAINER_NAME} <${QUORREL_CONTACT_EMAIL}>")
set(QUORREL_COPYRIGHT_HOLDER "Kolvane Soft")
set(QUORREL_SCANNER_VERSION 1.0.0) # the scanner's own version, shipped in the messenger's package
# The AppStream ids, PREFIX.quorrel and PREFIX.orlisk, are fixed: software centres key reviews,
# updates and installed state on them, so they never follow the home page or any other setting.
set(QUORREL_APPSTREAM_PREFIX org.kolvanesoft)
# Screenshots are expected under the home page's screenshots/ folder.
string(REGEX REPLACE "/$" "" homepage_base "${QUORREL_HOME_PAGE}")
set(QUORREL_SCREENSHOT_URL "${homepage_base}/screenshots/")
