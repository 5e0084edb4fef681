#pragma once
// Process entry of the window application.

// Creates the application, measures the primary screen, builds and shows the
// main window and runs the event loop; returns the loop's result.
int carvalisMain(int argc, char **argv);
