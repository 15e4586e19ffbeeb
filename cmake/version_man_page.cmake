# cmake -DSOURCE=PAGE -DOUTPUT=FILE -DVERSION=X.Y.Z -P version_man_page.cmake
# Writes the manual page with "KESTAVORNILEX X.Y.Z" as the source field (the fourth) of its
# .TH line; stops if the page has no .TH line naming KESTAVORNILEX there.
file(READ ${SOURCE} page)
set(title "^(\\.TH [^ \n]+ [^ \n]+ \"[^\"\n]*\") \"KESTAVORNILEX\"")
if(NOT page MATCHES "${title}")
  message(FATAL_ERROR "${SOURCE}: the first line is not .TH NAME SECTION \"DATE\" \"KESTAVORNILEX\"")
endif()
string(REGEX REPLACE "${title}" "\\1 \"KESTAVORNILEX ${VERSION}\"" page "${page}")
file(WRITE ${OUTPUT} "${page}")
