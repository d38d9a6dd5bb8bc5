#include "Program.h"

int main(int argc, char** argv) {
    return telvoro::RunProgram(argc, argv);
}
