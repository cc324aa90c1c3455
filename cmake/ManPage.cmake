# cmake -DIN=page.1 -DOUT=page.1.gz -DVERSION=x.y.z -P ManPage.cmake
# A manual page as installed: the project's version on its title line, gzipped at the highest
# level without name or time stamp (Debian policy; the same bytes on every build).
file(READ "${IN}" text)
string(REGEX REPLACE "(\\.TH [^\n]*\"Albumora )[0-9][0-9.]*\"" "\\1${VERSION}\"" text "${text}")
get_filename_component(dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
string(REGEX REPLACE "\\.gz$" "" plain "${OUT}")
file(WRITE "${plain}" "${text}")
execute_process(COMMAND gzip -9nf "${plain}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${plain}")
endif()
