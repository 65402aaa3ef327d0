// The process entry: prepares the platform and hands over to the host.
#include "host/host.h"
#include "platform/platform.h"

int main(int argc, char** argv)
{
    Plat_Init();
    return Host_Main(argc, argv);
}
