// The program's start: builds the application context, runs the GTK loop, creates the window "main" and
// runs the setup step. Ends the process itself (exit code 0 for every exit the program asks for, 101 for
// a start-up failure); returns only the exit code of a run step that could not start.
#pragma once

namespace qy {

int run_app();

}  // namespace qy
