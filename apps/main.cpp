// The tarvex program: the library's command-line front end.
#include "tarvex.h"

int main(int argc, char** argv) { return Tvx_startCmd(argc, argv); }
