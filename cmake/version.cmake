# The version, the maintainer and the date of the top entry of package/changelog,
# for the manual pages and the Debian package.

# The version and the maintainer are those of the top entry of package/changelog:
# the Debian package and the manual page's footer and REPORTING BUGS take them
# from there.
file(STRINGS package/changelog changelog_top LIMIT_COUNT 1)
string(REGEX MATCH "^b64extract \\(([^)]+)\\)" changelog_top "${changelog_top}")
set(package_version "${CMAKE_MATCH_1}")
file(STRINGS package/changelog changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX MATCH "^ -- (.+ <[^>]+>)  [A-Z][a-z][a-z], ([0-9][0-9]) ([A-Z][a-z][a-z]) ([0-9]+) "
             changelog_trailer "${changelog_trailer}")
set(package_maintainer "${CMAKE_MATCH_1}")
# The entry's date, for the manual page: YYYY-MM-DD.
set(month_numbers Jan 01 Feb 02 Mar 03 Apr 04 May 05 Jun 06 Jul 07 Aug 08 Sep 09 Oct 10 Nov 11 Dec 12)
list(FIND month_numbers "${CMAKE_MATCH_3}" month_at)
if(NOT package_version OR NOT package_maintainer OR month_at LESS 0)
  message(FATAL_ERROR "package/changelog: no version, maintainer or date in its top entry")
endif()
math(EXPR month_at "${month_at} + 1")
list(GET month_numbers ${month_at} month)
set(package_date "${CMAKE_MATCH_4}-${month}-${CMAKE_MATCH_2}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS package/changelog)
