// corvane-engine: the speech-engine child process of corvane.
#include "corvane_engine/request_loop.hpp"

int main(int argc, char** argv) { return corvane_engine::run_program(argc, argv); }
