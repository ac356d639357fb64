# Writes the .desktop file into the installed program folder with that folder's absolute paths,
# so the menu entry starts the program where it was installed.
set(folder "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
file(READ "${CMAKE_CURRENT_LIST_DIR}/../resources/ravelmont.desktop" entry)
string(REPLACE "Exec=Tessaline" "Exec=${CMAKE_INSTALL_PREFIX}/Tessaline\nPath=${CMAKE_INSTALL_PREFIX}" entry "${entry}")
string(REPLACE "Icon=ravelmont" "Icon=${CMAKE_INSTALL_PREFIX}/ravelmont.svg" entry "${entry}")
file(WRITE "${folder}/ravelmont.desktop" "${entry}")
message(STATUS "Installing: ${folder}/ravelmont.desktop")
