// The program "kladdix".
#include "app/program_modules.h"

int main(int argc, char** argv) { return kx::KladdixMain(argc, argv); }
