#pragma once

// Makes this program's own widgets readable by assistive technology: the window as a frame, the
// address list as a text, the chart by its counts, the bar by its name and percentage, the pictures
// as links. Call before the first widget is asked for;
// calling again does nothing.
void InstallAccessibleInterfaces();
