#pragma once

namespace nm::Program {
int Main(int argc, char** argv);
}
