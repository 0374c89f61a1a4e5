#include "Program.hpp"

#include <malloc.h>

int main(int argc, char** argv)
{
#ifdef __GLIBC__
    // glibc gives each allocating thread an arena of its own, up to eight per processor, and each
    // keeps what was freed in it; the workers of the client-file mirror do not need that many.
    mallopt(M_ARENA_MAX, 2);
#endif
    return nm::Program::Main(argc, argv);
}
