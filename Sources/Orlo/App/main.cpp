/*
 * Passes the arguments to OrloApplication::run, whose result becomes the exit code.
 */
#include "Orlo/App/OrloApplication.h"

int main(int argc, char* argv[])
{
    return orlo::OrloApplication::run(argc, argv);
}
