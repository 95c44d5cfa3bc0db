/*
 * Hands control to `run_app`, whose result becomes the exit status.
 */
#include "shell/run_app.h"

int main() { return qy::run_app(); }
