#pragma once

// Names the program to the desktop. On X11 the window's class (WM_CLASS) is the application name,
// which the menu entry's StartupWMClass names; on Wayland the window's app id is the desktop file
// name, which is the menu entry's own file name (resources/example.ravelmont.Tessaline.desktop). Docks use either to
// match the running window to its entry.
void SetApplicationIdentity();
