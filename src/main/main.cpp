// The program's entry: everything else is in run_korvantis, which the tests also start.
#include "main/program.h"

int main(int argc, char** argv)
{
    return run_korvantis(argc, argv);
}
