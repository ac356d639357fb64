#pragma once

// Makes this program's own widgets readable by assistive technology: the address list as a text,
// the chart by its counts, the pictures as links. Call before the first widget is asked for;
// calling again does nothing.
void InstallAccessibleInterfaces();
