#include "Program.hpp"

int main(int argc, char** argv)
{
    return nm::Program::Main(argc, argv);
}
