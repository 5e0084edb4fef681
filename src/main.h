#pragma once
// Process entry of the window application.

// Creates the application, then starts the window (startup.h) with the
// command-line arguments and runs the event loop; returns the loop's result.
int carvalisMain(int argc, char **argv);
