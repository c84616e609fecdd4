// The game program's entry point.
#include "start.hpp"

int main(int argc, char** argv) {
    return halvendor::program_main(argc, argv);
}
