/*
 * Calls KeepProcessMemoryPrivate first, then returns RunProgram's exit code.
 */
#include "Program.h"
#include "shell/ProcessPrivacy.h"

int main(int argc, char** argv) {
    telvoro::KeepProcessMemoryPrivate();
    return telvoro::RunProgram(argc, argv);
}
