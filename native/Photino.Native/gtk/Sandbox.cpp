#include "Sandbox.hpp"

#include <cstdlib>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace photino {

namespace {
constexpr const char* SandboxSwitch = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";

// Tries in a child process, so that this process keeps its namespaces.
bool CanCreateUserNamespace()
{
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) _exit(unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
} // namespace

void ChooseWebProcessSandbox()
{
    if (std::getenv(SandboxSwitch)) return;
    if (!CanCreateUserNamespace()) setenv(SandboxSwitch, "1", 1);
}

} // namespace photino
