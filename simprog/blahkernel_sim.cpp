// Entry point of the standalone simulator program: no arguments, fixed file
// names in the working directory, the outcome as the exit status.
#include <exception>
#include <iostream>

#include "simprog/StandaloneSimulation.h"

int main()
{
    try {
        return kelvrasim::runStandaloneSimulation();
    } catch (const std::exception& e) {
        std::cout << "Caught an exception: " << e.what() << "\n" << std::endl;
    } catch (...) {
        std::cout << "Caught an unknown exception.\n" << std::endl;
    }
    return kelvrasim::RUN_FAILED;
}
